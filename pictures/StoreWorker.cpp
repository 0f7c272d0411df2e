#include "pictures/StoreWorker.h"

CStoreWorker::CStoreWorker(CThreadData* record, Report report)
{
    Thread = std::thread([this, record, report = std::move(report)] {
        std::string failure;
        StoreImageThread(record, &failure);
        if (!failure.empty() && report)
            report(failure);
        {
            std::lock_guard<std::mutex> guard(Lock);
            IsDone = true;
        }
        Finished.notify_all();
    });
}

CStoreWorker::~CStoreWorker()
{
    if (Thread.joinable())
        Thread.join();
}

bool CStoreWorker::Done()
{
    std::lock_guard<std::mutex> guard(Lock);
    return IsDone;
}

bool CStoreWorker::WaitUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard(Lock);
    return Finished.wait_until(guard, deadline, [this] { return IsDone; });
}
