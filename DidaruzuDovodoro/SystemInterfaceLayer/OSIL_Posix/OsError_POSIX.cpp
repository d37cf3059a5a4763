// errno to OS error code mapping.
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"

#include <cerrno>

namespace DidaruzuDovodoro::OSIL {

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
    default:
        return 31; // a device attached to the system is not functioning
    }
}

uint32_t lastOsError() {
    return osErrorFromErrno(errno);
}

namespace {
thread_local uint32_t t_lastError = 0;
}

void setLastError(uint32_t code) {
    t_lastError = code;
}

uint32_t getLastError() {
    return t_lastError;
}

} // namespace DidaruzuDovodoro::OSIL
