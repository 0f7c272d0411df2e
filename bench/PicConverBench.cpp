// Live-size decode: a camera JPEG frame through CPicConver::Convert to BMP, as the live view
// and the MJPG still path do it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <random>
#include <vector>

#include "processing/ImageCodecs.h"
#include "processing/PicConver.h"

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

}  // namespace
