// The FTP client: the "FTPC" thread (node "FTP_CLIENT") that takes one request at a time, runs it
// on an "FTP Worker" thread over one kept login (FtpConnection), and logs out after an idle time.
#include "lib_vextrel/COMMworkers/CommWorkersInternal.h"
#include "lib_vextrel/SYSTEM/ThreadSlot.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/FILESYS/FtpConnection.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/platform/Pms.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fnmatch.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vextrel::CommWorkers {
namespace {

using DidaruzuDovodoro::loggablePeerText;
using DidaruzuDovodoro::OSIL::narrow;
using Filesys::FtpConnection;

constexpr uint32_t MAX_LOGIN_CHARS = 127;
constexpr uint32_t MAX_LISTING_LINE = 384;

enum Operation {
    OP_NONE,
    OP_APPEND,
    OP_CD,
    OP_DELETE,
    OP_GET,
    OP_LCD,
    OP_LIST,
    OP_MKDIR,
    OP_PUT,
    OP_RENAME,
    OP_RMDIR
};

struct Client {
    std::mutex lock; // active operation, idle count-down, thread counts
    std::condition_variable changed;
    int active = OP_NONE;
    int idleCountdown = 0;
    int idleReload = 20;
    int threads = 0; // client and worker threads running
    std::atomic<bool> stopping{false};
    uint16_t ownId = PMS_INVALID_ID_NUM;
    uint16_t replyId = PMS_INVALID_ID_NUM;
    FTPC_COMMAND command{};
    // Used by the worker while an operation runs, by the client thread only when none does.
    std::unique_ptr<FtpConnection> session;
    std::wstring host, user, password;
    std::wstring localFolder; // below the RAM root, "" the root itself
};

Client g_client;
System::ThreadSlot g_clientSlot; // "FTPC"
System::ThreadSlot g_workerSlot; // the last "FTP Worker"

std::wstring text(const wchar_t* value) {
    return value != nullptr ? std::wstring(value) : std::wstring();
}

bool empty(const wchar_t* value) {
    return value == nullptr || value[0] == 0;
}

void wipe(std::wstring& secret) {
    std::fill(secret.begin(), secret.end(), L'\0');
    secret.clear();
}

void threadEnded() {
    std::lock_guard guard(g_client.lock);
    --g_client.threads;
    g_client.changed.notify_all();
}

void logout() {
    FLDBUG_sendPrintf(L"FTP: Logging out");
    g_client.session.reset(); // drops the connection; the connection wipes its copy of the password
    wipe(g_client.host);
    wipe(g_client.user);
    wipe(g_client.password);
}

// The status for the last failed libcurl operation; some failures also end the session.
int32_t mapLastError(const FtpConnection::Outcome& outcome) {
    FLDBUG_sendPrintf(L"FTP CLIENT: FTP error = {}", outcome.code);
    if (outcome.diskFull)
        return COMM_STATUS_DISK_FULL;
    if (outcome.code == CURLE_OPERATION_TIMEDOUT) {
        FLDBUG_sendPrintf(L"FTP CLIENT: TIMEOUT ERROR");
        return COMM_STATUS_TIMEOUT;
    }
    if (outcome.response == 421) {
        FLDBUG_sendPrintf(L"FTP CLIENT: FTP error, connection terminated");
        logout();
        return COMM_STATUS_DATA_CONNECTION;
    }
    switch (outcome.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
        logout();
        return COMM_STATUS_LOGIN_FAILED;
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_PORT_FAILED:
        FLDBUG_sendPrintf(L"FTP CLIENT: FTP error, unable to make data connection");
        return COMM_STATUS_DATA_CONNECTION;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
        FLDBUG_sendPrintf(L"FTP CLIENT: FTP error, file not found, access violation, ...");
        return COMM_STATUS_FILE_NOT_FOUND;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        logout();
        return COMM_STATUS_FAILURE;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
        return COMM_STATUS_NOT_RESOLVED;
    default:
        break;
    }
    if (outcome.response == 550) {
        FLDBUG_sendPrintf(L"FTP CLIENT: FTP error, file not found, access violation, ...");
        return COMM_STATUS_FILE_NOT_FOUND;
    }
    if (outcome.response == 425 || outcome.response == 150) {
        FLDBUG_sendPrintf(L"FTP CLIENT: FTP error, unable to make data connection");
        return COMM_STATUS_DATA_CONNECTION;
    }
    return COMM_STATUS_FAILURE;
}

int readTimeoutSeconds() {
    if (tuning().ftpTimeoutSeconds > 0)
        return tuning().ftpTimeoutSeconds;
    int value = 60;
    CONFIG_getIntParam("FtpTimeout", &value, 60);
    return value < 10 || value > 3600 ? 60 : value;
}

int32_t login(const wchar_t* host, const wchar_t* user, const wchar_t* password) {
    const std::wstring h = text(host), u = text(user), p = text(password);
    if (g_client.session && h == g_client.host && u == g_client.user && p == g_client.password)
        return COMM_STATUS_SUCCESS;
    if (g_client.session)
        logout();
    if (h.empty()) {
        FLDBUG_sendPrintf(L"FTP: Log On Failed, unknown host name");
        return COMM_STATUS_LOGIN_FAILED;
    }
    if (h.size() > MAX_LOGIN_CHARS || u.size() > MAX_LOGIN_CHARS || p.size() > MAX_LOGIN_CHARS) {
        FLDBUG_sendPrintf(L"FTP: Log On Failed, host, user or password too long");
        return COMM_STATUS_LOGIN_FAILED;
    }
    if (!isHostReachable(h))
        return COMM_STATUS_UNREACHABLE;
    FLDBUG_sendPrintf(L"File Logging in to FTP\r\n\t\t\tHost = {}\r\n\t\t\tUser = {}", loggablePeerText(h),
                      loggablePeerText(u));
    int passiveSetting = 0;
    CONFIG_getIntParam("EnableFtpPassiveMode", &passiveSetting, 0);
    const bool passive = passiveSetting == 1;
    if (passive)
        FLDBUG_sendPrintf(L"FTP: Setting FTP to Passive Mode");
    else
        FLDBUG_sendPrintf(L"FTP: Setting FTP to Active Mode");
    in_addr address{};
    if (!resolveHost(h, &address)) {
        FLDBUG_sendPrintf(L"FTP: Failed to resolve host name '{}'", loggablePeerText(h));
        return COMM_STATUS_NOT_RESOLVED;
    }
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    auto session = std::make_unique<FtpConnection>(dotted, tuning().ftpPort, narrow(u), narrow(p));
    session->setPassive(passive);
    const int t = readTimeoutSeconds();
    // The reply limit is half the data limit, as the terminal always set it.
    session->setTransferTimeouts(std::max(1, t / 2), t);
    FLDBUG_sendPrintf(L"FTP: INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT = {} milliseconds", t * 500);
    FLDBUG_sendPrintf(L"FTP: INTERNET_OPTION_DATA_RECEIVE_TIMEOUT = {} milliseconds", t * 1000);
    FLDBUG_sendPrintf(L"FTP: INTERNET_OPTION_CONTROL_SEND_TIMEOUT = {} milliseconds", t * 500);
    FLDBUG_sendPrintf(L"FTP: INTERNET_OPTION_DATA_SEND_TIMEOUT = {} milliseconds", t * 1000);
    const FtpConnection::Outcome outcome = session->login();
    if (!outcome.ok()) {
        FLDBUG_sendPrintf(L"FTP: Unable to FTP Connect, Error = {}", outcome.code);
        const int32_t status = mapLastError(outcome);
        return status == COMM_STATUS_FAILURE ? COMM_STATUS_LOGIN_FAILED : status;
    }
    g_client.session = std::move(session);
    g_client.host = h;
    g_client.user = u;
    g_client.password = p;
    FLDBUG_sendPrintf(L"FTP: FTP Login Completed, Successful");
    return COMM_STATUS_SUCCESS;
}

void retryPause() {
    std::unique_lock guard(g_client.lock);
    g_client.changed.wait_for(guard, std::chrono::milliseconds(tuning().ftpRetryPauseMs),
                              [] { return g_client.stopping.load(); });
}

// The RAM-location name of a local file: its base name inside the folder lcd chose; empty when
// the name is refused.
std::wstring localName(const wchar_t* name) {
    const std::wstring base = localBaseName(text(name));
    if (base.empty())
        return base;
    return g_client.localFolder.empty() ? base : g_client.localFolder + L"/" + base;
}

bool isDirectory(const std::wstring& name) {
    if (name.empty())
        return true;
    const uint32_t attributes = FILESYS_getFileAttributes(name.c_str(), FILESYS_LOCATION_RAM);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int32_t simpleOperation(int op, const FTPC_COMMAND& command) {
    const std::wstring first = text(command.firstName);
    if (first.empty() || (op == OP_RENAME && empty(command.secondName)))
        return COMM_STATUS_FAILURE;
    FtpConnection& session = *g_client.session;
    FtpConnection::Outcome outcome;
    const std::string name = narrow(first);
    const std::wstring shownFirst = loggablePeerText(first);
    switch (op) {
    case OP_CD:
        outcome = session.changeDirectory(name);
        break;
    case OP_DELETE:
        outcome = session.command({{"DELE", name}});
        break;
    case OP_MKDIR:
        outcome = session.command({{"MKD", name}});
        break;
    case OP_RMDIR:
        outcome = session.command({{"RMD", name}});
        break;
    case OP_RENAME:
        outcome = session.command({{"RNFR", name}, {"RNTO", narrow(command.secondName)}});
        break;
    default:
        return COMM_STATUS_FAILURE;
    }
    if (outcome.ok()) {
        switch (op) {
        case OP_CD:
            FLDBUG_sendPrintf(L"FTP: Current Directory (CD) set to {}", shownFirst);
            break;
        case OP_DELETE:
            FLDBUG_sendPrintf(L"FTP: Delete File {} successfully", shownFirst);
            break;
        case OP_MKDIR:
            FLDBUG_sendPrintf(L"FTP: MKDIR, made directory {}, successful", shownFirst);
            break;
        case OP_RMDIR:
            FLDBUG_sendPrintf(L"FTP: RMDIR, Directory {} removed", shownFirst);
            break;
        case OP_RENAME:
            FLDBUG_sendPrintf(L"FTP: RENAME, rename file {} to {}", shownFirst,
                              loggablePeerText(text(command.secondName)));
            break;
        }
        return COMM_STATUS_SUCCESS;
    }
    const int32_t status = mapLastError(outcome);
    switch (op) {
    case OP_CD:
        FLDBUG_sendPrintf(L"FTP: Unable to Set Current Directory {}, Error = {}", shownFirst, outcome.code);
        break;
    case OP_DELETE:
        FLDBUG_sendPrintf(L"FTP: Unable to FTP Delete File {}, Error = {}", shownFirst, outcome.code);
        break;
    case OP_MKDIR:
        FLDBUG_sendPrintf(L"FTP: Unable to FTP Make Directory {}, Error = {}", shownFirst, outcome.code);
        break;
    case OP_RMDIR:
        FLDBUG_sendPrintf(L"FTP: Unable to FTP Remove Directory {}, Error = {}", shownFirst, outcome.code);
        break;
    case OP_RENAME:
        FLDBUG_sendPrintf(L"FTP: Unable to FTP Rename File {}, Error = {}", shownFirst, outcome.code);
        break;
    }
    return status;
}

// A local change of folder, inside the RAM root: each component a plain name, the folder present.
int32_t changeLocalFolder(const FTPC_COMMAND& command) {
    const std::wstring requested = text(command.firstName);
    if (requested.empty())
        return COMM_STATUS_FAILURE;
    const std::wstring shownRequested = loggablePeerText(requested);
    std::wstring folder;
    size_t start = 0;
    while (start <= requested.size()) {
        size_t end = requested.find_first_of(L"/\\", start);
        if (end == std::wstring::npos)
            end = requested.size();
        const std::wstring part = requested.substr(start, end - start);
        if (part == L"." || part == L"..") {
            FLDBUG_sendPrintf(L"FTP: Unable to LCD Directory {}, Error = {}", shownRequested, 123);
            return COMM_STATUS_FAILURE;
        }
        if (!part.empty())
            folder += (folder.empty() ? L"" : L"/") + part;
        start = end + 1;
    }
    if (!isDirectory(folder)) {
        FLDBUG_sendPrintf(L"FTP: Unable to LCD Directory {}, Error = {}", shownRequested, 3);
        return COMM_STATUS_FAILURE;
    }
    g_client.localFolder = folder;
    FLDBUG_sendPrintf(L"FTP: Changed LCD to {}", shownRequested);
    return COMM_STATUS_SUCCESS;
}

void reportWrenlet(const std::string& line) {
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, "Wrenlet", "{}: {}", DidaruzuDovodoro::OSIL::getTickCount(),
                     line);
}

int32_t getFile(const FTPC_COMMAND& command) {
    if (empty(command.firstName) || (command.mode != 0 && command.mode != 1))
        return COMM_STATUS_FAILURE;
    const std::wstring remote = command.firstName;
    const std::wstring local = localName(empty(command.secondName) ? command.firstName : command.secondName);
    if (local.empty()) {
        FLDBUG_sendPrintf(L"FTP:  Failure opening local file {}", loggablePeerText(text(command.secondName)));
        return COMM_STATUS_FAILURE;
    }
    const std::wstring shownRemote = loggablePeerText(remote), shownLocal = loggablePeerText(local);
    const bool ascii = command.mode == 0;
    for (int retries = 0;; ++retries) {
        FtpConnection& session = *g_client.session;
        uint64_t remoteSize = 0;
        FtpConnection::Outcome outcome = session.size(narrow(remote), &remoteSize);
        if (!outcome.ok() && (outcome.code == CURLE_REMOTE_FILE_NOT_FOUND || outcome.response == 550)) {
            FLDBUG_sendPrintf(L"FTP:  Failure Opening Remote File {}", shownRemote);
            return COMM_STATUS_FILE_NOT_FOUND;
        }
        uint64_t written = 0;
        if (outcome.ok()) {
            // Written beside the local name, which it takes only once whole: a failed or cut get
            // leaves the file that was there.
            DidaruzuDovodoro::OSIL::IncomingFile file =
                FILESYS_receiveFile(local.c_str(), FILESYS_LOCATION_RAM);
            if (!file) {
                FLDBUG_sendPrintf(L"FTP:  Failure opening local file {}{}", shownLocal,
                                  DidaruzuDovodoro::OSIL::withOsReason(
                                      std::wstring(), DidaruzuDovodoro::OSIL::getLastOsReason()));
                outcome = FtpConnection::Outcome{CURLE_WRITE_ERROR, 0, false};
            } else {
                bool diskFull = false;
                const FtpConnection::Sink sink = [&](const char* data, size_t count) {
                    if (!file.write(data, count)) {
                        const DidaruzuDovodoro::OSIL::OsReason& reason =
                            DidaruzuDovodoro::OSIL::getLastOsReason();
                        FLDBUG_sendPrintf(L"FTP: Failure writing to local file{}",
                                          DidaruzuDovodoro::OSIL::withOsReason(std::wstring(), reason));
                        diskFull = DidaruzuDovodoro::OSIL::osErrorFromErrno(reason.err) ==
                                   DidaruzuDovodoro::OSIL::OS_ERROR_HANDLE_DISK_FULL;
                        return false;
                    }
                    written += count;
                    return true;
                };
                outcome = session.get(narrow(remote), ascii, sink, nullptr);
                outcome.diskFull = outcome.code == CURLE_WRITE_ERROR && diskFull;
                if (!outcome.ok() && !outcome.diskFull && outcome.code != CURLE_WRITE_ERROR)
                    FLDBUG_sendPrintf(L"FTP: Failure reading from remote file - last error ({})",
                                      outcome.code);
                // ASCII transfers change line ends, so only binary sizes are compared.
                if (outcome.ok() && !ascii && written != remoteSize) {
                    FLDBUG_sendPrintf(L"FTP: Size mismatch ({} stored of {}).  Transfer was aborted", written,
                                      remoteSize);
                    outcome = FtpConnection::Outcome{CURLE_PARTIAL_FILE, 0, false};
                }
                // A file not committed here (failed, cut, empty) goes with this block.
                if (outcome.ok() && written != 0 && !file.commit()) {
                    FLDBUG_sendPrintf(L"FTP: Failure putting local file {} in place{}", shownLocal,
                                      DidaruzuDovodoro::OSIL::withOsReason(
                                          std::wstring(), DidaruzuDovodoro::OSIL::getLastOsReason()));
                    outcome = FtpConnection::Outcome{CURLE_WRITE_ERROR, 0, false};
                }
            }
        }
        if (outcome.ok()) {
            if (written == 0) {
                FLDBUG_sendPrintf(L"FTP: Get - File Size is 0, File {}, Err = {}", shownLocal, 0);
                return COMM_STATUS_ZERO_SIZE;
            }
            FLDBUG_sendPrintf(L"FTP: GET was successful, got file {}", shownLocal);
            reportWrenlet("FTP: GET was successful, got file " + narrow(local) + "\n");
            return COMM_STATUS_SUCCESS;
        }
        const int32_t status = mapLastError(outcome);
        if (status == COMM_STATUS_DATA_CONNECTION || status == COMM_STATUS_TIMEOUT) {
            if (retries >= 3 || g_client.stopping) {
                FLDBUG_sendPrintf(
                    L"FTP: Unable to FTP Get File {}, Timeout or No Data Connection, Error = {}", shownRemote,
                    outcome.code);
                return status;
            }
            FLDBUG_sendPrintf(L"FTP: Unable to FTP Get File {}, Retrying", shownRemote);
            const std::wstring host = g_client.host, user = g_client.user;
            std::wstring password = g_client.password;
            logout();
            retryPause();
            const int32_t again = login(host.c_str(), user.c_str(), password.c_str());
            wipe(password);
            if (again != COMM_STATUS_SUCCESS)
                return again;
            continue;
        }
        if (status == COMM_STATUS_DISK_FULL) {
            FLDBUG_sendPrintf(L"FTP: Unable to FTP Get File {}, File size exceeds available memory = {}",
                              shownRemote, remoteSize);
        } else {
            FLDBUG_sendPrintf(L"FTP: Unable to FTP Get File {}, Error = {} FtpError = {}", shownRemote,
                              status, outcome.code);
            reportWrenlet(fmt::format("FTP: Unable to FTP Get File {}, Error = {} FtpError = {}\n",
                                      narrow(remote), status, outcome.code));
        }
        return status;
    }
}

// Put and append: the local file (a base name in the RAM location) as the remote file.
int32_t putFile(const FTPC_COMMAND& command, bool append) {
    if (empty(command.firstName) || (command.mode != 0 && command.mode != 1))
        return COMM_STATUS_FAILURE;
    const std::wstring local = localName(command.firstName);
    HANDLE file = local.empty() ? INVALID_HANDLE_VALUE
                                : FILESYS_openFile(local.c_str(), GENERIC_READ, OPEN_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL, FILESYS_LOCATION_RAM);
    if (file == INVALID_HANDLE_VALUE) {
        const uint32_t error = local.empty() ? 2 : DidaruzuDovodoro::OSIL::getLastError();
        FLDBUG_sendPrintf(L"FTP: Unable to open FTP Put File {}, Error = {}{}",
                          loggablePeerText(text(command.firstName)), error,
                          DidaruzuDovodoro::OSIL::withOsReason(
                              std::wstring(), local.empty() ? DidaruzuDovodoro::OSIL::OsReason()
                                                            : DidaruzuDovodoro::OSIL::getLastOsReason()));
        if (error == 2) {
            FLDBUG_sendPrintf(L"FTP: File not found");
            return COMM_STATUS_FILE_NOT_FOUND;
        }
        return COMM_STATUS_FAILURE;
    }
    const std::wstring shownLocal = loggablePeerText(local);
    uint64_t localSize = 0;
    const bool sized = FILESYS_getHandleSize(file, &localSize);
    FILESYS_close(file);
    if (!sized) {
        FLDBUG_sendPrintf(L"FTP: Unable to get size of FTP Put File {}, Error = {}", shownLocal,
                          DidaruzuDovodoro::OSIL::getLastError());
        return COMM_STATUS_FAILURE;
    }
    std::wstring remote;
    if (empty(command.secondName)) {
        FLDBUG_sendPrintf(L"FTP:  PUT Using local filename");
        remote = localBaseName(command.firstName);
    } else {
        FLDBUG_sendPrintf(L"FTP:  PUT Using remote filename");
        remote = command.secondName;
    }
    const bool ascii = command.mode == 0;
    for (int tries = 0;; ++tries) {
        FtpConnection& session = *g_client.session;
        HANDLE source = FILESYS_openFile(local.c_str(), GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                         FILESYS_LOCATION_RAM);
        if (source == INVALID_HANDLE_VALUE)
            return COMM_STATUS_FAILURE;
        const FtpConnection::Source reader = [source](char* buffer, size_t capacity) -> std::ptrdiff_t {
            uint32_t count = 0;
            if (!FILESYS_read(source, buffer, static_cast<uint32_t>(std::min<size_t>(capacity, 4096)),
                              &count))
                return -1;
            return static_cast<std::ptrdiff_t>(count);
        };
        const FtpConnection::PutResult result = session.put(narrow(remote), ascii, reader, nullptr, append);
        FILESYS_close(source);
        if (result != FtpConnection::PutResult::Sent) {
            const FtpConnection::Outcome outcome = session.lastOutcome();
            const int32_t status = mapLastError(outcome);
            if (append) {
                FLDBUG_sendPrintf(L"FTP APPEND: Unable to Append file {}: Error = {}", shownLocal,
                                  outcome.code);
                return status;
            }
            if (status != COMM_STATUS_DATA_CONNECTION && status != COMM_STATUS_TIMEOUT) {
                if (status == COMM_STATUS_FILE_NOT_FOUND) {
                    FLDBUG_sendPrintf(L"FTP: Unable to FTP Put (Access Violation) File {}, Error = {}",
                                      shownLocal, outcome.code);
                    return COMM_STATUS_ACCESS_VIOLATION;
                }
                FLDBUG_sendPrintf(L"FTP: Unable to FTP Put File {}, Error = {}", shownLocal, outcome.code);
                return status;
            }
            if (tries >= 3 || g_client.stopping) {
                FLDBUG_sendPrintf(
                    L"FTP: Unable to FTP Put File {}, Timeout or No Data Connection, Error = {}", shownLocal,
                    outcome.code);
                return status;
            }
            const std::wstring host = g_client.host, user = g_client.user;
            std::wstring password = g_client.password;
            logout();
            retryPause();
            const int32_t again = login(host.c_str(), user.c_str(), password.c_str());
            wipe(password);
            if (again != COMM_STATUS_SUCCESS)
                return again;
            continue;
        }
        uint64_t remoteSize = 0;
        const FtpConnection::Outcome found = session.size(narrow(remote), &remoteSize);
        if (!found.ok()) {
            FLDBUG_sendPrintf(L"FTP: Unable to Verify FTP PUT request of file {}, Error = {}, handle = {}",
                              shownLocal, found.code, 0);
            return COMM_STATUS_FAILURE;
        }
        if (append) {
            FLDBUG_sendPrintf(L"FTP APPEND: Appended file {} to {}, size = {}", shownLocal,
                              loggablePeerText(remote), remoteSize);
            return COMM_STATUS_SUCCESS;
        }
        if (remoteSize != 0 && (remoteSize == localSize || ascii)) {
            FLDBUG_sendPrintf(
                L"FTP: PUT put file {} successful, size of file = {} (orig size = {}) numtries = {}",
                shownLocal, remoteSize, localSize, tries);
            reportWrenlet(
                fmt::format("FTP: PUT put file {} successful, size of file = {} (orig size = {}) numtries = "
                            "{}\r\n",
                            narrow(local), remoteSize, localSize, tries));
            return COMM_STATUS_SUCCESS;
        }
        if (tries >= 3) {
            if (remoteSize != 0) {
                FLDBUG_sendPrintf(L"FTP: Error size of Binary PUT file {} differs, orig = {}, current = {}",
                                  shownLocal, localSize, remoteSize);
                return COMM_STATUS_SIZE_DIFFERS;
            }
            FLDBUG_sendPrintf(L"FTP: Size of PUT file {} on remote is zero bytes, FTP PUT failed",
                              shownLocal);
            return COMM_STATUS_ZERO_SIZE;
        }
    }
}

// The remote pattern's folder and the wildcard its last component holds ("" for none).
void splitPattern(const std::string& pattern, std::string* folder, std::string* wildcard) {
    const size_t cut = pattern.rfind('/');
    const std::string last = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    if (last.find_first_of("*?[") == std::string::npos) {
        *folder = pattern;
        wildcard->clear();
        return;
    }
    *folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut == 0 ? 1 : cut);
    *wildcard = last;
}

