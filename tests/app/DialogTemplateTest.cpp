/*
 * Checks the dialogs and artwork that the program builds from its resource tables: pixel layout,
 * control ids, radio behaviour, pictures and texts. Most tests build a real dialog from its
 * template and look its controls up by id, then compare them with fixed pixels or with the table
 * converted from dialog units. The unit conversion is therefore pinned first with worked numbers,
 * since a fault there would move both sides of the table comparison together. Numeric ids and
 * sizes are written out so that an accidental change in the tables shows up here.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QSet>
#include <QSlider>

#include "resources/BitmapButton.h"
#include "resources/DialogBuilder.h"
#include "resources/DialogControls.h"
#include "resources/ResourceImages.h"
#include "resources/StaticSurface.h"
#include "resources/StringTable.h"

namespace {

TEST(DialogUnits, ConvertLikeTheLayoutFont)
{
    // x * 6 / 4 and y * 13 / 8, rounded to the nearest pixel (halves away from zero).
    EXPECT_EQ(DialogUnitsToPixelsX(635), 953);
    // 350 * 13 / 8 is 568.75, which goes up to 569.
    EXPECT_EQ(DialogUnitsToPixelsY(350), 569);
    // 11 * 6 / 4 is exactly 16.5, so this value pins the rounding of halves: cutting off would
    // give 16.
    EXPECT_EQ(DialogUnitsToPixelsX(11), 17);
    EXPECT_EQ(DialogUnitsToPixelsY(40), 65);
    // One whole base unit each way, 4 across and 8 down, converts without rounding.
    EXPECT_EQ(DialogUnitsToPixelsX(4), 6);
    EXPECT_EQ(DialogUnitsToPixelsY(8), 13);
    // The position and the size are converted alike: 14 gives 21, 278 gives 451.75 and so 452, 607
    // gives 910.5 and so 911, and 48 gives 78.
    EXPECT_EQ(DialogUnitsToPixels(14, 278, 607, 48), QRect(21, 452, 911, 78));
}

// Goes through each template twice: first the table alone for repeated ids, then the dialog built
// from it. Lookup by id can only find the right control if the id occurs once in its dialog.
TEST(DialogTemplates, EveryTemplateBuildsWithUniqueIds)
{
    for (int id : {IDD_ABOUTBOX, IDD_VISTREL_DIALOG, IDD_SETTING, IDD_COLOR_BRIGHTNESS}) {
        const DialogTemplate* t = FindDialogTemplate(id);
        ASSERT_NE(t, nullptr) << id;
        QSet<int> ids;
        for (const DialogControl& c : t->controls) {
            // Plain labels share this id and are never looked up, so they are left out of both
            // passes.
            if (c.id == IDC_STATIC)
                continue;
            EXPECT_FALSE(ids.contains(c.id)) << "template " << id << " repeats " << c.id;
            ids.insert(c.id);
        }
        QDialog dialog;
        ASSERT_TRUE(BuildDialog(&dialog, id));
        // The template's size is that of the dialog's contents, without the frame the window
        // system adds.
        EXPECT_EQ(dialog.size(), QSize(DialogUnitsToPixelsX(t->cx), DialogUnitsToPixelsY(t->cy)));
        for (const DialogControl& c : t->controls) {
            if (c.id == IDC_STATIC)
                continue;
            QWidget* w = GetDlgItem(&dialog, c.id);
            ASSERT_NE(w, nullptr) << "template " << id << " control " << c.id;
            EXPECT_EQ(w->geometry(), DialogUnitsToPixels(c.x, c.y, c.cx, c.cy)) << c.id;
            // The way back from widget to id must agree with the lookup.
            EXPECT_EQ(GetDlgCtrlID(w), c.id);
        }
    }
    // An unknown template is reported by a null pointer and a false result, not by an empty
    // dialog.
    EXPECT_EQ(FindDialogTemplate(999), nullptr);
    QDialog none;
    EXPECT_FALSE(BuildDialog(&none, 999));
}

TEST(DialogTemplates, MainWindowControlsAtTheirPixels)
{
    QDialog dialog;
    ASSERT_TRUE(BuildDialog(&dialog, IDD_VISTREL_DIALOG));
    EXPECT_EQ(dialog.windowTitle(), "Vistrel Tool");
    EXPECT_EQ(dialog.size(), QSize(953, 569));

    auto* live = GetDlgItemAs<StaticSurface>(&dialog, 1000);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->geometry(), QRect(17, 65, 497, 359));
    // The client area has its own origin and is two pixels smaller each way than the control: 497
    // x 359 leaves 495 x 357.
    EXPECT_EQ(live->ClientRect(), QRect(0, 0, 495, 357));
    auto* preview = GetDlgItemAs<StaticSurface>(&dialog, 1001);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->geometry(), QRect(531, 63, 258, 187));

    QWidget* strip = GetDlgItem(&dialog, 1054);
    ASSERT_NE(strip, nullptr);
    // The dialog hasn't been shown, so isVisible() would be false for every child. Asking relative
    // to the dialog tells whether this control itself is hidden.
    EXPECT_FALSE(strip->isVisibleTo(&dialog));
    EXPECT_EQ(strip->geometry(), QRect(21, 452, 911, 78));

    auto* edit = GetDlgItemAs<QLineEdit>(&dialog, 1005);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->geometry(), QRect(537, 403, 326, 23));

    // Owner-drawn buttons take their bitmap's size once loaded.
    struct ButtonCase {
        int id;
        QSize size;
    };
    for (const ButtonCase& b : {ButtonCase{1018, {70, 51}}, ButtonCase{1020, {56, 41}}, ButtonCase{1019, {56, 41}},
                                ButtonCase{1023, {56, 41}}, ButtonCase{1004, {56, 41}}, ButtonCase{1025, {56, 41}},
                                ButtonCase{1024, {56, 41}}}) {
        auto* button = GetDlgItemAs<BitmapButton>(&dialog, b.id);
        ASSERT_NE(button, nullptr) << b.id;
        // Loading may change the size but must keep the top left corner, so the position is noted
        // before the load.
        const QPoint topLeft = button->pos();
        ASSERT_TRUE(button->AutoLoad()) << b.id;
        EXPECT_EQ(button->size(), b.size) << b.id;
        EXPECT_EQ(button->pos(), topLeft);
    }
    EXPECT_EQ(GetDlgItem(&dialog, 1018)->pos(), QPoint(803, 41));
}

// Drives the buttons by clicks, as a user does, and then by code, because the two follow different
// rules: a click clears the rest of its group, while a check set by code does not.
TEST(DialogTemplates, RadioGroupsBehaveLikeAutomaticRadios)
{
    QDialog dialog;
    ASSERT_TRUE(BuildDialog(&dialog, IDD_VISTREL_DIALOG));
    auto* negative = GetDlgItemAs<QAbstractButton>(&dialog, 1003);
    auto* slide = GetDlgItemAs<QAbstractButton>(&dialog, 1002);
    auto* photo = GetDlgItemAs<QAbstractButton>(&dialog, 1021);
    auto* dpi1800 = GetDlgItemAs<QAbstractButton>(&dialog, 1055);
    ASSERT_TRUE(negative && slide && photo && dpi1800);
    dialog.show();

    negative->click();
    photo->click();
    dpi1800->click();
    // Three groups: film, photo and quality are independent of each other.
    EXPECT_TRUE(negative->isChecked());
    EXPECT_TRUE(photo->isChecked());
    EXPECT_TRUE(dpi1800->isChecked());
    slide->click();
    EXPECT_TRUE(slide->isChecked());
    EXPECT_FALSE(negative->isChecked());
    EXPECT_TRUE(photo->isChecked());
    // Clicking a checked radio keeps it checked; code changes only the button it names.
    slide->click();
    EXPECT_TRUE(slide->isChecked());
    // Leaves two buttons of the film group checked at once. A caller that switches the choice by
    // code has to clear the old one itself.
    CheckDlgButton(&dialog, 1003, true);
    EXPECT_TRUE(slide->isChecked());
    EXPECT_TRUE(IsDlgButtonChecked(&dialog, 1003));
}

// Covers the state the templates give before any dialog code runs: which controls start disabled,
// the captions, the window kind and the slider's ticks.
TEST(DialogTemplates, ToolWindowsCarryTheirFixedParts)
{
    QDialog setting;
    ASSERT_TRUE(BuildDialog(&setting, IDD_SETTING));
    EXPECT_EQ(setting.windowTitle(), "RAW Property Page");
    for (int id : {1042, 1043, 1047, 1048, 1090, 1098, 1088, 1049})
        EXPECT_FALSE(GetDlgItem(&setting, id)->isEnabled()) << id;
    for (int id : {1044, 1050, 1099, 1138})
        EXPECT_TRUE(GetDlgItem(&setting, id)->isEnabled()) << id;
    EXPECT_EQ(GetDlgItem(&setting, 1050)->geometry(), DialogUnitsToPixels(563, 384, 62, 23));
    EXPECT_EQ(qobject_cast<GroupFrame*>(GetDlgItem(&setting, 1139))->Caption(), "Gamma Setting");

    QDialog color;
    ASSERT_TRUE(BuildDialog(&color, IDD_COLOR_BRIGHTNESS));
    // Qt::Tool is made of several bits, and testFlag() asks for all of them, so an ordinary dialog
    // doesn't pass.
    EXPECT_TRUE(color.windowFlags().testFlag(Qt::Tool));
    auto* brightness = GetDlgItemAs<QSlider>(&color, 1145);
    ASSERT_NE(brightness, nullptr);
    EXPECT_EQ(brightness->tickPosition(), QSlider::TicksAbove);
    EXPECT_EQ(color.windowTitle(), "Color/Brightness Adjustment");
    EXPECT_TRUE(GetDlgItem(&color, 1146)->isEnabled());
}

TEST(Artwork, PicturesAtTheirSizes)
{
    struct Picture {
        const char* name;
        QSize size;
    };
    const Picture pictures[] = {
        {"SNAPSHOTU", {70, 51}}, {"SNAPSHOTD", {70, 51}}, {"SNAPSHOTF", {70, 51}}, {"RAWPAGEF", {56, 41}},
        {"DELETEU", {56, 41}},   {"HMIRRORD", {56, 41}},  {"RROTATEF", {56, 41}},  {"IMAGESAVEU", {56, 41}},
        {"EXITD", {56, 41}},     {"BROWSEF", {56, 41}},   {"PHOTOSBACKU", {793, 73}}, {"129", {744, 754}},
    };
    for (const Picture& p : pictures)
        EXPECT_EQ(LoadBitmapResource(p.name).size(), p.size) << p.name;
    // A name without a picture gives a null image, which callers can test for.
    EXPECT_TRUE(LoadBitmapResource("NOSUCHPICTURE").isNull());
    EXPECT_FALSE(ProgramIcon().isNull());
    for (int id = 181; id <= 188; ++id)
        EXPECT_FALSE(LoadIconResource(id).isNull()) << id;
    // The four faces of every button differ, each at its own size.
    for (const char* button : {"SNAPSHOT", "DELETE", "HMIRROR", "RROTATE", "IMAGESAVE", "EXIT", "BROWSE", "RAWPAGE"}) {
        // The U picture is the reference that the D, F and X pictures are each compared with.
        const QImage normal = LoadBitmapResource(QString(button) + "U");
        for (const char* face : {"D", "F", "X"}) {
            const QImage other = LoadBitmapResource(QString(button) + face);
            EXPECT_EQ(other.size(), normal.size()) << button << face;
            EXPECT_NE(other, normal) << button << face;
        }
    }
}

// The texts are compared byte for byte, with the "&" of a menu shortcut and the "\r\n" line breaks
// kept as stored. Id 102 gives an empty string.
TEST(StringTable, TextsAsTheProgramShowsThem)
{
    EXPECT_EQ(LoadStringResource(101), "&About Vistrel Tool ...");
    EXPECT_EQ(LoadStringResource(109), "Vistrel Tool");
    EXPECT_EQ(LoadStringResource(120), "Vistrel Tool v2");
    EXPECT_EQ(LoadStringResource(129), "Please insert Backlight holder to change to Film/Slide Mode");
    EXPECT_EQ(LoadStringResource(130), "Please remove Backlight holder to change to Photo Mode");
    EXPECT_NE(LoadStringResource(124).find("use\r\nother video device"), std::string::npos);
    EXPECT_EQ(LoadStringResource(102), "");
    for (UINT id : {121u, 122u, 123u, 128u})
        EXPECT_EQ(LoadStringResource(id).size(), 4u) << id;
}

TEST(BitmapButtonFaces, DisabledShowsItsDimmedPicture)
{
    QDialog dialog;
    ASSERT_TRUE(BuildDialog(&dialog, IDD_VISTREL_DIALOG));
    auto* button = GetDlgItemAs<BitmapButton>(&dialog, 1020);
    ASSERT_TRUE(button->AutoLoad());
    // The expected pictures come from the same resources by name, so the test checks which face is
    // chosen, not how it is drawn.
    const QImage normal = LoadBitmapResource("DELETEU");
    dialog.show();
    // Focus is set first so that the disabled face has to win over the focused one.
    button->setFocus();
    button->setEnabled(false);
    // Images of different pixel formats don't compare equal, and the trip through a pixmap may
    // change the format, so both sides are converted to one format.
    EXPECT_EQ(button->CurrentPicture().toImage().convertToFormat(normal.format()),
              LoadBitmapResource("DELETEX").convertToFormat(normal.format()));
    button->setEnabled(true);
    button->setDown(true);
    EXPECT_EQ(button->CurrentPicture().toImage().convertToFormat(normal.format()),
              LoadBitmapResource("DELETED").convertToFormat(normal.format()));
}

}  // namespace

namespace {

// Measures each text in the dialog font against the pixel width of its control, so that a longer
// text or another font can't cut off a label unnoticed.
TEST(DialogTemplates, TextsFitTheirControlsInTheDialogFont)
{
    const QFontMetrics metrics(DialogFont());
    for (int id : {IDD_ABOUTBOX, IDD_VISTREL_DIALOG, IDD_SETTING, IDD_COLOR_BRIGHTNESS})
        for (const DialogControl& c : FindDialogTemplate(id)->controls) {
            int room = DialogUnitsToPixelsX(c.cx);
            switch (c.kind) {
            case ControlKind::Label:
                // A wrapping label may use several lines, so its width on one line says nothing.
                if (c.style & CS_WORDWRAP)
                    continue;
                break;
            case ControlKind::AutoRadioButton:
            case ControlKind::AutoCheckBox:
                room -= 18;  // the indicator and its gap
                break;
            case ControlKind::PushButton:
            case ControlKind::DefPushButton:
                // Keeps some width back for the button's frame.
                room -= 8;
                break;
            // Other kinds of control are not measured.
            default:
                continue;
            }
            // A doubled "&" is drawn as one. A single one, which marks a shortcut, is still
            // measured, so the check is slightly stricter than the drawing.
            const QString text = QString::fromUtf8(c.text).replace("&&", "&");
            EXPECT_LE(metrics.horizontalAdvance(text), room) << "template " << id << ": " << c.text;
        }
}

}  // namespace
