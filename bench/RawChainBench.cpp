// The raw chain on full-size mosaics: the whole of Process, and each stage alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "Anchor.h"
#include "processing/RawUtil.h"
#include "processing/Yuy2Fast.h"

#if VISTREL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// A mosaic with smooth structure and noise, so that no stage sees a trivially flat picture.
std::vector<BYTE> MakeMosaic(int w, int h)
{
    std::vector<BYTE> m(size_t(w) * h);
    std::mt19937 rng(1);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            m[size_t(r) * w + c] = static_cast<BYTE>((c * 255 / w + r * 128 / h + (rng() & 15)) & 255);
    return m;
}

// A RawUtil owning its buffers for one picture size, settings of the given device mode.
struct Picture {
    std::unique_ptr<RawUtil> util = std::make_unique<RawUtil>();
    std::vector<BYTE> mosaic;
    std::vector<BYTE> raw, rgb, y, u, v, yuy2;

    Picture(int w, int h, int mode) : mosaic(MakeMosaic(w, h))
    {
        const size_t n = size_t(w) * h;
        raw = mosaic;
        rgb.resize(n * 3);
        y.resize(n);
        u.resize(n / 2);
        v.resize(n / 2);
        yuy2.resize(n * 2);
        util->ApplyDefaultSettings(mode);
        util->Width = w;
        util->Height = h;
        util->RawData = raw.data();
        util->RgbData = rgb.data();
        util->YPlane = y.data();
        util->UPlane = u.data();
        util->VPlane = v.data();
        util->Yuy2Data = yuy2.data();
        util->TakeSettings();
        util->BuildRgbGammaTable();
        util->BuildYGammaTable();
    }
    ~Picture() { util->RawData = util->RgbData = util->YPlane = util->UPlane = util->VPlane = util->Yuy2Data = nullptr; }
    void Reset() { raw = mosaic; }
};

struct Size {
    int w, h, mode;
};
const Size Sizes[] = {{3200, 2112, 0}, {2368, 1576, 1}};

void SetLabel(benchmark::State& state, const Size& s)
{
    state.SetLabel(std::to_string(s.w) + "x" + std::to_string(s.h) + " mode " + std::to_string(s.mode));
    state.SetItemsProcessed(state.iterations() * int64_t(s.w) * s.h);
}

// The whole chain beside OpenCV's bilinear Bayer demosaic of the same mosaic on two threads
// (anchor); the chain should stay within 3 times the anchor. Range 1 selects the chain's form.
void BM_Process(benchmark::State& state)
{
    const Size s = Sizes[state.range(0)];
    Picture p(s.w, s.h, s.mode);
    p.util->Form = static_cast<RawUtil::ChainForm>(state.range(1));
    SideBySide timing;
#if VISTREL_BENCH_OPENCV
    cv::setNumThreads(2);
    const cv::Mat bayer(s.h, s.w, CV_8UC1, p.mosaic.data());
    cv::Mat bgr(s.h, s.w, CV_8UC3);
#endif
    for (auto _ : state) {
        state.PauseTiming();
        p.Reset();
        state.ResumeTiming();
        timing.Subject([&] { p.util->Process(); });
        benchmark::DoNotOptimize(p.rgb.data());
#if VISTREL_BENCH_OPENCV
        timing.Anchor(state, [&] { cv::cvtColor(bayer, bgr, cv::COLOR_BayerRG2BGR); });
#endif
    }
    SetLabel(state, s);
    static const char* const forms[] = {" fast", " reference"};
    state.SetLabel(std::to_string(s.w) + "x" + std::to_string(s.h) + " mode " + std::to_string(s.mode) +
                   forms[state.range(1)]);
    timing.Report(state, 3.0);
}
BENCHMARK(BM_Process)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

template <void (RawUtil::*Stage)()>
void BM_Stage(benchmark::State& state)
{
    const Size s = Sizes[state.range(0)];
    Picture p(s.w, s.h, s.mode);
    if (Stage != &RawUtil::RgbToYuv422 && Stage != &RawUtil::ApplyFrontEnd && Stage != &RawUtil::Demosaic) {
        p.util->Demosaic();
        p.util->RgbToYuv422();
    }
    for (auto _ : state) {
        state.PauseTiming();
        p.Reset();
        state.ResumeTiming();
        (p.util.get()->*Stage)();
        benchmark::ClobberMemory();
    }
    SetLabel(state, s);
}
BENCHMARK_TEMPLATE(BM_Stage, &RawUtil::ApplyFrontEnd)->Name("BM_ApplyFrontEnd")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Stage, &RawUtil::Demosaic)->Name("BM_Demosaic")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Stage, &RawUtil::RgbToYuv422)->Name("BM_RgbToYuv422")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Stage, &RawUtil::EnhanceEdges)->Name("BM_EnhanceEdges")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Stage, &RawUtil::ApplyYGamma)->Name("BM_ApplyYGamma")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Stage, &RawUtil::PackYuy2)->Name("BM_PackYuy2")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The final conversion on a real frame: the packed YUY2 of the chain's own stages for the
// benchmark mosaic. Range 1: 0 the banded form the still intake uses, timed beside the
// straightforward form as its anchor (OpenCV's YUY2 conversion rounds differently, so it is
// no anchor for these bytes); 1 the straightforward form alone.
void BM_Yuy2ToRgb24(benchmark::State& state)
{
    const Size s = Sizes[state.range(0)];
    const bool fast = state.range(1) == 0;
    Picture p(s.w, s.h, s.mode);
    p.util->Demosaic();
    p.util->RgbToYuv422();
    p.util->EnhanceEdges();
    p.util->ApplyYGamma();
    p.util->PackYuy2();
    std::vector<BYTE> reference(p.rgb.size());
    SideBySide timing;
    for (auto _ : state) {
        if (fast) {
            timing.Subject([&] { Yuy2ToRgb24Fast(p.rgb.data(), s.w, p.yuy2.data(), s.h); });
            timing.Anchor(state, [&] { Yuy2ToRgb24(reference.data(), s.w, p.yuy2.data(), s.h); });
        } else {
            timing.Subject([&] { Yuy2ToRgb24(p.rgb.data(), s.w, p.yuy2.data(), s.h); });
        }
        benchmark::ClobberMemory();
    }
    SetLabel(state, s);
    state.SetLabel(std::to_string(s.w) + "x" + std::to_string(s.h) + (fast ? " banded (anchor: straightforward)" : " straightforward"));
    timing.Report(state, 1.0);
}
BENCHMARK(BM_Yuy2ToRgb24)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToneTables(benchmark::State& state)
{
    Picture p(2, 2, 0);
    for (auto _ : state) {
        p.util->BuildRgbGammaTable();
        p.util->BuildYGammaTable();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ToneTables);

}  // namespace