int32_t listFiles(const FTPC_COMMAND& command) {
    const std::wstring listing = localName(command.secondName);
    if (listing.empty())
        return COMM_STATUS_FAILURE;
    const std::wstring pattern = text(command.firstName);
    const std::wstring shownPattern = loggablePeerText(pattern);
    // The listing takes its name only when written whole; an empty one records that nothing matched.
    DidaruzuDovodoro::OSIL::IncomingFile file = FILESYS_receiveFile(listing.c_str(), FILESYS_LOCATION_RAM);
    if (!file) {
        FLDBUG_sendPrintf(L"FTP: Error unable to open Directory Listing File {}", loggablePeerText(listing));
        return COMM_STATUS_FAILURE;
    }
    std::string folder, wildcard;
    splitPattern(narrow(pattern), &folder, &wildcard);
    std::vector<std::string> names;
    FtpConnection::Outcome outcome = g_client.session->listNames(folder, &names);
    if (!outcome.ok() && wildcard.empty() && !folder.empty()) {
        // Not a folder: list the one file by its parent.
        const size_t cut = folder.rfind('/');
        wildcard = cut == std::string::npos ? folder : folder.substr(cut + 1);
        folder = cut == std::string::npos ? std::string() : folder.substr(0, cut == 0 ? 1 : cut);
        outcome = g_client.session->listNames(folder, &names);
    }
    if (!wildcard.empty())
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [&](const std::string& name) {
                                       const size_t cut = name.rfind('/');
                                       const std::string base =
                                           cut == std::string::npos ? name : name.substr(cut + 1);
                                       return ::fnmatch(wildcard.c_str(), base.c_str(), FNM_CASEFOLD) != 0;
                                   }),
                    names.end());
    if (!outcome.ok() || names.empty()) {
        FLDBUG_sendPrintf(L"FTP: LISTING {}, Find File Failed Error = {}", shownPattern,
                          outcome.ok() ? 18 : outcome.code);
        file.commit();
        return COMM_STATUS_FAILURE;
    }
    for (const std::string& name : names) {
        std::string line =
            narrow(DidaruzuDovodoro::OSIL::widen(name), DidaruzuDovodoro::OSIL::CODE_PAGE_WINDOWS_1252);
        if (line.size() > MAX_LISTING_LINE - 2)
            line.resize(MAX_LISTING_LINE - 2);
        line += "\r\n";
        if (!file.write(line.data(), line.size()))
            return COMM_STATUS_FAILURE;
    }
    if (!file.commit())
        return COMM_STATUS_FAILURE;
    FLDBUG_sendPrintf(L"FTP: Listing of {}, successful", shownPattern);
    return COMM_STATUS_SUCCESS;
}

