// A snapshot on the main window, from the still frames' arrival to the thumbnail drawn: the
// mode-0 intake pairs two half frames, develops the mosaic and hands the picture to the window,
// which takes it into the list (thumbnail, film crop, store worker started) and draws the strip
// and the preview. Everything runs on this thread, as the window's own sends do; the store
// worker runs beside it and is waited for outside the timing.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "Anchor.h"
#include "app/DeviceOpening.h"
#include "app/QtMessageService.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
#include "processing/RawUtil.h"
#include "processing/StillFrame.h"
#include "processing/StillSampleGrabberCallback2.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WindowOnSimulator.h"

namespace {

std::vector<BYTE> HalfFrame(unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<BYTE> v(std::size_t(1600) * 1056 * 2);
    for (auto& b : v)
        b = static_cast<BYTE>(64 + rng() % 128);
    return v;
}

// The main window on a simulated scanner in still mode 0, film crop, with the still intake that
// feeds it the two half frames of a snapshot as the device delivers them.
struct WindowOnScanner : WindowOnSimulator {
    WindowOnScanner() : WindowOnSimulator(SecondModelScanner())
    {
        QCoreApplication::processEvents();
        CropActive = 1;  // a negative film: the picture is cropped to the film's frame
        CropKind = 0;
        AM_MEDIA_TYPE* mt = CreateVideoInfoMediaType(MEDIASUBTYPE_YUY2, 1600, 1056, 16, 0, 0);
        CopyMediaType(&intake.MediaType, mt);
        intake.MediaTypeHeld = 1;
        DeleteMediaType(mt);
    }
    ~WindowOnScanner() { ResetScanModeState(); }
    static SimCommandLine SecondModelScanner()
    {
        SimCommandLine commandLine;
        commandLine.Simulate = true;
        commandLine.Devices.Scanner.Model = SimModel::SecondModel;  // still mode 0
        return commandLine;
    }
    // The benchmark is skipped unless the scanner came up in still mode 0.
    bool InMode0(benchmark::State& state)
    {
        if (dlg->Scan().ScanMode().DeviceMode() != 0)
            state.SkipWithError("the simulated scanner is not in mode 0");
        return dlg->Scan().ScanMode().DeviceMode() == 0;
    }
    // One snapshot's still frames through the intake, which hands the picture to the window.
    void Snapshot()
    {
        for (auto& f : frames)
            intake.BufferCB(0, f.data(), static_cast<LONG>(f.size()));
    }

