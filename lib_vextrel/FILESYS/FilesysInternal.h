// Path building and logs shared by the FILESYS sources.
#pragma once

#include <cstdint>
#include <string>

namespace Vextrel::Filesys {

// The folder of a location (ending with a separator), empty for a location without one.
std::wstring locationFolder(uint32_t location);
// The location-3 folder, computed once from the flash root.
std::wstring modulesParentFolder();
// Forgets the location-3 folder, so the next use computes it again (tests change the flash root).
void resetLocationCache();
// '\' turned into '/'.
std::wstring nativePathWide(const std::wstring& path);

// The full path of a name in a location: confined to the location's folder for 0 to 3, the name
// itself for any other; false (last error set) when refused or too long.
bool buildFullPath(const wchar_t* name, uint32_t location, std::wstring& full);
// The same as the OS takes it (UTF-8, '/').
bool nativeFullPath(const wchar_t* name, uint32_t location, std::string& native);

// "FILESYS: Writing '<name>' to flash" / "FILESYS: Deleting '<name>' from flash" on the debug
// output and socket-send channel 12.
void logFlashWrite(const std::wstring& name);
void logFlashDelete(const std::wstring& name);

} // namespace Vextrel::Filesys
