// The shutdown-time record: the duration of the last shutdown, left in the log folder for the next
// start and consumed by its first reader.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace DidaruzuDovodoro {

// Reads the record of the process's log folder once; later calls answer from the cache. False when
// there is no record or it holds 0 (then milliseconds is 0); untouched when there is no file.
bool readShutdownTime(unsigned long& milliseconds);
// The same for callers holding the duration in a 32-bit word (saturated).
bool readShutdownTime(std::uint32_t& milliseconds);
// Replaces the record; false when it cannot be written. The cache is not changed.
bool writeShutdownTime(unsigned long milliseconds);

// The record in one folder, with its own read-once cache. The free functions use the process's
// record in the log folder.
class ShutdownTimeRecord {
public:
    static constexpr const wchar_t* FILE_NAME = L"logShutdownTime.log";

    // folder ends with a separator; an empty one stands for the program's log folder.
    explicit ShutdownTimeRecord(std::wstring folder = std::wstring());

    bool read(unsigned long& milliseconds);
    bool write(unsigned long milliseconds) const;
    // Empty when the folder cannot be determined.
    std::wstring path() const;

private:
    const std::wstring m_folder;
    std::mutex m_readMutex;
    unsigned long m_cache = 0;
};

} // namespace DidaruzuDovodoro
