// The backend behind the SANE entry points: the scanners listed last, the one open handle, and
// the checks every entry point makes on what a program passes in (saned passes on what a
// client on the network sent): an unknown action, option number, size, a flag that is neither
// SANE_TRUE nor SANE_FALSE, or a null pointer where a value must be is refused with
// SANE_STATUS_INVAL before anything is touched. One handle at a time: the capture layers keep
// program-wide state, so a second open is refused as busy.
//
// A program may end without sane_close or sane_exit; the open handle is then closed at exit,
// before the program-wide objects it uses are destroyed.
//
// Threads: the program's SANE thread; Cancel from anywhere.
#pragma once

#include <sane/sane.h>

namespace vistrel_sane {

SANE_Status Init(SANE_Int* version, SANE_Auth_Callback authorize);
void Exit();
SANE_Status GetDevices(const SANE_Device*** list, SANE_Bool localOnly);
SANE_Status Open(SANE_String_Const name, SANE_Handle* handle);
void Close(SANE_Handle handle);
const SANE_Option_Descriptor* GetOptionDescriptor(SANE_Handle handle, SANE_Int option);
// `action` as the number the program passed (it may be none of SANE_Action's).
SANE_Status ControlOption(SANE_Handle handle, SANE_Int option, SANE_Int action, void* value, SANE_Int* info);
SANE_Status GetParameters(SANE_Handle handle, SANE_Parameters* parameters);
SANE_Status Start(SANE_Handle handle);
SANE_Status Read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length);
void Cancel(SANE_Handle handle);
SANE_Status SetIoMode(SANE_Handle handle, SANE_Bool nonBlocking);
SANE_Status GetSelectFd(SANE_Handle handle, SANE_Int* fd);
SANE_String_Const StatusText(SANE_Status status);

}  // namespace vistrel_sane
