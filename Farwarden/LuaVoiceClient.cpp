// The voiceclient, fts and farwarden Lua libraries: installation folders, task and log files,
// file transfers, the host process, remote-control commands, naming rules and file utilities;
// the loader of the embedded scripts and the formatter of Lua error texts.
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessImage.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Farwarden/Base64.h"
#include "Farwarden/FileTransferService.h"
#include "Farwarden/GatedPrinter.h"
#include "Farwarden/LuaLibraries.h"
#include "Farwarden/LuaSupport.h"
#include "Farwarden/TemplateNameCodec.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace DidaruzuDovodoro::OSIL;

bool findMatchingEntries(const std::string& pattern, std::vector<std::pair<uint32_t, std::string>>& entries,
                         std::string& folder);

namespace {

char g_requestPeerKey; // its address keys the current request's peer in the Lua registry

// The peer a transfer started now must take its data from.
Peer transferRequester(lua_State* L) {
    const Peer* peer = requestPeer(L);
    return peer != nullptr ? *peer : Peer{};
}

constexpr size_t MAX_PATH_CHARS = 512;
constexpr const char* VERSION_TEXT = "1.1.20110725160124";

using namespace luasupport;

size_t utf16Length(const std::string& utf8) {
    return toUtf16(widen(utf8)).size();
}
bool fitsPath(const std::string& path) {
    return utf16Length(path) + 1 <= MAX_PATH_CHARS;
}

// A name from a peer that must stay a plain file name inside its folder.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find('\0') == std::string::npos && name != "." && name != "..";
}

std::string taskFilePath(const std::string& taskName, std::string& error) {
    size_t cut = taskName.find_last_of("\\/");
    std::string name = cut == std::string::npos ? taskName : taskName.substr(cut + 1);
    if (utf16Length(name) >= MAX_PATH_CHARS) {
        error = "Task name too long";
        return {};
    }
    if (!isPlainFileName(name)) {
        error = "Task name is not a plain file name";
        return {};
    }
    std::string path = managementFolder() + "task/" + name;
    if (!fitsPath(path)) {
        error = "Task file name too long";
        return {};
    }
    return path;
}

std::string configFilePath() {
    return managementFolder() + "Config/config.vrg";
}

// Creates every missing folder up to the last separator; empty on success, else the failure text.
std::string createFolders(const std::string& rawPath) {
    std::string path = scriptPath(rawPath);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return {};
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/' || path[i - 1] == '/')
            continue;
        std::string prefix = path.substr(0, i);
        if (::stat(prefix.c_str(), &info) == 0)
            continue;
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST && errno != EACCES)
            return fmt::format("createDirectory() failed. Error Code: {}", lastOsError());
    }
    // A folder that still does not exist was not made, whatever the reason.
    size_t last = path.find_last_of('/');
    if (last != std::string::npos && last > 0 && ::stat(path.substr(0, last).c_str(), &info) != 0)
        return fmt::format("createDirectory() failed. Error Code: {}", lastOsError());
    return {};
}

std::string md5Hex(const unsigned char digest[16], bool upper) {
    std::string text;
    for (int i = 0; i < 16; ++i)
        text += upper ? fmt::format("{:02X}", digest[i]) : fmt::format("{:02x}", digest[i]);
    return text;
}

// A UTC stamp as "%04d%02d%02d%02d%02d%02d.%d".
std::string fileTimeText(const timespec& stamp) {
    std::tm tm{};
    time_t seconds = stamp.tv_sec;
    gmtime_r(&seconds, &tm);
    return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}.{}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, stamp.tv_nsec / 1000000);
}

constexpr uint32_t ATTR_READONLY = 0x1, ATTR_HIDDEN = 0x2, ATTR_DIRECTORY = 0x10, ATTR_ARCHIVE = 0x20,
                   ATTR_DEVICE = 0x40;

