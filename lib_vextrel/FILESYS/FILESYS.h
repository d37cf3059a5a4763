// The terminal library's file access: names relative to a few well-known folders (locations), the
// Windows dispositions and error results (the thread's last error, DidaruzuDovodoro::OSIL::getLastError),
// case-insensitive lookup of existing files, the flash-write and flash-delete logs, and the "$"
// escapes that turn any text into a file name and back.
//
// A name given for locations 0 to 3 must stay inside its folder: absolute names, drive letters and
// ".." components are refused (last error 123), and '\' separates components only after that check.
// Any other location takes the name as the full path.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"
#include "lib_vextrel/VUTILS/WinTypes.h"

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

extern "C" {

enum : uint32_t {
    FILESYS_LOCATION_FLASH = 0,   // persistent data (QXLD_GetFlashFileSysRoot)
    FILESYS_LOCATION_RAM = 1,     // temporary data (QXLD_GetRamFileSysRoot)
    FILESYS_LOCATION_MODULE = 2,  // the module's own folder (QXLD_GetModuleDir)
    FILESYS_LOCATION_MODULES = 3, // the folder holding the "Modules" folder of the flash root's path
};

// Full paths hold at most this many characters (terminator included); buildPath buffers too.
enum { FILESYS_MAX_PATH = 260 };

// Last error of a name refused by the confinement check.
enum : uint32_t { FILESYS_ERROR_INVALID_NAME = 123 };

// The full path of name in location into out (FILESYS_MAX_PATH characters, or bytes for the
// narrow form); out, or null (out emptied) when the name is refused or the path does not fit.
wchar_t* FILESYS_buildPath(wchar_t* out, const wchar_t* name, uint32_t location);
char* FILESYS_buildPathA(char* out, const char* name, uint32_t location);

// The OS create-file: access GENERIC_READ/GENERIC_WRITE, dispositions CREATE_NEW to
// TRUNCATE_EXISTING; the share mode, security and template are not used. In location 0
// CREATE_ALWAYS and OPEN_ALWAYS write the flash-write log first. INVALID_HANDLE_VALUE on failure.
HANDLE FILESYS_createFile(const wchar_t* name, uint32_t access, uint32_t shareMode, void* security,
                          uint32_t disposition, uint32_t flags, HANDLE templateFile, uint32_t location);
HANDLE FILESYS_createFileA(const char* name, uint32_t access, uint32_t shareMode, void* security,
                           uint32_t disposition, uint32_t flags, HANDLE templateFile, uint32_t location);
// FILESYS_createFile without sharing, security and template.
HANDLE FILESYS_openFile(const wchar_t* name, uint32_t access, uint32_t disposition, uint32_t flags,
                        uint32_t location);

// The OS calls on a handle of FILESYS_createFile.
bool FILESYS_read(HANDLE file, void* buffer, uint32_t count, uint32_t* countRead);
bool FILESYS_write(HANDLE file, const void* buffer, uint32_t count, uint32_t* countWritten);
bool FILESYS_close(HANDLE file);
// Moves the file position; the new position into *position (may be null).
bool FILESYS_setFilePointer(HANDLE file, int64_t distance, uint32_t method, int64_t* position);
// The open file's size.
bool FILESYS_getHandleSize(HANDLE file, uint64_t* size);

// 1 when the file opens as an existing file (then closed at once), else 0.
int32_t FILESYS_fileExistsA(const char* name, uint32_t location);

// Delete; in location 0 the flash-delete log first.
bool FILESYS_deleteFile(const wchar_t* name, uint32_t location);
bool FILESYS_deleteFileA(const char* name, uint32_t location);
// Delete in location 1: 0 on success, 1 on failure.
int32_t FILESYS_removeRamFile(const wchar_t* name);
int32_t FILESYS_removeRamFileA(const char* name);
// Deletes the files matching the pattern (folder and wildcard, without case) one by one; stops at
// the first failed delete; the number deleted.
uint32_t FILESYS_deleteFilesA(const char* pattern, uint32_t location);
// Deletes every file of the folder (a full path), ignoring failures; the RAM root's files.
void FILESYS_clearFolder(const wchar_t* folder);
void FILESYS_clearRamFolder(void);

// Copy; a target in location 0 writes the flash-write log (target name) first.
bool FILESYS_copyFile(const wchar_t* sourceName, const wchar_t* targetName, bool failIfExists,
                      uint32_t sourceLocation, uint32_t targetLocation);
// Move (rename, a copy and delete across file systems); an existing target is an error (80).
bool FILESYS_moveFile(const wchar_t* sourceName, const wchar_t* targetName, uint32_t sourceLocation,
                      uint32_t targetLocation);
bool FILESYS_moveFileA(const char* sourceName, const char* targetName, uint32_t sourceLocation,
                       uint32_t targetLocation);
bool FILESYS_moveFileSameLocation(const wchar_t* sourceName, const wchar_t* targetName, uint32_t location);
// Puts a file written in full in the place of target (both in one location), so that a crash
// leaves target's old content or the new one (OSIL::commitWrittenFile); in location 0 the
// flash-write log (target name) first. On failure the written file is left for the caller.
bool FILESYS_replaceFile(const wchar_t* writtenName, const wchar_t* targetName, uint32_t location);

// One folder (its parent must exist); security is not used.
bool FILESYS_createDirectory(const wchar_t* name, void* security, uint32_t location);

// Folder search: the pattern's last component is a wildcard ('*', '?') matched without case;
// "." and ".." are listed as the OS lists them. Continue with FILESYS_findNextFile (false and last
// error 18 at the end) and end with FILESYS_findClose.
HANDLE FILESYS_findFirstFile(const wchar_t* pattern, WIN32_FIND_DATAW* data, uint32_t location);
HANDLE FILESYS_findFirstFileA(const char* pattern, WIN32_FIND_DATAA* data, uint32_t location);
bool FILESYS_findNextFile(HANDLE search, WIN32_FIND_DATAW* data);
bool FILESYS_findNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
bool FILESYS_findClose(HANDLE search);

// The standard library's open; a mode holding 'w' in location 0 writes the flash-write log first.
FILE* FILESYS_fopen(const char* name, const char* mode, uint32_t location);
FILE* FILESYS_wfopen(const wchar_t* name, const wchar_t* mode, uint32_t location);

// INVALID_FILE_ATTRIBUTES on failure.
uint32_t FILESYS_getFileAttributes(const wchar_t* name, uint32_t location);
// level GetFileExInfoStandard, data a WIN32_FILE_ATTRIBUTE_DATA.
bool FILESYS_getFileAttributesEx(const wchar_t* name, int32_t level, void* data, uint32_t location);
// Only FILE_ATTRIBUTE_READONLY changes anything (the owner's write permission).
bool FILESYS_setFileAttributes(const wchar_t* name, uint32_t attributes, uint32_t location);

// The file size, 0 when the file cannot be examined; the 32-bit forms saturate at 0xFFFFFFFF.
uint32_t FILESYS_getFileSize(const wchar_t* name, uint32_t location);
uint32_t FILESYS_getFileSizeA(const char* name, uint32_t location);
uint64_t FILESYS_getFileSize64(const wchar_t* name, uint32_t location);

// Free space of the flash root's volume (location not used): bytes available to the caller, total
// and free bytes; each pointer may be null.
bool FILESYS_getDiskFreeSpace(uint32_t location, uint64_t* available, uint64_t* total, uint64_t* free);
// The available bytes of that query, 0 when it fails; the 32-bit form saturates.
uint32_t FILESYS_getFreeBytes(void);
uint64_t FILESYS_getFreeBytes64(void);

// Escapes: characters a file name cannot carry become "$" codes. With a null out or *size below
// the needed count (characters, terminator included) the count goes to *size and the result is
// null; else out, with the written count in *size.
wchar_t* FILESYS_escapeName(wchar_t* out, const wchar_t* text, uint32_t* size);
// Null for a text ending in "$" or "$" and a digit; an unknown code gives null and *size 0.
wchar_t* FILESYS_unescapeName(wchar_t* out, const wchar_t* text, uint32_t* size);
// UTF-8 forms; sizes in bytes. Without out only the size needed is computed (an upper bound).
char* FILESYS_escapeNameA(char* out, const char* text, uint32_t* size);
// The bytes the unescaped UTF-8 text needs, terminator included, into *size; false for a text that
// does not unescape.
bool FILESYS_unescapedSizeA(const char* text, uint32_t* size);

} // extern "C"

