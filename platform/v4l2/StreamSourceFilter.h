// What the source filters of the V4L2 and the USB-level backends share: a capture pin and, when
// the device has still sizes, a still pin, whose streams are the engine's (CaptureLoop); the
// extension unit as IKsControl (ExtensionUnitControl); the still trigger as IAMVideoControl; how
// many frames make a still (IStillCaptureSettings); and the reference counting.
//
// The backend opens the device, makes the pins from its formats, reaches the extension unit and
// brightness (IAMVideoProcAmp), and may refuse a still its device cannot take.
//
// Threads: interface calls on the user-interface thread, callbacks on the pins' streaming
// threads (the engine's).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "CaptureLoop.h"
#include "ExtensionUnitControl.h"
#include "FormatPin.h"
#include "StillFrameSettings.h"
#include "V4l2Errors.h"

class StreamSourceFilter : public IBaseFilter,
                           public IKsControl,
                           public IAMVideoControl,
                           public IAMVideoProcAmp,
                           public StillFrameSettings,
                           public IPinStreams {
public:
    bool Vanished() const override { return engine->Vanished(); }
    int ErrorFrames() const { return engine->ErrorFrames(); }
    void SetStillWatchdog(std::chrono::milliseconds limit) { engine->SetStillWatchdog(limit); }
    void SetPreviewWatchdog(std::chrono::milliseconds limit) { engine->SetPreviewWatchdog(limit); }
    void SetWatchdogClock(CaptureLoop::Clock clock) { engine->SetWatchdogClock(std::move(clock)); }
    int PreviewRestarts() const { return engine->PreviewRestarts(); }
    // The unit id of the extension unit in use, 0 when the device has none.
    int ExtensionUnitId() const { return xu.Unit(); }
    // Turns a failed call's -errno into a result; ENODEV (or ENXIO) makes the device vanish.
    HRESULT Failed(int negativeErrno, V4l2Call call = V4l2Call::Device);

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IBaseFilter
    int GetPinCount() override;
    HRESULT GetPin(int index, IPin** pin) override;
    // IKsControl
    HRESULT KsProperty(KSPROPERTY* property, ULONG propertyLength, void* propertyData, ULONG dataLength,
                       ULONG* bytesReturned) override;
    // IAMVideoControl
    HRESULT GetCaps(IPin* pin, LONG* capsFlags) override;
    HRESULT SetMode(IPin* pin, LONG mode) override;
    HRESULT GetMode(IPin* pin, LONG* mode) override;

protected:
    // `backend` names the backend in trace lines; `query` sends one request to the extension unit
    // in use (ExtensionUnitControl::Query).
    StreamSourceFilter(const char* backend, std::unique_ptr<CaptureLoop> engine, ExtensionUnitControl::Query query);
    virtual ~StreamSourceFilter() = default;
    StreamSourceFilter(const StreamSourceFilter&) = delete;
    StreamSourceFilter& operator=(const StreamSourceFilter&) = delete;

    // Whether the device has a brightness control: IAMVideoProcAmp is offered only then.
    virtual bool HasBrightness() const { return true; }
    // Why a still of `format` cannot be taken; S_OK when it can.
    virtual HRESULT StillRefusal(const V4l2Format& /*format*/) { return S_OK; }

    std::unique_ptr<CaptureLoop> engine;  // the backend shuts it down before it lets go of the device
    std::unique_ptr<FormatPin> capturePin;
    std::unique_ptr<FormatPin> stillPin;  // null when the device has no still size
    ExtensionUnitControl xu;

private:
    // IPinStreams: the pins' streams are the engine's.
    HRESULT RunPreview(const V4l2Format& format, SampleCallback callback) override
    {
        return engine->RunPreview(format, std::move(callback));
    }
    HRESULT StopPreview() override { return engine->StopPreview(); }
    HRESULT RunStill(SampleCallback callback) override { return engine->RunStill(std::move(callback)); }
    HRESULT StopStill() override { return engine->StopStill(); }

    std::atomic<ULONG> refs{1};
};
