// A UVC camera driven over USB by the program itself, as a source filter: for a camera whose
// still the kernel's driver cannot take (its still sizes are still images only).
//
//   IBaseFilter       a capture pin with every frame of every format in descriptor order, and a
//                     still pin with the still sizes of the descriptors (still method 2 or 3), or
//                     the video sizes (method 0 or 1).
//   IKsControl        the extension unit whose GUID is the property set: GET_LEN and GET_INFO on
//                     first use, after its bmControls bit, then SET_CUR for a set and GET_CUR for
//                     a get, as class requests to the unit.
//   IAMVideoControl   the still trigger (UsbStreamEngine).
//   IAMVideoProcAmp   brightness of the processing unit, always manual.
//   IStillCaptureSettings  how many still frames make a picture (two for half frames).
// The pins, the extension unit's requests, the trigger and the reference counting are the
// shared StreamSourceFilter's; this class holds the camera and speaks to it over USB.
//
// While it is open the filter holds the camera: the kernel's driver is released from its video
// interfaces (the camera's video nodes go away) and both interfaces are claimed. Closing the
// filter releases them and gives the camera back to the kernel's driver. A program that ends
// without closing it leaves the camera without a driver until it is unplugged or the program
// starts again (CUsbDeviceProvider::ReturnOrphanedCameras).
//
// Threads: interface calls on the user-interface thread, callbacks on the pins' streaming
// threads. Control requests may run while the capture thread reads the stream.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UsbIo.h"
#include "UsbStreamEngine.h"
#include "UvcProtocol.h"
#include "platform/v4l2/StreamSourceFilter.h"
#include "platform/v4l2/UvcDescriptors.h"

// Why a camera could not be opened, for the user's message.
enum class UsbOpenFailure { None, Access, Busy, KernelDriver, Gone, NotUvc, Other };
const char* UsbOpenFailureText(UsbOpenFailure failure);

class UsbSourceFilter final : public StreamSourceFilter {
public:
    // Opens the camera, releases the kernel's driver from it and claims its video interfaces.
    // One reference for the caller. On failure `why` (when given) says what stood in the way.
    static HRESULT Open(IUsbIo& io, const UsbDeviceEntry& device, UsbSourceFilter** filter,
                        UsbOpenFailure* why = nullptr);

    const UvcUsbLayout& Layout() const { return layout; }

    // IAMVideoProcAmp
    HRESULT GetRange(LONG property, LONG* min, LONG* max, LONG* steppingDelta, LONG* defaultValue,
                     LONG* capsFlags) override;
    HRESULT Set(LONG property, LONG value, LONG flags) override;
    HRESULT Get(LONG property, LONG* value, LONG* flags) override;

private:
    UsbSourceFilter(IUsbIo& io, int handle, UvcUsbLayout layout, UvcDescriptorInfo descriptors);
    ~UsbSourceFilter() override;
    UsbStreamEngine& Engine() { return static_cast<UsbStreamEngine&>(*engine); }
    bool HasBrightness() const override { return layout.Brightness; }

    // A class request to a unit of the VideoControl interface; the bytes moved or -errno.
    int UnitRequest(BYTE request, int unit, int selector, BYTE* data, WORD length);
    HRESULT BrightnessValue(BYTE request, LONG* value);
    // Releases the interfaces and, unless the camera has gone, gives it back to the kernel's driver.
    void GiveBack(bool gone);

    IUsbIo& io;
    const int handle;
    const UvcUsbLayout layout;
    const UvcDescriptorInfo descriptors;
    std::vector<int> claimed;  // interfaces claimed, in order
    bool detached = false;  // the kernel's driver was released from the camera
};
