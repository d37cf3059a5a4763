// The memory figures of the system heartbeat: physical memory from the kernel's meminfo, the
// process's address space from RLIMIT_AS and its own status file.
#include "LoadableModules/RpcModule/handlers/SystemMemoryStatus.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Meminfo.h"

#include <sys/resource.h>

namespace RpcModule {

namespace {

// User-mode address space of a 64-bit process with 4-level page tables (128 TiB): the size
// reported when RLIMIT_AS sets no limit.
constexpr uint64_t USER_ADDRESS_SPACE = uint64_t(1) << 47;

using DidaruzuDovodoro::OSIL::findMeminfoValue;

} // namespace

SystemMemoryStatus memoryStatusFrom(const std::string& meminfo, uint64_t addressSpaceLimit, uint64_t vmSize) {
    SystemMemoryStatus status;
    findMeminfoValue(meminfo, "MemTotal", status.totalPhysical);
    if (!findMeminfoValue(meminfo, "MemAvailable", status.availablePhysical))
        findMeminfoValue(meminfo, "MemFree", status.availablePhysical);
    if (status.availablePhysical > status.totalPhysical)
        status.availablePhysical = status.totalPhysical;
    if (status.totalPhysical > 0) {
        const uint64_t used = status.totalPhysical - status.availablePhysical;
        status.load = static_cast<int32_t>((used * 100 + status.totalPhysical / 2) / status.totalPhysical);
    }
    status.totalVirtual = addressSpaceLimit;
    status.availableVirtual = vmSize < addressSpaceLimit ? addressSpaceLimit - vmSize : 0;
    return status;
}

SystemMemoryStatus currentMemoryStatus() {
    std::string meminfo;
    DidaruzuDovodoro::OSIL::readWholeFile("/proc/meminfo", meminfo);
    uint64_t limit = USER_ADDRESS_SPACE;
    rlimit rl{};
    if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < limit)
        limit = rl.rlim_cur;
    std::string self;
    uint64_t vmSize = 0;
    if (DidaruzuDovodoro::OSIL::readWholeFile("/proc/self/status", self) ==
        DidaruzuDovodoro::OSIL::FileReadResult::Ok)
        findMeminfoValue(self, "VmSize", vmSize);
    return memoryStatusFrom(meminfo, limit, vmSize);
}

} // namespace RpcModule
