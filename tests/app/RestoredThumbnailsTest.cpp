// Pictures brought back from a run that ended without closing show their thumbnails as soon as
// the window is shown, at the first size and at a remembered larger one. On the simulated scanner.
#include <gtest/gtest.h>

#include <QTest>

#include "tests/support/WindowOnSimulator.h"
#include "app/WindowLayout.h"
#include "resources/StaticSurface.h"

namespace {

struct SizeCase {
    const char* Name;
    int Grow;  // pixels added to the first size in the remembered one
    bool Maximized;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.Name;
}

class RestoredThumbnails : public testing::TestWithParam<SizeCase> {};

// A picture of one colour, B, G, R, handed over as the still intake does.
void InjectColour(Window& w, BYTE b, BYTE g, BYTE r)
{
    delete[] StillFramePixels;
    const int width = 64, height = 48;
    StillFramePixels = new BYTE[size_t(width) * height * 3];
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        StillFramePixels[i * 3] = b;
        StillFramePixels[i * 3 + 1] = g;
        StillFramePixels[i * 3 + 2] = r;
    }
    StillFrameHeader = BITMAPINFOHEADER{40, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    ASSERT_EQ(w.dlg->OnStillImageReady(), 0);
}

TEST_P(RestoredThumbnails, AreDrawnWhenTheWindowIsShown)
{
    {
        // A run that takes a red and a blue picture and is then killed.
        Window killed(false);
        InjectColour(killed, 0, 0, 255);
        InjectColour(killed, 255, 0, 0);
        ASSERT_EQ(killed.dlg->WaitForWorkers(), WAIT_OBJECT_0);
        const QSize first = killed.dlg->minimumSize();
        WriteWindowSize({first + QSize(GetParam().Grow, GetParam().Grow), GetParam().Maximized});
        killed.Abandon();
    }
    Window w(true, {IDYES});  // the pictures are taken back
    ASSERT_EQ(w.dlg->Pictures.Count(), 2);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.dlg.get()));
    QTest::qWait(20);
    const QColor expected[2] = {QColor(255, 0, 0), QColor(0, 0, 255)};
    for (int slot = 0; slot < 2; ++slot) {
        StaticSurface* surface = w.dlg->ThumbnailWindows[slot];
        const QImage shown = surface->grab().toImage();
        const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        EXPECT_NEAR(middle.red(), expected[slot].red(), 30) << "slot " << slot;
        EXPECT_NEAR(middle.blue(), expected[slot].blue(), 30) << "slot " << slot;
    }
    // The preview shows the selected (first) picture.
    const QImage preview = w.dlg->Preview->grab().toImage();
    EXPECT_NEAR(preview.pixelColor(preview.width() / 2, preview.height() / 2).red(), 255, 30);
}

INSTANTIATE_TEST_SUITE_P(Window, RestoredThumbnails,
                         testing::Values(SizeCase{"FirstSize", 0, false}, SizeCase{"Larger", 300, false},
                                         SizeCase{"Maximized", 0, true}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.Name); });

}  // namespace