void pushFileStatus(lua_State* L, const std::string& name, const struct stat& info) {
    uint32_t mode = 0;
    if (S_ISDIR(info.st_mode))
        mode |= ATTR_DIRECTORY;
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        mode |= ATTR_DEVICE;
    else
        mode |= ATTR_ARCHIVE;
    if ((info.st_mode & S_IWUSR) == 0)
        mode |= ATTR_READONLY;
    std::string base =
        name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    if (!base.empty() && base[0] == '.' && base != "." && base != "..")
        mode |= ATTR_HIDDEN;
    lua_createtable(L, 0, 11);
    pushText(L, name);
    lua_setfield(L, -2, "name");
    lua_pushnumber(L, 0);
    lua_setfield(L, -2, "dev");
    lua_pushnumber(L, mode);
    lua_setfield(L, -2, "mode");
    lua_pushnumber(L, -1);
    lua_setfield(L, -2, "nlink");
    lua_pushnumber(L, static_cast<lua_Number>(info.st_size));
    lua_setfield(L, -2, "size");
    pushText(L, fileTimeText(info.st_ctim));
    lua_setfield(L, -2, "ctime_d");
    pushText(L, fileTimeText(info.st_atim));
    lua_setfield(L, -2, "atime_d");
    pushText(L, fileTimeText(info.st_mtim));
    lua_setfield(L, -2, "mtime_d");
    lua_pushboolean(L, S_ISDIR(info.st_mode));
    lua_setfield(L, -2, "isdir");
    lua_pushboolean(L, S_ISREG(info.st_mode));
    lua_setfield(L, -2, "isreg");
    lua_pushboolean(L, S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode));
    lua_setfield(L, -2, "isdev");
}

uint16_t remoteControlPort() {
    if (const char* configured = std::getenv("BRONTHEIM_REMOTE_PORT")) {
        int port = std::atoi(configured);
        if (port > 0 && port < 65536)
            return static_cast<uint16_t>(port);
    }
    return 15050;
}

bool sendAll(int sock, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::send(sock, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Commands not sent to the terminal's port, which requests can repeat.
GatedPrinter g_remoteControlRefusals{stderr, "refused"};

bool sendRemoteControl(const std::string& text) {
    if (text.empty())
        return true;
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (sock < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(remoteControlPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return false;
    }
    // Another user's server on the terminal's port would take the commands.
    if (const auto refusal = refusedLoopbackServer(sock)) {
        g_remoteControlRefusals.print("ERROR voiceclient: remote-control command not sent: " + *refusal);
        ::close(sock);
        return false;
    }
    const bool ok = sendAll(sock, text);
    // The socket stays open until the host has ended the connection: once closed, a socket that
    // has delivered everything no longer shows whose it is, and the host would take the command
    // for another user's and ask for the secret.
    ::shutdown(sock, SHUT_WR);
    constexpr int HOST_CLOSE_WAIT_MS = 2000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HOST_CLOSE_WAIT_MS);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd pfd{sock, POLLIN, 0};
        char ignored[256];
        if (!ok || left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0 ||
            ::recv(sock, ignored, sizeof ignored, 0) <= 0)
            break;
    }
    ::close(sock);
    return ok;
}

// --- the host process ---------------------------------------------------------------------------

std::string hostProgramName() {
    return narrow(getApplicationName());
}

// The id of the last running process whose program name is the host's (without case) and whose
// program is this installation's host, or 0: hosts of other installations or users are left alone.
pid_t findHostProcess() {
    pid_t found = 0;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return 0;
    const std::string wanted = toLower(hostProgramName()).substr(0, 15);
    const std::string ownHost = nativePath(narrow(getExeDirectory()) + hostProgramName());
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == ::getpid())
            continue;
        std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (toLower(name) != wanted)
            continue;
        // Gone covers a zombie; a host rebuilt while it runs still matches its program's place.
        if (matchProcessImage(static_cast<uint32_t>(pid), ownHost) != ProcessImageMatch::Program)
            continue;
        found = static_cast<pid_t>(pid);
    }
    ::closedir(proc);
    return found;
}

