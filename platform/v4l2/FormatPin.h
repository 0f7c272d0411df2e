// An output pin of a camera whose formats are a fixed list of V4l2Format capabilities: its
// capability list and the format in effect. The stream itself is the device's (IPinStreams), so
// the V4L2 and the USB-level backends share the pin.
//
// Threads: interface calls on the user-interface thread; the format is guarded for the device's
// threads, which read it when a stream starts.
#pragma once

#include <mutex>
#include <vector>

#include "V4l2Formats.h"
#include "platform/OutputPin.h"

// What a pin asks of its device's streams.
class IPinStreams {
public:
    virtual bool Vanished() const = 0;
    virtual HRESULT RunPreview(const V4l2Format& format, SampleCallback callback) = 0;
    virtual HRESULT StopPreview() = 0;
    virtual HRESULT RunStill(SampleCallback callback) = 0;
    virtual HRESULT StopStill() = 0;

protected:
    ~IPinStreams() = default;
};

class FormatPin final : public COutputPin {
public:
    FormatPin(IUnknown& filter, IPinStreams& streams, const GUID& category, std::vector<V4l2Format> formats,
              std::size_t current);

    V4l2Format Format();
    const std::vector<V4l2Format>& Formats() const { return formats; }

    // IPin
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mediaType) override;
    HRESULT Run(SampleCallback callback) override;
    HRESULT Stop() override;
    // IAMStreamConfig
    HRESULT SetFormat(AM_MEDIA_TYPE* mediaType) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** mediaType) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** mediaType, BYTE* streamCaps) override;

protected:
    int CapabilityCount() const override { return static_cast<int>(formats.size()); }

private:
    IPinStreams& streams;
    const std::vector<V4l2Format> formats;
    std::mutex lock;
    V4l2Format format;  // lock
};
