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
            Active = static_cast<int>(Threads.size());
            ++Generation;
        }
        Wake.notify_all();
        Drain(work, count);
        // The helpers leave the job as soon as no item is left; wait until each has done so,
        // so that the work object outlives every use of it.
        std::unique_lock<std::mutex> lock(Mutex);
        Done.wait(lock, [this] { return Active == 0; });
        Work = nullptr;
    }

private:
    void Drain(const std::function<void(int)>& work, int count)
    {
        for (int i = Next.fetch_add(1); i < count; i = Next.fetch_add(1))
            work(i);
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
                work = Work;
                count = Count;
            }
            Drain(*work, count);
            {
                std::lock_guard<std::mutex> lock(Mutex);
                if (--Active == 0)
                    Done.notify_one();
            }
        }
    }

    std::vector<std::thread> Threads;
    std::mutex CallerMutex;  // held by the one caller whose job the helpers serve
    std::mutex Mutex;        // guards everything below except Next
    std::condition_variable Wake, Done;
    const std::function<void(int)>* Work = nullptr;
    int Count = 0;
    int Active = 0;
    unsigned Generation = 0;
    bool Stopping = false;
    std::atomic<int> Next{0};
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
