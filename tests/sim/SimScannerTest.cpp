// The simulated scanner as a device: registers over both routes, types, holder, matrix, mode,
// brightness, formats, streams and faults.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <turbojpeg.h>

#include "SimTestSupport.h"
#include "capture/FormatSelection.h"
#include "processing/RawUtil.h"

namespace {

// Parses only the JPEG header, which is enough to get the size and to tell a picture from damaged
// bytes. The result is false when the header cannot be read, and the decompressor is destroyed
// either way.
bool JpegSize(const std::vector<BYTE>& jpeg, int* width, int* height)
{
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    const int rc = tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), width, height,
                                       &subsampling, &colourspace);
    tjDestroy(handle);
    return rc == 0;
}

TEST(SimScanner, NamesCarryTheConfiguredIds)
{
    // Empty options mean the second model, whose product id is the one expected here.
    auto second = OpenScanner({});
    EXPECT_NE(second->DisplayName().find("vid_3a7c&pid_0b21"), std::string::npos);
    SimOptions other;
    other.Model = SimModel::OtherCamera;
    auto camera = OpenScanner(other);
    EXPECT_EQ(camera->DisplayName().find("vid_3a7c"), std::string::npos);
    IBaseFilter* filter = camera.get();
    BYTE value = 0;
    EXPECT_FALSE(ReadFromASIC(&filter, 0x09C5, &value));  // no extension unit on another camera
}

// Register access tries the extension unit and falls back to the two vendor property sets. The
// faults are switched on one after another to force each route in turn, and they add up, so the
// order of the steps matters.
TEST(SimScanner, RegistersAnswerOverBothRoutes)
{
    SimOptions options;
    options.ExtensionUnitNode2 = true;
    auto scanner = OpenScanner(options);
    IBaseFilter* filter = scanner.get();
    SimFaults& faults = scanner->Faults();

    ASSERT_TRUE(WriteToASIC(0x1234, 0x5A, &filter));
    BYTE value = 0;
    ASSERT_TRUE(ReadFromASIC(&filter, 0x1234, &value));
    EXPECT_EQ(value, 0x5A);

    // The extension unit refuses: both operations go through the vendor sets.
    faults.XuSetFails = true;
    ASSERT_TRUE(WriteToASIC(0x1235, 0x66, &filter));
    ASSERT_TRUE(ReadFromASIC(&filter, 0x1235, &value));
    EXPECT_EQ(value, 0x66);
    faults.VendorSet1Fails = true;  // the second set serves alone
    ASSERT_TRUE(WriteToASIC(0x1236, 0x77, &filter));
    ASSERT_TRUE(ReadFromASIC(&filter, 0x1236, &value));
    EXPECT_EQ(value, 0x77);
    faults.VendorSet2Fails = true;
    EXPECT_FALSE(WriteToASIC(0x1237, 0x01, &filter));
    // A value no register was given, to show that a failed read leaves the caller's variable
    // alone.
    value = 0x99;
    EXPECT_FALSE(ReadFromASIC(&filter, 0x1236, &value));
    EXPECT_EQ(value, 0x99);

    // Both vendor sets still fail at this point, so this read can only come through the extension
    // unit. It finds the 0x77 written earlier through the second vendor set: the routes share one
    // set of registers.
    faults.XuSetFails = false;
    ASSERT_TRUE(ReadFromASIC(&filter, 0x1236, &value));
    EXPECT_EQ(value, 0x77);
    EXPECT_EQ(scanner->Registers().Read(0x1237), 0);  // the refused write never landed

    // With the vendor sets still off, losing either the get operation or the whole control
    // interface leaves no route, and the read has to fail.
    faults.XuGetFails = true;
    EXPECT_FALSE(ReadFromASIC(&filter, 0x1236, &value));
    faults.XuGetFails = false;
    faults.NoKsControl = true;
    EXPECT_FALSE(ReadFromASIC(&filter, 0x1236, &value));
}

