// The register unit's requests as the extension-unit property: what both backends that reach a
// UVC extension unit share. The unit is the one whose GUID is the property set; the property id is
// the control selector; the control must have its bmControls bit, and its length (GET_LEN) and
// GET/SET support (GET_INFO) are checked on first use; then SET_CUR for a set, GET_CUR for a get.
// NodeId, a topology index on Windows, has no UVC counterpart and is only traced.
//
// How a request reaches the unit is the backend's (a UVC control query through the kernel's driver,
// or a class request over USB), and so is what a failed one means for the device.
//
// Threads: any; the checked controls are guarded.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CaptureSource.h"

class ExtensionUnitControl {
public:
    // One request to the unit (UVC_GET_LEN, UVC_GET_INFO, UVC_SET_CUR, UVC_GET_CUR): >= 0 when it
    // moved all `length` bytes, -errno otherwise.
    using Query = std::function<int(BYTE request, int selector, BYTE* data, WORD length)>;
    // A failed request's result (-errno in); the backend may learn from it that the device is gone.
    using Failed = std::function<HRESULT(int negativeErrno)>;

    // `backend` names the backend in trace lines ("V4L2", "USB").
    ExtensionUnitControl(std::string backend, Query query, Failed failed);

    // The unit in use: its id (0: none) and bmControls.
    void SetUnit(int unitId, std::vector<BYTE> controls);
    int Unit() const { return unit; }

    HRESULT KsProperty(KSPROPERTY* property, ULONG propertyLength, void* propertyData, ULONG dataLength,
                       ULONG* bytesReturned);

private:
    HRESULT CheckControl(int selector, ULONG dataLength, bool set);
    HRESULT QueryFailed(const char* what, int selector, int negativeErrno);

    const std::string backend;
    const Query query;
    const Failed failed;
    int unit = 0;
    std::vector<BYTE> controls;
    std::mutex lock;
    std::map<int, std::pair<int, int>> checked;  // selector -> (length, info); lock
};
