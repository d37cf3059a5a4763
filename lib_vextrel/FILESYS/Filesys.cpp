// FILESYS: names and locations turned into full paths, the flash logs, and the Windows-style calls.
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/FILESYS/FilesysInternal.h"
#include "lib_vextrel/FILESYS/Win32Files.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/platform/QXLD_ModuleAccess.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

using namespace DidaruzuDovodoro::OSIL;

namespace Vextrel::Filesys {

namespace {

// Last-error value for a path of FILESYS_MAX_PATH characters or more. FILESYS_buildPathA reports
// the same condition with the literal 206, so the two have to change together.
constexpr uint32_t kFilenameTooLong = 206;

// Guards g_modulesParent alone. modulesParentFolder holds it through the whole computation, so
// nothing called from there may come back into modulesParentFolder or resetLocationCache: the
// mutex is not recursive.
std::mutex g_modulesParentLock;
// Unset means not computed yet. An empty string is a computed result and is kept like any other
// until resetLocationCache.
std::optional<std::wstring> g_modulesParent;

// Keeps null pointers away from std::wstring, whose constructor does not accept them. A root that
// is not set becomes an empty string this way, which buildFullPath turns into
// OS_ERROR_PATH_NOT_FOUND.
const wchar_t* orEmpty(const wchar_t* text) {
    return text != nullptr ? text : L"";
}

// Clamps instead of cutting off the high bits: 5368709120 bytes (5 GiB) come out as 4294967295,
// where a plain cast would give 1073741824 and look like a believable size.
uint32_t saturate32(uint64_t value) {
    return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : static_cast<uint32_t>(value);
}

// Copies the text into a buffer of capacity bytes, cut at a UTF-8 character boundary.
void copyUtf8(char* out, size_t capacity, const std::string& text) {
    // One byte is set aside for the terminator, so capacity must be at least 1; with 0 the
    // subtraction would wrap round to a huge length.
    size_t length = std::min(text.size(), capacity - 1);
    // Steps back while the first byte left out is a continuation byte. The five bytes of "abcé"
    // with capacity 5 start at length 4, where the second byte of "é" is left out, so the length
    // drops to 3 and the result is "abc". Text that fits whole skips the loop.
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(out, text.data(), length);
    out[length] = 0;
}

// Fills the fields that the wide and the narrow structure have in common. The two overloads below
// add the name, and they call this one with an explicit template argument: without it, overload
// resolution would prefer the plain function and each would call itself without end.
template <class Data> void fillFindData(const FindEntry& entry, Data& data) {
    data.dwFileAttributes = entry.attributes;
    data.ftCreationTime = entry.creation;
    data.ftLastAccessTime = entry.access;
    data.ftLastWriteTime = entry.write;
    // The 64-bit size is split into two halves: 4294967301 bytes give a high part of 1 and a low
    // part of 5. A reader has to combine both to get the size back.
    data.nFileSizeHigh = static_cast<uint32_t>(entry.size >> 32);
    data.nFileSizeLow = static_cast<uint32_t>(entry.size & 0xFFFFFFFFu);
}

void fillFindData(const FindEntry& entry, WIN32_FIND_DATAW& data) {
    fillFindData<WIN32_FIND_DATAW>(entry, data);
    const std::wstring name = widen(entry.name);
    // Longer names are cut so that the terminator still fits into the MAX_PATH characters of
    // cFileName.
    const size_t length = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::wmemcpy(data.cFileName, name.data(), length);
    data.cFileName[length] = 0;
}

void fillFindData(const FindEntry& entry, WIN32_FIND_DATAA& data) {
    fillFindData<WIN32_FIND_DATAA>(entry, data);
    copyUtf8(data.cFileName, MAX_PATH, entry.name);
}

// Shared by the wide and the narrow search. The caller owns the returned handle and ends the
// search with FILESYS_findClose. On failure the result is INVALID_HANDLE_VALUE and data keeps its
// old contents, since it is filled after the search has succeeded.
template <class Data> HANDLE findFirstInto(const wchar_t* pattern, Data* data, uint32_t location) {
    std::string path;
    if (data == nullptr) {
        setLastError(OS_ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!nativeFullPath(pattern, location, path))
        return INVALID_HANDLE_VALUE;
    FindEntry entry;
    HANDLE search = findFirst(path, entry);
    if (search != INVALID_HANDLE_VALUE)
        fillFindData(entry, *data);
    return search;
}

// False stands for the end of the search as well as for a failure. A null data is tested first, so
// the search does not move on in that case and no entry is lost.
template <class Data> bool findNextInto(HANDLE search, Data* data) {
    FindEntry entry;
    if (data == nullptr || !findNext(search, entry))
        return false;
    fillFindData(entry, *data);
    return true;
}

// The folder part of a name as given ("sub\x.vq" gives "sub\"), kept in the caller's spelling.
std::wstring folderPartOf(const std::wstring& name) {
    // Either separator counts, whichever comes last: "a/b\c.vq" gives "a/b\". A name without one
    // gives an empty folder, so the result can be put in front of a file name in both cases.
    const size_t separator = name.find_last_of(L"/\\");
    return separator == std::wstring::npos ? std::wstring() : name.substr(0, separator + 1);
}

} // namespace

// Walks the flash root from the left and stops before the first component spelled exactly
// "Modules". A root of "/opt/app/Modules/x" gives "/opt/app/"; a root without that component gives
// the whole root with a slash at its end. Later calls return the stored text, so a changed flash
// root goes unnoticed until resetLocationCache.
std::wstring modulesParentFolder() {
    std::lock_guard lock(g_modulesParentLock);
    if (!g_modulesParent) {
        const std::wstring root = orEmpty(QXLD_GetFlashFileSysRoot());
        // Splitting drops the leading separator as an empty component, so it is put back here;
        // otherwise an absolute root would turn into a relative one.
        std::wstring folder = !root.empty() && (root[0] == L'/' || root[0] == L'\\') ? L"/" : L"";
        for (const std::wstring& component : splitString(nativePathWide(root), L"/")) {
            if (component.empty())
                continue;
            if (component == L"Modules")
                break;
            folder += component + L"/";
        }
        g_modulesParent = folder;
    }
    return *g_modulesParent;
}

void resetLocationCache() {
    std::lock_guard lock(g_modulesParentLock);
    g_modulesParent.reset();
}

std::wstring nativePathWide(const std::wstring& path) {
    std::wstring result = path;
    std::replace(result.begin(), result.end(), L'\\', L'/');
    return result;
}

// Except for the modules folder, which is cached, the roots are asked for again on each call, so a
// changed root takes effect at once. An unknown location gives an empty string.
std::wstring locationFolder(uint32_t location) {
    switch (location) {
    case FILESYS_LOCATION_FLASH:
        return orEmpty(QXLD_GetFlashFileSysRoot());
    case FILESYS_LOCATION_RAM:
        return orEmpty(QXLD_GetRamFileSysRoot());
    case FILESYS_LOCATION_MODULE:
        return orEmpty(QXLD_GetModuleDir());
    case FILESYS_LOCATION_MODULES:
        return modulesParentFolder();
    default:
        return {};
    }
}

// The single place where a name is checked against its location; the calls below that take a name
// and a location reach it directly or through nativeFullPath. On failure full is left empty and
// the last error tells the reason.
bool buildFullPath(const wchar_t* name, uint32_t location, std::wstring& full) {
    full.clear();
    if (name == nullptr) {
        setLastError(OS_ERROR_INVALID_PARAMETER);
        return false;
    }
    // Beyond the known locations the name is the path itself: no folder is put in front and the
    // relative-path check does not apply, so the length limit is the one test left.
    if (location > FILESYS_LOCATION_MODULES) {
        full = name;
    } else {
        const std::wstring folder = locationFolder(location);
        if (folder.empty()) {
            setLastError(OS_ERROR_PATH_NOT_FOUND);
            return false;
        }
        // An empty name stands for the folder of the location. It is handled before the
        // relative-path check, so that check does not get to decide about it.
        if (*name == 0) {
            full = folder;
        } else if (!isSafeRelativePath(std::wstring_view(name))) {
            setLastError(FILESYS_ERROR_INVALID_NAME);
            return false;
        } else {
            full = joinConfined(folder, name);
        }
    }
    // The limit counts the terminator: the longest accepted path has FILESYS_MAX_PATH - 1
    // characters. FILESYS_buildPath relies on this when it copies into the caller's buffer without
    // a size.
    if (full.size() >= FILESYS_MAX_PATH) {
        full.clear();
        setLastError(kFilenameTooLong);
        return false;
    }
    return true;
}

bool nativeFullPath(const wchar_t* name, uint32_t location, std::string& native) {
    std::wstring full;
    if (!buildFullPath(name, location, full))
        return false;
    native = nativePath(full);
    return true;
}

// Sends the same message to both outputs, wide to the debug output and narrow, with the tick count
// in front, to the socket. Callers log before they build the path, so a line means that a write
// was asked for, not that it succeeded.
void logFlashWrite(const std::wstring& name) {
    FLDBUG_sendPrintf(L"FILESYS: Writing '{}' to flash", name);
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, "Wrenlet", "{}: FILESYS: Writing '{}' to flash\n",
                     getTickCount(), narrow(name));
}

void logFlashDelete(const std::wstring& name) {
    FLDBUG_sendPrintf(L"FILESYS: Deleting '{}' from flash", name);
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, "Wrenlet", "{}: FILESYS: Deleting '{}' from flash\n",
                     getTickCount(), narrow(name));
}

} // namespace Vextrel::Filesys

