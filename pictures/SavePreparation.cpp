#include "pictures/SavePreparation.h"

#include <sys/stat.h>

#include <new>
#include <system_error>

namespace {

// The run's encoding with what the picture's file says of it.
SaveEncoding EncodingOf(const SaveSlot& picture, const SaveEncoding& run)
{
    SaveEncoding encoding = run;
    encoding.FrameWidthMm = picture.Facts.FrameWidthMm;
    encoding.FrameHeightMm = picture.Facts.FrameHeightMm;
    encoding.Metadata.Description = picture.Facts.Description;
    encoding.Metadata.Make = picture.Facts.Make;
    encoding.Metadata.Model = picture.Facts.Model;
    long long taken = picture.Facts.Taken;
    struct stat st;
    if (taken == 0 && ::stat(picture.TempFile.c_str(), &st) == 0)
        taken = st.st_mtime;
    encoding.Metadata.DateTaken = ExifDateTime(taken);
    return encoding;
}

// A picture's preparation on any thread: memory that runs out in a container it uses is an
// answer like any other, never an exception leaving the thread.
PreparedPicture Prepare(const SaveSlot& picture, const SaveEncoding& encoding, const std::atomic<bool>* cancel,
                        CBufferPool& pixels, CBufferPool& jpegs)
{
    try {
        return PreparePictureForSave(picture.TempFile, picture.Orientation, EncodingOf(picture, encoding), cancel,
                                     &pixels, &jpegs);
    } catch (const std::bad_alloc&) {
        PreparedPicture prepared;
        prepared.Status = PrepareStatus::OutOfMemory;
        return prepared;
    }
}

}  // namespace

CSavePreparation::CSavePreparation(std::vector<SaveSlot> pictures, const SaveEncoding& encoding)
    : Pictures(std::move(pictures)), Encoding(encoding), Jobs(Pictures.size())
{
}

CSavePreparation::~CSavePreparation()
{
    std::vector<Job*> started;
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (auto& job : Jobs)
            if (job) {
                job->Cancel = true;
                started.push_back(job.get());
            }
    }
    for (Job* job : started)
        if (job->Thread.joinable())
            job->Thread.join();
}

void CSavePreparation::Start(std::size_t k)
{
    auto job = std::make_unique<Job>();
    Job* j = job.get();
    Jobs[k] = std::move(job);
    ++Running;
    try {
        j->Thread = std::thread([this, j, k] {
            PreparedPicture result = Prepare(Pictures[k], Encoding, &j->Cancel, Pixels, Jpegs);
            {
                std::lock_guard<std::mutex> guard(Lock);
                j->Result = std::move(result);
                j->Done = true;
                --Running;
            }
            Ended.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the picture is prepared here and now, the others waiting.
        j->Result = Prepare(Pictures[k], Encoding, nullptr, Pixels, Jpegs);
        j->Done = true;
        --Running;
    }
}

PreparedPicture CSavePreparation::Take(std::size_t k)
{
    Job* job = nullptr;
    {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            while (Started < Pictures.size() && Started <= k + MaxAhead && Running < MaxRunning)
                Start(Started++);
            if (Jobs[k] && Jobs[k]->Done)
                break;
            Ended.wait(lock);
        }
        job = Jobs[k].get();
    }
    if (job->Thread.joinable())
        job->Thread.join();
    PreparedPicture prepared = std::move(job->Result);
    if (prepared.Status == PrepareStatus::OutOfMemory) {
        // The pictures prepared beside it may have taken the memory: once they have ended, it
        // is tried again on its own.
        std::unique_lock<std::mutex> lock(Lock);
        Ended.wait(lock, [this] { return Running == 0; });
        lock.unlock();
        prepared = Prepare(Pictures[k], Encoding, nullptr, Pixels, Jpegs);
    }
    return prepared;
}