int32_t runOperation(int op, const FTPC_COMMAND& command) {
    // Names that would carry a second command line never reach the server.
    if (hasLineBreak(command.firstName) ||
        (op != OP_CD && op != OP_DELETE && op != OP_LCD && op != OP_MKDIR && op != OP_RMDIR &&
         hasLineBreak(command.secondName))) {
        FLDBUG_sendPrintf(L"FTP: Request refused, a name holds a line break");
        return COMM_STATUS_FAILURE;
    }
    const int32_t logged = login(command.host, command.user, command.password);
    if (logged != COMM_STATUS_SUCCESS)
        return logged;
    switch (op) {
    case OP_APPEND:
        return putFile(command, true);
    case OP_GET:
        return getFile(command);
    case OP_PUT:
        return putFile(command, false);
    case OP_LIST:
        return listFiles(command);
    case OP_LCD:
        return changeLocalFolder(command);
    default:
        return simpleOperation(op, command);
    }
}

void finishOperation(int32_t status) {
    {
        std::lock_guard guard(g_client.lock);
        g_client.active = OP_NONE;
        g_client.idleCountdown = g_client.idleReload;
    }
    if (!sendWorkerReply(g_client.ownId, g_client.replyId, PMS_MSG_FTP_REPLY, status))
        FLDBUG_sendPrintf(L"Unable to send FTP reply to COMM Manager, PMS_ID = {}", g_client.replyId);
}

