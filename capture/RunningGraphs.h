// The process-wide table of running graphs: each capture graph registers itself under an item
// name "FilterGraph %08x pid %08x" (the graph's address and the process id) while it runs, and
// revokes the registration with the cookie it got. Tools and tests read the table to see which
// graphs are alive.
//
// Threads: any thread; the table is locked.
#pragma once

#include <string>
#include <vector>

#include "platform/WinTypes.h"

// "FilterGraph %08x pid %08x" with the low 32 bits of the graph's address and the process id.
std::string GraphItemName(const void* graph, DWORD processId);

// Registers `graph` under `itemName`; *cookie gets a non-zero cookie. E_INVALIDARG for a null
// graph or an empty name.
HRESULT RegisterRunningGraph(const void* graph, const std::string& itemName, DWORD* cookie);
// Removes a registration; E_INVALIDARG for a cookie that is not registered.
HRESULT RevokeRunningGraph(DWORD cookie);
// The item names registered now, in registration order.
std::vector<std::string> RunningGraphNames();

DWORD GetCurrentProcessId();