    CStillSampleGrabberCallback2 intake;
    std::vector<BYTE> frames[2] = {HalfFrame(1), HalfFrame(2)};
};

// Range 0: "1800 DPI", 1: "3600 DPI" (the store worker beside it does more).
void BM_SnapshotToThumbnail(benchmark::State& state)
{
    WindowOnScanner w;
    auto& dlg = w.dlg;
    if (!w.InMode0(state))
        return;
    dlg->Scan().ScanMode().SetQuality(static_cast<int>(state.range(0)));

    std::vector<double> windowMs;
    SideBySide timing;
    for (auto _ : state) {
        timing.Subject([&] { w.Snapshot(); });
        state.PauseTiming();
        if (dlg->Pictures.Count() != 1)
            state.SkipWithError("the still did not enter the list");
        // The window's own part alone, on a picture as the intake publishes it.
        dlg->WaitForWorkers();
        QCoreApplication::processEvents();
        std::array<bool, CVistrelDlg::MaxImages> all;
        all.fill(true);
        dlg->ClearImageList(all);
        StillFramePixels = new BYTE[std::size_t(3200) * 2112 * 3]();
        StillFrameHeader = BITMAPINFOHEADER{40, 3200, 2112, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        windowMs.push_back(SideBySide::Time([&] { dlg->OnStillImageReady(); }));
        dlg->WaitForWorkers();
        QCoreApplication::processEvents();
        dlg->ClearImageList(all);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    std::sort(windowMs.begin(), windowMs.end());
    state.counters["window_ms"] = windowMs[windowMs.size() / 2];
    timing.Report(state, 0);
    state.counters["target_ms"] = 250;
    state.SetLabel(state.range(0) == 1 ? "mode 0, film crop, 3600 DPI" : "mode 0, film crop, 1800 DPI");
}
BENCHMARK(BM_SnapshotToThumbnail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// What a person waits for from pressing Snapshot to a 3600 DPI JPEG on disk: the still through
// the intake into the list, its store, and a save run of that one picture (target 400 ms).
void BM_SnapshotToJpeg(benchmark::State& state)
{
    WindowOnScanner w;
    auto& dlg = w.dlg;
    if (!w.InMode0(state))
        return;
    dlg->Scan().ScanMode().SetQuality(1);
    ScratchFolder out("vistrel-bench-snapshot-jpeg");
    dlg->SavePath = QString::fromStdString(out.Path().string());
    dlg->DoDataExchange(false);
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        IdleAsAPerson();
        state.ResumeTiming();
        ms.push_back(SideBySide::Time([&] {
            w.Snapshot();
            dlg->OnSave();
        }));
        state.PauseTiming();
        if (dlg->Pictures.Count() != 0 || !std::filesystem::exists(out.Path() / "IMG_0001.jpg"))
            state.SkipWithError("the picture was not saved");
        std::filesystem::remove(out.Path() / "IMG_0001.jpg");
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    std::sort(ms.begin(), ms.end());
    state.counters["ms"] = ms[ms.size() / 2];
    state.counters["target_ms"] = 400;
    state.SetLabel("mode 0, film crop, 3600 DPI, after a person's pause; target 400 ms");
}
BENCHMARK(BM_SnapshotToJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Resident memory of this process in MB: now (VmRSS) or its peak since the last reset (VmHWM).
double ResidentMb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return 0;
}
void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM starts again from VmRSS
}

// Twelve 3600 DPI snapshots taken as fast as the thumbnails allow, the store workers queueing
// behind them as they do for a person who fills the list in one go. Counters: the slowest
// snapshot to thumbnail (target 150 ms), the peak resident memory while the stores run (target
// 600 MB), and what stays resident once they have finished, above the idle window before the
// burst (target 60 MB).
void BM_SnapshotBurst(benchmark::State& state)
{
    WindowOnScanner w;
    auto& dlg = w.dlg;
    if (!w.InMode0(state))
        return;
    dlg->Scan().ScanMode().SetQuality(1);
    std::array<bool, CVistrelDlg::MaxImages> all;
    all.fill(true);

    double slowest = 0, peak = 0, settledOverIdle = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const double idle = ResidentMb("VmRSS:");
        ResetPeakResident();
        state.ResumeTiming();
        for (int i = 0; i < CVistrelDlg::MaxImages; ++i) {
            const double ms = SideBySide::Time([&] {
                w.Snapshot();
                QCoreApplication::processEvents();
            });
            slowest = std::max(slowest, ms);
        }
        dlg->WaitForWorkers();
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (dlg->Pictures.Count() != CVistrelDlg::MaxImages)
            state.SkipWithError("not every still entered the list");
        peak = std::max(peak, ResidentMb("VmHWM:"));
        settledOverIdle = std::max(settledOverIdle, ResidentMb("VmRSS:") - idle);
        dlg->ClearImageList(all);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["slowest_thumbnail_ms"] = slowest;
    state.counters["peak_rss_mb"] = peak;
    state.counters["settled_over_idle_mb"] = settledOverIdle;
    state.counters["target_ms"] = 150;
    state.SetLabel("12 snapshots, mode 0, film crop, 3600 DPI; targets 150 ms, 600 MB peak, 60 MB settled");
}
BENCHMARK(BM_SnapshotBurst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
