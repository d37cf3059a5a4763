// Memory status from meminfo and volume space from statvfs.
#include "Main/Utilities/ResourceProviders.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Meminfo.h"

#include <sys/statvfs.h>

#include <fstream>

namespace DidaruzuDovodoro::ResourceMonitor {

using OSIL::parseMeminfoValue;

MeminfoMemoryStatusProvider::MeminfoMemoryStatusProvider(std::string path) : m_path(std::move(path)) {}

bool MeminfoMemoryStatusProvider::query(uint64_t& totalBytes, uint64_t& availableBytes) {
    std::ifstream in(m_path);
    if (!in)
        return false;
    bool haveTotal = false;
    bool haveAvailable = false;
    uint64_t total = 0;
    uint64_t available = 0;
    std::string line;
    while (std::getline(in, line) && !(haveTotal && haveAvailable)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = line.substr(0, colon);
        if (name == "MemTotal")
            haveTotal = parseMeminfoValue(line.substr(colon + 1), total);
        else if (name == "MemAvailable")
            haveAvailable = parseMeminfoValue(line.substr(colon + 1), available);
    }
    if (!haveTotal || !haveAvailable)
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