bool waitForHostExit(uint32_t timeMs) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (findHostProcess() == 0)
            return true;
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        if (elapsed + 100 > static_cast<long long>(timeMs))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int killHost(lua_State* L, double seconds) {
    if (findHostProcess() == 0) {
        pushOk(L);
        return 1;
    }
    sendRemoteControl("r");
    uint32_t timeMs = static_cast<uint32_t>(seconds * 1000);
    if (waitForHostExit(timeMs)) {
        pushOk(L);
        return 1;
    }
    pid_t pid = findHostProcess();
    if (pid > 0) {
        OSHandle process = openProcess(static_cast<uint32_t>(pid));
        if (!process)
            return luaFail(
                L,
                fmt::format(
                    "killBrontheimVoice() failed, unable to obtain a handle to the process. Error Code: {}",
                    lastOsError()));
        if (!terminateProcess(process))
            return luaFail(
                L, fmt::format(
                       "killBrontheimVoice() failed, TerminateProcess() returned an error. Error Code: {}",
                       lastOsError()));
    }
    if (waitForHostExit(timeMs)) {
        pushOk(L);
        return 1;
    }
    return luaFail(L, "killBrontheimVoice() failed to kill the BrontheimVoice process");
}

// Values go to the host as separate arguments; quotes and control characters are refused so that
// a host that joins its arguments again cannot be handed extra options.
bool isSafeArgument(const std::string& value) {
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F || c == '"')
            return false;
    }
    return true;
}

// --- voiceclient functions ------------------------------------------------------------------------

