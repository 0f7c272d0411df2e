// Finding one's way among the pictures: tooltips on the choices, the count of pictures in the
// strip's caption, a double-click that shows a picture at full size as it will be saved, and the
// arrow keys along the strip. On the simulated scanner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "tests/support/WindowOnSimulator.h"
#include "app/PictureViewer.h"
#include "processing/ImageCodecs.h"
#include "resources/DialogBuilder.h"
#include "resources/StaticSurface.h"

namespace {

// Each control is looked up by its dialog id and needs only some tooltip text, whatever it says; a
// failure prints the id.
TEST(PictureBrowsing, EveryChoiceAndBoxHasATooltip)
{
    Window w;
    for (int id : {IDC_NEGATIVE, IDC_SLIDE, 1027, 1021, 1022, 1055, 1056, IDC_SAVE_LOCATION, IDC_COLOR_BRIGHTNESS})
        EXPECT_FALSE(GetDlgItem(w.dlg.get(), id)->toolTip().isEmpty()) << id;
}

// Finds the caption by its opening words among the dialog's direct children, so a label nested
// deeper is not seen. With no match it returns an empty string, which fails the comparisons below.
QString CountCaption(CVistrelDlg& dlg)
{
    for (QLabel* label : dlg.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->text().startsWith("Final images to save"))
            return label->text();
    return {};
}

TEST(PictureBrowsing, TheStripsCaptionCountsThePictures)
{
    Window w;
    EXPECT_EQ(CountCaption(*w.dlg), "Final images to save (none yet, up to 12)");
    // The number also seeds the pixels, so the three stills differ in content.
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(w.InjectStill(64, 48, static_cast<BYTE>(n)), 0);
        EXPECT_EQ(CountCaption(*w.dlg), QString("Final images to save (%1 of 12)").arg(n));
    }
    // The deletion follows a selection of slot 0, and the caption must then fall from 3 to 2.
    w.dlg->Pictures.Select(0);
    w.dlg->OnDelete();
    EXPECT_EQ(CountCaption(*w.dlg), "Final images to save (2 of 12)");
    // The caption is wide enough for its text.
    for (QLabel* label : w.dlg->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->text().startsWith("Final images to save"))
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
}

TEST(PictureBrowsing, ADoubleClickShowsThePictureAsItWillBeSaved)
{
    Window w;
    ASSERT_EQ(w.InjectStill(64, 48), 0);
    ASSERT_EQ(w.InjectStill(64, 48, 9), 0);
    // The workers must be done before the picture is turned and its file read back below.
    ASSERT_EQ(w.dlg->WaitForWorkers(), WAIT_OBJECT_0);
    w.dlg->Pictures.Select(1);
    w.dlg->OnRotate();  // a quarter turn
    const size_t before = QApplication::topLevelWidgets().size();
    QWidget* slot = w.dlg->ThumbnailWindows[1];
    // The click goes to the dialog, not to the slot's widget, so its position is the slot's centre
    // in the dialog's coordinates.
    QTest::mouseDClick(w.dlg.get(), Qt::LeftButton, {}, slot->geometry().center());
    CPictureViewer* viewer = nullptr;
    // The double-click hands back no pointer, so the viewer is picked out of the application's
    // top-level windows by type and visibility.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<CPictureViewer*>(top); v && v->isVisible())
            viewer = v;
    ASSERT_NE(viewer, nullptr) << "a viewer window opened (" << before << " windows before)";
    DecodedPicture stored;
    ASSERT_EQ(LoadPictureFile(w.dlg->Pictures.File(1), stored), DecodeStatus::Ok);
    // The stored file keeps its orientation after OnRotate while the viewer shows the turn, hence
    // height and width change places here.
    EXPECT_EQ(viewer->Picture().size(), QSize(stored.Height, stored.Width)) << "turned a quarter";
    EXPECT_EQ(viewer->windowTitle(), "Picture 2 of 2");
    EXPECT_EQ(w.dlg->Pictures.Selected(), 1);

    // Zoom with the keys, back to the window's size with 0, every pixel with 1; drag to pan.
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    const double fitted = viewer->Zoom();
    // One pixel of slack allows for rounding in the fitted zoom.
    EXPECT_LE(viewer->Picture().width() * fitted, viewer->View()->viewport()->width() + 1) << "fitted to the window";
    QTest::keyClick(viewer, Qt::Key_Plus);
    EXPECT_NEAR(viewer->Zoom(), fitted * 1.25, 1e-6);
    // Two steps out after one step in, as the first may only lead back to the fitted size.
    QTest::keyClick(viewer, Qt::Key_Minus);
    QTest::keyClick(viewer, Qt::Key_Minus);
    EXPECT_LT(viewer->Zoom(), fitted);
    QTest::keyClick(viewer, Qt::Key_1);
    EXPECT_DOUBLE_EQ(viewer->Zoom(), 1.0);
    // Lets pending layout work run, so that the scroll bar's range is that of the new zoom.
    QCoreApplication::processEvents();
    QScrollBar* across = viewer->View()->horizontalScrollBar();
    ASSERT_GT(across->maximum(), 0) << "zoomed in beyond the window";
    const int x = across->value();
    QWidget* port = viewer->View()->viewport();
    const QPoint middle = port->rect().center();
    QTest::mousePress(port, Qt::LeftButton, {}, middle);
    // Built by hand to carry the state of a drag: a move has no button of its own, but the left
    // one is listed as held.
    QMouseEvent move(QEvent::MouseMove, QPointF(middle + QPoint(-80, 0)), port->mapToGlobal(QPointF(middle + QPoint(-80, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    QTest::mouseRelease(port, Qt::LeftButton, {}, middle + QPoint(-80, 0));
    EXPECT_NE(across->value(), x) << "dragging moves the picture";
    viewer->close();
    EXPECT_EQ(w.boxes.Count(), 0u);
}

TEST(PictureBrowsing, ArrowKeysMoveTheSelectionAlongTheStrip)
{
    Window w;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(w.InjectStill(64, 48, static_cast<BYTE>(i)), 0);
    w.dlg->activateWindow();
    // Without an active window focusWidget() may be null, and the key clicks below need a target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.dlg.get()));
    w.dlg->SelectSlot(0);
    GetDlgItem(w.dlg.get(), IDC_NEGATIVE)->setFocus();  // wherever the focus is, but the box
    // With three pictures the slots run from 0 to 2. A third Right stays at 2 and a third Left at
    // 0, so the selection stops at the ends and does not wrap.
    const struct {
        Qt::Key Key;
        int Selected;
    } steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1},
                 {Qt::Key_Left, 0},  {Qt::Key_Left, 0}};
    for (const auto& s : steps) {
        // The focus is asked for anew at each step, since a key may have moved it.
        QTest::keyClick(QApplication::focusWidget(), s.Key);
        EXPECT_EQ(w.dlg->Pictures.Selected(), s.Selected);
        // The highlight is held apart from the list's selection, and both must follow the key.
        EXPECT_EQ(w.dlg->HighlightedSlot, s.Selected);
    }
    // In the save-location box the arrows move the caret.
    auto* edit = GetDlgItemAs<QLineEdit>(w.dlg.get(), IDC_SAVE_LOCATION);
    // The caret going from 3 to 2 shows that the box got the key; Left at slot 0 leaves the
    // selection at 0 in either case.
    edit->setFocus();
    edit->setText("abc");
    edit->setCursorPosition(3);
    QTest::keyClick(edit, Qt::Key_Left);
    EXPECT_EQ(edit->cursorPosition(), 2);
    EXPECT_EQ(w.dlg->Pictures.Selected(), 0);
}

}  // namespace
