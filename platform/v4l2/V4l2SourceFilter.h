// A camera driven by the kernel's UVC driver through V4L2, as a source filter.
//
//   IBaseFilter       a capture pin with every format the device lists (ENUM_FMT,
//                     ENUM_FRAMESIZES, ENUM_FRAMEINTERVALS, in the device's order), and a still
//                     pin: with still method 0 or 1 the same list, with methods 2 and 3 the
//                     still sizes of the descriptors, of which a trigger takes only those the
//                     device also streams (E_STILL_SIZE_NOT_STREAMED for the others). No still
//                     size: no still pin.
//   IKsControl        the extension unit whose GUID is the property set, through
//                     UVCIOC_CTRL_QUERY: SET_CUR for a set, GET_CUR for a get; the control's
//                     length (GET_LEN) and its GET/SET support (GET_INFO) are checked on first
//                     use, after its bmControls bit. Failures are traced with their errno.
//                     The property id is the control selector; NodeId, a topology index on
//                     Windows, has no UVC counterpart and is only traced.
//   IAMVideoControl   the still trigger: the device switches to the still format for the still
//                     (see StreamEngine).
//   IAMVideoProcAmp   brightness through V4L2_CID_BRIGHTNESS, always manual.
//   IStillCaptureSettings  how many frames make a still (two for half frames).
// The vendor property sets belong to the scanner maker's own driver: IKsPropertySet is absent.
// The pins, the extension unit's requests, the trigger and the reference counting are the
// shared StreamSourceFilter's; this class opens the node and answers for the driver.
//
// Threads: interface calls on the user-interface thread, callbacks on the pins' streaming
// threads (StreamEngine). Control ioctls share the descriptor with the capture thread; the
// driver serialises them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "StreamEngine.h"
#include "StreamSourceFilter.h"
#include "UsbSysfsInfo.h"
#include "V4l2Formats.h"
#include "V4l2Io.h"

class V4l2SourceFilter final : public StreamSourceFilter {
public:
    // Opens the node, reads its formats and claims it (S_FMT of its current format, so a device
    // that another program streams is refused with EBUSY). One reference for the caller.
    static HRESULT Open(IV4l2Io& io, const std::string& path, const UsbSysfsInfo& info, V4l2SourceFilter** filter);

    const UsbSysfsInfo& Info() const { return info; }
    const std::string& Path() const { return path; }

    // IAMVideoProcAmp
    HRESULT GetRange(LONG property, LONG* min, LONG* max, LONG* steppingDelta, LONG* defaultValue,
                     LONG* capsFlags) override;
    HRESULT Set(LONG property, LONG value, LONG flags) override;
    HRESULT Get(LONG property, LONG* value, LONG* flags) override;

    StreamEngine& Engine() { return static_cast<StreamEngine&>(*engine); }

private:
    V4l2SourceFilter(IV4l2Io& io, int fd, std::string path, UsbSysfsInfo info);
    ~V4l2SourceFilter() override;
    // A UVC control query of the extension unit in use.
    int UnitQuery(BYTE request, int selector, BYTE* data, WORD length);
    // A size the device streams, which is all the driver can reach.
    bool Streamable(const V4l2Format& format) const;
    HRESULT StillRefusal(const V4l2Format& format) override;
    HRESULT QueryBrightness(struct v4l2_queryctrl* control);

    IV4l2Io& io;
    const int fd;
    const std::string path;
    const UsbSysfsInfo info;
    std::vector<V4l2Format> video;  // what the device streams
};
