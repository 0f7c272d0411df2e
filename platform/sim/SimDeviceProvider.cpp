/*
 * Turns the `--simulate` text into a SimDeviceSet and the set into reference-counted scanners.
 * ParseSimulateArguments finds the option and passes its items to ParseSimDeviceSet, which tries
 * each one as an item of the set and then as an option of the scanner. Both work on a copy and
 * assign it only on success. The provider creates its scanners once, in the constructor; the
 * devices it lists and the filters they bind hold references of their own, so they may outlive it.
 */
#include "SimDeviceProvider.h"

#include <map>

#include "SimOptionsText.h"

namespace {

constexpr std::size_t MaxCameras = 16;
constexpr int MaxFaultFrames = 1000;

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one. An empty item in the
// comma list is skipped by the caller, but an empty name, as in `cameras=`, is refused.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

bool ParseCount(const std::string& text, int* value)
{
    // The limit of four digits keeps std::stoi from throwing on overflow. "1000" and "0005" pass,
    // "1001" fails at the bound below, and a sign or a fifth digit fails here.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int n = std::stoi(text);
    if (n > MaxFaultFrames)
        return false;
    *value = n;
    return true;
}

// Pointers to members let one table serve both sides: ApplySetItem checks names against it, and
// CreateSetScanner uses the same entry to set the switch on a particular scanner.
const std::map<std::string, std::atomic<bool> SimFaults::*>& FaultSwitches()
{
    static const std::map<std::string, std::atomic<bool> SimFaults::*> switches = {
        {"xu-set", &SimFaults::XuSetFails},
        {"xu-get", &SimFaults::XuGetFails},
        {"xu-node1", &SimFaults::XuNode1Fails},
        {"vendor-set1", &SimFaults::VendorSet1Fails},
        {"vendor-set2", &SimFaults::VendorSet2Fails},
        {"no-ks-control", &SimFaults::NoKsControl},
        {"no-ks-property-set", &SimFaults::NoKsPropertySet},
        {"no-proc-amp", &SimFaults::NoVideoProcAmp},
    };
    return switches;
}

// One item that is not the scanner's own option; false when it is none of these.
bool ApplySetItem(const std::string& item, SimDeviceSet& set, bool* known)
{
    // False with `known` still true means that the key belongs here but its value is bad; the
    // caller then reports the item instead of trying it as a scanner option.
    const std::size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    *known = true;
    if (eq != std::string::npos && key == "cameras") {
        // Gathered apart and moved in at the end, so a second `cameras=` replaces the first list
        // instead of adding to it. `faults=` works the same way.
        std::vector<SimCameraKind> cameras;
        for (const std::string& name : Split(value, '+')) {
            if (name == "scanner")
                cameras.push_back(SimCameraKind::Scanner);
            else if (name == "other")
                cameras.push_back(SimCameraKind::Other);
            else if (name == "gap")
                cameras.push_back(SimCameraKind::Gap);
            else
                return false;
        }
        if (cameras.size() > MaxCameras)
            return false;
        set.Cameras = std::move(cameras);
        return true;
    }
    if (eq != std::string::npos && key == "faults") {
        std::vector<std::string> faults;
        for (const std::string& name : Split(value, '+')) {
            if (!FaultSwitches().count(name))
                return false;
            faults.push_back(name);
        }
        set.Faults = std::move(faults);
        return true;
    }
    if (eq != std::string::npos && key == "drop-frames")
        return ParseCount(value, &set.DropPreviewFrames);
    if (eq != std::string::npos && key == "corrupt-frames")
        return ParseCount(value, &set.CorruptPreviewFrames);
    if (eq != std::string::npos && key == "via" && (value == "v4l2" || value == "usb" || value == "direct")) {
        // Both flags are written each time, so the last `via` wins and `direct` clears the two.
        set.ViaV4l2 = value == "v4l2";
        set.ViaUsb = value == "usb";
        return true;
    }
    *known = false;
    return false;
}

}  // namespace

bool ParseSimDeviceSet(const std::string& items, SimDeviceSet& set, std::string* error)
{
    // Starts from the caller's set, so items change only what they name, and a failure halfway
    // leaves `set` as it was.
    SimDeviceSet parsed = set;
    for (const std::string& item : Split(items, ',')) {
        if (item.empty())
            continue;
        bool known = false;
        if (ApplySetItem(item, parsed, &known))
            continue;
        if (!known && ParseSimOptions(item, parsed.Scanner, nullptr))
            continue;
        if (error != nullptr)
            *error = item;
        return false;
    }
    // Only a mode the chosen model really reports: with any other the program would run the
    // scanner as another camera.
    if (parsed.Scanner.Mode >= 0 && !SimModelReportsMode(parsed.Scanner.Model, parsed.Scanner.Mode)) {
        // Judged after the whole list because model= and mode= may come in either order. The
        // message names the mode even when the model was given last.
        if (error != nullptr)
            *error = "mode=" + std::to_string(parsed.Scanner.Mode);
        return false;
    }
    set = std::move(parsed);
    return true;
}

