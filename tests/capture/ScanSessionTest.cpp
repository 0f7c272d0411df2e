// The scan session driven as a program drives it: no window and no toolkit, the session's own
// hand-over thread taking the stills. On the simulated scanner, reached directly or through the
// V4L2 backend on the fake UVC driver (where it can stall and be pulled out).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "capture/ScanSession.h"
#include "pictures/PictureList.h"
#include "processing/ImageCodecs.h"
#include "tests/support/QuietSaveHost.h"
#include "tests/support/ScratchFolder.h"
#include "platform/MessageBox.h"
#include "platform/MessageService.h"
#include "platform/v4l2/fake/FakeUvcSystem.h"
#include "processing/RawUtil.h"
#include "processing/StillFrame.h"

namespace {

using namespace std::chrono_literals;

SimCommandLine Simulated(SimModel model, bool holderInserted, bool viaV4l2 = false)
{
    SimCommandLine cameras;
    cameras.Simulate = true;
    cameras.Devices.Scanner.Model = model;
    cameras.Devices.Scanner.HolderInserted = holderInserted;
    cameras.Devices.ViaV4l2 = viaV4l2;
    return cameras;
}

class ScanSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScanModeState();
        ASSERT_EQ(GetMessageService(), nullptr);
        ASSERT_EQ(MainDialogWindow.load(), nullptr);
    }
    void TearDown() override
    {
        // A closed session leaves nothing program-wide behind.
        EXPECT_EQ(GetMessageService(), nullptr);
        EXPECT_EQ(MainDialogWindow.load(), nullptr);
    }
};

struct ScanCase {
    const char* Name;
    SimModel Model;
    bool Holder;
    int Type;
    int Quality;
    int Mode;
    LONG Crop;
};

class TakesAScan : public ScanSession, public ::testing::WithParamInterface<ScanCase> { };

