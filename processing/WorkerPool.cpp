#include "WorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class Pool {
public:
    Pool()
    {
        const unsigned cores = std::thread::hardware_concurrency();
        const int helpers = cores > 1 ? static_cast<int>(cores > 16 ? 16 : cores) - 1 : 0;
        for (int i = 0; i < helpers; ++i)
            Threads.emplace_back([this] { HelperLoop(); });
    }

    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Stopping = true;
        }
        Wake.notify_all();
        for (std::thread& t : Threads)
            t.join();
    }

    int Concurrency() const { return static_cast<int>(Threads.size()) + 1; }

    void Run(int count, const std::function<void(int)>& work)
    {
        std::unique_lock<std::mutex> busy(CallerMutex, std::try_to_lock);
        if (!busy.owns_lock() || Threads.empty() || count < 2) {
            for (int i = 0; i < count; ++i)
                work(i);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Work = &work;
            Count = count;
            Next.store(0);
            Completed.store(0);
            ++Generation;
        }
        Wake.notify_all();
        Drain(work, count);
        // Wait for the items other threads took, not for helpers that have not woken yet
        // (on a busy machine that can take a while): once the job is withdrawn, a late helper
        // finds nothing to join.
        std::unique_lock<std::mutex> lock(Mutex);
        Done.wait(lock, [&] { return Completed.load() == count && Inside == 0; });
        Work = nullptr;
    }

private:
    void Drain(const std::function<void(int)>& work, int count)
    {
        for (int i = Next.fetch_add(1); i < count; i = Next.fetch_add(1)) {
            work(i);
            Completed.fetch_add(1);
        }
    }

    void HelperLoop()
    {
        unsigned seen = 0;
        for (;;) {
            const std::function<void(int)>* work;
            int count;
            {
                std::unique_lock<std::mutex> lock(Mutex);
                Wake.wait(lock, [&] { return Stopping || Generation != seen; });
                if (Stopping)
                    return;
                seen = Generation;
                if (Work == nullptr)
                    continue;
                work = Work;
                count = Count;
                ++Inside;
            }
            Drain(*work, count);
            {
                std::lock_guard<std::mutex> lock(Mutex);
                --Inside;
            }
            Done.notify_all();
        }
    }

    std::vector<std::thread> Threads;
    std::mutex CallerMutex;  // held by the one caller whose job the helpers serve
    std::mutex Mutex;        // guards everything below except the atomics
    std::condition_variable Wake, Done;
    const std::function<void(int)>* Work = nullptr;
    int Count = 0;
    int Inside = 0;  // helpers working on the current job
    unsigned Generation = 0;
    bool Stopping = false;
    std::atomic<int> Next{0};       // next item to take
    std::atomic<int> Completed{0};  // items done
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

}  // namespace

namespace WorkerPool {

int Concurrency()
{
    return ThePool().Concurrency();
}

void ParallelFor(int count, const std::function<void(int)>& work)
{
    ThePool().Run(count, work);
}

}  // namespace WorkerPool
