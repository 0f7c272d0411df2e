// One store worker per captured picture: StoreImageThread on a thread of its own, with a
// completion the window can wait for.
//
// The worker never waits for another thread: a failure it meets is handed to `report` (called on
// the worker thread, which must only pass it on, e.g. post it to the window's thread) instead of
// a message box of its own. So waiting for a worker, and joining it in the destructor, always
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

    // Takes ownership of the record and starts the thread.
    CStoreWorker(CThreadData* record, Report report);
    // Joins the thread (the worker's own work is finite).
    ~CStoreWorker();
    CStoreWorker(const CStoreWorker&) = delete;
    CStoreWorker& operator=(const CStoreWorker&) = delete;

    // True once the picture's file is in place or its failure was reported.
    bool Done();
    // Waits until done or the deadline; returns Done().
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex Lock;
    std::condition_variable Finished;
    bool IsDone = false;  // guarded by Lock
    std::thread Thread;
};
