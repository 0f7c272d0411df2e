/*
 * Finds the scanner among the video input devices by the vendor and product ids in its display
 * name, opens it through the capture graph and reports the outcome to the host. Discovery walks
 * the device positions, stops at the first known model and otherwise offers the first camera it
 * met. Devices are handed on by index, not by moniker: the search releases each moniker, and the
 * graph looks the device up again when it opens. The host hears of the device and its mode only
 * after the open has succeeded.
 */
#include "DeviceDiscovery.h"

#include <cctype>

#include "capture/DXCapture.h"
#include "platform/MessageBox.h"

const char* const ScannerBusyMessage =
    "The scanner is in use by another program (a scanning program, for example). Close that program, "
    "then start Vistrel Tool again.";
const char* const NoVideoDeviceMessage =
    "No scanner was found.\n\n"
    "Connect the scanner to a USB port: the program opens it as soon as it is plugged in. "
    "The pictures in the list can still be saved meanwhile.";
// Reset at the start of each discovery and set from the device examined last, so it ends up true
// only when the search stopped at a device with the third product id.
bool UseAltRegisterMap = false;

namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char can
    // hold.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// Gives 0 for a model without a product id of its own, such as OtherCamera; discovery passes that
// 0 on to DeriveDeviceMode.
UINT ProductIdResourceOf(DeviceModel model)
{
    switch (model) {
    case DeviceModel::FirstModel:
        return IDS_PRODUCT_ID_FIRST;
    case DeviceModel::SecondModel:
        return IDS_PRODUCT_ID_SECOND;
    case DeviceModel::ThirdModel:
        return IDS_PRODUCT_ID_THIRD;
    default:
        return 0;
    }
}

// Walks the enumerator from the start on every call. On TRUE the caller owns one reference to
// *moniker and must release it; on FALSE a non-null moniker argument has been set to null, unless
// the argument itself was null.
BOOL GetVideoInputDevice(int index, IMoniker** moniker)
{
    if (moniker == nullptr)
        return FALSE;
    *moniker = nullptr;
    if (index < 0)
        return FALSE;
    IEnumMoniker* enumerator = nullptr;
    // The test is for S_OK, not SUCCEEDED, because an empty category can answer S_FALSE, which
    // counts as success but brings no enumerator.
    if (CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &enumerator, 0) != S_OK || enumerator == nullptr)
        return FALSE;
    enumerator->Reset();
    BOOL found = FALSE;
    for (int position = 0; position <= index; ++position) {
        IMoniker* current = nullptr;
        ULONG fetched = 0;
        const HRESULT hr = enumerator->Next(1, &current, &fetched);
        if (hr == HRESULT_ERROR_NO_DEVICE && position < index)
            continue;  // an empty position before the wanted one still counts
        // Also reached when the wanted position itself is empty. For index 2 with position 0
        // empty, the loop skips 0, releases 1 and returns 2; with 2 empty it ends here and found
        // stays FALSE.
        if (hr != S_OK || current == nullptr)
            break;
        if (position < index) {
            current->Release();
            continue;
        }
        *moniker = current;
        found = TRUE;
    }
    enumerator->Release();
    return found;
}

std::string GetDeviceDisplayName(IMoniker* moniker)
{
    std::string name;
    if (moniker == nullptr || FAILED(moniker->GetDisplayName(&name)))
        return {};
    return name;
}

// The markers are matched in lower case only. From "vid_12ab&pid_34cd" it takes "12ab" and "34cd";
// either output may be null.
BOOL ParseVidPid(const std::string& displayName, std::string* vendorId, std::string* productId)
{
    const std::size_t vid = displayName.find("vid_");
    const std::size_t pid = displayName.find("pid_");
    if (vid == std::string::npos || pid == std::string::npos)
        return FALSE;
    if (vendorId != nullptr)
        *vendorId = displayName.substr(vid + 4, 4);
    if (productId != nullptr)
        *productId = displayName.substr(pid + 4, 4);
    return TRUE;
}

