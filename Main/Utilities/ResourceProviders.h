// Where the resource monitor takes its numbers from: physical memory and volume space, behind
// small interfaces so that tests can feed their own.
#pragma once

#include <cstdint>
#include <string>

namespace DidaruzuDovodoro::ResourceMonitor {

class MemoryStatusProvider {
public:
    virtual ~MemoryStatusProvider() = default;
    // Total and available physical memory in bytes; false when they cannot be read.
    virtual bool query(uint64_t& totalBytes, uint64_t& availableBytes) = 0;
};

class VolumeSpaceProvider {
public:
    virtual ~VolumeSpaceProvider() = default;
    // Bytes available to the caller and total bytes of the volume holding path; false on failure.
    virtual bool query(const std::wstring& path, uint64_t& availableBytes, uint64_t& totalBytes) = 0;
};

// MemTotal and MemAvailable of a meminfo file (the kernel's by default).
class MeminfoMemoryStatusProvider : public MemoryStatusProvider {
public:
    explicit MeminfoMemoryStatusProvider(std::string path = "/proc/meminfo");
    bool query(uint64_t& totalBytes, uint64_t& availableBytes) override;

private:
    std::string m_path;
};

// statvfs: f_bavail and f_blocks, each times f_frsize.
class StatvfsVolumeSpaceProvider : public VolumeSpaceProvider {
public:
    bool query(const std::wstring& path, uint64_t& availableBytes, uint64_t& totalBytes) override;
};

} // namespace DidaruzuDovodoro::ResourceMonitor
