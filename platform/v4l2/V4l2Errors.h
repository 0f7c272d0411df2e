// How a failed system call of the V4L2 backend becomes a result code.
#pragma once

#include "platform/CaptureSource.h"

constexpr HRESULT HRESULT_ERROR_NOT_SUPPORTED = static_cast<HRESULT>(0x80070032u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);

enum class V4l2Call { Device, ExtensionUnit };

// `error` is a positive errno. ENODEV (and ENXIO, which an unplugged node can also give) is
// always "device not connected"; the extension unit's own refusals keep their meaning.
HRESULT HresultFromErrno(int error, V4l2Call call = V4l2Call::Device);
// The errno's name for trace lines ("EBUSY").
const char* ErrnoName(int error);
