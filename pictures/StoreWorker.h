// One store worker per captured picture: StoreImageThread on a thread of its own, with a
// completion the window can wait for.
//
// The worker never waits for another thread: its end, and the failure it met, are handed to
// `report` (called on the worker thread once Done() is true, which must only pass it on, e.g.
// post it to the window's thread) instead of a message box of its own. So waiting for a worker, and joining it in the destructor, always
// ends. Created and destroyed on the user-interface thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "pictures/StoreImageThread.h"

class CStoreWorker {
public:
    using Report = std::function<void(const std::string& message)>;
    // Runs on the worker's thread before it stores, with the picture's file name (tests hold a
    // worker back or make its store fail with it).
    using Prelude = std::function<void(const std::string& file)>;

    // Takes ownership of the record and starts the thread. `report` is called when the store
    // has ended, with the failure's message or an empty one when the picture's file is complete.
    CStoreWorker(CThreadData* record, Report report, Prelude prelude = {});
    // Joins the thread (the worker's own work is finite).
    ~CStoreWorker();
    CStoreWorker(const CStoreWorker&) = delete;
    CStoreWorker& operator=(const CStoreWorker&) = delete;

    // True once the store has ended, with the file in place or failed.
    bool Done();
    // True once this worker has put the complete file in place.
    bool Succeeded();
    // The file the worker stores to.
    const std::string& File() const { return TempFile; }
    // Waits until done or the deadline; returns Done().
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex Lock;
    std::condition_variable Finished;
    bool IsDone = false;     // guarded by Lock
    bool Stored = false;     // guarded by Lock
    const std::string TempFile;
    std::thread Thread;
};