int vc_invokeJsonRpc(lua_State* L) {
    std::string host = checkText(L, 1);
    auto port = static_cast<uint16_t>(static_cast<int64_t>(luaL_checknumber(L, 2)));
    std::string request = checkText(L, 3);
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (sock < 0)
        return luaFail(L,
                       fmt::format("Unable to create socket client: error code {}.", socketErrorCode(errno)));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* resolved = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &resolved) != 0 || resolved == nullptr) {
        ::close(sock);
        return luaFail(L, fmt::format("Unable to connect socket: error code {}.", SOCKET_HOST_NOT_FOUND));
    }
    sockaddr_in address = *reinterpret_cast<sockaddr_in*>(resolved->ai_addr);
    freeaddrinfo(resolved);
    address.sin_port = htons(port);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int code = socketErrorCode(errno);
        ::close(sock);
        return luaFail(L, fmt::format("Unable to connect socket: error code {}.", code));
    }
    // Another user's server on a port of this machine would take the request and forge the answer.
    if (const auto refusal = refusedLoopbackServer(sock)) {
        ::close(sock);
        return luaFail(L, "Message not sent: " + *refusal + ".");
    }
    if (!sendAll(sock, request)) {
        int code = socketErrorCode(errno);
        ::close(sock);
        return luaFail(L, fmt::format("Socket error while sending message: error code {}.", code));
    }
    std::string response;
    uint16_t opening = 0, closing = 0;
    bool inString = false, escape = false;
    size_t scanned = 0;
    for (;;) {
        pollfd pfd{sock, POLLIN, 0};
        int ready = ::poll(&pfd, 1, 30000); // a peer that stays silent for 30 s is given up
        char chunk[1500];
        ssize_t n = ready > 0 ? ::recv(sock, chunk, sizeof chunk, 0) : -1;
        if (ready == 0 || n == 0) {
            ::close(sock);
            return luaFail(L, "Socket error while receiving message: the peer sent no complete response.");
        }
        if (n < 0) {
            int code = socketErrorCode(errno);
            ::close(sock);
            return luaFail(L, fmt::format("Socket error while receiving message: error code {}.", code));
        }
        response.append(chunk, static_cast<size_t>(n));
        for (; scanned < response.size(); ++scanned) {
            char c = response[scanned];
            if (inString) {
                if (escape)
                    escape = false;
                else if (c == '\\')
                    escape = true;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{') {
                ++opening;
            } else if (c == '}') {
                ++closing;
            }
        }
        if (opening == closing && opening != 0)
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    pushOk(L);
    pushText(L, response);
    return 2;
}

int vc_uploadTask(lua_State* L) {
    std::string name = checkText(L, 1);
    auto size =
        static_cast<int32_t>(lua_isnoneornil(L, 2) ? 0 : static_cast<int64_t>(luaL_checknumber(L, 2)));
    std::string error;
    std::string path = taskFilePath(name, error);
    if (path.empty())
        return luaFail(L, error);
    error = createFolders(path);
    if (!error.empty())
        return luaFail(L, error);
    FileTransferService* service = FileTransferService::instance();
    uint16_t port = service->requestIncoming(path, size, transferRequester(L));
    if (port == 0)
        return luaFail(L, service->lastError());
    pushOk(L);
    lua_pushnumber(L, port);
    return 2;
}

int confirmWith(lua_State* L, bool incoming) {
    std::string md5 = checkText(L, 1);
    FileTransferService* service = FileTransferService::existing();
    if (service == nullptr)
        return luaFail(L, FileTransferService::noObjectError());
    int ok = incoming ? service->confirmIncoming(md5) : service->confirmData(md5);
    if (!ok)
        return luaFail(L, service->lastError());
    pushOk(L);
    return 1;
}

int vc_confirmUploadedTask(lua_State* L) {
    return confirmWith(L, true);
}

int vc_deleteTask(lua_State* L) {
    std::string name = checkText(L, 1);
    if (name.empty())
        return luaFail(L, "Task name was a zero length string");
    std::string error;
    std::string path = taskFilePath(name, error);
    if (path.empty())
        return luaFail(L, error);
    if (::unlink(path.c_str()) != 0)
        return luaFail(L, fmt::format("DeleteFile failed for {}, lasterror: {}", name, lastOsError()));
    pushOk(L);
    return 1;
}

int vc_startBrontheimVoice(lua_State* L) {
    int n = lua_gettop(L);
    std::string task = n >= 1 ? optText(L, 1) : std::string();
    std::string oper = n >= 2 ? optText(L, 2) : std::string();
    std::string language = n >= 3 ? optText(L, 3) : std::string();
    std::string config = n >= 4 ? optText(L, 4) : std::string();
    int killed = killHost(L, 60);
    if (!lua_toboolean(L, -killed))
        return killed;
    lua_pop(L, killed);
    if (task.size() > 511)
        return luaFail(L, "task name too long");
    if (oper.size() > 511)
        return luaFail(L, "operator name too long");
    if (language.size() > 511)
        return luaFail(L, "language name too long");
    for (const std::string* value : {&task, &oper, &language}) {
        if (!isSafeArgument(*value))
            return luaFail(L,
                           fmt::format("Unable to convert input string, \"{}\", to a wide string.", *value));
    }
    std::string taskPath;
    if (n >= 1) {
        std::string error;
        taskPath = taskFilePath(task, error);
        if (taskPath.empty())
            return luaFail(L, error);
    }
    bool configWritten = false;
    if (n >= 4 && !config.empty()) {
        auto bytes = base64Decode(config);
        if (!bytes)
            return luaFail(L, "Unable to decode task config contents, expected base64 data");
        std::string path = configFilePath();
        if (!fitsPath(path))
            return luaFail(L, "Config file name too long");
        std::string error = createFolders(path);
        if (!error.empty())
            return luaFail(L, error);
        try {
            writeFileAtomically(path, *bytes);
        } catch (const std::exception&) {
            return luaFail(L, fmt::format("CreateFile failed, lasterror: {}", lastOsError()));
        }
        configWritten = true;
    }
    std::vector<std::string> args{hostProgramName()};
    if (n >= 1) {
        args.push_back("-f");
        args.push_back(taskPath);
    }
    if (n >= 2) {
        args.push_back("-o");
        args.push_back(oper);
    }
    if (n >= 3) {
        args.push_back("-l");
        args.push_back(language);
    }
    // -c only names a file written by this call; an older file would be stale.
    if (configWritten) {
        args.push_back("-c");
        args.push_back(configFilePath());
    }
    // The foundation reaps the host once it ends.
    if (!spawnProcess(narrow(getExeDirectory()) + hostProgramName(), args))
        return luaFail(L, fmt::format("CreateProcess() returned an error: {}", osErrorFromErrno(errno)));
    pushOk(L);
    return 1;
}

int vc_killBrontheimVoice(lua_State* L) {
    double seconds = lua_isnoneornil(L, 1) ? 60 : luaL_checknumber(L, 1);
    return killHost(L, seconds);
}

int pushFolder(lua_State* L, const std::string& folder) {
    if (!fitsPath(folder))
        return luaFail(L, "File name is too long");
    pushOk(L);
    pushText(L, folder);
    return 2;
}
int vc_getBrontheimVoiceDir(lua_State* L) {
    return pushFolder(L, installDataFolder());
}
int vc_getBrontheimVoiceMgmtDir(lua_State* L) {
    return pushFolder(L, managementFolder());
}
int vc_getBrontheimVoiceModuleDir(lua_State* L) {
    return pushFolder(L, moduleFolder());
}
int vc_getLogFilePath(lua_State* L) {
    return pushFolder(L, logFolder());
}

int vc_hashVCOperatorName(lua_State* L) {
    std::string name = checkText(L, 1);
    pushOk(L);
    lua_pushnumber(L, DidaruzuDovodoro::OSIL::hashText(widen(name)));
    return 2;
}

int vc_decodeTemplateName(lua_State* L) {
    std::string name = checkText(L, 1);
    auto decoded = TemplateNameCodec::decode(toUtf16(widen(name)));
    if (!decoded)
        return luaFail(L, fmt::format("Invalid template name code in \"{}\"", name));
    pushOk(L);
    pushText(L, narrow(fromUtf16(*decoded)));
    return 2;
}

int vc_encodeTemplateName(lua_State* L) {
    std::string phrase = checkText(L, 1);
    std::u16string encoded = TemplateNameCodec::encode(toUtf16(widen(phrase)));
    if (encoded.size() + 1 > MAX_PATH_CHARS)
        return luaFail(L, "template file name too long");
    pushOk(L);
    pushText(L, narrow(fromUtf16(encoded)));
    return 2;
}

int vc_computeMD5(lua_State* L) {
    std::string path = scriptPath(checkText(L, 1));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return luaFail(L, fmt::format("Unable to open file : {}.  Error : {}", path, lastOsError()));
    MD5_CTX context;
    MD5Init(&context);
    char buffer[1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            uint32_t code = lastOsError();
            ::close(fd);
            return luaFail(L, fmt::format("Unable to read file : {}.  Error : {}", path, code));
        }
        if (n == 0)
            break;
        MD5Update(&context, buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    unsigned char digest[16];
    MD5Final(digest, &context);
    pushOk(L);
    pushText(L, md5Hex(digest, true));
    return 2;
}

// Replaces the file's bytes so that a failure or a kill leaves the earlier file whole.
int vc_writeFileAtomically(lua_State* L) {
    const std::string path = scriptPath(checkText(L, 1));
    size_t length = 0;
    const char* bytes = luaL_checklstring(L, 2, &length);
    try {
        writeFileAtomically(path, std::string_view(bytes, length));
    } catch (const FilesystemError& e) {
        setLastError(e.getErrorCode(), e.getOsReason());
        return luaFail(L, e.what());
    } catch (const std::exception& e) {
        return luaFail(L, fmt::format("Cannot write file {}: {}", path, e.what()));
    }
    pushOk(L);
    return 1;
}

int vc_sendRemoteControlCommand(lua_State* L) {
    std::string command = checkText(L, 1);
    std::string first = optText(L, 2);
    std::string second = optText(L, 3);
    std::string text;
    if (!command.empty()) {
        text.push_back(command[0]);
        if (!first.empty())
            text += first + std::to_string(second.size() + 1) + second;
    }
    lua_pushboolean(L, sendRemoteControl(text));
    return 1;
}

int vc_fstat(lua_State* L) {
    std::string given = checkText(L, 1);
    std::string path = scriptPath(given);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd); // a folder is not a file to open
        return luaFail(L,
                       fmt::format("Unable to open file : {}.  Error : {}", given, OS_ERROR_ACCESS_DENIED));
    }
    if (fd < 0)
        return luaFail(L, fmt::format("Unable to open file : {}.  Error : {}", given, lastOsError()));
    if (::fstat(fd, &info) != 0) {
        uint32_t code = lastOsError();
        ::close(fd);
        return luaFail(L,
                       fmt::format("Unable to retrieve File Information for {}.  Error : {}", given, code));
    }
    ::close(fd);
    pushOk(L);
    pushFileStatus(L, given, info);
    return 2;
}

