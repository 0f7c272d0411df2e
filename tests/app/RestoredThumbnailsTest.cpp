// Pictures brought back from a run that ended without closing show their thumbnails as soon as
// the window is shown, at the first size and at a remembered larger one. On the simulated scanner.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "tests/support/WindowOnSimulator.h"
#include "app/QtMessageService.h"
#include "platform/MessageBox.h"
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

// The window is there at once: the pictures are read on another thread and enter the list one
// by one, the status bar counting them; each keeps what its file will say of it (frame, type and
// quality, time taken).
TEST(RestoringPictures, TheWindowComesAtOnceAndThePicturesFollowWithTheirFacts)
{
    std::vector<PictureFacts> facts;
    {
        Window killed(true);
        QSignalSpy reloaded(killed.dlg.get(), &CVistrelDlg::SettingsReloaded);
        ASSERT_TRUE(reloaded.wait(5000)) << "the first holder poll chooses a type";
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(killed.InjectStill(160, 120, static_cast<BYTE>(i)), 0);
        ASSERT_EQ(killed.dlg->WaitForWorkers(), WAIT_OBJECT_0);
        for (int i = 0; i < 4; ++i)
            facts.push_back(killed.dlg->Pictures.Slot(i).Facts);
        ASSERT_GT(facts[0].FrameWidthMm, 0) << "a type was chosen: the pictures have a frame";
        killed.Abandon();
    }
    CQtMessageService messages;
    CMessageBoxRecorder boxes;
    boxes.QueueAnswers({IDYES});
    ResetStillFrame();
    CVistrelDlg dlg;
    dlg.OnInitDialog();
    // Nothing has been read on this thread: the window can be shown with an empty list.
    EXPECT_TRUE(dlg.Restoring());
    EXPECT_EQ(dlg.Pictures.Count(), 0);
    EXPECT_TRUE(dlg.StatusBar.GetText().startsWith("Bringing back 4 pictures"))
        << dlg.StatusBar.GetText().toStdString();
    dlg.show();
    std::vector<int> counts;
    QObject::connect(&dlg, &CVistrelDlg::ImageListChanged, [&] { counts.push_back(dlg.Pictures.Count()); });
    QSignalSpy finished(&dlg, &CVistrelDlg::RestoreFinished);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4})) << "one by one";
    EXPECT_FALSE(dlg.Restoring());
    EXPECT_EQ(dlg.StatusBar.GetText(), "Ready");
    ASSERT_EQ(dlg.Pictures.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(dlg.Thumbnails[i].isNull()) << i;
        EXPECT_DOUBLE_EQ(dlg.Pictures.Slot(i).Facts.FrameWidthMm, facts[i].FrameWidthMm) << i;
        EXPECT_DOUBLE_EQ(dlg.Pictures.Slot(i).Facts.FrameHeightMm, facts[i].FrameHeightMm) << i;
        EXPECT_EQ(dlg.Pictures.Slot(i).Facts.Description, facts[i].Description) << i;
        EXPECT_EQ(dlg.Pictures.Slot(i).Facts.Taken, facts[i].Taken) << i;
    }
    EXPECT_EQ(boxes.Count(), 1u) << "only the question";
    boxes.QueueAnswers({IDNO});  // the pictures are discarded as the window closes
    dlg.close();
}

// A window closed while pictures are still being brought back leaves those not yet in on disk,
// to be offered again.
TEST(RestoringPictures, ClosingMeanwhileKeepsTheRestForTheNextStart)
{
    {
        Window killed(false);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(killed.InjectStill(64, 48, static_cast<BYTE>(i)), 0);
        ASSERT_EQ(killed.dlg->WaitForWorkers(), WAIT_OBJECT_0);
        killed.Abandon();
    }
    {
        CQtMessageService messages;
        CMessageBoxRecorder boxes;
        boxes.QueueAnswers({IDYES});
        ResetStillFrame();
        auto dlg = std::make_unique<CVistrelDlg>();
        dlg->OnInitDialog();
        ASSERT_TRUE(dlg->Restoring());
        dlg.reset();  // ended before a single picture was taken in
    }
    Window w(false, {IDYES});
    EXPECT_EQ(w.dlg->Pictures.Count(), 3) << "none lost";
}

INSTANTIATE_TEST_SUITE_P(Window, RestoredThumbnails,
                         testing::Values(SizeCase{"FirstSize", 0, false}, SizeCase{"Larger", 300, false},
                                         SizeCase{"Maximized", 0, true}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.Name); });

}  // namespace