uint32_t ftpWorkerThread(void* argument) {
    const int op = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    FTPC_COMMAND command;
    {
        std::lock_guard guard(g_client.lock);
        command = g_client.command;
    }
    finishOperation(runOperation(op, command));
    threadEnded();
    return 0;
}

int32_t startOperation(uint16_t type, const void* data, uint16_t length) {
    std::unique_lock guard(g_client.lock);
    if (g_client.active != OP_NONE) {
        FLDBUG_sendPrintf(L"FTP: TRANSFER_SYSTEM_ERR - thread already active {}", g_client.active);
        return COMM_STATUS_FAILURE;
    }
    if (type < PMS_MSG_FTP_APPEND || type > PMS_MSG_FTP_RMDIR)
        return COMM_STATUS_FAILURE;
    const int op = type - PMS_MSG_FTP_APPEND + OP_APPEND;
    g_client.active = op;
    g_client.command = FTPC_COMMAND{};
    std::memcpy(&g_client.command, data, std::min<size_t>(length, sizeof(FTPC_COMMAND)));
    ++g_client.threads;
    guard.unlock();
    SYSTEM_HANDLE worker = SYSTEM_createThread(
        &ftpWorkerThread, reinterpret_cast<void*>(static_cast<intptr_t>(op)), 0, nullptr, "FTP Worker", 1);
    if (worker == nullptr) {
        FLDBUG_sendPrintf(L"FTP: ERROR unable to create worker thread, Error = {}",
                          DidaruzuDovodoro::OSIL::getLastError());
        guard.lock();
        g_client.active = OP_NONE;
        --g_client.threads;
        g_client.changed.notify_all();
        return COMM_STATUS_FAILURE;
    }
    g_workerSlot.keep(worker);
    return COMM_STATUS_SUCCESS;
}

