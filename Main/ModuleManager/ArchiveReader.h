// Opens a ".module" archive for minizip through a reader of our own: the file is read once
// (whole, up to a bound; larger archives by positioned reads), so locating and reading entries
// costs no seek or read calls of their own.
#pragma once

#include <cstddef>
#include <string>

namespace DidaruzuDovodoro::ModuleArchive {

// Archives up to this size are held in memory while open.
constexpr size_t WHOLE_READ_LIMIT = 4u << 20;

// A minizip handle (unzFile) for the archive at path, or null when it cannot be opened or is not
// an archive. Closed with unzClose.
void* openArchive(const std::string& path);

} // namespace DidaruzuDovodoro::ModuleArchive
