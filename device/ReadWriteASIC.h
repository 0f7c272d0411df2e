// ReadWriteASIC: one-byte access to the scanner's camera-chip (ASIC) registers at 16-bit
// addresses, over the device's extension unit (IKsControl::KsProperty on node 1) with the
// vendor property sets (IKsPropertySet) as the other route.
//
// Threads: called on the user-interface thread only, synchronously, while the camera streams.
// Interfaces are queried from the source filter and released on every call; nothing is cached.
// Failures are reported by the result and the trace channel, never to the user.
#pragma once

#include "platform/CaptureSource.h"
#include "platform/WinTypes.h"

// The vendor sets' request record: ten little-endian 32-bit words, sent as both instance data
// and property data (40 bytes each).
struct AsicRegRequest {
    DWORD Words[10];
};
static_assert(sizeof(AsicRegRequest) == 40);

constexpr DWORD AsicRequestSet = 2;  // word 5 in every Set
constexpr DWORD AsicRequestGet = 1;  // word 5 in every Get
constexpr DWORD AsicPropertyRead = 0;   // vendor property id: address latch and read-back
constexpr DWORD AsicPropertyWrite = 1;  // vendor property id: write

// The extension unit's request on `node` with the given KSPROPERTY_TYPE_* flags
// (set: 0x10000002, get: 0x10000001).
KSP_NODE MakeAsicNodeRequest(ULONG flags, ULONG node);
// A vendor-set record: {word 5 = direction, word 6 = address, word 7 = data}, all else 0.
AsicRegRequest MakeAsicRegRequest(DWORD direction, WORD address, DWORD data);

// Reads register `address` into *value. FALSE when the filter reference or the filter is null,
// when IKsControl is missing, or when neither route delivered a value; *value is then untouched.
// The extension unit is tried first; the vendor sets only when its set step fails.
BOOL ReadFromASIC(IBaseFilter** filter, WORD address, BYTE* value);

// Writes `value` to register `address`; TRUE when either route accepted it. A missing IKsControl
// ends it with FALSE; the vendor sets are tried only when the extension unit's request fails.
BOOL WriteToASIC(WORD address, BYTE value, IBaseFilter** filter);

// The holder-status read: the vendor sets first, then the extension unit on node 1 and node 2.
// Only bit 0 of *value is meant for the caller.
//
// The result is false whenever no route delivered a value: no filter (value untouched); the
// vendor latch succeeded but both read-backs failed (value becomes 0); or the vendor latch
// failed and the extension unit could not read either (value untouched). A caller that polls
// (the holder detection) skips a tick on false instead of acting on a stale value.
bool ReadAsicByte(WORD address, DWORD* value, IBaseFilter* filter);
