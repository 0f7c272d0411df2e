// The simulated scanner's frame building: what a snapshot and a preview frame cost the
// streaming threads.
#include <benchmark/benchmark.h>

#include "platform/sim/SimFrames.h"
#include "platform/sim/SimRegisters.h"

namespace {

// A two-frame raw still: the scene at 3200 x 2112, its mosaic through a negative, the halves.
void BM_SimStillMode0(benchmark::State& state)
{
    for (auto _ : state) {
        const RgbImage scene = DrawScene(SimMedia::NegativeFilm, 3200, 2112);
        const std::vector<BYTE> mosaic = BuildMosaic(scene, SimMedia::NegativeFilm);
        std::vector<BYTE> first, second;
        SplitHalfFrames(mosaic, 3200, 2112, first, second);
        benchmark::DoNotOptimize(second.data());
    }
}
BENCHMARK(BM_SimStillMode0)->Unit(benchmark::kMillisecond);

// One 640 x 480 MJPG preview frame from a drawn scene (the scanner caches the frame until its
// registers, brightness or medium change).
void BM_SimPreviewFrame(benchmark::State& state)
{
    const RgbImage scene = DrawScene(SimMedia::NegativeFilm, 640, 480);
    SimRegisterFile registers(StandardRegisterMap(), 0, 0, true);
    const SimIsp isp = registers.Isp();
    std::vector<BYTE> jpeg;
    for (auto _ : state) {
        EncodeJpeg(YuvToRgb(DevelopLikeDevice(scene, SimMedia::NegativeFilm, isp)), 85, jpeg);
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_SimPreviewFrame)->Unit(benchmark::kMillisecond);

}  // namespace
