// An averaged still against N single stills of the same frame: N mosaics from the simulated
// scanner's sensor (with its noise) summed and developed once, beside the same N mosaics each
// developed on its own. The averaged still is to take at most 1.1 times as long.
#include <benchmark/benchmark.h>

#include <vector>

#include "Anchor.h"
#include "platform/MediaTypes.h"
#include "platform/sim/SimScanner.h"
#include "processing/RawUtil.h"
#include "processing/StillAverage.h"

namespace {

// Develops a mosaic with the chain (mode 1's settings), as the still intake does.
void Develop(RawUtil& chain, const std::vector<BYTE>& mosaic, int w, int h, std::vector<BYTE>& rgb)
{
    const size_t n = size_t(w) * h;
    std::vector<BYTE> raw(mosaic), y(n), u(n / 2), v(n / 2), yuy2(n * 2);
    rgb.resize(n * 3);
    chain.Width = w;
    chain.Height = h;
    chain.RawData = raw.data();
    chain.RgbData = rgb.data();
    chain.YPlane = y.data();
    chain.UPlane = u.data();
    chain.VPlane = v.data();
    chain.Yuy2Data = yuy2.data();
    chain.Process();
    chain.RawData = chain.RgbData = chain.YPlane = chain.UPlane = chain.VPlane = chain.Yuy2Data = nullptr;
}

void BM_AveragedStill(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    SimOptions options;
    options.Model = SimModel::FirstModel;
    options.Mode = 1;
    options.SensorNoise = 8;
    SimScanner* scanner = SimScanner::Create(options);
    const int fw = 1260, fh = 1680, w = 2 * fw, h = fh;  // the first model's raw still
    RawUtil chain;
    chain.ApplyDefaultSettings(1);
    std::vector<BYTE> rgb;
    const auto still = [&] { return scanner->StillFrames(MEDIASUBTYPE_YUY2, fw, fh).front(); };
    SideBySide figures;
    for (auto _ : state) {
        figures.Subject([&] {
            CMosaicSum sum;
            for (int k = 0; k < n; ++k) {
                const std::vector<BYTE> mosaic = still();
                sum.Add(mosaic.data(), w, h);
            }
            Develop(chain, sum.Average(), w, h, rgb);
        });
        figures.Anchor(state, [&] {
            for (int k = 0; k < n; ++k)
                Develop(chain, still(), w, h, rgb);
        });
        benchmark::DoNotOptimize(rgb.data());
    }
    figures.Report(state, 1.1);
    scanner->Release();
}
BENCHMARK(BM_AveragedStill)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