bool waitForIdle(std::chrono::milliseconds bound) {
    std::unique_lock guard(g_client.lock);
    return g_client.changed.wait_for(guard, bound, [] { return g_client.active == OP_NONE; });
}

void clientLoop() {
    PMS_MSG_HEADER header{};
    alignas(FTPC_COMMAND) unsigned char data[sizeof(FTPC_COMMAND) + 16];
    for (;;) {
        const uint32_t period = tuning().ftpReceiveTenths;
        const PMS_STATUS status = PMS_receive(g_client.ownId, &header, data, period);
        if (g_client.stopping) {
            // The session belongs to a running worker until it ends.
            if (waitForIdle(std::chrono::seconds(10)))
                logout();
            return;
        }
        if (status == PMS_SUCCESS) {
            if (header.msgType == PMS_MSG_FTP_LOGOUT) {
                // The logout waits for a running operation, up to ten seconds.
                if (waitForIdle(std::chrono::seconds(10)))
                    logout();
                continue;
            }
            const int32_t started = startOperation(header.msgType, data, header.dataLen);
            if (started == COMM_STATUS_SUCCESS) {
                std::lock_guard guard(g_client.lock);
                g_client.idleCountdown = g_client.idleReload;
            } else if (!sendWorkerReply(g_client.ownId, g_client.replyId, PMS_MSG_FTP_REPLY, started)) {
                FLDBUG_sendPrintf(L"Unable to send FTP reply to COMM Manager, PMS_ID = {}", g_client.replyId);
            }
        } else if (status == PMS_NO_MESSAGE) {
            bool expired = false;
            {
                std::lock_guard guard(g_client.lock);
                if (g_client.active == OP_NONE && g_client.idleCountdown > 0)
                    expired = --g_client.idleCountdown == 0;
            }
            if (expired)
                logout();
        } else if (status == PMS_BAD_ID_ERR || status == PMS_SOFTWARE_ERROR) {
            FLDBUG_sendPrintf(L"FTP CLIENT: PMS recv error = {}, Exiting", status);
            if (waitForIdle(std::chrono::seconds(10)))
                logout();
            return;
        } else {
            FLDBUG_sendPrintf(L"FTP CLIENT: PMS recv error = {}", status);
            ERROR_errorMsg(5122, 0, L"Comm Error, PMS Receive Error");
        }
    }
}

