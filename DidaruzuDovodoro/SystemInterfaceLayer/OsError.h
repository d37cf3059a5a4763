// Operating-system error codes in the numbering callers and log texts expect
// (2 file not found, 5 access denied, 87 invalid parameter, ...), taken from errno, and the OS's
// own reason kept beside them: the errno value and the path it concerned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
// new thread. setLastError(code) sets a code without an OS reason (the thread's is dropped);
// setLastError(code, reason) below sets one with its reason.
void setLastError(uint32_t code);
uint32_t getLastError();

// What the OS said of a failure: the errno value (0: nothing kept) and the path, UTF-8, it
// concerned (may be empty).
struct OsReason {
    int err = 0;
    std::string path;
};

// "<path>: <the errno's text>", the text alone without a path; empty when err is 0. The text is
// the C library's English description ("No space left on device"), whatever the locale.
std::string osReasonText(const OsReason& reason);
// text + " (" + osReasonText(reason) + ")", or text unchanged when err is 0: the one way a message
// that names a code adds its cause.
std::string withOsReason(const std::string& text, const OsReason& reason);
std::wstring withOsReason(const std::wstring& text, const OsReason& reason);

// osErrorFromErrno(err), keeping err and path as the calling thread's OS reason. The foundation
// maps an OS failure it reports (by a result or an exception) this way; a thread's reason is that
// of the last one (empty in a new thread) until another failure or a setLastError replaces it.
uint32_t osErrorFromErrno(int err, std::string_view path);
// osErrorFromErrno(errno, path).
uint32_t lastOsError(std::string_view path);

// The calling thread's OS reason. setLastOsReason hands one on to the thread that reports it (a
// caught exception's), or clears it (an empty reason).
const OsReason& getLastOsReason();
void setLastOsReason(const OsReason& reason);
// The code with the OS's reason beside it, for the functions that report through the last-error
// code; the code need not be the errno's mapping (a missing folder reported as 3, a folder opened
// as a file as 5).
void setLastError(uint32_t code, const OsReason& reason);

} // namespace DidaruzuDovodoro::OSIL
