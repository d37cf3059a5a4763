// The Windows-style file calls under FILESYS: dispositions, handles over descriptors, folder
// searches, attributes and the Windows error results in the calling thread's last error
// (DidaruzuDovodoro::OSIL::setLastError). Paths are full native paths ('/'); lookups of existing
// files fall back to case-insensitive matching of each component.
#pragma once

#include "lib_vextrel/VUTILS/WinTypes.h"

#include <cstdint>
#include <string>

namespace Vextrel::Filesys {

constexpr uint32_t ERROR_NO_MORE_FILES = 18;

// The path with every existing component spelt as on disk: a component that does not exist as
// written is matched without case in its folder; from the first one that matches nothing on, the
// rest stays as given.
std::string resolveNoCase(const std::string& path);

HANDLE createFile(const std::string& path, uint32_t access, uint32_t disposition);
bool readFile(HANDLE file, void* buffer, uint32_t count, uint32_t* countRead);
bool writeFile(HANDLE file, const void* buffer, uint32_t count, uint32_t* countWritten);
bool closeHandle(HANDLE handle);
bool setFilePointer(HANDLE file, int64_t distance, uint32_t method, int64_t* position);
bool getHandleSize(HANDLE file, uint64_t* size);

bool deleteFile(const std::string& path);
bool copyFile(const std::string& source, const std::string& target, bool failIfExists);
bool moveFile(const std::string& source, const std::string& target);
bool createDirectory(const std::string& path);

// A folder entry as the search reports it (name without folder).
struct FindEntry {
    std::string name;
    uint32_t attributes = 0;
    uint64_t size = 0;
    FILETIME creation{};
    FILETIME access{};
    FILETIME write{};
};
// Search of "folder/wildcard"; entries in name order, "." and ".." left out.
HANDLE findFirst(const std::string& pattern, FindEntry& entry);
bool findNext(HANDLE search, FindEntry& entry);
// The folder part of the pattern, resolved ("" for the current folder).
std::string patternFolder(const std::string& pattern);

// INVALID_FILE_ATTRIBUTES on failure.
uint32_t getAttributes(const std::string& path);
bool getAttributeData(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data);
bool setAttributes(const std::string& path, uint32_t attributes);
// False (last error set) when the file cannot be examined.
bool getFileSize(const std::string& path, uint64_t& size);

// Seconds and nanoseconds since 1970 as a Windows file time.
FILETIME fileTimeOf(int64_t seconds, long nanoseconds);

} // namespace Vextrel::Filesys