uint32_t ftpClientThread(void*) {
    uint16_t id = PMS_INVALID_ID_NUM;
    uint16_t reply = PMS_INVALID_ID_NUM;
    const bool hasComm = PMS_getIdFromName("V_COMM", &reply) == PMS_SUCCESS;
    if (PMS_connect("FTP_CLIENT", sizeof(FTPC_COMMAND) + 16, &id) != PMS_SUCCESS) {
        if (hasComm)
            sendWorkerReply(PMS_MY_ID_NUM, reply, PMS_MSG_FTP_START_REPLY, COMM_STATUS_FAILURE);
        threadEnded();
        return 1;
    }
    if (!hasComm) {
        if (PMS_getIdFromName("CODELOAD_2", &reply) == PMS_SUCCESS)
            sendWorkerReply(id, reply, PMS_MSG_FTP_START_REPLY, COMM_STATUS_FAILURE);
        else
            FLDBUG_sendPrintf(L"FTP: Unable to find FTP Reply PMS_ID!");
        PMS_disconnect(id);
        threadEnded();
        return 1;
    }
    int idle = 60;
    CONFIG_getIntParam("FtpIdleTimeout", &idle, 60);
    if (idle < 10 || idle > 3600)
        idle = 60;
    {
        std::lock_guard guard(g_client.lock);
        g_client.ownId = id;
        g_client.replyId = reply;
        g_client.idleReload = idle / 3;
        g_client.idleCountdown = 0;
        g_client.active = OP_NONE;
        g_client.localFolder.clear();
    }
    g_client.session.reset();
    wipe(g_client.host);
    wipe(g_client.user);
    wipe(g_client.password);
    if (!sendWorkerReply(id, reply, PMS_MSG_FTP_START_REPLY, COMM_STATUS_SUCCESS))
        FLDBUG_sendPrintf(L"Unable to send FTP Start reply to COMM Manager, PMS_ID = {}", reply);
    clientLoop();
    PMS_disconnect(id);
    {
        std::lock_guard guard(g_client.lock);
        g_client.ownId = PMS_INVALID_ID_NUM;
    }
    threadEnded();
    return 0;
}

} // namespace