TEST(SimScanner, HolderBitFollowsTheHolderOverEveryRoute)
{
    SimOptions options;
    options.ExtensionUnitNode2 = true;
    auto scanner = OpenScanner(options);
    IBaseFilter* filter = scanner.get();
    // The status starts with bit 0 set, so the clear bit expected next must have come from the
    // device. Before the node 2 read it is reset to 0 for the opposite reason.
    DWORD status = 0xFF;
    ASSERT_TRUE(ReadAsicByte(0x1005, &status, filter));
    EXPECT_EQ(status & 1, 0u);  // inserted
    EXPECT_EQ(scanner->CurrentMedia(), SimMedia::NegativeFilm);

    // The bit is inverted: 0 means the holder is in, 1 that it is out. The medium follows it, from
    // the film in the holder to the print on the glass.
    scanner->SetHolderInserted(false);  // while it runs
    ASSERT_TRUE(ReadAsicByte(0x1005, &status, filter));
    EXPECT_EQ(status & 1, 1u);
    EXPECT_EQ(scanner->CurrentMedia(), SimMedia::Photo);

    // Without the vendor sets and with node 1 refusing, node 2 answers.
    scanner->Faults().NoKsPropertySet = true;
    scanner->Faults().XuNode1Fails = true;
    status = 0;
    ASSERT_TRUE(ReadAsicByte(0x1005, &status, filter));
    EXPECT_EQ(status & 1, 1u);
    // With no route at all the read says so.
    scanner->Faults().NoKsControl = true;
    EXPECT_FALSE(ReadAsicByte(0x1005, &status, filter));
}

TEST(SimScanner, ModeRegisterByModel)
{
    struct Case {
        SimModel model;
        int mode;
        WORD address;
        BYTE value;
    };
    // A mode of -1 lets the model choose: 1 for the first model, 0 for the second and third. The
    // third model keeps its mode at 0x0902 instead of 0x09C5.
    for (const Case& c : {Case{SimModel::FirstModel, -1, 0x09C5, 1}, Case{SimModel::FirstModel, 2, 0x09C5, 2},
                          Case{SimModel::SecondModel, -1, 0x09C5, 0}, Case{SimModel::ThirdModel, -1, 0x0902, 0}}) {
        SimOptions options;
        options.Model = c.model;
        options.Mode = c.mode;
        auto scanner = OpenScanner(options);
        IBaseFilter* filter = scanner.get();
        BYTE value = 0xEE;
        ASSERT_TRUE(ReadFromASIC(&filter, c.address, &value));
        EXPECT_EQ(value, c.value);
        WriteToASIC(c.address, 7, &filter);  // read-only
        ASSERT_TRUE(ReadFromASIC(&filter, c.address, &value));
        EXPECT_EQ(value, c.value);
    }
    // A first model reporting 0: the program treats it as another camera, so the device
    // delivers decoded stills, which is what such a program reads.
    for (const int mode : {-1, 0}) {
        SimOptions odd;
        odd.Model = SimModel::FirstModel;
        odd.Mode = mode;
        // This sets what the register reports independently of the configured mode. The still mode
        // comes out as 2 for both the default and an explicit mode 0.
        odd.ModeRegisterValue = 0;
        auto scanner = OpenScanner(odd);
        EXPECT_EQ(scanner->Registers().Read(0x09C5), 0);
        EXPECT_EQ(scanner->StillMode(), 2);
    }
}