int vc_setDateTime(lua_State* L) {
    return luaFail(L, "Setting the system time is not supported on this platform");
}

int vc_createDirectory(lua_State* L) {
    std::string path = checkText(L, 1);
    std::string error = createFolders(path);
    if (!error.empty())
        return luaFail(L, error);
    pushOk(L);
    pushText(L, path);
    return 2;
}

int vc_getDirectoryListing(lua_State* L) {
    std::string given = checkText(L, 1);
    bool detail = luaL_checknumber(L, 2) != 0;
    std::string pattern = scriptPath(given);
    size_t slash = pattern.find_last_of('/');
    if (slash == std::string::npos)
        return luaFail(L, fmt::format("Search string must be an absolute path.  No \\ found in {}.", given));
    std::string folder = pattern.substr(0, slash + 1);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return luaFail(L, fmt::format("Directory, {}, does not exist.", folder));
    std::vector<std::pair<uint32_t, std::string>> entries;
    std::string found;
    if (!findMatchingEntries(pattern, entries, found))
        return luaFail(
            L, fmt::format("Failed to find first file for ({}) - Error Code : {}", given, lastOsError()));
    pushOk(L);
    lua_newtable(L);
    int running = 1;
    for (const auto& entry : entries) {
        std::string key = folder + entry.second;
        pushText(L, key);
        struct stat entryInfo {};
        if (detail && ::stat(key.c_str(), &entryInfo) == 0)
            pushFileStatus(L, key, entryInfo);
        else
            lua_pushnumber(L, running);
        ++running;
        lua_settable(L, -3);
    }
    return 2;
}