int ftpIdleCountdown() {
    std::lock_guard guard(g_client.lock);
    return g_client.idleCountdown;
}

} // namespace Vextrel::CommWorkers

using namespace Vextrel::CommWorkers;

int32_t FTPC_startThread(void) {
    {
        std::lock_guard guard(g_client.lock);
        g_client.stopping = false;
        ++g_client.threads;
    }
    SYSTEM_HANDLE thread = SYSTEM_createThread(&ftpClientThread, nullptr, 0, nullptr, "FTPC", 1);
    if (thread == nullptr) {
        threadEnded();
        return COMM_STATUS_FAILURE;
    }
    g_clientSlot.keep(thread);
    return COMM_STATUS_SUCCESS;
}

bool FTPC_stopThread(uint32_t timeoutMs) {
    uint16_t id = PMS_INVALID_ID_NUM;
    {
        std::lock_guard guard(g_client.lock);
        g_client.stopping = true;
        id = g_client.ownId;
        g_client.changed.notify_all();
    }
    if (id != PMS_INVALID_ID_NUM)
        FTPC_logout(id);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    {
        std::unique_lock guard(g_client.lock);
        if (!g_client.changed.wait_until(guard, deadline, [] { return g_client.threads == 0; }))
            return false;
    }
    return g_workerSlot.waitEnded(deadline) && g_clientSlot.waitEnded(deadline);
}
