// The store worker's enlargement and write, and a save run of twelve pictures.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "Anchor.h"
#include "pictures/ImageSaving.h"
#include "pictures/SavePicture.h"
#include "pictures/StoreImageThread.h"
#include "platform/MessageBox.h"
#include "processing/StoreBitmap.h"

#if VISTREL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#if VISTREL_BENCH_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace fs = std::filesystem;

namespace {

std::vector<BYTE> Picture(int w, int h)
{
    std::vector<BYTE> p(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* q = &p[(size_t(y) * w + x) * 3];
            q[0] = static_cast<BYTE>(x * 255 / w);
            q[1] = static_cast<BYTE>(y * 255 / h);
            q[2] = static_cast<BYTE>((x ^ y) & 255);
        }
    return p;
}

// A mode-0 picture (3200 x 2112) enlarged as the worker does: to 3696 x 2464 at 1800 DPI, and
// again to 7392 x 4928 at 3600 DPI; beside OpenCV's bilinear resize of the same steps on two
// threads (anchor), which the enlargement should not exceed.
void BM_ResizeBilinear(benchmark::State& state)
{
    const bool high = state.range(0) == 1;
    const auto src = Picture(3200, 2112);
    std::vector<BYTE> mid(size_t(3696) * 2464 * 3), big(high ? size_t(7392) * 4928 * 3 : 0);
    SideBySide timing;
#if VISTREL_BENCH_OPENCV
    cv::setNumThreads(2);
    const cv::Mat cvSrc(2112, 3200, CV_8UC3, const_cast<BYTE*>(src.data()));
    cv::Mat cvMid(2464, 3696, CV_8UC3), cvBig(4928, 7392, CV_8UC3);
#endif
    for (auto _ : state) {
        timing.Subject([&] {
            ResizeBilinear(src.data(), mid.data(), 3200, 2112, 3696, 2464);
            if (high)
                ResizeBilinear(mid.data(), big.data(), 3696, 2464, 7392, 4928);
        });
        benchmark::ClobberMemory();
#if VISTREL_BENCH_OPENCV
        timing.Anchor(state, [&] {
            cv::resize(cvSrc, cvMid, cvMid.size(), 0, 0, cv::INTER_LINEAR);
            if (high)
                cv::resize(cvMid, cvBig, cvBig.size(), 0, 0, cv::INTER_LINEAR);
        });
#endif
    }
    state.SetLabel(high ? "3200x2112 -> 7392x4928 (3600 DPI)" : "3200x2112 -> 3696x2464 (1800 DPI)");
    timing.Report(state, 1.0);
}
BENCHMARK(BM_ResizeBilinear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole worker: enlargement plus the bitmap written to the temporary directory. Range 1:
// cold, both it and its anchor after a person's pause (IdleAsAPerson), as between two snapshots.
void BM_StoreImageThread(benchmark::State& state)
{
    const int quality = static_cast<int>(state.range(0));
    const bool cold = state.range(1) == 1;
    const auto src = Picture(3200, 2112);
    const fs::path dir = fs::temp_directory_path() / ("vistrel-bench-store-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    SideBySide timing;
#if VISTREL_BENCH_OPENCV
    // Anchor: OpenCV's resize of the same step on two threads (a 3600 DPI picture is kept at its
    // 1800 DPI size), then the pixels written to a file as they are; the store should stay
    // within 1.5 times of it.
    cv::setNumThreads(2);
    const cv::Mat cvSrc(2112, 3200, CV_8UC3, const_cast<BYTE*>(src.data()));
    const std::string anchorFile = (dir / "anchor.raw").string();
#endif
    for (auto _ : state) {
        // The record as the window hands it over, its picture already in memory.
        state.PauseTiming();
        auto* data = new CThreadData;
        data->Pixels = new BYTE[src.size()];
        std::copy(src.begin(), src.end(), data->Pixels);
        data->Width = 3200;
        data->Height = 2112;
        data->TempFile = (dir / "Tmp0.bmp").string();
        data->DeviceMode = 0;
        data->ScanQuality = quality;
        if (cold)
            IdleAsAPerson();
        state.ResumeTiming();
        timing.Subject([&] { StoreImageThread(data); });
#if VISTREL_BENCH_OPENCV
        if (cold) {
            state.PauseTiming();
            IdleAsAPerson();
            state.ResumeTiming();
        }
        // The store makes the first step only and leaves the second to the save run, whose
        // anchor makes it too.
        timing.Anchor(state, [&] {
            cv::Mat mid;
            cv::resize(cvSrc, mid, cv::Size(3696, 2464), 0, 0, cv::INTER_LINEAR);
            const int fd = ::open(anchorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            WriteAllBytes(fd, mid.data, mid.total() * mid.elemSize());
            ::close(fd);
        });
#endif
    }
    fs::remove_all(dir);
    state.SetLabel(std::string(quality ? "mode 0, 3600 DPI" : "mode 0, 1800 DPI") + (cold ? ", cold" : ""));
    timing.Report(state, 1.5);
}
BENCHMARK(BM_StoreImageThread)->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreImageThread)->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

struct QuietHost : ISaveRunHost {
    void PumpMessages() override {}
    void SetStatusText(const std::string&) override {}
    void SetProgressPos(int) override {}
    bool StopRequested() override { return false; }
};

// Twelve mode-0 pictures (3696 x 2464 at 1800 DPI, 7392 x 4928 at 3600 DPI) read back, turned by
// the codes 0..7 in turn and written as JPEG files into an empty folder. The temporary files are
// the store's: at 3600 DPI the 1800 DPI picture, enlarged by the run. Anchor: the same twelve
// files read with the same reader, enlarged by OpenCV's resize where the run enlarges, and encoded
// by TurboJPEG at the same quality and sampling, two pictures at a time on two threads, each
// reusing its buffers (what any run on both cores has to do at least); the save run should stay
// within 1.3 times of it. anchor_1thread_ms is that work on one thread; anchor_read_whole_ms the
// earlier anchor, which read each picture enlarged (as earlier stores kept it) and only encoded.
// Range 1: cold, the run and its anchor each after a person's pause (IdleAsAPerson).
void BM_SaveRun(benchmark::State& state)
{
    const bool high = state.range(0) == 1;
    const bool cold = state.range(1) == 1;
    const int w = high ? 7392 : 3696, h = high ? 4928 : 2464;
    CMessageBoxRecorder quiet;
    const fs::path dir = fs::temp_directory_path() / ("vistrel-bench-save-" + std::to_string(::getpid()));
    fs::create_directories(dir / "temp");
    fs::create_directories(dir / "kept");
    fs::create_directories(dir / "whole");
    std::array<SaveSlot, SaveSlotCount> slots;
    std::array<std::string, SaveSlotCount> wholeFiles;  // the anchor's: each picture at its saved size
    // The run removes the pictures it has saved: each run gets them again as links to the kept
    // files, which costs nothing.
    const auto linkPictures = [&] {
        for (int i = 0; i < SaveSlotCount; ++i) {
            ::unlink(slots[i].TempFile.c_str());
            ::link((dir / "kept" / ("Tmp" + std::to_string(i) + ".bmp")).c_str(), slots[i].TempFile.c_str());
        }
    };
    {
        // As the store keeps them: 3600 DPI pictures at 3696 x 2464, to be enlarged.
        const auto stored = Picture(3696, 2464);
        std::vector<BYTE> whole;
        if (high) {
            whole.resize(size_t(w) * h * 3);
            ResizeBilinear(stored.data(), whole.data(), 3696, 2464, w, h);
        }
        for (int i = 0; i < SaveSlotCount; ++i) {
            slots[i].TempFile = (dir / "temp" / ("Tmp" + std::to_string(i) + ".bmp")).string();
            slots[i].Orientation = i % 8;
            slots[i].State = StoreState::Stored;
            int fd = ::open((dir / "kept" / ("Tmp" + std::to_string(i) + ".bmp")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            WriteStoreBitmap(fd, stored.data(), 3696, 2464, high ? StoreEnlargement::Double : StoreEnlargement::None);
            ::close(fd);
            wholeFiles[i] = high ? (dir / "whole" / ("Tmp" + std::to_string(i) + ".bmp")).string()
                                 : (dir / "kept" / ("Tmp" + std::to_string(i) + ".bmp")).string();
            if (high) {
                fd = ::open(wholeFiles[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                WriteStoreBitmap(fd, whole.data(), w, h);
                ::close(fd);
            }
        }
    }
    linkPictures();
    QuietHost host;
    SideBySide timing;
#if VISTREL_BENCH_TURBOJPEG
    // Reads and encodes pictures first, first + step, ... of the twelve, reusing its buffers
    // from one picture to the next as the save run does.
    bool readWhole = false;
    auto readAndEncode = [&](int first, int step) {
        tjhandle handle = tjInitCompress();
        CBufferPool pool;
        CBufferPool::Buffer out = pool.Take(tjBufSize(w, h, TJSAMP_420));
#if VISTREL_BENCH_OPENCV
        cv::Mat enlarged(h, w, CV_8UC3);
#endif
        for (int i = first; i < SaveSlotCount; i += step) {
            StoredPicture picture;
            if (ReadStoreBitmapFile(readWhole ? wholeFiles[i] : slots[i].TempFile, picture, &pool) != DecodeStatus::Ok)
                state.SkipWithError("cannot read a temporary file");
            const BYTE* pixels = picture.Pixels.Data.get();
#if VISTREL_BENCH_OPENCV
            if (picture.Width != w) {
                const cv::Mat small(picture.Height, picture.Width, CV_8UC3, picture.Pixels.Data.get());
                cv::resize(small, enlarged, enlarged.size(), 0, 0, cv::INTER_LINEAR);
                pixels = enlarged.data;
            }
#endif
            unsigned char* jpeg = out.Data.get();
            unsigned long size = out.Capacity;
            tjCompress2(handle, pixels, w, w * 3, h, TJPF_BGR, &jpeg, &size, TJSAMP_420, 75,
                        TJFLAG_BOTTOMUP | TJFLAG_NOREALLOC);
            benchmark::DoNotOptimize(jpeg);
            pool.Give(std::move(picture.Pixels));
        }
        tjDestroy(handle);
    };
    std::vector<double> oneThread, readWhole2;
#endif
    // One untimed run of each first: the files just written and the memory of the first large
    // buffers cost the first run alone.
    fs::create_directories(dir / "out");
    RunSave((dir / "out").string(), slots, host);
    linkPictures();
#if VISTREL_BENCH_TURBOJPEG
    readAndEncode(0, 1);
#endif
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        linkPictures();
        if (cold)
            IdleAsAPerson();
        state.ResumeTiming();
        timing.Subject([&] { RunSave((dir / "out").string(), slots, host); });
        state.PauseTiming();
        linkPictures();  // the anchor reads them too
        if (cold)
            IdleAsAPerson();
        state.ResumeTiming();
#if VISTREL_BENCH_TURBOJPEG
        timing.Anchor(state, [&] {
            std::thread second(readAndEncode, 1, 2);
            readAndEncode(0, 2);
            second.join();
        });
        state.PauseTiming();
        oneThread.push_back(SideBySide::Time([&] { readAndEncode(0, 1); }));
        if (high) {
            readWhole = true;
            readWhole2.push_back(SideBySide::Time([&] {
                std::thread second(readAndEncode, 1, 2);
                readAndEncode(0, 2);
                second.join();
            }));
            readWhole = false;
        }
        state.ResumeTiming();
#endif
    }
    fs::remove_all(dir);
    state.SetLabel(std::string(high ? "12 x 7392x4928 (3600 DPI), rotate/flip codes 0..7"
                                    : "12 x 3696x2464 (1800 DPI), rotate/flip codes 0..7") +
                   (cold ? ", cold" : ""));
    timing.Report(state, 1.3);
#if VISTREL_BENCH_TURBOJPEG
    std::sort(oneThread.begin(), oneThread.end());
    state.counters["anchor_1thread_ms"] = oneThread[oneThread.size() / 2];
    if (!readWhole2.empty()) {
        std::sort(readWhole2.begin(), readWhole2.end());
        state.counters["anchor_read_whole_ms"] = readWhole2[readWhole2.size() / 2];
    }
#endif
}
BENCHMARK(BM_SaveRun)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
