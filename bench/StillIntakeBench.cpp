// A still from the camera's frames to the published picture: mode 0 (two 1600 x 1056 half
// frames paired into a 3200 x 2112 mosaic) and mode 1 (one 1184 x 1576 frame, a 2368 x 1576
// mosaic), each through the raw chain with the mode's start-up settings.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "platform/MessageService.h"
#include "processing/RawUtil.h"
#include "processing/StillFrame.h"
#include "processing/StillSampleGrabberCallback2.h"

namespace {

std::vector<BYTE> Frame(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<BYTE> v(n);
    for (auto& b : v)
        b = static_cast<BYTE>(64 + rng() % 128);
    return v;
}

void RunStill(benchmark::State& state, int mode, LONG width, LONG height, int framesPerPicture)
{
    CThreadMessageService service;
    IMessageService* previous = SetMessageService(&service);
    int pictures = 0;
    // The dialog stand-in takes the picture over and frees it, as the main dialog would.
    MainDialogWindow = service.RegisterTarget([&](UINT, WPARAM, LPARAM) -> LRESULT {
        if (StillFramePixels != nullptr)
            ++pictures;
        delete[] StillFramePixels;
        StillFramePixels = nullptr;
        return 0;
    });
    DeviceMode = mode;
    GlobalRawUtil.ApplyDefaultSettings(mode);

    CStillSampleGrabberCallback2 callback;
    AM_MEDIA_TYPE* mt = CreateVideoInfoMediaType(MEDIASUBTYPE_YUY2, width, height, 16, 0, 0);
    CopyMediaType(&callback.MediaType, mt);
    callback.MediaTypeHeld = 1;
    DeleteMediaType(mt);

    std::vector<std::vector<BYTE>> frames;
    for (int i = 0; i < framesPerPicture; ++i)
        frames.push_back(Frame(std::size_t(width) * height * 2, 10 + i));
    for (auto _ : state)
        for (auto& f : frames)
            callback.BufferCB(0, f.data(), static_cast<LONG>(f.size()));
    if (pictures != static_cast<int>(state.iterations()))
        state.SkipWithError("not every still was published");

    MainDialogWindow = nullptr;
    SetMessageService(previous);
    ResetStillFrame();
    DeviceMode = 0;
}

void BM_StillMode0(benchmark::State& state)
{
    RunStill(state, 0, 1600, 1056, 2);
}
void BM_StillMode1(benchmark::State& state)
{
    RunStill(state, 1, 1184, 1576, 1);
}
BENCHMARK(BM_StillMode0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StillMode1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