// A type write makes the device load that type's processing registers, which is what the
// settings load then reads.
TEST(SimScanner, TypeWriteChangesWhatTheSettingsLoadReads)
{
    // The same sequence runs on both register maps, and the loaded settings must be identical,
    // since the loader hides where each map keeps its values.
    for (const bool alternative : {false, true}) {
        SCOPED_TRACE(alternative ? "alternative map" : "standard map");
        SimOptions options;
        options.Model = alternative ? SimModel::ThirdModel : SimModel::SecondModel;
        auto scanner = OpenScanner(options);
        IBaseFilter* filter = scanner.get();
        const RegisterReader reader = [&](WORD address, BYTE* value) { return ReadFromASIC(&filter, address, value); };

        RawUtil settings;
        // The order is fixed: write the type first, then load. Loading first would read the
        // registers of the type before.
        ASSERT_TRUE(WriteType(filter, 0, alternative));  // Negative
        settings.LoadSettingsFromDevice(reader);
        EXPECT_EQ(settings.RgbGammaEnable, 1);
        EXPECT_EQ(settings.YGammaEnable, 2);
        EXPECT_EQ(settings.RGBGammaCurve[0], 255);  // falling: the chain makes a positive
        EXPECT_EQ(settings.RGBGammaCurve[23], 0);
        EXPECT_GT(settings.BGain, settings.GGain);  // the orange base lifted back
        EXPECT_GT(settings.GGain, settings.RGain);
        // Three rows in units of 1/64. The first sums to 19 + 38 + 7 = 64, so grey keeps its
        // brightness; the other two sum to 0, so grey gets no colour.
        const int colour[9] = {19, 38, 7, -9, -19, 28, 28, -24, -4};
        EXPECT_TRUE(std::equal(colour, colour + 9, settings.OutputColorMatrix));

        ASSERT_TRUE(WriteType(filter, 3, alternative));  // Photo
        settings.LoadSettingsFromDevice(reader);
        EXPECT_EQ(settings.RGBGammaCurve[0], 0);
        EXPECT_EQ(settings.RGBGammaCurve[23], 255);
        EXPECT_EQ(settings.GGain, 128);
        EXPECT_EQ(settings.UVGain1, 64);

        ASSERT_TRUE(WriteType(filter, 2, alternative));  // B&W: no colour survives
        settings.LoadSettingsFromDevice(reader);
        EXPECT_EQ(settings.RGBGammaCurve[0], 255);
        EXPECT_EQ(settings.UVGain1, 0);
        EXPECT_EQ(settings.UVGain4, 0);
        // Equal weights, rounded so that 21 + 22 + 21 = 64 keeps full brightness. The zero rows
        // remove the colour, as the zero UV gains above do.
        const int grey[9] = {21, 22, 21, 0, 0, 0, 0, 0, 0};
        EXPECT_TRUE(std::equal(grey, grey + 9, settings.OutputColorMatrix));

        // The other map's type registers are plain registers on this model.
        WriteType(filter, 3, !alternative);
        // Black and white is still loaded from the step before. Had the write been taken as a type
        // change to Photo, this gain would be 64 again.
        settings.LoadSettingsFromDevice(reader);
        EXPECT_EQ(settings.UVGain1, 0);
    }
}

