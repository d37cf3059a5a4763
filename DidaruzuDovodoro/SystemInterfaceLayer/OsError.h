// Operating-system error codes in the numbering callers and log texts expect
// (2 file not found, 5 access denied, 87 invalid parameter, ...), taken from errno.
#pragma once

#include <cstdint>

namespace DidaruzuDovodoro::OSIL {

constexpr uint32_t OS_ERROR_SUCCESS = 0;
constexpr uint32_t OS_ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t OS_ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t OS_ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr uint32_t OS_ERROR_ACCESS_DENIED = 5;
constexpr uint32_t OS_ERROR_INVALID_HANDLE = 6;
constexpr uint32_t OS_ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t OS_ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t OS_ERROR_HANDLE_DISK_FULL = 39;
constexpr uint32_t OS_ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t OS_ERROR_FILE_EXISTS = 80;
constexpr uint32_t OS_ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t OS_ERROR_BROKEN_PIPE = 109;
constexpr uint32_t OS_ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t OS_ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t OS_ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t OS_ERROR_MORE_DATA = 234;
constexpr uint32_t OS_ERROR_NO_MORE_ITEMS = 259;
constexpr uint32_t OS_ERROR_TOO_MANY_POSTS = 298;
constexpr uint32_t OS_ERROR_TIMEOUT = 1460;
constexpr uint32_t OS_ERROR_BADKEY = 1010;
constexpr uint32_t OS_ERROR_KEY_DELETED = 1018;

// Maps an errno value to the code above that means the same; an unknown value maps to 31
// (a device attached to the system is not functioning), never to 0.
uint32_t osErrorFromErrno(int err);

// osErrorFromErrno(errno).
uint32_t lastOsError();

// The calling thread's last-error code, kept per thread as the Windows functions keep it; 0 in a
// new thread.
void setLastError(uint32_t code);
uint32_t getLastError();

} // namespace DidaruzuDovodoro::OSIL
