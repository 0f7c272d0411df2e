// The SANE entry points, under the names SANE's dll backend looks up (sane_vistrel_*) and under
// the plain names for a program linked to the backend directly. No C++ exception leaves them:
// a program written in C could not take one.
#include <cstring>
#include <new>

#include "sane/SaneBackend.h"

// extern "C" keeps the names unmangled, as a lookup by a plain string such as sane_vistrel_init
// needs; default visibility exports them even from a library built with hidden symbols.
#define VISTREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Runs the work and turns whatever it throws into a status. Taking the lambda's own type avoids
// wrapping it in a std::function, which could itself allocate and throw outside the try.
template <typename Work>
SANE_Status Guarded(Work work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        // Caught ahead of the general handler because running out of memory has a SANE status of
        // its own; other exceptions become an I/O error.
        return SANE_STATUS_NO_MEM;
    } catch (...) {
        return SANE_STATUS_IO_ERROR;
    }
}

// The action as the number the program passed: a value outside SANE_Action's own (a client
// sending 7) may not be read as the enumeration.
SANE_Int ActionNumber(const SANE_Action& action)
{
    SANE_Int number;
    // The copy fills the number exactly only when both types have the same size, so a platform
    // with a wider or narrower enumeration stops the build here.
    static_assert(sizeof number == sizeof action);
    std::memcpy(&number, &action, sizeof number);
    return number;
}

// For entry points that return nothing: they have no status to report a failure with, so an
// exception ends here and the program goes on as after a normal return.
template <typename Work>
void GuardedVoid(Work work)
{
    try {
        work();
    } catch (...) {
    }
}

}  // namespace

using namespace vistrel_sane;

VISTREL_EXPORT SANE_Status sane_vistrel_init(SANE_Int* version, SANE_Auth_Callback authorize)
{
    return Guarded([&] { return Init(version, authorize); });
}
VISTREL_EXPORT void sane_vistrel_exit(void)
{
    GuardedVoid([] { Exit(); });
}
VISTREL_EXPORT SANE_Status sane_vistrel_get_devices(const SANE_Device*** list, SANE_Bool localOnly)
{
    return Guarded([&] { return GetDevices(list, localOnly); });
}
VISTREL_EXPORT SANE_Status sane_vistrel_open(SANE_String_Const name, SANE_Handle* handle)
{
    return Guarded([&] { return Open(name, handle); });
}
VISTREL_EXPORT void sane_vistrel_close(SANE_Handle handle)
{
    GuardedVoid([&] { Close(handle); });
}
VISTREL_EXPORT const SANE_Option_Descriptor* sane_vistrel_get_option_descriptor(SANE_Handle handle, SANE_Int option)
{
    // Guarded returns a status and this call returns a pointer, so it catches for itself. Null is
    // also SANE's answer for an option number that does not exist, so a program already has to
    // expect it.
    try {
        return GetOptionDescriptor(handle, option);
    } catch (...) {
        return nullptr;
    }
}
VISTREL_EXPORT SANE_Status sane_vistrel_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                                       void* value, SANE_Int* info)
{
    // Taken out of the enumeration before the lambda is built, so only the number travels on and
    // ControlOption can refuse a 7.
    const SANE_Int number = ActionNumber(action);
    return Guarded([&] { return ControlOption(handle, option, number, value, info); });
}
VISTREL_EXPORT SANE_Status sane_vistrel_get_parameters(SANE_Handle handle, SANE_Parameters* parameters)
{
    return Guarded([&] { return GetParameters(handle, parameters); });
}
VISTREL_EXPORT SANE_Status sane_vistrel_start(SANE_Handle handle)
{
    return Guarded([&] { return Start(handle); });
}
VISTREL_EXPORT SANE_Status sane_vistrel_read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength,
                                             SANE_Int* length)
{
    return Guarded([&] { return Read(handle, data, maxLength, length); });
}
VISTREL_EXPORT void sane_vistrel_cancel(SANE_Handle handle)
{
    Cancel(handle);  // async-signal-safe; throws nothing
}
VISTREL_EXPORT SANE_Status sane_vistrel_set_io_mode(SANE_Handle handle, SANE_Bool nonBlocking)
{
    return Guarded([&] { return SetIoMode(handle, nonBlocking); });
}
VISTREL_EXPORT SANE_Status sane_vistrel_get_select_fd(SANE_Handle handle, SANE_Int* fd)
{
    return Guarded([&] { return GetSelectFd(handle, fd); });
}

// The plain names.
VISTREL_EXPORT SANE_Status sane_init(SANE_Int* version, SANE_Auth_Callback authorize)
{
    return sane_vistrel_init(version, authorize);
}
VISTREL_EXPORT void sane_exit(void) { sane_vistrel_exit(); }
VISTREL_EXPORT SANE_Status sane_get_devices(const SANE_Device*** list, SANE_Bool localOnly)
{
    return sane_vistrel_get_devices(list, localOnly);
}
VISTREL_EXPORT SANE_Status sane_open(SANE_String_Const name, SANE_Handle* handle)
{
    return sane_vistrel_open(name, handle);
}
VISTREL_EXPORT void sane_close(SANE_Handle handle) { sane_vistrel_close(handle); }
VISTREL_EXPORT const SANE_Option_Descriptor* sane_get_option_descriptor(SANE_Handle handle, SANE_Int option)
{
    return sane_vistrel_get_option_descriptor(handle, option);
}
VISTREL_EXPORT SANE_Status sane_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value,
                                               SANE_Int* info)
{
    // Does not forward to sane_vistrel_control_option as its neighbours do to theirs: that would
    // pass the value on as a SANE_Action once more. The number is taken here instead, so the guard
    // is needed here too.
    const SANE_Int number = ActionNumber(action);
    return Guarded([&] { return ControlOption(handle, option, number, value, info); });
}
VISTREL_EXPORT SANE_Status sane_get_parameters(SANE_Handle handle, SANE_Parameters* parameters)
{
    return sane_vistrel_get_parameters(handle, parameters);
}
VISTREL_EXPORT SANE_Status sane_start(SANE_Handle handle) { return sane_vistrel_start(handle); }
VISTREL_EXPORT SANE_Status sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length)
{
    return sane_vistrel_read(handle, data, maxLength, length);
}
VISTREL_EXPORT void sane_cancel(SANE_Handle handle) { sane_vistrel_cancel(handle); }
VISTREL_EXPORT SANE_Status sane_set_io_mode(SANE_Handle handle, SANE_Bool nonBlocking)
{
    return sane_vistrel_set_io_mode(handle, nonBlocking);
}
VISTREL_EXPORT SANE_Status sane_get_select_fd(SANE_Handle handle, SANE_Int* fd)
{
    return sane_vistrel_get_select_fd(handle, fd);
}
// StatusText runs without a guard, so it has to stay free of exceptions.
VISTREL_EXPORT SANE_String_Const sane_strstatus(SANE_Status status) { return StatusText(status); }