// Matrix writes are collected in the registers and become active together on the commit, so the
// picture is never computed from a half-written matrix.
TEST(SimScanner, ColourMatrixTakesEffectOnCommit)
{
    struct Case {
        SimModel model;
        WORD first, rowOneHigh, rowOneLow, commit;
        BYTE minusOneHigh;
    };
    // Negative entries are two's complement split over two registers. In 10 bits -9 is 1024 - 9 =
    // 0x3F7, in 11 bits 2048 - 9 = 0x7F7: the low byte is 0xF7 in both maps and only the high byte
    // differs.
    for (const Case& c : {Case{SimModel::SecondModel, 0x0A01, 0x0A04, 0x0A05, 0x0A00, 0x03},
                          Case{SimModel::ThirdModel, 0x0949, 0x0945, 0x0946, 0x08D4, 0x07}}) {
        SimOptions options;
        options.Model = c.model;
        auto scanner = OpenScanner(options);
        IBaseFilter* filter = scanner.get();
        // Power-up matrix of the loaded type, read back in the map's encoding.
        BYTE high = 0, low = 0;
        ASSERT_TRUE(ReadFromASIC(&filter, c.rowOneHigh, &high));
        ASSERT_TRUE(ReadFromASIC(&filter, c.rowOneLow, &low));
        EXPECT_EQ(high, c.minusOneHigh);  // -9 in 10 or 11 bits
        EXPECT_EQ(low, 0xF7);

        WriteToASIC(c.first, 77, &filter);
        // With 0xFF as low byte this writes 0x3FF or 0x7FF, which is -1 in the width of the map.
        // Reading -1 back at the end proves the sign is extended from the right bit.
        WriteToASIC(c.rowOneHigh, c.minusOneHigh, &filter);
        WriteToASIC(c.rowOneLow, 0xFF, &filter);
        EXPECT_EQ(scanner->Registers().Isp().Matrix[0], 19) << "not active before the commit";
        if (c.commit != 0x0A00) {
            WriteToASIC(0x0A00, 1, &filter);  // not this map's commit
            EXPECT_EQ(scanner->Registers().Isp().Matrix[0], 19);
        }
        WriteToASIC(c.commit, 1, &filter);
        EXPECT_EQ(scanner->Registers().Isp().Matrix[0], 77);
        EXPECT_EQ(scanner->Registers().Isp().Matrix[3], -1);
    }
}

TEST(SimScanner, BrightnessIsManualOrAutomatic)
{
    auto scanner = OpenScanner({});
    auto* amp = QueryInterfaceAs<IAMVideoProcAmp>(AsFilter(scanner), IID_IAMVideoProcAmp);
    ASSERT_NE(amp, nullptr);
    // The starting values differ from the expected ones where a call that wrote nothing could
    // otherwise pass, such as 99 for a brightness of 0.
    LONG value = 99, flags = 0, min = 0, max = 0, step = 0, def = 9, caps = 0;
    ASSERT_EQ(amp->GetRange(VideoProcAmp_Brightness, &min, &max, &step, &def, &caps), S_OK);
    EXPECT_EQ(min, -64);
    EXPECT_EQ(max, 64);
    ASSERT_EQ(amp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);
    EXPECT_EQ(amp->Set(VideoProcAmp_Brightness, 20, VideoProcAmp_Flags_Manual), S_OK);
    // One above the maximum. It must be refused and not clamped, and the 20 set before must
    // survive it.
    EXPECT_TRUE(FAILED(amp->Set(VideoProcAmp_Brightness, 65, VideoProcAmp_Flags_Manual)));
    amp->Get(VideoProcAmp_Brightness, &value, &flags);
    EXPECT_EQ(value, 20);
    amp->Release();

    SimOptions automatic;
    automatic.BrightnessAuto = true;
    auto other = OpenScanner(automatic);
    amp = QueryInterfaceAs<IAMVideoProcAmp>(AsFilter(other), IID_IAMVideoProcAmp);
    amp->Get(VideoProcAmp_Brightness, &value, &flags);
    EXPECT_EQ(flags, VideoProcAmp_Flags_Auto);
    amp->Release();
    // The fault is looked up at each query, so the interface disappears from a device that handed
    // it out a moment ago.
    other->Faults().NoVideoProcAmp = true;
    EXPECT_EQ(QueryInterfaceAs<IAMVideoProcAmp>(AsFilter(other), IID_IAMVideoProcAmp), nullptr);
}

