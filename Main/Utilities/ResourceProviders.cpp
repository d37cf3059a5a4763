// Memory status from meminfo and volume space from statvfs.
#include "Main/Utilities/ResourceProviders.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"

#include <sys/statvfs.h>

#include <fstream>
#include <limits>
#include <sstream>

namespace DidaruzuDovodoro::ResourceMonitor {

namespace {

// "Name:   123 kB" gives 123 * 1024; a value without unit is taken as bytes.
bool parseMeminfoValue(const std::string& rest, uint64_t& bytes) {
    std::istringstream in(rest);
    uint64_t value = 0;
    std::string unit;
    if (!(in >> value))
        return false;
    in >> unit;
    if (unit.empty()) {
        bytes = value;
        return true;
    }
    if (unit != "kB")
        return false;
    bytes = value > std::numeric_limits<uint64_t>::max() / 1024 ? std::numeric_limits<uint64_t>::max()
                                                                : value * 1024;
    return true;
}

} // namespace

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
