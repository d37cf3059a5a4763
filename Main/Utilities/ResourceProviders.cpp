// Memory status from meminfo and volume space from statvfs.
#include "Main/Utilities/ResourceProviders.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Meminfo.h"

#include <sys/statvfs.h>

namespace DidaruzuDovodoro::ResourceMonitor {

MeminfoMemoryStatusProvider::MeminfoMemoryStatusProvider(std::string path) : m_path(std::move(path)) {}

bool MeminfoMemoryStatusProvider::query(uint64_t& totalBytes, uint64_t& availableBytes) {
    std::string meminfo;
    if (OSIL::readWholeFile(m_path, meminfo) != OSIL::FileReadResult::Ok)
        return false;
    uint64_t total = 0;
    uint64_t available = 0;
    if (!OSIL::findMeminfoValue(meminfo, "MemTotal", total) ||
        !OSIL::findMeminfoValue(meminfo, "MemAvailable", available))
        return false;
    totalBytes = total;
    availableBytes = available;
    return true;
}

bool StatvfsVolumeSpaceProvider::query(const std::wstring& path, uint64_t& availableBytes,
                                       uint64_t& totalBytes) {
    struct statvfs info {};
    if (path.empty() || ::statvfs(OSIL::nativePath(path).c_str(), &info) != 0)
        return false;
    availableBytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    totalBytes = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    return true;
}

} // namespace DidaruzuDovodoro::ResourceMonitor
