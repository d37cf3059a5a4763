// The communication workers: the FTP client ("FTPC", node "FTP_CLIENT"), the socket transfer
// threads ("BSD Socket" / "Socket Worker", nodes "Bsd_sock" / "Bsd_sock_worker") and the
// continuous socket ("Continuous Socket", node "ContinuousSocket"); the request senders the COMM
// manager commands them with, the message numbers they share with it and the request records of
// the manager's table. Pointer fields are pointer-sized; the strings stay the requester's.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

extern "C" {

// Message numbers shared between the requesters, the COMM manager and the workers.
enum {
    PMS_MSG_COMM_GET_DONE = 1027,      // response data: COMM_RESPONSE
    PMS_MSG_COMM_PUT_DONE = 1028,      // response data: COMM_RESPONSE
    PMS_MSG_COMM_DELETE_DONE = 1029,   // response data: COMM_RESPONSE
    PMS_MSG_COMM_TRANSFER_DONE = 1030, // response data: COMM_RESPONSE
    PMS_MSG_COMM_RENAME_DONE = 1031,   // response data: COMM_RESPONSE
    PMS_MSG_COMM_LIST_DONE = 1033,     // response data: COMM_RESPONSE (FTP list, command 7)
    PMS_MSG_COMM_FTP_REQUEST = 1032,   // to "V_COMM": the address of a COMM_FTP_REQUEST

    PMS_MSG_FTP_APPEND = 1035, // FTPC_COMMAND, FTPC_CMD_LEN_6
    PMS_MSG_FTP_CD = 1036,     // FTPC_CMD_LEN_4
    PMS_MSG_FTP_DELETE = 1037, // FTPC_CMD_LEN_4
    PMS_MSG_FTP_GET = 1038,    // FTPC_CMD_LEN_6
    PMS_MSG_FTP_LCD = 1039,    // FTPC_CMD_LEN_4
    PMS_MSG_FTP_LIST = 1040,   // FTPC_CMD_LEN_5
    PMS_MSG_FTP_MKDIR = 1041,  // FTPC_CMD_LEN_4
    PMS_MSG_FTP_PUT = 1042,    // FTPC_CMD_LEN_6
    PMS_MSG_FTP_RENAME = 1043, // FTPC_CMD_LEN_5
    PMS_MSG_FTP_RMDIR = 1044,  // FTPC_CMD_LEN_4
    PMS_MSG_FTP_LOGOUT = 1045, // no data

    PMS_MSG_FTP_REPLY = 1047,           // FTP client to "V_COMM": COMM_WORKER_REPLY
    PMS_MSG_FTP_START_REPLY = 1048,     // FTP client to "V_COMM": COMM_WORKER_REPLY
    PMS_MSG_COMM_SOCKET_REQUEST = 1049, // to "V_COMM": the address of a COMM_SOCKET_REQUEST

    PMS_MSG_SOCKET_COMMAND = 1052,     // to "Bsd_sock": BSDSOCK_COMMAND
    PMS_MSG_SOCKET_CLOSE = 1053,       // to "Bsd_sock": no data
    PMS_MSG_SOCKET_REPLY = 1054,       // "Bsd_sock" to "V_COMM": COMM_WORKER_REPLY
    PMS_MSG_SOCKET_START_REPLY = 1055, // "Bsd_sock" to "V_COMM": COMM_WORKER_REPLY

    PMS_MSG_PRINT_REQUEST = 1062,     // to "V_COMM": the address of a COMM_PRINT_REQUEST
    PMS_MSG_CSOCKET_REQUEST = 1063,   // to "V_COMM" and "ContinuousSocket": a COMM_CSOCKET_REQUEST address
    PMS_MSG_CSOCKET_KILL = 1064,      // to "ContinuousSocket": no data
    PMS_MSG_CSOCKET_SEND_TICK = 1065, // the continuous socket's own ticks, never sent
    PMS_MSG_CSOCKET_CONFIRM_TICK = 1066,
    PMS_MSG_CSOCKET_RECEIVE_TICK = 1067,
};

// COMM transfer status codes.
enum {
    COMM_STATUS_SUCCESS = 1,
    COMM_STATUS_NOT_RESOLVED = -100,   // host name not resolvable, internal error
    COMM_STATUS_FAILURE = -101,        // general failure, busy, bad arguments
    COMM_STATUS_LOGIN_FAILED = -102,   // no host, bad host or port, login or connect failure
    COMM_STATUS_FILE_NOT_FOUND = -103, // remote file not found or access refused
    COMM_STATUS_NETWORK_ERROR = -104,  // continuous socket: host not reachable
    COMM_STATUS_TIMEOUT = -105,
    COMM_STATUS_CANCELLED = -106,       // FTP request cancelled by power-off
    COMM_STATUS_CONNECTION_LOST = -107, // connection failed or closed by the host
    COMM_STATUS_ABORTED = -110,         // socket transfer aborted by the socket thread
    COMM_STATUS_FILE_ERROR = -111,      // continuous socket: local file missing, unreadable, unwritable
    COMM_STATUS_SEND_ERROR = -112,      // continuous socket: socket error on send or poll
    COMM_STATUS_READ_ERROR = -113,      // continuous socket: fatal read error
    COMM_STATUS_UNREACHABLE = -115,
    COMM_STATUS_CONFIRMATION = -116, // confirmation byte wrong, missing or badly configured
    COMM_STATUS_DISK_FULL = -117,
    COMM_STATUS_ZERO_SIZE = -118,        // transferred file has zero size
    COMM_STATUS_SIZE_DIFFERS = -119,     // binary put size differs
    COMM_STATUS_ACCESS_VIOLATION = -120, // put refused with "access violation"
    COMM_STATUS_DATA_CONNECTION = -301,  // data connection failed or control connection lost
};

// FTP command record: the data of the FTP request messages. A message carries only the leading
// fields its operation uses. Empty is a null pointer or a string whose first character is 0.
typedef struct FTPC_COMMAND {
    const wchar_t* host; // host name or dotted address
    const wchar_t* user;
    const wchar_t* password;
    const wchar_t* firstName; // remote file of get/delete/rename, local file of put/append,
                              // directory of cd/lcd/mkdir/rmdir, remote pattern of list
    wchar_t* secondName;      // local file of get, remote file of put/append, new name of rename,
                              // local listing file of list
    int32_t mode;             // 0 ASCII, 1 binary (get, put, append)
} FTPC_COMMAND;

#define FTPC_CMD_LEN_4 ((uint16_t)offsetof(FTPC_COMMAND, secondName))
#define FTPC_CMD_LEN_5 ((uint16_t)offsetof(FTPC_COMMAND, mode))
#define FTPC_CMD_LEN_6 ((uint16_t)sizeof(FTPC_COMMAND))

// Socket command record: the data of PMS_MSG_SOCKET_COMMAND. A receive file makes it a LUT
// (send, then receive the answer), none an ODR (send only).
typedef struct BSDSOCK_COMMAND {
    const wchar_t* host;        // host name or dotted address
    const wchar_t* port;        // service name of the configured services list or decimal port
    const wchar_t* sendFile;    // RAM location, may be null
    const wchar_t* receiveFile; // RAM location, may be null
    int32_t timeoutSeconds;
} BSDSOCK_COMMAND;

// Reply of a worker to the COMM manager: status, then the worker's own node id.
typedef struct COMM_WORKER_REPLY {
    int32_t status;
    uint16_t workerId;
    uint16_t pad;
} COMM_WORKER_REPLY;

// Response to a requester: status, then the address of the request record it answers.
typedef struct COMM_RESPONSE {
    int32_t status;
    const void* request;
} COMM_RESPONSE;

// Request records of the COMM manager (passed by address as the message data; owned by the
// requester until its response).
typedef struct COMM_FTP_REQUEST {
    uint16_t requester;
    int32_t command; // 0 to 8
    const wchar_t* host;
    const wchar_t* user;
    const wchar_t* password;
    const wchar_t* firstName;
    wchar_t* secondName;
} COMM_FTP_REQUEST;

// The socket request (1049) and the continuous-socket request (1063) share this layout.
typedef struct COMM_SOCKET_REQUEST {
    uint16_t requester;
    int32_t command; // socket 9, 10, 11; continuous socket 13 ODR, 14 LUT receive, 15 LUT request
    const wchar_t* host;
    const wchar_t* port;
    uintptr_t other; // the requester's own field, not read here
    const wchar_t* sendFile;
    const wchar_t* receiveFile;
    int32_t timeoutSeconds;
} COMM_SOCKET_REQUEST;

typedef COMM_SOCKET_REQUEST COMM_CSOCKET_REQUEST;

enum {
    CSOCKET_KIND_ODR = 13,
    CSOCKET_KIND_LUT_RECEIVE = 14,
    CSOCKET_KIND_LUT_REQUEST = 15,
};

typedef struct COMM_PRINT_REQUEST {
    uint16_t requester;
    uintptr_t unused[4];
    const wchar_t* fileName; // RAM location, may be null
} COMM_PRINT_REQUEST;

// Request senders: PMS_send from the calling thread to destination (the worker's node id),
// priority 0 unless given. 1 when sent, -101 otherwise.
int32_t FTPC_append(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                    const wchar_t* localFile, wchar_t* remoteFile, int32_t mode);
int32_t FTPC_cd(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                const wchar_t* directory);
int32_t FTPC_delete(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                    const wchar_t* remoteFile);
int32_t FTPC_get(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                 const wchar_t* remoteFile, wchar_t* localFile, int32_t mode);
int32_t FTPC_lcd(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                 const wchar_t* directory);
int32_t FTPC_list(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                  const wchar_t* remotePattern, wchar_t* listingFile);
int32_t FTPC_mkdir(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                   const wchar_t* directory);
int32_t FTPC_put(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                 const wchar_t* localFile, wchar_t* remoteFile, int32_t mode);
int32_t FTPC_rename(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                    const wchar_t* oldName, wchar_t* newName);
int32_t FTPC_rmdir(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                   const wchar_t* directory);
int32_t FTPC_logout(uint16_t destination);
int32_t BSDSOCK_sendCommand(uint16_t destination, const wchar_t* host, const wchar_t* port,
                            const wchar_t* sendFile, const wchar_t* receiveFile, int32_t timeoutSeconds,
                            uint16_t priority);
int32_t BSDSOCK_close(uint16_t destination);

// Thread starters: 1 when the thread was created, -101 otherwise. Each thread answers "V_COMM"
// with its start reply (1048, 1055) once it is ready.
int32_t FTPC_startThread(void);
int32_t BSDSOCK_startThread(void);

// Bounded stops: ask the thread(s) to end and wait up to timeoutMs; true when none is left.
bool FTPC_stopThread(uint32_t timeoutMs);
bool BSDSOCK_stopThread(uint32_t timeoutMs);

// The continuous socket. The flags are shared with the COMM manager under one lock: the manager
// sets running when it starts the thread and closing when it sends the kill; the thread sets
// closing while it closes and clears both when it ends.
void CSOCKET_readFlags(int32_t* running, int32_t* closing);
void CSOCKET_setRunning(int32_t running);
void CSOCKET_setClosing(int32_t closing);
// Starts "Continuous Socket" with the parameter text (0x18, the first request's address printed
// with "%p", 0x1A; copied). 0 when started, -100 otherwise.
int32_t CSOCKET_startThread(const char* parameterText);
// Formats the parameter text for request into out (at least 24 bytes); the length written.
int32_t CSOCKET_formatParameter(const COMM_CSOCKET_REQUEST* request, char* out, size_t capacity);
// Sends the kill and waits up to timeoutMs for the thread to end; true when none is left.
bool CSOCKET_stopThread(uint32_t timeoutMs);

} // extern "C"
