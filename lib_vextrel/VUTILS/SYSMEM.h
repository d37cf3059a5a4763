// Memory of the terminal library: the run-time heap, sized blocks, the memory status and its
// report. The other building blocks are beside it: LIST.h, DynamicArray.h, CRC16.h, STR.h,
// Samples.h, TextBuffer.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

extern "C" {

void* SYSMEM_malloc(size_t size);
void* SYSMEM_calloc(size_t count, size_t size);
void* SYSMEM_realloc(void* pointer, size_t size);
void SYSMEM_free(void* pointer);

// Sized blocks: a header holding the 32-bit size in front of the data; the caller sees the data.
// Null when the allocation fails or the size does not fit the header.
void* SYSMEM_allocSized(size_t size);
void* SYSMEM_callocSized(size_t count, size_t size);
void* SYSMEM_reallocSized(void* data, size_t size);
void SYSMEM_freeSized(void* data);
// The size in a block's header; 0 for null.
uint32_t SYSMEM_sizeOfSized(const void* data);

// Sets *crt to true: the library allocates from the run-time heap.
void SYSMEM_isCrtAllocation(bool* crt);

// The memory status; each 32-bit value saturates at 0xFFFFFFFF.
typedef struct SYSMEM_MEMORY_STATUS {
    uint32_t memoryLoad;        // percent
    uint32_t totalPhysical;     // bytes
    uint32_t availablePhysical; // bytes
    uint32_t usedPhysical;      // total minus available
    uint32_t totalVirtual;      // physical memory plus swap
    uint32_t availableVirtual;
} SYSMEM_MEMORY_STATUS;

// False (record zeroed) when the status cannot be read.
bool SYSMEM_getMemoryStatus(SYSMEM_MEMORY_STATUS* status);
uint32_t SYSMEM_getAvailablePhysical(void);
// 100 minus the memory load.
uint32_t SYSMEM_getFreePercent(void);
// Not available here: always -1.
int32_t SYSMEM_getHeadroom(void);
// "RAM (heap): ..." and, when the flash volume's free space is known, "RAM (file system): ...",
// through the debug output and socket-send channel 12.
void SYSMEM_logMemoryStatus(void);

} // extern "C"

namespace Vextrel::Sysmem {

// The memory status in full width.
struct MemoryStatus64 {
    uint32_t memoryLoad = 0;
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t usedPhysical = 0;
    uint64_t totalVirtual = 0;
    uint64_t availableVirtual = 0;
};

// Reads a meminfo file (MemTotal, MemAvailable, SwapTotal, SwapFree): load = 100 - avail*100/total,
// virtual = physical + swap. False when MemTotal or MemAvailable is missing or MemTotal is 0.
bool readMeminfo(const std::string& path, MemoryStatus64& status);
// The 32-bit record of a full-width status, each value saturated.
SYSMEM_MEMORY_STATUS saturate(const MemoryStatus64& status);
// The meminfo file the SYSMEM_ functions read (/proc/meminfo; tests point it at a fixture). An
// empty path restores the default.
void setMeminfoPath(const std::string& path);
// SYSMEM_getMemoryStatus in full width (above 4 GiB the 32-bit record saturates); false, status
// zeroed, when it cannot be read.
bool getMemoryStatus64(MemoryStatus64& status);

} // namespace Vextrel::Sysmem
