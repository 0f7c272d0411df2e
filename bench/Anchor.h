// Figures beside their anchors: a benchmark times its own work and an anchor's (the same job
// done by a well-known library) alternately in one loop, so that both see the same load on
// the machine, and reports the anchor's time and the ratio as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include <malloc.h>
#include <string>
#include <vector>

class SideBySide {
public:
    // Times one call of f in milliseconds.
    template <class F>
    static double Time(F&& f)
    {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    // Processor time of the whole process (all threads), in milliseconds.
    static double CpuNow()
    {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
    }

    template <class F>
    void Subject(F&& f)
    {
        const double cpu = CpuNow();
        SubjectMs.push_back(Time(f));
        SubjectCpuMs.push_back(CpuNow() - cpu);
    }
    // The anchor runs outside the benchmark's own timing.
    template <class F>
    void Anchor(benchmark::State& state, F&& f)
    {
        state.PauseTiming();
        const double cpu = CpuNow();
        AnchorMs.push_back(Time(f));
        AnchorCpuMs.push_back(CpuNow() - cpu);
        state.ResumeTiming();
    }

    // Medians of both (wall time, and processor time of all threads), the ratio of the wall
    // times, and the target that ratio should stay within.
    void Report(benchmark::State& state, double target) const
    {
        if (SubjectMs.empty())
            return;
        const double subject = Median(SubjectMs);
        state.counters["ms"] = subject;
        state.counters["cpu_ms"] = Median(SubjectCpuMs);
        if (AnchorMs.empty())
            return;
        const double anchor = Median(AnchorMs);
        state.counters["anchor_ms"] = anchor;
        state.counters["anchor_cpu_ms"] = Median(AnchorCpuMs);
        state.counters["ratio"] = subject / anchor;
        state.counters["target"] = target;
    }

private:
    static double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    std::vector<double> SubjectMs, AnchorMs, SubjectCpuMs, AnchorCpuMs;
};

// What lies between two snapshots or two save runs of a person: a few seconds in which nothing
// runs, after which the allocator has handed its free memory back and a new buffer is fresh
// pages again (first touched, zeroed by the kernel). A cold figure pays for that as the person
// does; a loop that runs back to back does not.
constexpr int PersonIdleSeconds = 4;
inline void IdleAsAPerson()
{
    malloc_trim(0);
    std::this_thread::sleep_for(std::chrono::seconds(PersonIdleSeconds));
}

