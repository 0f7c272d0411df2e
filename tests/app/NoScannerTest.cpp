// Started without a scanner on the simulator's direct route: the live view says what to do,
// painted where the person sees it, at the window's first size and after it has grown.
#include <gtest/gtest.h>

#include <QTest>

#include "resources/StaticSurface.h"
#include "tests/support/WindowOnSimulator.h"

namespace {

// How much of an image is the notice's shade, and how many of its pixels are its white text.
struct NoticeLook {
    double ShadeShare = 0;
    int WhitePixels = 0;
};

NoticeLook Look(const QImage& shown)
{
    const QImage image = shown.convertToFormat(QImage::Format_RGB32);
    NoticeLook look;
    long shade = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == QColor(40, 40, 40))
                ++shade;
            if (c.red() > 240 && c.green() > 240 && c.blue() > 240)
                ++look.WhitePixels;
        }
    look.ShadeShare = double(shade) / std::max(1, image.width() * image.height());
    return look;
}

TEST(NoScanner, TheLiveViewShowsWhatToDo)
{
    SimCommandLine nothing;
    nothing.Simulate = true;
    nothing.Devices.Cameras = {SimCameraKind::Gap};
    WindowOnSimulator w(nothing, {IDOK});
    ASSERT_FALSE(w.session->Device().Result().Opened);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.dlg.get()));
    EXPECT_TRUE(w.dlg->LiveView->NoticeText().startsWith("No scanner found"));
    EXPECT_EQ(w.dlg->StatusBar.GetText(), "No scanner connected");

    const NoticeLook first = Look(w.dlg->LiveView->grab().toImage());
    EXPECT_GT(first.ShadeShare, 0.5) << "the notice covers the live view";
    EXPECT_GT(first.WhitePixels, 200) << "its text is there";

    w.dlg->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.dlg->LiveView->width() > w.dlg->LiveViewRect.width(); }, 5000));
    const NoticeLook grown = Look(w.dlg->LiveView->grab().toImage());
    EXPECT_GT(grown.ShadeShare, 0.5);
    EXPECT_GT(grown.WhitePixels, 200);
}

}  // namespace