TEST(SimScanner, PreviewDeliversMjpgOfTheChosenSize)
{
    auto scanner = OpenScanner({});
    ASSERT_TRUE(SelectCaptureFormat(scanner.get()));  // 640 x 480 among other sizes
    PinRef capture(scanner.get(), PIN_CATEGORY_CAPTURE);
    ASSERT_NE(capture.pin, nullptr);
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(capture->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MJPG);
    // The format block inside the media type was allocated for the caller, who has to free it.
    FreeMediaType(mt);

    SampleCollector collector;
    ASSERT_EQ(capture->Run(collector.Callback()), S_OK);
    // A stream takes one callback at a time: a second Run is refused and leaves the first one
    // delivering.
    EXPECT_EQ(capture->Run(collector.Callback()), VFW_E_WRONG_STATE);
    ASSERT_TRUE(collector.WaitFor(2));
    // Stopping before the samples are copied means no frame is added while they are examined.
    ASSERT_EQ(capture->Stop(), S_OK);
    const auto frames = collector.Samples();
    int w = 0, h = 0;
    ASSERT_TRUE(JpegSize(frames[0], &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    const auto times = collector.Times();
    EXPECT_LE(times[0], times[1]);
}

TEST(SimScanner, StillFramesFollowTheMode)
{
    struct Case {
        SimModel model;
        int mode;
        size_t frames;
        size_t bytes;
    };
    // The sizes are two bytes per pixel of the format. In mode 0 a picture comes as two frames:
    // 1600 x 1056 x 2 = 3,379,200 bytes each, which is 1056 rows of 3200 raw samples, or 2112 rows
    // for the pair.
    for (const Case& c : {Case{SimModel::SecondModel, 0, 2, 1600u * 1056u * 2u},
                          Case{SimModel::FirstModel, 1, 1, 1184u * 1576u * 2u},
                          Case{SimModel::FirstModel, 2, 1, 1600u * 1200u * 2u},
                          Case{SimModel::OtherCamera, -1, 1, 1280u * 960u * 2u}}) {
        SCOPED_TRACE(c.mode);
        SimOptions options;
        options.Model = c.model;
        options.Mode = c.mode;
        auto scanner = OpenScanner(options);
        ASSERT_TRUE(SelectStillFormat(scanner.get()));
        PinRef still(scanner.get(), PIN_CATEGORY_STILL);
        // A trigger before Run has nobody to deliver to and must be refused, not remembered for
        // later.
        EXPECT_EQ(TriggerStill(scanner.get(), still.pin), VFW_E_NOT_RUNNING);
        SampleCollector collector;
        ASSERT_EQ(still->Run(collector.Callback()), S_OK);
        ASSERT_EQ(TriggerStill(scanner.get(), still.pin), S_OK);
        ASSERT_TRUE(collector.WaitFor(c.frames));
        still->Stop();
        const auto frames = collector.Samples();
        // WaitFor returns once enough frames have arrived, so the exact count is checked after
        // Stop to catch one too many.
        ASSERT_EQ(frames.size(), c.frames);
        for (const auto& f : frames)
            EXPECT_EQ(f.size(), c.bytes);
    }
}

TEST(SimScanner, FrameFaultsOnRequest)
{
    auto scanner = OpenScanner({});
    PinRef still(scanner.get(), PIN_CATEGORY_STILL);  // 640 x 480 by default: quick
    SampleCollector collector;
    ASSERT_EQ(still->Run(collector.Callback()), S_OK);
    const size_t full = 640u * 480u * 2u;

    // Faults queue up per pin and each is used up by one frame. The default model sends two frames
    // per trigger, so the two triggers below make four: dropped, short, corrupt, whole. Three
    // arrive, and the short one has 614,400 x 3/4 = 460,800 bytes.
    scanner->InjectFrameFault(PIN_CATEGORY_STILL, SimFrameFault::Drop, 1);
    scanner->InjectFrameFault(PIN_CATEGORY_STILL, SimFrameFault::Short, 1);
    scanner->InjectFrameFault(PIN_CATEGORY_STILL, SimFrameFault::Corrupt, 1);
    ASSERT_EQ(TriggerStill(scanner.get(), still.pin), S_OK);  // first half dropped, second short
    ASSERT_EQ(TriggerStill(scanner.get(), still.pin), S_OK);  // corrupt, then whole
    ASSERT_TRUE(collector.WaitFor(3));
    still->Stop();
    const auto frames = collector.Samples();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].size(), full * 3 / 4);
    EXPECT_EQ(frames[1].size(), full);
    EXPECT_NE(frames[1], frames[2]) << "the corrupt half differs from the whole one";

    // A corrupt preview frame is no JPEG any more.
    PinRef capture(scanner.get(), PIN_CATEGORY_CAPTURE);
    // Injected before the stream starts, so it hits the very first frame; the second must be
    // readable again.
    scanner->InjectFrameFault(PIN_CATEGORY_CAPTURE, SimFrameFault::Corrupt, 1);
    SampleCollector preview;
    ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
    ASSERT_TRUE(preview.WaitFor(2));
    capture->Stop();
    int w = 0, h = 0;
    EXPECT_FALSE(JpegSize(preview.Samples()[0], &w, &h));
    EXPECT_TRUE(JpegSize(preview.Samples()[1], &w, &h));
}