using namespace Vextrel::Filesys;

extern "C" {

// The buffer has no size parameter: out must have room for FILESYS_MAX_PATH characters, terminator
// included. A refused name leaves an empty string in out and returns null, so a caller that
// ignores the result does not read old contents.
wchar_t* FILESYS_buildPath(wchar_t* out, const wchar_t* name, uint32_t location) {
    if (out == nullptr)
        return nullptr;
    std::wstring full;
    if (!buildFullPath(name, location, full)) {
        out[0] = 0;
        return nullptr;
    }
    std::wmemcpy(out, full.c_str(), full.size() + 1);
    return out;
}

char* FILESYS_buildPathA(char* out, const char* name, uint32_t location) {
    if (out == nullptr)
        return nullptr;
    out[0] = 0;
    if (name == nullptr)
        return nullptr;
    std::wstring full;
    if (!buildFullPath(widen(name).c_str(), location, full))
        return nullptr;
    const std::string text = narrow(full);
    // The narrow form can need more bytes than the wide form has characters, so a path that passed
    // the check in buildFullPath is measured again before it goes into a buffer of
    // FILESYS_MAX_PATH bytes.
    if (text.size() >= FILESYS_MAX_PATH) {
        setLastError(206);
        return nullptr;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// Share mode, security, flags and template handle are accepted for the sake of the Windows-style
// signature and have no effect; access, disposition and location decide the result. A null name is
// logged as an empty one and then refused by nativeFullPath.
HANDLE FILESYS_createFile(const wchar_t* name, uint32_t access, uint32_t, void*, uint32_t disposition,
                          uint32_t, HANDLE, uint32_t location) {
    if (location == FILESYS_LOCATION_FLASH && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS))
        logFlashWrite(orEmpty(name));
    std::string path;
    if (!nativeFullPath(name, location, path))
        return INVALID_HANDLE_VALUE;
    return createFile(path, access, disposition);
}

HANDLE FILESYS_createFileA(const char* name, uint32_t access, uint32_t shareMode, void* security,
                           uint32_t disposition, uint32_t flags, HANDLE templateFile, uint32_t location) {
    if (name == nullptr) {
        setLastError(OS_ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The widened temporary lives until the end of the full expression, so its c_str() stays valid
    // for the whole call. The other narrow wrappers here depend on the same rule.
    return FILESYS_createFile(widen(name).c_str(), access, shareMode, security, disposition, flags,
                              templateFile, location);
}

// Shorter form of FILESYS_createFile. The flags are passed along, but that function does not use
// them.
HANDLE FILESYS_openFile(const wchar_t* name, uint32_t access, uint32_t disposition, uint32_t flags,
                        uint32_t location) {
    return FILESYS_createFile(name, access, 0, nullptr, disposition, flags, nullptr, location);
}

bool FILESYS_read(HANDLE file, void* buffer, uint32_t count, uint32_t* countRead) {
    return readFile(file, buffer, count, countRead);
}

bool FILESYS_write(HANDLE file, const void* buffer, uint32_t count, uint32_t* countWritten) {
    return writeFile(file, buffer, count, countWritten);
}

bool FILESYS_close(HANDLE file) {
    return closeHandle(file);
}

bool FILESYS_setFilePointer(HANDLE file, int64_t distance, uint32_t method, int64_t* position) {
    return setFilePointer(file, distance, method, position);
}

bool FILESYS_getHandleSize(HANDLE file, uint64_t* size) {
    return getHandleSize(file, size);
}

// Tests by opening the file for reading and closing it again, so a file that is there but can't be
// opened for reading counts as missing. The result is 1 or 0.
int32_t FILESYS_fileExistsA(const char* name, uint32_t location) {
    if (name == nullptr)
        return 0;
    std::string path;
    if (!nativeFullPath(widen(name).c_str(), location, path))
        return 0;
    HANDLE file = createFile(path, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    closeHandle(file);
    return 1;
}

bool FILESYS_deleteFile(const wchar_t* name, uint32_t location) {
    if (location == FILESYS_LOCATION_FLASH)
        logFlashDelete(orEmpty(name));
    std::string path;
    if (!nativeFullPath(name, location, path))
        return false;
    return deleteFile(path);
}

bool FILESYS_deleteFileA(const char* name, uint32_t location) {
    if (name == nullptr) {
        setLastError(OS_ERROR_INVALID_PARAMETER);
        return false;
    }
    return FILESYS_deleteFile(widen(name).c_str(), location);
}

// The result is turned round compared with FILESYS_deleteFile: 0 means deleted and 1 means failed.
int32_t FILESYS_removeRamFile(const wchar_t* name) {
    return FILESYS_deleteFile(name, FILESYS_LOCATION_RAM) ? 0 : 1;
}

int32_t FILESYS_removeRamFileA(const char* name) {
    return FILESYS_deleteFileA(name, FILESYS_LOCATION_RAM) ? 0 : 1;
}

// Returns how many files were deleted. The search reports bare names, so the folder part of the
// pattern is put back in front: "log\*.vq" with a found "a.vq" deletes "log\a.vq". Each file goes
// through FILESYS_deleteFile, which checks the name against the location again and writes the
// flash log.
uint32_t FILESYS_deleteFilesA(const char* pattern, uint32_t location) {
    if (pattern == nullptr)
        return 0;
    const std::wstring widePattern = widen(pattern);
    std::string path;
    if (!nativeFullPath(widePattern.c_str(), location, path))
        return 0;
    const std::wstring folder = folderPartOf(widePattern);
    uint32_t deleted = 0;
    FindEntry entry;
    HANDLE search = findFirst(path, entry);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do {
        // In a do-while loop, continue jumps to the condition, so folders are skipped and the
        // search still moves on.
        if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        // The first file that can't be deleted ends the run, and the count covers the files before
        // it. FILESYS_clearFolder differs here: it carries on with the next file.
        if (!FILESYS_deleteFile((folder + widen(entry.name)).c_str(), location))
            break;
        ++deleted;
    } while (findNext(search, entry));
    closeHandle(search);
    return deleted;
}

// Takes a full folder path, not a name in a location, so neither the location check nor the flash
// log applies. Files directly in the folder are deleted, subfolders and their contents stay, and a
// failed deletion is not reported.
void FILESYS_clearFolder(const wchar_t* folder) {
    if (folder == nullptr || *folder == 0)
        return;
    std::string base = nativePath(std::wstring(folder));
    // The separator is needed because base is used twice as a plain prefix, for the "*" pattern
    // and for each file name found.
    if (base.back() != '/')
        base += '/';
    FindEntry entry;
    HANDLE search = findFirst(base + "*", entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            deleteFile(base + entry.name);
    } while (findNext(search, entry));
    closeHandle(search);
}

// Without a RAM root the folder text is empty, and FILESYS_clearFolder returns before it touches
// anything.
void FILESYS_clearRamFolder(void) {
    FILESYS_clearFolder(locationFolder(FILESYS_LOCATION_RAM).c_str());
}

// The flash log depends on the target alone, as the source is just read. The two names are
// resolved separately, each in its own location, and nothing is copied when either is refused.
bool FILESYS_copyFile(const wchar_t* sourceName, const wchar_t* targetName, bool failIfExists,
                      uint32_t sourceLocation, uint32_t targetLocation) {
    if (targetLocation == FILESYS_LOCATION_FLASH)
        logFlashWrite(orEmpty(targetName));
    std::string source;
    std::string target;
    if (!nativeFullPath(sourceName, sourceLocation, source) ||
        !nativeFullPath(targetName, targetLocation, target))
        return false;
    return copyFile(source, target, failIfExists);
}

bool FILESYS_moveFile(const wchar_t* sourceName, const wchar_t* targetName, uint32_t sourceLocation,
                      uint32_t targetLocation) {
    std::string source;
    std::string target;
    if (!nativeFullPath(sourceName, sourceLocation, source) ||
        !nativeFullPath(targetName, targetLocation, target))
        return false;
    return moveFile(source, target);
}

bool FILESYS_moveFileA(const char* sourceName, const char* targetName, uint32_t sourceLocation,
                       uint32_t targetLocation) {
    // Both names are tested here because widening needs real text; FILESYS_moveFile would do its
    // own null check too late.
    if (sourceName == nullptr || targetName == nullptr) {
        setLastError(OS_ERROR_INVALID_PARAMETER);
        return false;
    }
    return FILESYS_moveFile(widen(sourceName).c_str(), widen(targetName).c_str(), sourceLocation,
                            targetLocation);
}

bool FILESYS_moveFileSameLocation(const wchar_t* sourceName, const wchar_t* targetName, uint32_t location) {
    return FILESYS_moveFile(sourceName, targetName, location, location);
}

// Puts a finished file in the place of the target. Both names belong to the same location, and the
// log names the target, the file whose contents change.
bool FILESYS_replaceFile(const wchar_t* writtenName, const wchar_t* targetName, uint32_t location) {
    if (location == FILESYS_LOCATION_FLASH)
        logFlashWrite(orEmpty(targetName));
    std::string written;
    std::string target;
    if (!nativeFullPath(writtenName, location, written) || !nativeFullPath(targetName, location, target))
        return false;
    // Names are found without case, as every other call here finds them.
    return DidaruzuDovodoro::OSIL::commitWrittenFile(resolveNoCase(written), resolveNoCase(target));
}

bool FILESYS_createDirectory(const wchar_t* name, void*, uint32_t location) {
    std::string path;
    if (!nativeFullPath(name, location, path))
        return false;
    return createDirectory(path);
}

HANDLE FILESYS_findFirstFile(const wchar_t* pattern, WIN32_FIND_DATAW* data, uint32_t location) {
    return findFirstInto(pattern, data, location);
}

HANDLE FILESYS_findFirstFileA(const char* pattern, WIN32_FIND_DATAA* data, uint32_t location) {
    if (pattern == nullptr) {
        setLastError(OS_ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return findFirstInto(widen(pattern).c_str(), data, location);
}

bool FILESYS_findNextFile(HANDLE search, WIN32_FIND_DATAW* data) {
    return findNextInto(search, data);
}

bool FILESYS_findNextFileA(HANDLE search, WIN32_FIND_DATAA* data) {
    return findNextInto(search, data);
}

bool FILESYS_findClose(HANDLE search) {
    return closeHandle(search);
}

// Works like fopen, with the name resolved in a location and matched without regard to case. The
// caller closes the stream with fclose. A null name or mode returns null and leaves the last error
// as it was.
FILE* FILESYS_fopen(const char* name, const char* mode, uint32_t location) {
    if (name == nullptr || mode == nullptr)
        return nullptr;
    if (location == FILESYS_LOCATION_FLASH && std::strchr(mode, 'w') != nullptr) {
        FLDBUG_printfA("FILESYS: Writing '{}' to flash", name);
        SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, "Wrenlet", "{}: FILESYS: Writing '{}' to flash\n",
                         getTickCount(), name);
    }
    std::string path;
    if (!nativeFullPath(widen(name).c_str(), location, path))
        return nullptr;
    const std::string resolved = resolveNoCase(path);
    FILE* file = std::fopen(resolved.c_str(), mode);
    if (file == nullptr) {
        // errno is saved at once, since any later library call may change it before it is
        // translated and stored.
        const int err = errno;
        setLastError(osErrorFromErrno(err), {err, resolved});
    }
    return file;
}

// Wide counterpart of FILESYS_fopen. The mode is narrowed as well, because std::fopen takes both
// of its arguments as narrow text.
FILE* FILESYS_wfopen(const wchar_t* name, const wchar_t* mode, uint32_t location) {
    if (name == nullptr || mode == nullptr)
        return nullptr;
    if (location == FILESYS_LOCATION_FLASH && std::wcschr(mode, L'w') != nullptr)
        logFlashWrite(name);
    std::string path;
    if (!nativeFullPath(name, location, path))
        return nullptr;
    const std::string resolved = resolveNoCase(path);
    FILE* file = std::fopen(resolved.c_str(), narrow(mode).c_str());
    if (file == nullptr) {
        const int err = errno;
        setLastError(osErrorFromErrno(err), {err, resolved});
    }
    return file;
}

uint32_t FILESYS_getFileAttributes(const wchar_t* name, uint32_t location) {
    std::string path;
    if (!nativeFullPath(name, location, path))
        return INVALID_FILE_ATTRIBUTES;
    return getAttributes(path);
}

bool FILESYS_getFileAttributesEx(const wchar_t* name, int32_t level, void* data, uint32_t location) {
    // Just one information level is supported, and data must point to a WIN32_FILE_ATTRIBUTE_DATA:
    // the cast below relies on that.
    if (level != GetFileExInfoStandard || data == nullptr) {
        setLastError(OS_ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string path;
    if (!nativeFullPath(name, location, path))
        return false;
    return getAttributeData(path, *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(data));
}

bool FILESYS_setFileAttributes(const wchar_t* name, uint32_t attributes, uint32_t location) {
    std::string path;
    if (!nativeFullPath(name, location, path))
        return false;
    return setAttributes(path, attributes);
}

// A result of 0 means an empty file or a failure; the value alone does not tell them apart.
uint64_t FILESYS_getFileSize64(const wchar_t* name, uint32_t location) {
    std::string path;
    uint64_t size = 0;
    if (!nativeFullPath(name, location, path) || !getFileSize(path, size))
        return 0;
    return size;
}

uint32_t FILESYS_getFileSize(const wchar_t* name, uint32_t location) {
    return saturate32(FILESYS_getFileSize64(name, location));
}

uint32_t FILESYS_getFileSizeA(const char* name, uint32_t location) {
    return name == nullptr ? 0 : FILESYS_getFileSize(widen(name).c_str(), location);
}

// The first parameter is ignored and the figures are those of the file system that holds the flash
// root. Each output pointer may be null when its figure is not wanted, and none is written on
// failure.
bool FILESYS_getDiskFreeSpace(uint32_t, uint64_t* available, uint64_t* total, uint64_t* free) {
    const std::wstring root = locationFolder(FILESYS_LOCATION_FLASH);
    // The word struct is required: the function statvfs has the same name and hides the type.
    struct statvfs info {};
    if (root.empty()) {
        setLastError(OS_ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (::statvfs(nativePath(root).c_str(), &info) != 0) {
        const int err = errno;
        setLastError(osErrorFromErrno(err), {err, nativePath(root)});
        return false;
    }
    if (available != nullptr)
        *available = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    if (total != nullptr)
        *total = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    if (free != nullptr)
        *free = static_cast<uint64_t>(info.f_bfree) * info.f_frsize;
    return true;
}

// A failed query gives 0, the same as a full disk, so a caller that checks for room refuses to
// write in both cases.
uint64_t FILESYS_getFreeBytes64(void) {
    uint64_t available = 0;
    return FILESYS_getDiskFreeSpace(FILESYS_LOCATION_FLASH, &available, nullptr, nullptr) ? available : 0;
}

uint32_t FILESYS_getFreeBytes(void) {
    return saturate32(FILESYS_getFreeBytes64());
}

} // extern "C"

// Collects bare file names, without the folder part of the pattern, and leaves out folders. No
// match and a refused pattern both give an empty list.
std::vector<std::string> FILESYS_findFileNamesA(const char* pattern, uint32_t location) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data{};
    HANDLE search = FILESYS_findFirstFileA(pattern, &data, location);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.emplace_back(data.cFileName);
    } while (FILESYS_findNextFileA(search, &data));
    FILESYS_findClose(search);
    return names;
}

// Prepares a file that is to be received under the given name. On each failure found here the
// returned object tests false and the last error is set, so the caller checks the object before
// writing to it.
IncomingFile FILESYS_receiveFile(const wchar_t* name, uint32_t location) {
    if (location == FILESYS_LOCATION_FLASH)
        logFlashWrite(orEmpty(name));
    // An empty name would be the location's folder itself.
    if (name != nullptr && *name == 0) {
        setLastError(OS_ERROR_INVALID_PARAMETER);
        return {};
    }
    std::string path;
    if (!nativeFullPath(name, location, path))
        return {};
    IncomingFile file = IncomingFile::create(resolveNoCase(path));
    if (!file) {
        // The new file is made in an open folder: a missing name is a missing folder.
        const OsReason reason = getLastOsReason();
        // The whole reason is passed on with the translated code, so the details recorded by the
        // failed creation stay available.
        setLastError(reason.err == ENOENT ? OS_ERROR_PATH_NOT_FOUND : osErrorFromErrno(reason.err), reason);
    }
    return file;
}