BOOL MatchDevice(IMoniker* moniker, const std::string& vendorId, const std::string& productId)
{
    if (moniker == nullptr)
        return FALSE;
    std::string vid, pid;
    if (!ParseVidPid(GetDeviceDisplayName(moniker), &vid, &pid))
        return FALSE;
    return EqualIgnoringCase(vid, vendorId) && EqualIgnoringCase(pid, productId);
}

DiscoveryResult DiscoverAndOpenDevice(CDXCapture& capture, IDiscoveryHost& host)
{
    DiscoveryResult result;

    // 1. The configured ids.
    const std::string vendorId = host.LoadString(IDS_VENDOR_ID);
    const std::string firstId = host.LoadString(IDS_PRODUCT_ID_FIRST);
    const std::string secondId = host.LoadString(IDS_PRODUCT_ID_SECOND);
    const std::string thirdId = host.LoadString(IDS_PRODUCT_ID_THIRD);
    UseAltRegisterMap = false;

    // 2. The first ten positions, gaps skipped.
    int firstIndex = -1;
    for (int index = 0; index <= LastDiscoveredIndex; ++index) {
        IMoniker* moniker = nullptr;
        if (!GetVideoInputDevice(index, &moniker))
            continue;
        result.DevicesFound = true;
        if (firstIndex < 0)
            firstIndex = index;
        const bool first = MatchDevice(moniker, vendorId, firstId);
        const bool second = MatchDevice(moniker, vendorId, secondId);
        const bool third = MatchDevice(moniker, vendorId, thirdId);
        UseAltRegisterMap = third;
        moniker->Release();
        if (first || second || third) {
            result.DeviceIndex = index;
            // Should two configured ids be equal, the earlier model wins.
            result.Model = first ? DeviceModel::FirstModel : second ? DeviceModel::SecondModel : DeviceModel::ThirdModel;
            break;
        }
    }

    // 3. The outcome.
    if (result.Model == DeviceModel::None) {
        if (!result.DevicesFound) {
            MessageBox(NoVideoDeviceMessage, MB_OK | MB_ICONINFORMATION);
            host.UpdateControlState(2);
            return result;
        }
        host.SetDeviceMode(3);
        if (MessageBox(host.LoadString(IDS_USE_OTHER_VIDEO_DEVICE), MB_YESNO | MB_ICONINFORMATION) != IDYES) {
            host.UpdateControlState(2);
            return result;
        }
        host.UpdateControlState(1);
        // The first camera: index 0, or the first position that holds one when 0 is empty.
        result.DeviceIndex = firstIndex;
        result.Model = DeviceModel::OtherCamera;
    }

    // 4. Opening.
    capture.DeviceIndex = result.DeviceIndex;
    // Closing the graph clears both flags, so they are set before each open; without them no
    // branch would be built.
    capture.PreviewEnabled = 1;
    capture.StillEnabled = 1;
    if (!capture.Open()) {
        // A scanner another program streams from (a scanning program through the SANE backend,
        // say) is not broken: the user learns what to do.
        MessageBox(capture.OpenResult == HRESULT_ERROR_BUSY ? ScannerBusyMessage
                                                            : host.LoadString(IDS_OPEN_VIDEO_DEVICE_FAILED),
                   MB_OK | MB_ICONINFORMATION);
        host.UpdateControlState(3);
        // Model and DeviceIndex stay filled in here, so only Opened tells that the device is
        // running.
        return result;
    }
    result.Opened = true;
    host.DeviceOpened(capture.Source, UseAltRegisterMap);
    host.DeriveDeviceMode(ProductIdResourceOf(result.Model));
    host.UpdateControlState(result.Model == DeviceModel::OtherCamera ? 1 : 0);
    host.SyncColorDialogFromDevice();
    return result;
}
