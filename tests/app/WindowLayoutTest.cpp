// The main window at other sizes than the template's: the pictures grow, the rest keeps its
// arrangement, and the size comes back at the next start.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <map>

#include "app/WindowLayout.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "capture/ScanSession.h"
#include "platform/MessageBox.h"
#include "platform/sim/SimScanner.h"
#include "resources/DialogBuilder.h"
#include "resources/DialogControls.h"
#include "resources/StaticSurface.h"
#include "resources/UserSettings.h"

namespace {

class WindowSize : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScanModeState();
        QFile::remove(UserSettingsPath());
    }
    void TearDown() override { QFile::remove(UserSettingsPath()); }

    static void Start(CVistrelDlg& dlg)
    {
        dlg.OnInitDialog();
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }

    static void ResizeTo(CVistrelDlg& dlg, const QSize& size)
    {
        dlg.resize(size);
        QTRY_COMPARE(dlg.size(), size);
    }

    // The controls the window places, with their geometry now.
    static std::map<QWidget*, QRect> Controls(CVistrelDlg& dlg)
    {
        std::map<QWidget*, QRect> controls;
        for (QWidget* child : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow() && !child->isHidden() && child != dlg.StatusBar.GetSafeHwnd())
                controls[child] = child->geometry();
        return controls;
    }

    CMessageBoxRecorder Messages;
};

const QSize TemplateSize(DialogUnitsToPixelsX(635), DialogUnitsToPixelsY(350));

TEST_F(WindowSize, StartsAtTheTemplateSizeWhichIsAlsoTheLeast)
{
    CVistrelDlg dlg;
    Start(dlg);
    EXPECT_EQ(dlg.size(), TemplateSize);
    EXPECT_EQ(dlg.minimumSize(), TemplateSize);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(dlg.LiveView->geometry(), DialogUnitsToPixels(11, 40, 331, 221));
    dlg.resize(400, 300);
    QTest::qWait(20);
    EXPECT_EQ(dlg.size(), TemplateSize);
}