int vc_reverseString(lua_State* L) {
    std::string text = checkText(L, 1);
    std::u16string units = toUtf16(widen(text));
    if (units.size() > 511)
        units.resize(511);
    std::u16string reversed(units.rbegin(), units.rend());
    std::string out = narrow(fromUtf16(reversed));
    if (out.size() > 511)
        return luaFail(L, "Unable to convert reversed string to utf-8");
    pushOk(L);
    pushText(L, out);
    return 2;
}

int vc_getLogFileData(lua_State* L) {
    std::string name = checkText(L, 1);
    std::string address = optText(L, 2);
    auto port =
        static_cast<uint16_t>(lua_isnoneornil(L, 3) ? 0 : static_cast<int64_t>(luaL_checknumber(L, 3)));
    if (!isPlainFileName(name))
        return luaFail(L, fmt::format("Log file name \"{}\" is not a plain file name", name));
    if (utf16Length(name) > 511)
        return luaFail(L, "Log file name too long");
    if (address.empty())
        return luaFail(L, "No peer address given for the log file");
    std::string path = logFolder() + name;
    FileTransferService* service = FileTransferService::instance();
    if (!service->sendFile(path, address, port))
        return luaFail(L, service->lastError());
    pushOk(L);
    return 1;
}

int vc_confirmLogFileData(lua_State* L) {
    return confirmWith(L, false);
}