// Unplugging in the middle of a stream: stopping still succeeds, whereas register access and a new
// Run fail.
TEST(SimScanner, VanishingEndsStreamsAndRequests)
{
    auto scanner = OpenScanner({});
    PinRef capture(scanner.get(), PIN_CATEGORY_CAPTURE);
    SampleCollector collector;
    ASSERT_EQ(capture->Run(collector.Callback()), S_OK);
    ASSERT_TRUE(collector.WaitFor(1));
    scanner->Vanish();
    EXPECT_EQ(capture->Stop(), S_OK);
    // Counted after Stop, so a frame that was on its way is included. The same number at the end
    // shows that the refused Run delivered nothing.
    const size_t seen = collector.Samples().size();
    IBaseFilter* filter = scanner.get();
    BYTE value = 0;
    EXPECT_FALSE(ReadFromASIC(&filter, 0x09C5, &value));
    EXPECT_FALSE(WriteToASIC(0x09AE, 0, &filter));
    EXPECT_EQ(capture->Run(collector.Callback()), HRESULT_ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(collector.Samples().size(), seen);
}

// Stop waits for a callback that is still running; a callback may end its own stream.
TEST(SimScanner, StopWaitsForTheRunningCallback)
{
    auto scanner = OpenScanner({});
    PinRef capture(scanner.get(), PIN_CATEGORY_CAPTURE);
    // Two promises put the threads in a known order: "entered" says that the callback is running,
    // "release" lets it finish. Without them the test would depend on timing to catch Stop during
    // a callback.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    ASSERT_EQ(capture->Run([&](double, BYTE*, LONG) {
        // Only the first call signals, because setting a promise twice throws.
        if (calls++ == 0) {
            entered.set_value();
            released.wait();
        }
    }), S_OK);
    entered.get_future().wait();
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        capture->Stop();
        stopped = true;
    });
    // Gives the other thread time to get into Stop. The callback is still blocked, so Stop must
    // not have returned yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(stopped.load());
    release.set_value();
    stopper.join();
    EXPECT_TRUE(stopped.load());
    // No second frame was delivered between the request to stop and the end of the first callback.
    EXPECT_EQ(calls.load(), 1);

    std::promise<HRESULT> fromInside;
    std::atomic<bool> once{false};
    ASSERT_EQ(capture->Run([&](double, BYTE*, LONG) {
        // Stop inside the callback cannot wait for that same callback to end, so it returns
        // S_FALSE at once instead of blocking forever. The flag keeps a later frame from setting
        // the promise again.
        if (!once.exchange(true))
            fromInside.set_value(capture->Stop());
    }), S_OK);
    EXPECT_EQ(fromInside.get_future().get(), S_FALSE);
    // The stop from outside does the waiting the inner one could not do, and reports S_OK. It has
    // to come before the end of the test, as the callback refers to local variables.
    EXPECT_EQ(capture->Stop(), S_OK);
}

}  // namespace