bool ParseSimulateArguments(const std::vector<std::string>& arguments, SimCommandLine& commandLine,
                            std::string* error)
{
    static const std::string option = "--simulate";
    SimCommandLine parsed = commandLine;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.compare(0, option.size(), option) != 0)
            continue;
        std::string items;
        if (argument.size() == option.size()) {
            // `--simulate ITEMS`: the next argument, unless it is an option of its own.
            if (i + 1 < arguments.size() && !arguments[i + 1].empty() && arguments[i + 1][0] != '-')
                items = arguments[++i];
        } else if (argument[option.size()] == '=') {
            items = argument.substr(option.size() + 1);
        } else {
            continue;  // another option that merely starts the same way
        }
        // Each `--simulate` starts again from the default set, so the last one counts and nothing
        // is merged; an earlier one must still parse.
        parsed.Simulate = true;
        parsed.Devices = SimDeviceSet{};
        std::string item;
        if (!ParseSimDeviceSet(items, parsed.Devices, &item)) {
            if (error != nullptr)
                *error = "--simulate: unknown or malformed option \"" + item + "\"";
            return false;
        }
    }
    // The copy began as the caller's value, so Backend and Port come through unchanged.
    commandLine = std::move(parsed);
    return true;
}

CSimDeviceProvider::CSimDeviceProvider(const SimDeviceSet& set)
{
    for (SimCameraKind kind : set.Cameras) {
        if (kind == SimCameraKind::Gap) {
            // A gap keeps its place as null, so a position here is the same as in `set.Cameras`.
            scanners.push_back(nullptr);
            continue;
        }
        scanners.push_back(CreateSetScanner(set, kind));
    }
}

SimScanner* CreateSetScanner(const SimDeviceSet& set, SimCameraKind kind)
{
    // Another camera differs from a scanner only in its model; the remaining options and the
    // faults below apply to both. A Gap must not be passed, as it would be made into a scanner.
    SimOptions options = set.Scanner;
    if (kind == SimCameraKind::Other)
        options.Model = SimModel::OtherCamera;
    SimScanner* scanner = SimScanner::Create(options);
    // at() throws for a name that is not in the table; a set filled by ParseSimDeviceSet holds
    // checked names only.
    for (const std::string& fault : set.Faults)
        scanner->Faults().*(FaultSwitches().at(fault)) = true;
    if (set.DropPreviewFrames > 0)
        scanner->InjectFrameFault(PIN_CATEGORY_CAPTURE, SimFrameFault::Drop, set.DropPreviewFrames);
    if (set.CorruptPreviewFrames > 0)
        scanner->InjectFrameFault(PIN_CATEGORY_CAPTURE, SimFrameFault::Corrupt, set.CorruptPreviewFrames);
    return scanner;
}

CSimDeviceProvider::~CSimDeviceProvider()
{
    // Gives up the provider's own references only; a device still held through a listed entry or a
    // filter keeps its others.
    for (SimScanner*& scanner : scanners)
        if (scanner != nullptr)
            scanner->Release();
}

std::vector<VideoInputDevice> CSimDeviceProvider::Devices()
{
    std::vector<VideoInputDevice> devices;
    for (SimScanner* scanner : scanners) {
        // For a gap the entry stays as constructed, without names or a CreateFilter, but is still
        // listed so that later positions do not shift.
        VideoInputDevice device;
        if (scanner != nullptr) {
            device.DisplayName = scanner->DisplayName();
            device.FriendlyName = scanner->FriendlyName();
            // The device outlives the binding only through the reference handed out here.
            scanner->AddRef();
            // Takes over the reference added above. Copies of CreateFilter share this one holder,
            // and the reference is released when the last copy goes.
            auto hold = std::shared_ptr<SimScanner>(scanner, [](SimScanner* s) { s->Release(); });
            device.CreateFilter = [hold](IBaseFilter** filter) -> HRESULT {
                if (filter == nullptr)
                    return E_POINTER;
                // Asked at each bind, not when listing, so a device that vanished after it was
                // listed fails here and `*filter` stays untouched.
                if (hold->Vanished())
                    return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
                // This reference belongs to the caller, who must release it apart from the one in
                // `hold`.
                hold->AddRef();
                *filter = hold.get();
                return S_OK;
            };
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

SimScanner* CSimDeviceProvider::Scanner(int position) const
{
    if (position < 0 || position >= static_cast<int>(scanners.size()))
        return nullptr;
    return scanners[static_cast<std::size_t>(position)];
}