const luaL_Reg VOICECLIENT_FUNCTIONS[] = {
    {"invokeJsonRpc", vc_invokeJsonRpc},
    {"uploadTask", vc_uploadTask},
    {"confirmUploadedTask", vc_confirmUploadedTask},
    {"deleteTask", vc_deleteTask},
    {"startBrontheimVoice", vc_startBrontheimVoice},
    {"killBrontheimVoice", vc_killBrontheimVoice},
    {"getBrontheimVoiceDir", vc_getBrontheimVoiceDir},
    {"getBrontheimVoiceMgmtDir", vc_getBrontheimVoiceMgmtDir},
    {"getBrontheimVoiceModuleDir", vc_getBrontheimVoiceModuleDir},
    {"hashVCOperatorName", vc_hashVCOperatorName},
    {"decodeTemplateName", vc_decodeTemplateName},
    {"encodeTemplateName", vc_encodeTemplateName},
    {"computeMD5", vc_computeMD5},
    {"writeFileAtomically", vc_writeFileAtomically},
    {"sendRemoteControlCommand", vc_sendRemoteControlCommand},
    {"fstat", vc_fstat},
    {"setDateTime", vc_setDateTime},
    {"createDirectory", vc_createDirectory},
    {"getDirectoryListing", vc_getDirectoryListing},
    {"reverseString", vc_reverseString},
    {"getLogFilePath", vc_getLogFilePath},
    {"getLogFileData", vc_getLogFileData},
    {"confirmLogFileData", vc_confirmLogFileData},
    {nullptr, nullptr},
};

// --- fts ------------------------------------------------------------------------------------------

// Incoming transfers land inside the data root: a relative path is taken from there, and an
// absolute one must already point inside it.
std::string confinedTransferPath(const std::string& given, std::string& error) {
    std::string path = scriptPath(given);
    std::string root = installDataFolder();
    std::string relative;
    if (!path.empty() && path[0] == '/') {
        if (path.rfind(root, 0) != 0) {
            error = fmt::format("Path \"{}\" is outside the data folder", given);
            return {};
        }
        relative = path.substr(root.size());
    } else {
        relative = path;
    }
    if (!isSafeRelativePath(relative)) {
        error = fmt::format("Path \"{}\" is outside the data folder", given);
        return {};
    }
    return joinConfined(root.substr(0, root.size() - 1), relative);
}

int fts_requestIncomingFileTransfer(lua_State* L) {
    std::string given = checkText(L, 1);
    auto size = static_cast<int32_t>(static_cast<int64_t>(luaL_checknumber(L, 2)));
    std::string error;
    std::string path = confinedTransferPath(given, error);
    if (path.empty())
        return luaFail(L, error);
    FileTransferService* service = FileTransferService::instance();
    uint16_t port = service->requestIncoming(path, size, transferRequester(L));
    if (port == 0)
        return luaFail(L, service->lastError());
    pushOk(L);
    lua_pushnumber(L, port);
    return 2;
}

int fts_confirmIncomingFileTransfer(lua_State* L) {
    return confirmWith(L, true);
}

const luaL_Reg FTS_FUNCTIONS[] = {
    {"requestIncomingFileTransfer", fts_requestIncomingFileTransfer},
    {"confirmIncomingFileTransfer", fts_confirmIncomingFileTransfer},
    {nullptr, nullptr},
};

int fw_getVersion(lua_State* L) {
    pushOk(L);
    lua_pushstring(L, VERSION_TEXT);
    return 2;
}

const luaL_Reg FARWARDEN_FUNCTIONS[] = {
    {"getVersion", fw_getVersion},
    {nullptr, nullptr},
};

const char* const FOLDER_SCRIPT = "local ok, M = voiceclient.getBrontheimVoiceMgmtDir()\n"
                                  "assert(ok, M)\n"
                                  "for _, name in ipairs({'oper', 'team', 'task', 'voice'}) do\n"
                                  "  assert(voiceclient.createDirectory(M .. name .. '/'))\n"
                                  "end\n";

// The management folders whose files the scripts replace (teams, each operator's configuration
// and templates, the host's start configuration): what writers killed there left goes at the
// start, also when this run writes nothing there.
void removeManagementLeftovers() {
    const std::string folder = managementFolder();
    removeAtomicWriteLeftovers(folder + "team");
    removeAtomicWriteLeftovers(folder + "Config");
    for (const std::string& key : listDirectory(folder + "oper", ""))
        removeAtomicWriteLeftovers(folder + "oper/" + key);
}

