// Device discovery: finds the scanner among the first ten video input devices, tells its model
// by the USB ids in the device's display name, asks whether another camera may be used when no
// scanner is there, and opens the chosen device in the capture graph.
//
// The window's side of it (the control state, the device mode, the colour dialog, the string
// table) is reached through IDiscoveryHost, which the main dialog's adapter implements; the
// messages go to the message-box service.
//
// Threads: user-interface thread, once at start-up.
#pragma once

#include <string>

#include "platform/DeviceEnumerator.h"
#include "platform/WinTypes.h"

class CDXCapture;

// String resources of the configured ids and of the discovery's texts.
constexpr UINT IDS_PRODUCT_ID_FIRST = 123;
constexpr UINT IDS_PRODUCT_ID_SECOND = 121;
constexpr UINT IDS_VENDOR_ID = 122;
constexpr UINT IDS_PRODUCT_ID_THIRD = 128;
constexpr UINT IDS_OPEN_VIDEO_DEVICE_FAILED = 119;
constexpr UINT IDS_USE_OTHER_VIDEO_DEVICE = 124;

// Shown when the category holds no device at indexes 0-9.
extern const char* const NoVideoDeviceMessage;  // "No scanner was found. ..."
// Shown when the scanner is found but another program streams from it.
extern const char* const ScannerBusyMessage;  // "The scanner is in use by another program ..."

// The highest index discovery looks at.
constexpr int LastDiscoveredIndex = 9;

enum class DeviceModel { FirstModel, SecondModel, ThirdModel, OtherCamera, None };
// The string resource with a model's product id (123, 121, 128); 0 for another camera or none.
UINT ProductIdResourceOf(DeviceModel model);

// The opened device's model is the third one: the alternative register map. Written by
// discovery on the user-interface thread; read there.
extern bool UseAltRegisterMap;

// The moniker of the device at `index` (0-based, enumeration order) with a reference for the
// caller. FALSE and a null moniker when the category is empty, cannot be enumerated, or has no
// device at that position. Positions before `index` that hold no device still count.
BOOL GetVideoInputDevice(int index, IMoniker** moniker);

// The moniker's display name; empty when it has none.
std::string GetDeviceDisplayName(IMoniker* moniker);

// The four characters after the first "vid_" and after the first "pid_" (both case-sensitive;
// fewer when the name ends first). FALSE when either marker is missing; the outputs are then
// untouched.
BOOL ParseVidPid(const std::string& displayName, std::string* vendorId, std::string* productId);

// TRUE when the moniker's display name carries both ids, compared ignoring letter case.
// FALSE for a null moniker.
BOOL MatchDevice(IMoniker* moniker, const std::string& vendorId, const std::string& productId);

// What discovery needs of the main window.
class IDiscoveryHost {
public:
    virtual ~IDiscoveryHost() = default;
    // A string resource: the configured ids (122, 123, 121, 128) and the texts (119, 124).
    virtual std::string LoadString(UINT id) = 0;
    // The dialog's DeviceMode and the still intake's copy (3 before the other-camera question).
    virtual void SetDeviceMode(int mode) = 0;
    virtual void UpdateControlState(int state) = 0;
    // After a successful open, in this order: the device is handed to the window (its source
    // filter and register map), the device mode derived from the model's mode register
    // (productIdResource 123, 121, 128, or 0 for another camera), then the control state, then
    // the colour dialog reads the device.
    virtual void DeviceOpened(IBaseFilter* source, bool altRegisterMap) = 0;
    virtual void DeriveDeviceMode(UINT productIdResource) = 0;
    virtual void SyncColorDialogFromDevice() = 0;
};

struct DiscoveryResult {
    DeviceModel Model = DeviceModel::None;
    int DeviceIndex = -1;      // the index opened (or that failed to open), -1 when none
    bool DevicesFound = false; // at least one device at indexes 0-9
    bool Opened = false;
};

// The whole discovery at start-up: the loop over indexes 0-9, its outcome with its message, and
// the opening of `capture`.
DiscoveryResult DiscoverAndOpenDevice(CDXCapture& capture, IDiscoveryHost& host);
