// How many frames make a still, and how many to let pass first (IStillCaptureSettings), for the
// devices whose still is frames of a stream: kept for the capture thread, which reads them when a
// still is triggered. Frames 1 to 8, skip 0 to 30.
//
// Threads: set on the user-interface thread, read on any.
#pragma once

#include <atomic>

#include "platform/CaptureSource.h"

class StillFrameSettings : public IStillCaptureSettings {
public:
    HRESULT SetStillFrames(LONG frames, LONG skip) override
    {
        if (frames < 1 || frames > 8 || skip < 0 || skip > 30)
            return E_INVALIDARG;
        stillFrames = frames;
        stillSkip = skip;
        return S_OK;
    }
    HRESULT GetStillFrames(LONG* frames, LONG* skip) override
    {
        if (frames == nullptr || skip == nullptr)
            return E_POINTER;
        *frames = stillFrames;
        *skip = stillSkip;
        return S_OK;
    }

protected:
    ~StillFrameSettings() = default;
    std::atomic<LONG> stillFrames{1};
    std::atomic<LONG> stillSkip{0};
};