// The names of the regular files (not folders) of the location matching the pattern, in the order
// the folder lists them; empty when nothing matches.
std::vector<std::string> FILESYS_findFileNamesA(const char* pattern, uint32_t location);

// The text as the terminal names a file after it (its "$" escapes; an empty text stays empty).
std::wstring FILESYS_escapedName(const std::wstring& text);

// A file that arrives (a download, a transfer's answer) or is recorded, under name in the location:
// written beside it and put in its place only by commit (OSIL::IncomingFile), so that a kill or a
// failure leaves the file that was there. The name is checked as every name here and an existing
// file of it is found without case; in location 0 the flash-write log first. Not open on failure,
// with the last error and the OS's reason set.
DidaruzuDovodoro::OSIL::IncomingFile FILESYS_receiveFile(const wchar_t* name, uint32_t location);

namespace Vextrel::Filesys {
class FtpConnection;
}

// Sends the local file (read in blocks of 4096 bytes) as the remote file on the connection; the
// fourth argument is not read, transferFlags 1 ASCII, 2 binary. True only when the whole file was
// sent and the remote file closed.
bool FILESYS_ftpPutFile(Vextrel::Filesys::FtpConnection* connection, const wchar_t* localName,
                        const wchar_t* remoteName, const void* unused, uint32_t transferFlags,
                        uint32_t location);