TEST_P(TakesAScan, DevelopedAsTheStoreDevelops)
{
    const ScanCase& c = GetParam();
    CScanSession session(Simulated(c.Model, c.Holder));
    ASSERT_EQ(session.Open(), S_OK);
    EXPECT_EQ(session.DeviceMode(), c.Mode);
    EXPECT_EQ(::DeviceMode.load(), c.Mode);
    ASSERT_EQ(session.ChooseType(c.Type), S_OK);
    EXPECT_EQ(CropKind, c.Crop);
    ASSERT_EQ(session.SetQuality(c.Quality), S_OK);

    DevelopedPicture picture;
    ASSERT_EQ(session.TakeStill(&picture, 20000), S_OK);
    ASSERT_NE(picture.Pixels(), nullptr);
    EXPECT_EQ(picture.DeviceMode, c.Mode);
    EXPECT_EQ(picture.TypeId, c.Type);
    // At least the mode's stored size, doubled at 3600 DPI.
    int w = 0, h = 0;
    StoredSize(c.Mode, c.Quality, 0, 0, w, h);
    EXPECT_GE(picture.Width, w);
    EXPECT_GE(picture.Height, h);
    EXPECT_EQ(picture.Quality == Quality3600, c.Quality == Quality3600);

    // A second scan with the same choices comes out the same size.
    DevelopedPicture again;
    ASSERT_EQ(session.TakeStill(&again, 20000), S_OK);
    EXPECT_EQ(again.Width, picture.Width);
    EXPECT_EQ(again.Height, picture.Height);
    session.Close();
    EXPECT_FALSE(session.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Models, TakesAScan,
    ::testing::Values(ScanCase{"SecondModelNegative", SimModel::SecondModel, true, IDC_NEGATIVE, Quality1800, 0, 0},
                      ScanCase{"FirstModelPhoto3600", SimModel::FirstModel, false, IDC_PHOTO, Quality3600, 1, 1},
                      ScanCase{"ThirdModelCard", SimModel::ThirdModel, false, IDC_BUSINESS_CARD, Quality1800, 0, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

// The developed picture is the store's bitmap of the same still, byte for byte.
TEST(DevelopStill, GivesTheStoresBitmap)
{
    struct Case {
        bool Cropped;
        LONG Kind;
        int Mode, Quality;
    };
    for (const Case& c : {Case{true, CropKindFilm, 0, 0}, Case{true, CropKindCard, 1, 1}, Case{false, 0, 3, 0}}) {
        const int w = 640, h = 480;
        std::vector<BYTE> still(size_t(w) * h * 3);
        for (size_t i = 0; i < still.size(); ++i)
            still[i] = static_cast<BYTE>((i * 7919) >> 3);

        DevelopedPicture developed;
        BYTE* copy = new BYTE[still.size()];
        std::copy(still.begin(), still.end(), copy);
        ASSERT_EQ(DevelopStill(copy, w, h, c.Cropped, c.Kind, c.Mode, c.Quality, &developed), S_OK);

        // The window's way: crop in place, then the store worker.
        auto* record = new CThreadData;
        record->Pixels = new BYTE[still.size()];
        std::copy(still.begin(), still.end(), record->Pixels);
        record->Width = w;
        record->Height = h;
        if (c.Cropped) {
            const SIZE crop = CropSize(c.Kind, w, h);
            CropCenter(record->Pixels, w, h, record->Pixels, crop.cx, crop.cy);
            record->Width = crop.cx;
            record->Height = crop.cy;
        }
        record->DeviceMode = c.Mode;
        record->ScanQuality = c.Quality;
        record->FinalSize = true;  // a 3600 DPI picture at the size it is saved at
        record->TempFile = ::testing::TempDir() + "develop-still.bmp";
        std::remove(record->TempFile.c_str());
        const std::string file = record->TempFile;
        std::string failure;
        StoreImageThread(record, &failure);
        ASSERT_EQ(failure, "");
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_EQ(bytes.size(), 54 + size_t(developed.Width) * developed.Height * 3);
        EXPECT_TRUE(std::equal(bytes.begin() + 54, bytes.end(), reinterpret_cast<const char*>(developed.Pixels())))
            << "mode " << c.Mode << " quality " << c.Quality;
        std::remove(file.c_str());
    }
}

// A scan taken by the session, kept in the picture list and saved by the save run: the file
// holds the developed picture, with no window and no toolkit.
TEST_F(ScanSession, AScanIsSavedThroughThePictureList)
{
    ScratchFolder scratch("scan-session-save");
    const char* cache = ::getenv("XDG_CACHE_HOME");
    const std::string oldCache = cache ? cache : "";
    ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    CMessageBoxRecorder boxes;

    CScanSession session(Simulated(SimModel::FirstModel, false));
    ASSERT_EQ(session.Open(), S_OK);
    ASSERT_EQ(session.ChooseType(IDC_BUSINESS_CARD), S_OK);
    DevelopedPicture picture;
    ASSERT_EQ(session.TakeStill(&picture, 20000), S_OK);
    session.Close();
    const std::size_t bytes = size_t(picture.Width) * picture.Height * 3;
    const std::vector<BYTE> developed(picture.Pixels(), picture.Pixels() + bytes);

    CPictureList list;
    CPictureList::FolderOpening opening;
    ASSERT_TRUE(list.OpenFolder("Vistrel Tool", opening));
    PictureFacts facts;
    facts.Description = std::string(ScanTypeDescription(picture.TypeId)) + ", Scan Quality 1800 DPI";
    const int slot = list.Add(facts);
    auto* record = new CThreadData;
    record->Pixels = new BYTE[bytes];
    std::copy(developed.begin(), developed.end(), record->Pixels);
    record->Width = picture.Width;
    record->Height = picture.Height;
    record->DeviceMode = DeviceModeNone;  // developed already: stored as it is
    list.StartStore(slot, record, {});
    ASSERT_TRUE(list.WaitForWorkers({}));
    QuietSaveHost host;
    const auto out = scratch / "out";
    std::filesystem::create_directories(out);
    SaveOptions format;
    format.Format = OutputFormat::Png;  // lossless: the saved pixels are the developed ones
    const SavedSlots saved = RunSave(out.string(), list.SaveSlots(), host, format);
    ASSERT_TRUE(saved[slot]);
    list.ClearSaved(saved);

    DecodedPicture file;
    ASSERT_EQ(LoadPictureFile((out / "IMG_0001.png").string(), file), DecodeStatus::Ok);
    EXPECT_EQ(file.Width, picture.Width);
    EXPECT_EQ(file.Height, picture.Height);
    EXPECT_TRUE(file.Pixels == developed);
    EXPECT_EQ(boxes.Count(), 0u);
    if (oldCache.empty())
        ::unsetenv("XDG_CACHE_HOME");
    else
        ::setenv("XDG_CACHE_HOME", oldCache.c_str(), 1);
}

TEST_F(ScanSession, TheHolderDecidesWhichTypesCanBeChosen)
{
    CScanSession session(Simulated(SimModel::SecondModel, false));
    ASSERT_EQ(session.Open(), S_OK);
    bool inserted = true;
    ASSERT_EQ(session.ReadHolder(&inserted), S_OK);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(session.ChooseType(IDC_SLIDE), E_HOLDER_NOT_INSERTED);
    EXPECT_EQ(session.CurrentType(), 0);
    EXPECT_EQ(session.ChooseType(4711), E_INVALIDARG);
    EXPECT_EQ(session.SetQuality(2), E_INVALIDARG);

    // Following the holder picks the photo type, then the film type once it is put in.
    int type = -1;
    EXPECT_EQ(session.FollowHolder(&type), S_OK);
    EXPECT_EQ(type, IDC_PHOTO);
    EXPECT_EQ(session.FollowHolder(&type), S_FALSE);
    session.Device().SimulatedScanner(0)->SetHolderInserted(true);
    EXPECT_EQ(session.FollowHolder(&type), S_OK);
    EXPECT_EQ(type, IDC_NEGATIVE);
    EXPECT_EQ(session.Device().SimulatedScanner(0)->Registers().Read(StandardScannerMap.TypeRegister),
              TypeCodeNegative);
    // The device loaded its negative processing, and the chain was told.
    EXPECT_EQ(GlobalRawUtil.ReverseGamma, 1);
    EXPECT_GT(GlobalRawUtil.RGBGammaCurve[0], GlobalRawUtil.RGBGammaCurve[23]);
}

TEST_F(ScanSession, RefusalsWithoutAScanner)
{
    CScanSession none(Simulated(SimModel::OtherCamera, true));
    // Another camera is not used without the user's word, and there is no user to ask.
    EXPECT_EQ(none.Open(), E_NO_SCANNER);
    DevelopedPicture picture;
    EXPECT_EQ(none.TakeStill(&picture), VFW_E_WRONG_STATE);
    EXPECT_EQ(none.ChooseType(IDC_NEGATIVE), VFW_E_WRONG_STATE);
    EXPECT_EQ(none.WaitForStill(&picture, 10), VFW_E_WRONG_STATE);
}

TEST_F(ScanSession, OneSessionTakesTheHandOversAtATime)
{
    CScanSession first(Simulated(SimModel::SecondModel, true));
    ASSERT_EQ(first.Open(), S_OK);
    EXPECT_EQ(first.Open(), E_UNEXPECTED);
    CScanSession second(Simulated(SimModel::SecondModel, true));
    EXPECT_EQ(second.Open(), E_UNEXPECTED);
    first.Close();
    first.Close();
}

// A device still busy with a still that was given up refuses the next trigger for a while.
bool TriggerWhenReady(CScanSession& session)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    HRESULT hr = VFW_E_WRONG_STATE;
    while ((hr = session.TriggerStill()) == VFW_E_WRONG_STATE && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    return hr == S_OK;
}

TEST_F(ScanSession, AStillThatNeverComesIsCancelledOrTimesOut)
{
    CScanSession session(Simulated(SimModel::SecondModel, true, true));
    ASSERT_EQ(session.Open(), S_OK);
    ASSERT_EQ(session.ChooseType(IDC_NEGATIVE), S_OK);
    FakeUvcSystem* fake = session.Device().FakeCameras();
    ASSERT_NE(fake, nullptr);
    fake->Faults(fake->LatestCamera()).Stall = true;

    DevelopedPicture picture;
    ASSERT_EQ(session.TriggerStill(), S_OK);
    EXPECT_EQ(session.WaitForStill(&picture, 300), E_STILL_TIMEOUT);

    // Waited for again, and cancelled from another thread while the wait goes on.
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        session.CancelStill();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.WaitForStill(&picture, 20000), E_ABORT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    canceller.join();
    EXPECT_EQ(picture.Pixels(), nullptr);

    // The device gives up the stalled still in its own time; then the next one goes ahead, and
    // a cancel before the wait ends that wait at once.
    fake->Faults(fake->LatestCamera()).Stall = false;
    ASSERT_TRUE(TriggerWhenReady(session));
    session.CancelStill();
    EXPECT_EQ(session.WaitForStill(&picture, 20000), E_ABORT);
    ASSERT_TRUE(TriggerWhenReady(session));
    EXPECT_EQ(session.WaitForStill(&picture, 20000), S_OK);
    EXPECT_NE(picture.Pixels(), nullptr);
}

TEST_F(ScanSession, UnpluggedWhileWaitingAndPluggedInAgain)
{
    CScanSession session(Simulated(SimModel::SecondModel, true, true));
    ASSERT_EQ(session.Open(), S_OK);
    ASSERT_GE(session.EventFd(), 0);
    ASSERT_EQ(session.ChooseType(IDC_SLIDE), S_OK);
    FakeUvcSystem* fake = session.Device().FakeCameras();
    fake->Faults(fake->LatestCamera()).Stall = true;

    ASSERT_EQ(session.TriggerStill(), S_OK);
    std::thread puller([&] {
        std::this_thread::sleep_for(100ms);
        session.Device().ToggleSimulatedPlug();
    });
    DevelopedPicture picture;
    EXPECT_EQ(session.WaitForStill(&picture, 20000), HRESULT_ERROR_DEVICE_NOT_CONNECTED);
    puller.join();
    EXPECT_TRUE(session.Unplugged());
    EXPECT_EQ(session.CheckDevice(), HRESULT_ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(session.TakeStill(&picture), VFW_E_WRONG_STATE);

    // Back in the same port: opened again with the slide type written again.
    session.Device().ToggleSimulatedPlug();
    EXPECT_EQ(session.CheckDevice(), S_FALSE);
    EXPECT_FALSE(session.Unplugged());
    EXPECT_EQ(session.CheckDevice(), S_OK);
    SimScanner* scanner = session.Device().SimulatedScanner(session.Device().Result().DeviceIndex);
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(scanner->Registers().Read(StandardScannerMap.TypeRegister), TypeCodeSlide);
    ASSERT_TRUE(TriggerWhenReady(session));
    EXPECT_EQ(session.WaitForStill(&picture, 20000), S_OK);
}

}  // namespace

namespace {

// The live picture on request: a copy of the next frame the device sends; a wait that Close
// overtakes ends, and close never waits on it.
TEST_F(ScanSession, HandsOverTheLiveFrameOnRequestAndCloseEndsTheWait)
{
    CScanSession session(Simulated(SimModel::SecondModel, true));
    LivePicture frame;
    EXPECT_EQ(session.TakeLiveFrame(&frame, 10), VFW_E_WRONG_STATE);
    ASSERT_EQ(session.Open(), S_OK);
    ASSERT_EQ(session.TakeLiveFrame(&frame), S_OK);
    ASSERT_NE(frame.Pixels, nullptr);
    EXPECT_GT(frame.Width, 0);
    EXPECT_GT(frame.Height, 0);
    LivePicture next;
    ASSERT_EQ(session.TakeLiveFrame(&next), S_OK);
    EXPECT_EQ(next.Width, frame.Width);
    EXPECT_NE(next.Pixels.get(), frame.Pixels.get());

    // Another thread keeps asking while the session closes.
    std::atomic<bool> ended{false};
    std::thread asker([&] {
        LivePicture taken;
        while (session.TakeLiveFrame(&taken, 20000) == S_OK) {
        }
        ended = true;
    });
    std::this_thread::sleep_for(200ms);
    const auto start = std::chrono::steady_clock::now();
    session.Close();
    asker.join();
    EXPECT_TRUE(ended);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(session.TakeLiveFrame(&frame, 10), VFW_E_WRONG_STATE);
    EXPECT_EQ(frame.Pixels, nullptr);
}

}  // namespace
