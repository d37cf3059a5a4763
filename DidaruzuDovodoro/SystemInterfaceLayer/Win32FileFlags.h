// The open(2) flags that stand for a Windows create-file access mask and disposition, for the
// Windows-style file layers (the terminal library's FILESYS, the console tool's win32 library).
#pragma once

#include <fcntl.h>

#include <cstdint>

namespace DidaruzuDovodoro::OSIL {

// access: GENERIC_READ 0x80000000, GENERIC_WRITE 0x40000000. disposition: 1 CREATE_NEW,
// 2 CREATE_ALWAYS, 3 OPEN_EXISTING, 4 OPEN_ALWAYS, 5 TRUNCATE_EXISTING. Adds the access mode and
// the creation flags to flags; false (flags untouched) for another disposition.
inline bool addWin32OpenFlags(uint32_t access, uint32_t disposition, int& flags) {
    constexpr uint32_t read = 0x80000000u;
    constexpr uint32_t write = 0x40000000u;
    int creation = 0;
    switch (disposition) {
    case 1:
        creation = O_CREAT | O_EXCL;
        break;
    case 2:
        creation = O_CREAT | O_TRUNC;
        break;
    case 3:
        break;
    case 4:
        creation = O_CREAT;
        break;
    case 5:
        creation = O_TRUNC;
        break;
    default:
        return false;
    }
    if ((access & read) && (access & write))
        flags |= O_RDWR;
    else if (access & write)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    flags |= creation;
    return true;
}

} // namespace DidaruzuDovodoro::OSIL
