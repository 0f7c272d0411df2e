#include "pictures/StoreWorker.h"

#include <malloc.h>

namespace {

// Hands the allocator's free memory back to the system. Not under a sanitizer: it replaces the
// allocator, and glibc's trim would walk arenas glibc never set up.
void ReturnFreeMemory()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return;  // gcc
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return;  // clang
#else
    malloc_trim(0);
#endif
#else
    malloc_trim(0);
#endif
}

}  // namespace

CStoreWorker::CStoreWorker(CThreadData* record, Report report, Prelude prelude)
    : TempFile(record ? record->TempFile : std::string())
{
    Thread = std::thread([this, record, report = std::move(report), prelude = std::move(prelude)] {
        const bool hasRecord = record != nullptr;
        if (prelude)
            prelude(TempFile);
        std::string failure;
        StoreImageThread(record, &failure);
        // The picture's buffers have gone: the allocator hands what it keeps free back to the
        // system, so that once a burst of snapshots is stored the program is as large as before
        // it (large buffers freed on other threads otherwise stay with their allocator arenas).
        ReturnFreeMemory();
        {
            std::lock_guard<std::mutex> guard(Lock);
            IsDone = true;
            Stored = hasRecord && failure.empty();
        }
        Finished.notify_all();
        if (report)
            report(failure);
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

bool CStoreWorker::Succeeded()
{
    std::lock_guard<std::mutex> guard(Lock);
    return Stored;
}

bool CStoreWorker::WaitUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard(Lock);
    return Finished.wait_until(guard, deadline, [this] { return IsDone; });
}
