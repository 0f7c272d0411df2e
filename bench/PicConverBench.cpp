// Live-size decode: a camera JPEG frame through CPicConver::Convert to BMP, as the live view
// and the MJPG still path do it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <random>
#include <vector>

#include "Anchor.h"
#include "capture/SampleGrabberCallback.h"
#include "platform/MediaTypes.h"
#include "processing/ImageCodecs.h"
#include "processing/PicConver.h"

#if VISTREL_BENCH_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace {

// A frame with smooth shading, edges and sensor-like noise, encoded at a camera's usual quality.
std::vector<BYTE> CameraJpeg(int width, int height)
{
    DecodedPicture p;
    p.Width = width;
    p.Height = height;
    p.Pixels.resize(std::size_t(width) * height * 3);
    std::mt19937 rng(42);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            BYTE* px = &p.Pixels[(std::size_t(r) * width + c) * 3];
            int base = static_cast<int>(128 + 100 * std::sin(c * 0.02) * std::cos(r * 0.015));
            int edge = ((c / 40 + r / 40) % 2) * 40;
            for (int k = 0; k < 3; ++k)
                px[k] = static_cast<BYTE>(std::clamp(base + edge + k * 20 + int(rng() % 9) - 4, 0, 255));
        }
    std::vector<BYTE> jpeg;
    EncoderParameters q;
    q.Quality = 85;
    FindEncoderByMimeType("image/jpeg")->Encode(PictureView::Of(p), q, jpeg);
    return jpeg;
}

void BM_ConvertJpegToBmp(benchmark::State& state)
{
    std::vector<BYTE> jpeg = CameraJpeg(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        CMemFile input(1024);
        CMemFile output(1024);
        input.Attach(jpeg.data(), jpeg.size());
        CPicConver converter;
        converter.Convert(&input, &output, "bmp");
        input.Detach();
        if (output.GetLength() < 54)
            state.SkipWithError("nothing decoded");
        benchmark::DoNotOptimize(output.Data());
    }
    state.SetLabel(std::to_string(jpeg.size()) + " byte JPEG");
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertJpegToBmp)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

// The live callback on an MJPG frame (decode into the published frame, no window attached)
// beside TurboJPEG's tjDecompress2 of the same frame to bottom-up B, G, R (anchor), which the
// callback should stay within 1.2 times of. The allocator stays in its default state.
void BM_LiveFrame(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    std::vector<BYTE> jpeg = CameraJpeg(width, height);
    CSampleGrabberCallback callback;
    AM_MEDIA_TYPE* mt = CreateVideoInfoMediaType(MEDIASUBTYPE_MJPG, width, height, 24, 0, width * height * 3);
    callback.MediaType = *mt;
    callback.MediaTypeHeld = 1;
    delete mt;
    SideBySide timing;
#if VISTREL_BENCH_TURBOJPEG
    tjhandle tj = tjInitDecompress();
    std::vector<BYTE> out(std::size_t(width) * height * 3);
#endif
    for (auto _ : state) {
        timing.Subject([&] { callback.BufferCB(0.0, jpeg.data(), static_cast<LONG>(jpeg.size())); });
        benchmark::DoNotOptimize(LiveFramePixels);
#if VISTREL_BENCH_TURBOJPEG
        timing.Anchor(state, [&] {
            tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), width, 0, height, TJPF_BGR, TJFLAG_BOTTOMUP);
        });
#endif
    }
#if VISTREL_BENCH_TURBOJPEG
    tjDestroy(tj);
#endif
    ResetLiveFrame();
    state.SetLabel(std::to_string(jpeg.size()) + " byte JPEG");
    timing.Report(state, 1.2);
}
BENCHMARK(BM_LiveFrame)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
