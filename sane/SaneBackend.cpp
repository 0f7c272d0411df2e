#include "sane/SaneBackend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProductConfig.h"
#include "platform/Trace.h"
#include "sane/BackendConfig.h"
#include "sane/ScanHandle.h"
#include "sane/ScannerList.h"

namespace vistrel_sane {

namespace {

// The backend's version: SANE 1.0, build 1.
constexpr SANE_Int BuildNumber = 1;

struct DeviceList {
    std::vector<ScannerEntry> Scanners;
    std::vector<SANE_Device> Devices;
    std::vector<const SANE_Device*> Pointers;
};

// What the backend holds, never destroyed: a program that ends without sane_exit has its
// handle closed by CloseAtExit, and static destruction must not close it a second time.
struct BackendState {
    bool Initialised = false;
    std::unique_ptr<DeviceList> Listed;  // what GetDevices handed out last
    std::unique_ptr<CScanHandle> OpenHandle;
};
BackendState& state = *new BackendState;
std::atomic<CScanHandle*> openForCancel{nullptr};  // the open handle, for Cancel from any thread

CScanHandle* HandleOf(SANE_Handle handle)
{
    return handle != nullptr && handle == state.OpenHandle.get() ? state.OpenHandle.get() : nullptr;
}

void CloseAtExit()
{
    openForCancel = nullptr;
    state.OpenHandle.reset();
}

// The open handle's session streams on threads of its own and uses program-wide objects that
// the layers make when they are first used: opening a scanner, the first scan and the first
// preview make new ones. Exit handlers run in the reverse order of their registration, so one
// registered after each of those firsts closes the handle while all of them still exist.
enum ExitMilestone { AfterOpen = 1, AfterStart = 2, AfterScan = 4, AfterPreview = 8 };

void CloseAtExitAfter(ExitMilestone milestone)
{
    static int reached = 0;
    if ((reached & milestone) != 0)
        return;
    reached |= milestone;
    std::atexit(CloseAtExit);
}

bool IsFlag(SANE_Word word)
{
    return word == SANE_TRUE || word == SANE_FALSE;
}

void Refresh()
{
    std::string messages;
    BackendConfig config = LoadBackendConfig(&messages);
    if (!messages.empty())
        Trace("vistrel: %s", messages.c_str());
    auto list = std::make_unique<DeviceList>();
    list->Scanners = ListScanners(config);
    for (const ScannerEntry& scanner : list->Scanners)
        list->Devices.push_back({scanner.Name.c_str(), "Vistrel", scanner.Model.c_str(), "film scanner"});
    for (const SANE_Device& device : list->Devices)
        list->Pointers.push_back(&device);
    list->Pointers.push_back(nullptr);
    state.Listed = std::move(list);
}

}  // namespace

SANE_Status Init(SANE_Int* version, SANE_Auth_Callback)
{
    if (version != nullptr)
        *version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, 0, BuildNumber);
    const char* debug = std::getenv("SANE_DEBUG_VISTREL");
    if (debug != nullptr && *debug != '\0' && std::strcmp(debug, "0") != 0)
        SetTraceSink([](const std::string& text) { std::fputs(text.c_str(), stderr); });
    std::string messages;
    LoadProductFiles(&messages);
    if (!messages.empty())
        Trace("vistrel: %s", messages.c_str());
    state.Initialised = true;
    return SANE_STATUS_GOOD;
}

void Exit()
{
    CloseAtExit();
    state.Listed.reset();
    SetTraceSink(nullptr);
    state.Initialised = false;
}

SANE_Status GetDevices(const SANE_Device*** list, SANE_Bool localOnly)
{
    if (list == nullptr || !IsFlag(localOnly) || !state.Initialised)
        return SANE_STATUS_INVAL;
    Refresh();
    *list = const_cast<const SANE_Device**>(state.Listed->Pointers.data());
    return SANE_STATUS_GOOD;
}

