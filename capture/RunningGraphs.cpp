/*
 * Keeps a table of running graphs, keyed by cookie and shared by the whole process. Registering
 * stores a graph's address and item name under a fresh cookie, revoking erases that entry, and
 * listing copies the names out. These three work under TableLock; building a name and reading the
 * process id touch no shared state.
 */
#include "RunningGraphs.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

struct Registration {
    const void* Graph;
    std::string ItemName;
};

std::mutex TableLock;
std::map<DWORD, Registration> Table;  // by cookie; guarded by TableLock
DWORD NextCookie = 1;                 // guarded by TableLock

}  // namespace

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(::getpid());
}

std::string GraphItemName(const void* graph, DWORD processId)
{
    // The address is formatted as a 32-bit value, as the item name has always carried it.
    const auto address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(graph) & 0xFFFFFFFFu);
    char name[64];
    std::snprintf(name, sizeof name, "FilterGraph %08x pid %08x", address, static_cast<unsigned>(processId));
    return name;
}

HRESULT RegisterRunningGraph(const void* graph, const std::string& itemName, DWORD* cookie)
{
    if (cookie == nullptr)
        return E_POINTER;
    *cookie = 0;
    if (graph == nullptr || itemName.empty())
        return E_INVALIDARG;
    std::lock_guard guard(TableLock);
    // Cookie 0 is what a refused call leaves in *cookie, so it is never given out, and cookies
    // still in use are passed over. After 4294967295 NextCookie wraps to 0 and the next search
    // starts at 1.
    DWORD next = NextCookie;
    while (next == 0 || Table.count(next))
        ++next;
    NextCookie = next + 1;
    Table[next] = Registration{graph, itemName};
    *cookie = next;
    return S_OK;
}

HRESULT RevokeRunningGraph(DWORD cookie)
{
    std::lock_guard guard(TableLock);
    return Table.erase(cookie) == 1 ? S_OK : E_INVALIDARG;
}

std::vector<std::string> RunningGraphNames()
{
    std::lock_guard guard(TableLock);
    std::vector<std::string> names;
    for (const auto& [cookie, registration] : Table)
        names.push_back(registration.ItemName);
    return names;
}
