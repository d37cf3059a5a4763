// SYSSOCKET: TCP client sockets as small records with time-outs and status codes, and one watcher
// thread ("SysSocket") that tells a socket's owner through SYSMSG when a non-blocking connect has
// completed, failed or timed out and when data waits.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>

struct sockaddr_in;

enum : int32_t {
    SYSSOCKET_SUCCESS = 0,
    SYSSOCKET_TIMEOUT = 1,
    SYSSOCKET_NO_MEMORY = 2,
    SYSSOCKET_BAD_HOST = 3,
    SYSSOCKET_BAD_PORT = 4,
    SYSSOCKET_UNREACHABLE = 5,
    SYSSOCKET_CREATE_FAILED = 6,
    SYSSOCKET_CONNECT_FAILED = 7,
    SYSSOCKET_CONNECT_TIMEOUT = 8,
    SYSSOCKET_TABLE_FULL = 9,
    SYSSOCKET_CLOSED_BY_PEER = 10,
    SYSSOCKET_CLOSE_FAILED = 11,
    SYSSOCKET_SEND_FAILED = 12,
    SYSSOCKET_RECEIVE_FAILED = 13,
    SYSSOCKET_SELECT_FAILED = 14,
    SYSSOCKET_NO_SOCKET = 15,
    SYSSOCKET_NO_MUTEX = 16,
};

// Notifications (no data, source 0xFFFF).
enum : uint16_t {
    SYSSOCKET_MSG_CONNECTED = 53001,
    SYSSOCKET_MSG_CONNECT_TIMEOUT = 53002,
    SYSSOCKET_MSG_CONNECT_FAILED = 53003,
    SYSSOCKET_MSG_POLL_ERROR = 53004,
    SYSSOCKET_MSG_DATA_WAITING = 53005,
};

inline constexpr uint16_t SYSSOCKET_NO_ID = 0xFFFF;
inline constexpr int SYSSOCKET_TABLE_SIZE = 64;

// One socket; owned by the caller's pointer from an open function to a close or abort function.
struct SYSSOCKET_INFO {
    int fd = -1;
    std::string host;
    std::string port;
    std::string description;
    uint16_t connectionMadeId = SYSSOCKET_NO_ID;
    uint32_t connectDeadline = 0;
    uint16_t dataReadyId = SYSSOCKET_NO_ID;
    bool dataReadyNotified = false;
    std::recursive_timed_mutex mutex;
    uint32_t missedLocks = 0;
};

// Every operation but the close and abort functions closes and frees the record itself when it
// fails with a status other than 0 and 1 (the caller's pointer is then null).
int32_t SYSSOCKET_Startup(void);
void SYSSOCKET_Shutdown(void);
// How the open functions resolve a host name (0 resolved, else not) and check that an address
// (network order) is reachable. The COMM API installs its own when it is loaded; without a resolver
// only dotted IPv4 addresses resolve, without a check every address counts as reachable.
typedef int32_t (*SYSSOCKET_HOST_RESOLVER)(const char* host, struct sockaddr_in* address);
typedef bool (*SYSSOCKET_REACHABILITY_CHECK)(uint32_t address);
void SYSSOCKET_setHostResolver(SYSSOCKET_HOST_RESOLVER resolver, SYSSOCKET_REACHABILITY_CHECK reachable);
// A server on this machine whose socket is not this user's or root's is refused as a failed
// connect (SYSSOCKET_CONNECT_FAILED, 53003), before anything is sent, with a line naming its port
// and owner.
// Starts a non-blocking connect; the result arrives as 53001, 53002 or 53003 to connectionMadeId.
int32_t SYSSOCKET_OpenAsync(SYSSOCKET_INFO** ppSocketInfo, const char* description, const char* pszHostName,
                            const char* pszPort, int iTimeoutSeconds, uint16_t sysmsgidConnectionMade,
                            uint16_t dataReadyId, bool checkReachable);
// Connects and waits up to iTimeoutSeconds.
int32_t SYSSOCKET_Open(SYSSOCKET_INFO** ppSocketInfo, const char* description, const char* pszHostName,
                       const char* pszPort, int iTimeoutSeconds, uint16_t dataReadyId, bool checkReachable);
int32_t SYSSOCKET_ReadData(SYSSOCKET_INFO** ppSocketInfo, void* pvDataBuffer, int iBufSize, int* piBytesRead,
                           int iTimeoutMilliSeconds, bool closeIsError);
int32_t SYSSOCKET_WriteData(SYSSOCKET_INFO** ppSocketInfo, const void* pvBuffer, int iNumBytesToSend,
                            int* piNumBytesSent, int iTimeoutMilliSeconds);
int32_t SYSSOCKET_Close(SYSSOCKET_INFO** ppSocketInfo);
int32_t SYSSOCKET_CloseChecked(SYSSOCKET_INFO** ppSocketInfo);
int32_t SYSSOCKET_CloseWaitForAck(SYSSOCKET_INFO** ppSocketInfo, int iWaitForAckTimeoutSeconds);
int32_t SYSSOCKET_Abort(SYSSOCKET_INFO** ppSocketInfo);
// One poll without waiting for readability (wantWrite false) or writability, and exceptions:
// 0 ready, 7 not ready, 8 poll failure or exception.
int32_t SOCKET_pollReady(int socket, bool wantWrite);

namespace Vextrel::SysSocket {
// How many records the watch table holds now.
int watchedCount();
// Whether the watcher runs (between SYSSOCKET_Startup and SYSSOCKET_Shutdown).
bool watcherRunning();
} // namespace Vextrel::SysSocket