void reportLoadFailure(lua_State* L, int status, const char* format) {
    char buffer[256];
    size_t size = sizeof buffer;
    std::string text;
    if (status == -1)
        text = "resource missing";
    else if (formatLuaError(L, status, buffer, &size) >= 0)
        text = buffer;
    std::string line = fmt::format(fmt::runtime(format), text);
    std::fputs(line.c_str(), stderr);
    if (status > 0)
        lua_pop(L, 1);
}

} // namespace

void setRequestPeer(lua_State* L, const Peer* peer) {
    luasupport::setRegistryPointer(L, &g_requestPeerKey, peer);
}

const Peer* requestPeer(lua_State* L) {
    return luasupport::registryPointer<Peer>(L, &g_requestPeerKey);
}

std::string installDataFolder() {
    std::string root = narrow(getDataRoot());
    if (root.empty() || root.back() != '/')
        root.push_back('/');
    return root;
}
std::string managementFolder() {
    return installDataFolder() + "Common/MgmtFiles/";
}
std::string moduleFolder() {
    return installDataFolder() + "Common/Modules/";
}
std::string logFolder() {
    return installDataFolder() + "Log/";
}

int formatLuaError(lua_State* L, int status, char* buffer, size_t* size) {
    if (status == 0)
        return 0;
    if (buffer == nullptr || size == nullptr)
        return -1;
    std::string top = "(null)";
    if (lua_gettop(L) > 0 && (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        top.assign(text, length);
    }
    uint32_t code = lastOsError();
    std::string text;
    switch (status) {
    case 2:
        text = fmt::format("A runtime error occurred : {}.\n\t{}\n ", code, top);
        break;
    case 3:
        text = fmt::format("Syntax error during pre-compilation: {}.\n\t{}\n ", code, top);
        break;
    case 4:
        text = fmt::format("Memory allocation error. For such errors, Lua does not call the error handler "
                           "function. : {}.\n\t{}\n ",
                           code, top);
        break;
    case 5:
        text = fmt::format("Error while running the error handler function: {}.\n\t{}\n ", code, top);
        break;
    case 6:
        text = fmt::format("Failed to load file: {}.\n\t{}\n ", code, top);
        break;
    default:
        text = fmt::format("Unknown error code ({}) from lua: {}.\n\t{}\n ", status, code, top);
        break;
    }
    if (text.size() + 1 > *size) {
        *size = text.size() + 1;
        return -1;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

int loadLuaResource(lua_State* L, const char* name) {
    const LuaResource* resource = findLuaResource(name);
    if (resource == nullptr || resource->size == 0) {
        std::fprintf(stderr, "Failed to load LUA resource \"%s\"\n", name);
        return -1;
    }
    // The chunk is named after the resource, so error texts say which script failed.
    std::string chunkName = std::string("=") + name;
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(resource->data), resource->size,
                        chunkName.c_str()) != 0)
        return 1;
    if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
        return 1;
    return 0;
}

extern "C" int luaopen_voiceclient(lua_State* L) {
    luaL_register(L, "voiceclient", VOICECLIENT_FUNCTIONS);
    int base = lua_gettop(L);
    int status = loadLuaResource(L, "VOICECLIENT-OPERATOR");
    if (status != 0)
        reportLoadFailure(L, status, "Failed to load VOICECLIENT-OPERATOR library.  {}\n");
    lua_settop(L, base);
    status = loadLuaResource(L, "VOICECLIENT-BUTTONS");
    if (status != 0)
        reportLoadFailure(L, status, "Failed to load VOICECLIENT-BUTTONS library.  {}\n");
    lua_settop(L, base);
    status = luaL_loadstring(L, FOLDER_SCRIPT);
    if (status == 0)
        status = lua_pcall(L, 0, 0, 0);
    if (status != 0)
        reportLoadFailure(L, status, "Failed to create MgmtFiles directory tree.  {}\n");
    lua_settop(L, base);
    removeManagementLeftovers();
    return 1;
}

extern "C" int luaopen_fts(lua_State* L) {
    luaL_register(L, "fts", FTS_FUNCTIONS);
    return 1;
}

extern "C" int luaopen_farwarden(lua_State* L) {
    luaL_register(L, "farwarden", FARWARDEN_FUNCTIONS);
    return 1;
}
