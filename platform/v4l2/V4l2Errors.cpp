/*
 * Maps errno values to result codes, and to names for the trace. A lost device and lack of memory
 * mean the same for every call; after those, the meaning depends on the kind of call. EBUSY, for
 * example, is HRESULT_ERROR_BUSY for a device call but HRESULT_ERROR_GEN_FAILURE for an extension
 * unit query.
 */
#include "V4l2Errors.h"

#include <cerrno>

HRESULT HresultFromErrno(int error, V4l2Call call)
{
    switch (error) {
    case ENODEV:
    case ENXIO:
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    case ENOMEM:
        return E_OUTOFMEMORY;
    default:
        break;
    }
    // Every path in this branch returns, so the device meanings below never apply to a unit query.
    if (call == V4l2Call::ExtensionUnit) {
        switch (error) {
        case ENOENT:
            return HRESULT_ERROR_NOT_FOUND;
        case ENOBUFS:
            return E_INVALIDARG;
        case EBADRQC:
            return HRESULT_ERROR_NOT_SUPPORTED;
        default:
            return HRESULT_ERROR_GEN_FAILURE;  // a stall: EPIPE, EBUSY, EILSEQ, ERANGE, EINVAL...
        }
    }
    switch (error) {
    case EACCES:
    case EPERM:
        return E_ACCESSDENIED;
    case EBUSY:
        return HRESULT_ERROR_BUSY;
    // For a device call this means the node's path no longer exists, hence the same code as for an
    // unplugged device.
    case ENOENT:
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    case EINVAL:
        return E_INVALIDARG;
    default:
        return HRESULT_ERROR_GEN_FAILURE;
    }
}

// Returns string literals, so the caller frees nothing. Values not listed, 0 among them, give
// "errno".
const char* ErrnoName(int error)
{
    switch (error) {
    case ENODEV: return "ENODEV";
    case ENXIO: return "ENXIO";
    case ENOENT: return "ENOENT";
    case EACCES: return "EACCES";
    case EPERM: return "EPERM";
    case EBUSY: return "EBUSY";
    case EINVAL: return "EINVAL";
    case EPIPE: return "EPIPE";
    case ENOBUFS: return "ENOBUFS";
    case EBADRQC: return "EBADRQC";
    case EILSEQ: return "EILSEQ";
    case ERANGE: return "ERANGE";
    case EAGAIN: return "EAGAIN";
    case EINTR: return "EINTR";
    case ENOMEM: return "ENOMEM";
    case EIO: return "EIO";
    case ENOSPC: return "ENOSPC";
    case ETIMEDOUT: return "ETIMEDOUT";
    case EPROTO: return "EPROTO";
    case EREMOTE: return "EREMOTE";
    case ENOTTY: return "ENOTTY";
    default: return "errno";
    }
}
