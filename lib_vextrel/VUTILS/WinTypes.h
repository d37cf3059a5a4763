// The Windows-shaped records and constants the terminal library's file, time and memory functions
// take: handles, find data, file times and the system-time record. One definition for every family.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <stdint.h>

// A file or search handle of the file functions (FILESYS_); INVALID_HANDLE_VALUE on failure.
typedef void* HANDLE;
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// The OS local-time record: year, month, day of week (0 = Sunday), day, hour, minute, second,
// milliseconds.
typedef DidaruzuDovodoro::OSIL::SystemTime SYSTEMTIME;

// 100-nanosecond units since 1601-01-01, split in two halves as the Windows record keeps them.
typedef struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
} FILETIME;

enum : uint32_t {
    GENERIC_READ = 0x80000000u,
    GENERIC_WRITE = 0x40000000u,
};

// Dispositions of FILESYS_createFile.
enum : uint32_t {
    CREATE_NEW = 1,
    CREATE_ALWAYS = 2,
    OPEN_EXISTING = 3,
    OPEN_ALWAYS = 4,
    TRUNCATE_EXISTING = 5,
};

enum : uint32_t {
    FILE_ATTRIBUTE_READONLY = 0x01,
    FILE_ATTRIBUTE_HIDDEN = 0x02,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_ARCHIVE = 0x20,
    FILE_ATTRIBUTE_NORMAL = 0x80,
    INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu,
};

// FILESYS_setFilePointer's methods.
enum : uint32_t { FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2 };

enum { MAX_PATH = 260 };

// One entry of a folder search. The size is split in two 32-bit halves (nothing is cut at 4 GiB).
typedef struct WIN32_FIND_DATAW {
    uint32_t dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    uint32_t nFileSizeHigh;
    uint32_t nFileSizeLow;
    wchar_t cFileName[MAX_PATH];
} WIN32_FIND_DATAW;

// The narrow form: the name in UTF-8 (cut at a character boundary when longer than the buffer).
typedef struct WIN32_FIND_DATAA {
    uint32_t dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    uint32_t nFileSizeHigh;
    uint32_t nFileSizeLow;
    char cFileName[MAX_PATH];
} WIN32_FIND_DATAA;

// FILESYS_getFileAttributesEx's record (information level 0, the standard one).
typedef struct WIN32_FILE_ATTRIBUTE_DATA {
    uint32_t dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    uint32_t nFileSizeHigh;
    uint32_t nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA;
enum { GetFileExInfoStandard = 0 };
