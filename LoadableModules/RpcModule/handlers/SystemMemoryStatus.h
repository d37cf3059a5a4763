// The memory figures of the system heartbeat: physical memory from the kernel's meminfo, the
// process's address space from RLIMIT_AS and its own status file.
#pragma once

#include <cstdint>
#include <string>

namespace RpcModule {

struct SystemMemoryStatus {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    int32_t load = 0; // percent in use, 0 to 100
    uint64_t totalVirtual = 0;
    uint64_t availableVirtual = 0;
};

// From the texts of a meminfo file (MemTotal, MemAvailable), the address-space limit and the
// process's VmSize in bytes. Missing figures stay 0.
SystemMemoryStatus memoryStatusFrom(const std::string& meminfo, uint64_t addressSpaceLimit, uint64_t vmSize);

// The figures of this process now.
SystemMemoryStatus currentMemoryStatus();

} // namespace RpcModule
