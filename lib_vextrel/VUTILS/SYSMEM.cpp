// SYSMEM: the run-time heap, sized blocks and the memory status from meminfo.
#include "lib_vextrel/VUTILS/SYSMEM.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Meminfo.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

// The size header sits in a slot of the largest alignment, so the data stays aligned.
constexpr size_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(uint32_t));

unsigned char* blockOf(void* data) {
    return static_cast<unsigned char*>(data) - kHeader;
}

void* finishBlock(void* block, size_t size) {
    if (block == nullptr)
        return nullptr;
    const uint32_t stored = static_cast<uint32_t>(size);
    std::memcpy(block, &stored, sizeof stored);
    return static_cast<unsigned char*>(block) + kHeader;
}

bool fitsHeader(size_t size) {
    return size <= std::numeric_limits<uint32_t>::max() &&
           size <= std::numeric_limits<size_t>::max() - kHeader;
}

std::mutex g_pathLock;
std::string g_meminfoPath = "/proc/meminfo";

std::string meminfoPath() {
    std::lock_guard lock(g_pathLock);
    return g_meminfoPath;
}

uint32_t saturate32(uint64_t value) {
    return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : static_cast<uint32_t>(value);
}

bool currentStatus(Vextrel::Sysmem::MemoryStatus64& status) {
    return Vextrel::Sysmem::readMeminfo(meminfoPath(), status);
}

} // namespace

namespace Vextrel::Sysmem {

bool readMeminfo(const std::string& path, MemoryStatus64& status) {
    using DidaruzuDovodoro::OSIL::findMeminfoValue;
    std::string meminfo;
    if (DidaruzuDovodoro::OSIL::readWholeFile(path, meminfo) != DidaruzuDovodoro::OSIL::FileReadResult::Ok)
        return false;
    uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0;
    if (!findMeminfoValue(meminfo, "MemTotal", total) ||
        !findMeminfoValue(meminfo, "MemAvailable", available) || total == 0)
        return false;
    findMeminfoValue(meminfo, "SwapTotal", swapTotal);
    findMeminfoValue(meminfo, "SwapFree", swapFree);
    if (available > total)
        available = total;
    if (swapFree > swapTotal)
        swapFree = swapTotal;
    status.totalPhysical = total;
    status.availablePhysical = available;
    status.usedPhysical = total - available;
    status.memoryLoad = static_cast<uint32_t>(100 - static_cast<unsigned __int128>(available) * 100 / total);
    status.totalVirtual = total + swapTotal;
    status.availableVirtual = available + swapFree;
    return true;
}

SYSMEM_MEMORY_STATUS saturate(const MemoryStatus64& status) {
    return SYSMEM_MEMORY_STATUS{status.memoryLoad,
                                saturate32(status.totalPhysical),
                                saturate32(status.availablePhysical),
                                saturate32(status.usedPhysical),
                                saturate32(status.totalVirtual),
                                saturate32(status.availableVirtual)};
}

void setMeminfoPath(const std::string& path) {
    std::lock_guard lock(g_pathLock);
    g_meminfoPath = path.empty() ? "/proc/meminfo" : path;
}

bool getMemoryStatus64(MemoryStatus64& status) {
    status = MemoryStatus64{};
    return currentStatus(status);
}

} // namespace Vextrel::Sysmem

extern "C" {

void* SYSMEM_malloc(size_t size) {
    return std::malloc(size);
}
void* SYSMEM_calloc(size_t count, size_t size) {
    return std::calloc(count, size);
}
void* SYSMEM_realloc(void* pointer, size_t size) {
    return std::realloc(pointer, size);
}
void SYSMEM_free(void* pointer) {
    std::free(pointer);
}

void* SYSMEM_allocSized(size_t size) {
    if (!fitsHeader(size))
        return nullptr;
    return finishBlock(std::malloc(kHeader + size), size);
}

void* SYSMEM_callocSized(size_t count, size_t size) {
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size)
        return nullptr;
    const size_t bytes = count * size;
    if (!fitsHeader(bytes))
        return nullptr;
    return finishBlock(std::calloc(1, kHeader + bytes), bytes);
}

void* SYSMEM_reallocSized(void* data, size_t size) {
    if (data == nullptr)
        return SYSMEM_allocSized(size);
    if (!fitsHeader(size))
        return nullptr;
    return finishBlock(std::realloc(blockOf(data), kHeader + size), size);
}

void SYSMEM_freeSized(void* data) {
    if (data != nullptr)
        std::free(blockOf(data));
}

uint32_t SYSMEM_sizeOfSized(const void* data) {
    if (data == nullptr)
        return 0;
    uint32_t size = 0;
    std::memcpy(&size, static_cast<const unsigned char*>(data) - kHeader, sizeof size);
    return size;
}

void SYSMEM_isCrtAllocation(bool* crt) {
    if (crt != nullptr)
        *crt = true;
}

bool SYSMEM_getMemoryStatus(SYSMEM_MEMORY_STATUS* status) {
    if (status == nullptr)
        return false;
    Vextrel::Sysmem::MemoryStatus64 full;
    if (!currentStatus(full)) {
        *status = SYSMEM_MEMORY_STATUS{};
        return false;
    }
    *status = Vextrel::Sysmem::saturate(full);
    return true;
}

uint32_t SYSMEM_getAvailablePhysical(void) {
    SYSMEM_MEMORY_STATUS status{};
    SYSMEM_getMemoryStatus(&status);
    return status.availablePhysical;
}

uint32_t SYSMEM_getFreePercent(void) {
    SYSMEM_MEMORY_STATUS status{};
    if (!SYSMEM_getMemoryStatus(&status))
        return 0;
    return 100 - status.memoryLoad;
}

int32_t SYSMEM_getHeadroom(void) {
    return -1;
}

void SYSMEM_logMemoryStatus(void) {
    Vextrel::Sysmem::MemoryStatus64 status;
    currentStatus(status);
    // KiB values come from the full-width numbers, so they are right above 4 GiB.
    const uint64_t availableK = status.availablePhysical / 1024;
    const uint64_t usedK = status.usedPhysical / 1024;
    FLDBUG_printfA("RAM (heap): Load {}%, Avail {}K, Used {}K\n", status.memoryLoad, availableK, usedK);
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, "Wrenlet", "{}: RAM (heap): Load {}%, Avail {}K, Used {}K\n",
                     DidaruzuDovodoro::OSIL::getTickCount(), status.memoryLoad, availableK, usedK);
    uint64_t available = 0;
    uint64_t total = 0;
    if (FILESYS_getDiskFreeSpace(FILESYS_LOCATION_FLASH, &available, &total, nullptr)) {
        const uint64_t used = total > available ? total - available : 0;
        FLDBUG_printfA("RAM (file system): Avail {}, Used {}\n", available, used);
        SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, "Wrenlet", "{}: RAM (file system): Avail {}, Used {}\n",
                         DidaruzuDovodoro::OSIL::getTickCount(), available, used);
    }
}

} // extern "C"