SANE_Status Open(SANE_String_Const name, SANE_Handle* handle)
{
    if (handle == nullptr || !state.Initialised)
        return SANE_STATUS_INVAL;
    *handle = nullptr;
    if (state.OpenHandle)
        return SANE_STATUS_DEVICE_BUSY;
    // Names are looked up in the scanners there are now (a scanner plugged in again may have a
    // new node), never used as paths. The list a program was handed stays as it is.
    const std::string wanted = name != nullptr ? std::string(name, strnlen(name, 256)) : std::string();
    std::string messages;
    const std::vector<ScannerEntry> scanners = ListScanners(LoadBackendConfig(&messages));
    const ScannerEntry* scanner = FindScanner(scanners, wanted);
    if (scanner == nullptr)
        return SANE_STATUS_INVAL;
    std::unique_ptr<CScanHandle> opened;
    const SANE_Status status = CScanHandle::Open(*scanner, &opened);
    if (status != SANE_STATUS_GOOD)
        return status;
    state.OpenHandle = std::move(opened);
    openForCancel = state.OpenHandle.get();
    *handle = state.OpenHandle.get();
    CloseAtExitAfter(AfterOpen);
    return SANE_STATUS_GOOD;
}

void Close(SANE_Handle handle)
{
    if (HandleOf(handle) == nullptr)
        return;
    CloseAtExit();
}

const SANE_Option_Descriptor* GetOptionDescriptor(SANE_Handle handle, SANE_Int option)
{
    CScanHandle* h = HandleOf(handle);
    return h != nullptr ? h->Descriptor(option) : nullptr;
}

SANE_Status ControlOption(SANE_Handle handle, SANE_Int option, SANE_Int action, void* value, SANE_Int* info)
{
    CScanHandle* h = HandleOf(handle);
    if (h == nullptr ||
        (action != SANE_ACTION_GET_VALUE && action != SANE_ACTION_SET_VALUE && action != SANE_ACTION_SET_AUTO))
        return SANE_STATUS_INVAL;
    return h->Control(option, static_cast<SANE_Action>(action), value, info);
}

SANE_Status GetParameters(SANE_Handle handle, SANE_Parameters* parameters)
{
    CScanHandle* h = HandleOf(handle);
    return h != nullptr ? h->Parameters(parameters) : SANE_STATUS_INVAL;
}

SANE_Status Start(SANE_Handle handle)
{
    CScanHandle* h = HandleOf(handle);
    if (h == nullptr)
        return SANE_STATUS_INVAL;
    const SANE_Status status = h->Start();
    if (status == SANE_STATUS_GOOD)
        CloseAtExitAfter(h->Previewing() ? AfterPreview : AfterStart);
    return status;
}

SANE_Status Read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length)
{
    CScanHandle* h = HandleOf(handle);
    if (h == nullptr) {
        if (length != nullptr)
            *length = 0;
        return SANE_STATUS_INVAL;
    }
    const SANE_Status status = h->Read(data, maxLength, length);
    if (status == SANE_STATUS_EOF)
        CloseAtExitAfter(AfterScan);
    return status;
}

void Cancel(SANE_Handle handle)
{
    // No lock and no allocation: a signal handler may be the caller.
    CScanHandle* h = openForCancel.load();
    if (h != nullptr && h == handle)
        h->Cancel();
}

SANE_Status SetIoMode(SANE_Handle handle, SANE_Bool nonBlocking)
{
    CScanHandle* h = HandleOf(handle);
    return h != nullptr && IsFlag(nonBlocking) ? h->SetIoMode(nonBlocking) : SANE_STATUS_INVAL;
}

SANE_Status GetSelectFd(SANE_Handle handle, SANE_Int* fd)
{
    CScanHandle* h = HandleOf(handle);
    return h != nullptr ? h->SelectFd(fd) : SANE_STATUS_INVAL;
}

SANE_String_Const StatusText(SANE_Status status)
{
    switch (status) {
    case SANE_STATUS_GOOD: return "Success";
    case SANE_STATUS_UNSUPPORTED: return "Operation not supported";
    case SANE_STATUS_CANCELLED: return "Operation was cancelled";
    case SANE_STATUS_DEVICE_BUSY: return "Device busy";
    case SANE_STATUS_INVAL: return "Invalid argument";
    case SANE_STATUS_EOF: return "End of file reached";
    case SANE_STATUS_JAMMED: return "Document feeder jammed";
    case SANE_STATUS_NO_DOCS: return "Document feeder out of documents";
    case SANE_STATUS_COVER_OPEN: return "Scanner cover is open";
    case SANE_STATUS_IO_ERROR: return "Error during device I/O";
    case SANE_STATUS_NO_MEM: return "Out of memory";
    case SANE_STATUS_ACCESS_DENIED: return "Access to resource has been denied";
    default: return "Unknown SANE status code";
    }
}

}  // namespace vistrel_sane
