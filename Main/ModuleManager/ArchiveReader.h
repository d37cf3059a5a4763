// Opens a ".module" archive for minizip through a reader of our own: positioned reads through one
// window, so locating and reading entries costs neither a seek call per step nor more reading
// than the entries need.
#pragma once

#include <cstddef>
#include <string>

namespace DidaruzuDovodoro::ModuleArchive {

// The bytes read at once; larger reads go straight to the caller's buffer.
constexpr size_t READ_WINDOW = 64u << 10;

// A minizip handle (unzFile) for the archive at path, or null when it cannot be opened or is not
// an archive. Closed with unzClose.
void* openArchive(const std::string& path);

} // namespace DidaruzuDovodoro::ModuleArchive