TEST_F(WindowSize, PicturesGrowInShapeAndTheRestKeepsItsArrangement)
{
    for (const QSize size : {QSize(1600, 700), QSize(1000, 1000), QSize(1900, 1000), QSize(1280, 990)}) {
        SCOPED_TRACE(QString("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        CVistrelDlg dlg;
        Start(dlg);
        const std::map<QWidget*, QRect> before = Controls(dlg);
        const QRect live0 = dlg.LiveView->geometry(), preview0 = dlg.Preview->geometry();
        ResizeTo(dlg, size);
        const std::map<QWidget*, QRect> after = Controls(dlg);

        // Both pictures grow by one factor and keep their shapes.
        const QRect live = dlg.LiveView->geometry(), preview = dlg.Preview->geometry();
        const double f = double(live.width()) / live0.width();
        EXPECT_GT(f, 1.05);
        EXPECT_NEAR(double(live.height()) / live0.height(), f, 0.01);
        EXPECT_NEAR(double(preview.width()) / preview0.width(), f, 0.01);
        EXPECT_NEAR(double(preview.height()) / preview0.height(), f, 0.01);
        EXPECT_EQ(dlg.LiveViewRect, dlg.LiveView->ClientRect());
        EXPECT_EQ(dlg.PreviewRect, dlg.Preview->ClientRect());

        // The thumbnails grow with the pictures.
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(double(dlg.ThumbnailWindows[i]->width()) / before.at(dlg.ThumbnailWindows[i]).width(), f, 0.05) << i;

        // Everything stays inside, in the template's order: what was left of, above or around
        // another control still is; buttons keep their sizes.
        const QRect client(QPoint(0, 0), size);
        for (const auto& [a, ra] : before) {
            EXPECT_TRUE(client.contains(after.at(a))) << a->objectName().toStdString();
            if (!qobject_cast<StaticSurface*>(a))
                if (GetDlgCtrlID(a) != IDC_LIVE_VIEW && GetDlgCtrlID(a) != IDC_PREVIEW && GetDlgCtrlID(a) != IDC_SAVE_LOCATION &&
                    !a->inherits("GroupFrame")) {
                    EXPECT_EQ(after.at(a).size(), ra.size()) << a->objectName().toStdString();
                }
            for (const auto& [b, rb] : before) {
                const QRect na = after.at(a), nb = after.at(b);
                const bool sameRow = ra.top() <= rb.bottom() && rb.top() <= ra.bottom();
                const bool sameColumn = ra.left() <= rb.right() && rb.left() <= ra.right();
                if (sameRow && ra.right() < rb.left()) {
                    EXPECT_LT(na.right(), nb.left()) << a->objectName().toStdString() << " / " << b->objectName().toStdString();
                }
                if (sameColumn && ra.bottom() < rb.top()) {
                    EXPECT_LT(na.bottom(), nb.top()) << a->objectName().toStdString() << " / " << b->objectName().toStdString();
                }
                if (a != b && ra.contains(rb)) {
                    EXPECT_TRUE(na.contains(nb)) << a->objectName().toStdString() << " / " << b->objectName().toStdString();
                }
            }
        }
        // The status bar follows the bottom edge, its progress bar the bar's right eighth.
        QWidget* bar = dlg.StatusBar.GetSafeHwnd();
        EXPECT_EQ(bar->geometry().bottom(), size.height() - 1);
        EXPECT_EQ(bar->width(), size.width());
        EXPECT_EQ(dlg.StatusBar.GetProgressCtrl()->width(), static_cast<int>(bar->width() * 0.125));
    }
}

TEST_F(WindowSize, ALiveFrameFillsTheGrownLiveView)
{
    CVistrelDlg dlg;
    Start(dlg);
    ResizeTo(dlg, QSize(1500, 900));
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = 64;
    header.biHeight = 48;
    header.biPlanes = 1;
    header.biBitCount = 24;
    BYTE* pixels = new BYTE[64 * 48 * 3];
    for (int i = 0; i < 64 * 48; ++i) {
        pixels[i * 3] = 0;  // blue, green, red
        pixels[i * 3 + 1] = 0;
        pixels[i * 3 + 2] = 255;
    }
    dlg.OnLiveFrameReady(header, pixels);
    const QImage& canvas = dlg.LiveView->Canvas();
    EXPECT_EQ(canvas.size(), dlg.LiveView->ClientRect().size());
    EXPECT_EQ(canvas.pixelColor(canvas.width() - 2, canvas.height() - 2), QColor(255, 0, 0));
    delete[] pixels;
}

TEST_F(WindowSize, TheSizeComesBackAtTheNextStart)
{
    {
        CVistrelDlg dlg;
        Start(dlg);
        ResizeTo(dlg, QSize(1200, 800));
        dlg.close();
    }
    {
        CVistrelDlg dlg;
        Start(dlg);
        // Never larger than the screen (the test platform's is smaller than the kept width).
        const QSize screen = dlg.screen()->availableSize();
        EXPECT_EQ(dlg.size(), QSize(1200, 800).boundedTo(screen).expandedTo(TemplateSize));
        EXPECT_GT(dlg.height(), TemplateSize.height());
        dlg.setWindowState(Qt::WindowMaximized);
        dlg.reject();  // Esc ends the window as well
    }
    CVistrelDlg dlg;
    dlg.OnInitDialog();
    EXPECT_TRUE(dlg.windowState() & Qt::WindowMaximized);
}

}  // namespace

namespace {

// The window pictured at its first size, maximised and at twice its first size, on the simulated
// scanner: each caption stays within a few pixels of where the template puts it against the
// control it names, no control leaves the group that holds it, and the thumbnails fill the strip.
// The pictures are written to VISTREL_SCREENSHOT when that names a folder.
enum class Grown { FirstSize, Maximized, Double };

struct GrownCase {
    const char* Name;
    Grown How;
};

void PrintTo(const GrownCase& c, std::ostream* os)
{
    *os << c.Name;
}

class GrownWindow : public testing::TestWithParam<GrownCase> {};

TEST_P(GrownWindow, CaptionsStayWithTheirControlsAndControlsInTheirGroups)
{
    ResetScanModeState();
    QFile::remove(UserSettingsPath());
    CMessageBoxRecorder messages;
    auto scanner = SimScanner::Create(SimOptions{});
    CVistrelDlg dlg;
    dlg.SetDeviceOpener([&](CVistrelDlg& d) {
        d.Scan().AttachSource(scanner, 121);
        d.UpdateControlState(0);
    });
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

    // What each caption names, and where the template puts it against that.
    const struct {
        const char* Caption;
        int Control;
    } named[] = {{"Snapshot", IDC_SNAPSHOT}, {"Delete", IDC_DELETE}, {"Mirror", IDC_MIRROR},
                 {"Rotate", IDC_ROTATE},     {"Save", IDC_SAVE},     {"Exit", IDC_EXIT},
                 {"Save to this location:", IDC_SAVE_LOCATION}};
    struct Pair {
        QLabel* Caption;
        QWidget* Control;
        QPoint Offset;  // caption's top-left against the control's bottom-left... as laid out first
    };
    std::vector<Pair> pairs;
    for (const auto& n : named) {
        QWidget* control = GetDlgItem(&dlg, n.Control);
        ASSERT_NE(control, nullptr);
        QLabel* nearest = nullptr;
        int distance = 1 << 30;
        for (QLabel* label : dlg.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (label->text() == n.Caption) {
                const int d = (label->geometry().center() - control->geometry().center()).manhattanLength();
                if (d < distance) {
                    distance = d;
                    nearest = label;
                }
            }
        ASSERT_NE(nearest, nullptr) << n.Caption;
        const bool below = nearest->geometry().top() >= control->geometry().bottom();
        const QPoint anchor = below ? QPoint(control->geometry().center().x(), control->geometry().bottom())
                                    : control->geometry().topLeft();
        pairs.push_back({nearest, control, nearest->geometry().topLeft() - anchor});
    }
    // Which group holds each control at the first size.
    std::map<QWidget*, QWidget*> groupOf;
    const auto groups = dlg.findChildren<GroupFrame*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden() || child->inherits("GroupFrame") || child->isWindow())
            continue;
        for (GroupFrame* group : groups)
            if (!group->isHidden() && group->geometry().contains(child->geometry()))
                groupOf[child] = group;
    }
    ASSERT_GT(groupOf.size(), 20u);

    const QSize first = dlg.size();
    switch (GetParam().How) {
    case Grown::FirstSize:
        break;
    case Grown::Maximized:
        dlg.showMaximized();
        QTRY_VERIFY(dlg.width() > first.width() && dlg.height() > first.height());
        break;
    case Grown::Double:
        dlg.resize(first * 2);
        QTRY_COMPARE(dlg.size(), first * 2);
        break;
    }
    QTest::qWait(20);
    const QImage picture = dlg.grab().toImage();
    if (const QString folder = qEnvironmentVariable("VISTREL_SCREENSHOT"); !folder.isEmpty())
        picture.save(folder + "/main-" + GetParam().Name + ".png");

    for (const Pair& p : pairs) {
        const bool below = p.Offset.y() >= 0 && p.Caption->geometry().top() >= p.Control->geometry().bottom() - 4;
        const QPoint anchor = below ? QPoint(p.Control->geometry().center().x(), p.Control->geometry().bottom())
                                    : p.Control->geometry().topLeft();
        const QPoint drift = p.Caption->geometry().topLeft() - anchor - p.Offset;
        EXPECT_LE(drift.manhattanLength(), 3)
            << p.Caption->text().toStdString() << " is " << drift.x() << ", " << drift.y() << " off its control";
    }
    for (const auto& [control, group] : groupOf)
        EXPECT_TRUE(group->geometry().contains(control->geometry()))
            << control->objectName().toStdString() << " left the group " << static_cast<GroupFrame*>(group)->Caption().toStdString();
    // No empty band above the type buttons, and the thumbnails grow with the window.
    EXPECT_LE(GetDlgItem(&dlg, IDC_NEGATIVE)->geometry().top(), 30);
    if (GetParam().How != Grown::FirstSize)
        EXPECT_GT(dlg.ThumbnailWindows[0]->width(), 66 + 10);
    dlg.close();
    scanner->Release();
}

INSTANTIATE_TEST_SUITE_P(Window, GrownWindow,
                         testing::Values(GrownCase{"FirstSize", Grown::FirstSize}, GrownCase{"Maximized", Grown::Maximized},
                                         GrownCase{"Double", Grown::Double}),
                         [](const testing::TestParamInfo<GrownCase>& info) { return std::string(info.param.Name); });

}  // namespace
