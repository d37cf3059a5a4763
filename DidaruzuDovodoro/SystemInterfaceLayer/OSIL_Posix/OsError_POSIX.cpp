// errno to OS error code mapping, and the OS reason kept per thread beside the code.
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"

#include <cerrno>
#include <cstring>

namespace DidaruzuDovodoro::OSIL {

// Turns errno values into the OS_ERROR codes callers see, and keeps two values per thread: the
// last code and the reason (errno plus path) behind it. The overloads that take a path record the
// reason as a side effect of the mapping, but leave the last code alone. A caller that wants both
// kept stores them with the two-argument setLastError, since the one-argument form drops the
// reason. The text functions turn a reason into words for messages.
uint32_t osErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return OS_ERROR_SUCCESS;
    case ENOENT:
        return OS_ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return OS_ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return OS_ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
        return OS_ERROR_ACCESS_DENIED;
    case EBADF:
        return OS_ERROR_INVALID_HANDLE;
    case ENOMEM:
        return OS_ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case ETXTBSY:
        return OS_ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT:
        return OS_ERROR_HANDLE_DISK_FULL;
    case ENOSYS:
    case EOPNOTSUPP:
        return OS_ERROR_NOT_SUPPORTED;
    case EEXIST:
        return OS_ERROR_ALREADY_EXISTS;
    case EINVAL:
    case ERANGE:
        return OS_ERROR_INVALID_PARAMETER;
    case EPIPE:
        return OS_ERROR_BROKEN_PIPE;
    case ENAMETOOLONG:
        return 206; // filename or extension too long
    case ENOTEMPTY:
        return OS_ERROR_DIR_NOT_EMPTY;
    case ETIMEDOUT:
        return OS_ERROR_TIMEOUT;
    case ESRCH:
        return OS_ERROR_INVALID_PARAMETER;
    // Unlisted values collapse into one code here, so the errno kept in the reason is what still
    // tells them apart.
    default:
        return 31; // a device attached to the system is not functioning
    }
}

uint32_t lastOsError() {
    // Reads errno as it stands, so call it before another library call can overwrite it.
    return osErrorFromErrno(errno);
}

namespace {
thread_local uint32_t t_lastError = 0;
thread_local OsReason t_reason;
} // namespace

void setLastError(uint32_t code) {
    t_lastError = code;
    // A reason left from an earlier failure must not be reported beside an unrelated new code.
    if (t_reason.err != 0)
        t_reason = OsReason();
}

uint32_t getLastError() {
    return t_lastError;
}

std::string osReasonText(const OsReason& reason) {
    if (reason.err == 0)
        return std::string();
    // strerrordesc_np: thread-safe and untranslated, as log texts are.
    const char* description = ::strerrordesc_np(reason.err);
    const std::string text =
        description != nullptr ? std::string(description) : "Unknown error " + std::to_string(reason.err);
    // The path may come from outside (a server's file name): it cannot break the message's line.
    return reason.path.empty() ? text : escapeControlCharacters(std::string_view(reason.path)) + ": " + text;
}

std::string withOsReason(const std::string& text, const OsReason& reason) {
    // With text "open failed", ENOENT and path "/a" this gives "open failed (/a: No such file or
    // directory)"; err 0 leaves the text unchanged.
    return reason.err == 0 ? text : text + " (" + osReasonText(reason) + ")";
}

std::wstring withOsReason(const std::wstring& text, const OsReason& reason) {
    return reason.err == 0 ? text : text + L" (" + widen(osReasonText(reason)) + L")";
}

uint32_t osErrorFromErrno(int err, std::string_view path) {
    t_reason.err = err;
    t_reason.path.assign(path);
    return osErrorFromErrno(err);
}

uint32_t lastOsError(std::string_view path) {
    return osErrorFromErrno(errno, path);
}

const OsReason& getLastOsReason() {
    // A reference to this thread's live reason: the next recorded failure changes it, so copy it
    // to keep it.
    return t_reason;
}

void setLastOsReason(const OsReason& reason) {
    t_reason = reason;
}

void setLastError(uint32_t code, const OsReason& reason) {
    t_lastError = code;
    t_reason = reason;
}

} // namespace DidaruzuDovodoro::OSIL
