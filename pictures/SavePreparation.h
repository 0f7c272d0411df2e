// The save run's pictures prepared ahead (read, turned, encoded: SavePicture.h) on threads of
// their own, so that both cores work while the run itself names and writes the files, reports
// and counts one picture after the other in list order on its own thread.
//
// At most MaxRunning pictures are prepared at once (each holds one full-size picture while it
// runs) and at most MaxAhead beyond the one the run waits for (those hold only their JPEG). A
// thread only reads its temporary file and fills its own result. Destroying the preparation
// asks every thread to stop early and joins it, so nothing runs on once the run has ended.
//
// Created, used and destroyed on the save run's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pictures/ImageSaving.h"
#include "pictures/SavePicture.h"

class CSavePreparation {
public:
    static constexpr int MaxRunning = 2;
    static constexpr std::size_t MaxAhead = 4;

    // `pictures` in the order the run takes them.
    CSavePreparation(std::vector<SaveSlot> pictures, const SaveEncoding& encoding);
    ~CSavePreparation();
    CSavePreparation(const CSavePreparation&) = delete;
    CSavePreparation& operator=(const CSavePreparation&) = delete;

    // Picture k, once prepared; k = 0, 1, 2 ... in turn. Starts the pictures after it as
    // threads become free. A picture that ran out of memory is prepared once more on its own,
    // after the others running beside it have ended, before that is its answer.
    PreparedPicture Take(std::size_t k);
    // A written picture's JPEG buffer, for the next one.
    void GiveBack(CBufferPool::Buffer jpeg) { Jpegs.Give(std::move(jpeg)); }

private:
    struct Job {
        std::atomic<bool> Cancel{false};
        bool Done = false;  // guarded by Lock
        PreparedPicture Result;  // written by the thread, read after its join
        std::thread Thread;
    };
    void Start(std::size_t k);  // with Lock held

    const std::vector<SaveSlot> Pictures;
    const SaveEncoding Encoding;
    CBufferPool Pixels, Jpegs;
    std::mutex Lock;
    std::condition_variable Ended;  // a job has ended
    int Running = 0;                // guarded by Lock
    std::size_t Started = 0;        // guarded by Lock
    std::vector<std::unique_ptr<Job>> Jobs;  // one per picture once started; guarded by Lock
};
