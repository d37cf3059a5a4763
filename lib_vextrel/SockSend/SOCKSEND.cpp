// Socket-send API and the "SockSend" thread.
#include "lib_vextrel/SockSend/SOCKSEND.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TestHook.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/FILESYS/LoopbackServerCheck.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>

namespace Vextrel::SockSend {
namespace {

using DidaruzuDovodoro::OSIL::SOCKET_ECONNREFUSED;
using DidaruzuDovodoro::OSIL::SOCKET_ECONNRESET;
using DidaruzuDovodoro::OSIL::SOCKET_EHOSTUNREACH;
using DidaruzuDovodoro::OSIL::SOCKET_ENETUNREACH;
using DidaruzuDovodoro::OSIL::SOCKET_ENOTCONN;
using DidaruzuDovodoro::OSIL::SOCKET_ESHUTDOWN;
using DidaruzuDovodoro::OSIL::SOCKET_ETIMEDOUT;
using DidaruzuDovodoro::OSIL::SOCKET_EWOULDBLOCK;

constexpr uint32_t BACKOFF_NEVER = 0xFFFFFFFFu;
constexpr size_t NAME_FIELD = 256;
constexpr size_t HOST_FIELD = 1028;
// A connect still in progress is waited for in windows of 2000 ms, at most this many.
constexpr int CONNECT_WINDOWS = 5;
// Draining a closed connection reads for at most this long per read.
constexpr int DRAIN_TIMEOUT_MS = 1000;

// The 31002 record; the heap copy travels as its address.
struct SendRecord {
    int32_t channel;
    char name[NAME_FIELD];
    uintptr_t data;
    uint32_t length;
};
constexpr uint16_t MAX_MESSAGE = sizeof(SendRecord);

struct ChannelInfo {
    const char* name;
    uint32_t sendsPerConnection;
    uint32_t enableIndex;
    uint32_t portIndex;
};

using namespace SysParamBool;
using namespace SysParamInt;
constexpr std::array<ChannelInfo, SOCKSEND_NUM_CUSTOMERS> CHANNELS = {{
    {"FRONTEND RAW", 100000000, GreyFalcon_Socksend_FrontendRawEnable, GreyFalcon_Socksend_FrontendRawPort},
    {"FRONTEND RAW MARKERS", 100000000, GreyFalcon_Socksend_MarkerEnable, GreyFalcon_Socksend_MarkerPort},
    {"SPEECH DETECT", 100000000, GreyFalcon_Socksend_SpeechDetectEnable,
     GreyFalcon_Socksend_SpeechDetectPort},
    {"AGC", 100000000, GreyFalcon_Socksend_AgcEnable, GreyFalcon_Socksend_AgcPort},
    {"FRONTEND POWER", 100000000, GreyFalcon_Socksend_FrontendPowerEnable,
     GreyFalcon_Socksend_FrontendPowerPort},
    {"EPADDEDSPEECH", 100000000, GreyFalcon_Socksend_FrontendEPaddedSpeechEnable,
     GreyFalcon_Socksend_FrontendEPaddedSpeechPort},
    {"MEL SCALE", 5, GreyFalcon_Socksend_FrontendMelEnable, GreyFalcon_Socksend_FrontendMelPort},
    {"FHT POWER", 1, GreyFalcon_Socksend_FhtPowerEnable, GreyFalcon_Socksend_FhtPowerPort},
    {"FRONTEND_DEBUG", 10000, GreyFalcon_Socksend_FrontendDebugEnable, GreyFalcon_Socksend_FrontendDebugPort},
    {"Prompts", 1, GreyFalcon_Socksend_PromptsEnable, GreyFalcon_Socksend_PromptsPort},
    {"Recognitions", 100000000, GreyFalcon_Socksend_RecognitionsEnable, GreyFalcon_Socksend_RecognitionsPort},
    {"Cepstra", 100000000, GreyFalcon_Socksend_CepstraEnable, GreyFalcon_Socksend_CepstraPort},
    {"Wrenlet", 100000000, GreyFalcon_Socksend_WrenletEnable, GreyFalcon_Socksend_WrenletPort},
    {"EXTRA 3", 100000000, GreyFalcon_Socksend_Extra3Enable, GreyFalcon_Socksend_Extra3Port},
    {"EXTRA 2", 1, GreyFalcon_Socksend_Extra2Enable, GreyFalcon_Socksend_Extra2Port},
    {"EXTRA 1", 100, GreyFalcon_Socksend_Extra1Enable, GreyFalcon_Socksend_Extra1Port},
}};

struct Channel {
    // Written by the thread, read by the API.
    std::atomic<bool> enabled{false};
    // The thread's own.
    int port = 0;
    int socket = -1;
    uint32_t sends = 0;
};

class SockSendThread;

struct State {
    std::array<Channel, SOCKSEND_NUM_CUSTOMERS> channels;
    std::atomic<bool> masterEnable{false};
    std::atomic<uint32_t> backoffDeadline{0};
    std::atomic<uint32_t> nextBackoff{0};
    // The thread's own.
    std::string host;
    int statusLevel = 0;
    bool running = false;
    bool remoteRefusalLogged = false;
    // Set once the thread has read its parameters.
    std::mutex readyMutex;
    std::condition_variable readyChanged;
    bool initialized = false;
    // Start and shutdown.
    std::mutex lifecycle;
    uint16_t queueId = PMS_INVALID_ID_NUM;
    std::unique_ptr<SockSendThread> thread;
    // Test hooks.
    DidaruzuDovodoro::OSIL::TestHook<void(std::chrono::milliseconds)> sleep;
    DidaruzuDovodoro::OSIL::TestHook<uint32_t()> ticks;
};

State& state() {
    static State s;
    return s;
}

uint32_t tickCount() {
    State& s = state();
    const auto ticks = s.ticks.get();
    return ticks ? ticks() : DidaruzuDovodoro::OSIL::getTickCount();
}

void pause(uint32_t milliseconds) {
    State& s = state();
    const auto sleep = s.sleep.get();
    if (sleep)
        sleep(std::chrono::milliseconds(milliseconds));
    else
        DidaruzuDovodoro::OSIL::sleep(milliseconds);
}

// "Not past the deadline" in tick-count arithmetic (a deadline of 0 has always passed).
bool inBackoff() {
    const uint32_t deadline = state().backoffDeadline.load();
    if (deadline == 0)
        return false;
    if (deadline == BACKOFF_NEVER)
        return true;
    return static_cast<int32_t>(tickCount() - deadline) < 0;
}

bool readMasterEnable() {
    int value = 0;
    SYSPARAM_getBool(GreyFalcon_Socksend_Enable, &value, true);
    return value != 0;
}

int wsaError(int error) {
    switch (error) {
    case EINPROGRESS:
    case EAGAIN:
        return SOCKET_EWOULDBLOCK;
    case ETIMEDOUT:
        return SOCKET_ETIMEDOUT;
    case ENOTCONN:
        return SOCKET_ENOTCONN;
    case EPIPE:
        return SOCKET_ESHUTDOWN;
    case ECONNREFUSED:
        return SOCKET_ECONNREFUSED;
    case ECONNRESET:
        return SOCKET_ECONNRESET;
    case EHOSTUNREACH:
        return SOCKET_EHOSTUNREACH;
    case ENETUNREACH:
        return SOCKET_ENETUNREACH;
    default:
        return error;
    }
}

void closeConnection(Channel& channel) {
    if (channel.socket < 0)
        return;
    const int fd = channel.socket;
    channel.socket = -1;
    if (::shutdown(fd, SHUT_WR) != 0) {
        FLDBUG_printfA("SOCKSEND:  error calling shutdown() on socksend socket: {}", wsaError(errno));
    } else {
        timeval timeout{DRAIN_TIMEOUT_MS / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char discard[1024];
        for (;;) {
            const ssize_t got = ::recv(fd, discard, sizeof discard, 0);
            if (got == 0)
                break;
            if (got < 0) {
                FLDBUG_printfA("SOCKSEND:  error calling recv() while disconnecting socksend socket: {}",
                               wsaError(errno));
                break;
            }
        }
    }
    if (::close(fd) != 0)
        FLDBUG_printfA("SOCKSEND:  error calling closesocket() on socksend socket: {}", wsaError(errno));
}

void closeAll() {
    for (Channel& channel : state().channels)
        closeConnection(channel);
}

[[noreturn]] void fatal(const char* reason) {
    FLDBUG_printfA("SOCKSEND: FATAL ERROR: {}.  THREAD EXITING!!!!\n", reason);
    for (Channel& channel : state().channels)
        channel.enabled.store(false);
    closeAll();
    state().running = false;
    DidaruzuDovodoro::OSIL::Thread::exitCurrentThread();
}

void updateParams() {
    State& s = state();
    FLDBUG_printfA("SOCKSEND:  In sock send update params\n");
    int level = 0;
    SYSPARAM_getInt(GreyFalcon_Socksend_StatusLevel, &level, true);
    s.statusLevel = level;
    char host[HOST_FIELD] = {};
    SYSPARAM_getString(SysParamString::GreyFalcon_Socksend_HostName, host, sizeof host, true);
    if (host[sizeof host - 1] != '\0') {
        FLDBUG_ASSERT(host[sizeof host - 1] == '\0');
        host[sizeof host - 1] = '\0';
    }
    s.host = host;
    for (size_t i = 0; i < CHANNELS.size(); ++i) {
        int enabled = 0;
        SYSPARAM_getBool(CHANNELS[i].enableIndex, &enabled, true);
        if (enabled)
            FLDBUG_printfA("SOCKSEND:  {} Enabled!\n", CHANNELS[i].name);
        int port = 0;
        SYSPARAM_getInt(CHANNELS[i].portIndex, &port, true);
        FLDBUG_printfA("SOCKSEND:  {} port number = {}\n", CHANNELS[i].name, port);
        s.channels[i].port = port;
        s.channels[i].enabled.store(enabled != 0);
    }
    if (s.channels[SOCKSEND_CUSTOMER_FRONTEND_RAW].enabled.load() ||
        s.channels[SOCKSEND_CUSTOMER_CEPSTRA].enabled.load())
        s.channels[SOCKSEND_CUSTOMER_SPEECH_DETECT].enabled.store(true);
}

// The host's IPv4 address; remote hosts only when "GreyFalcon_Socksend_AllowRemoteHost" is set.
bool resolveHost(sockaddr_in& address, int port) {
    State& s = state();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(s.host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const uint32_t hostOrder = ntohl(address.sin_addr.s_addr);
    // 0.0.0.0 reaches this host, like 127.0.0.0/8.
    if (DidaruzuDovodoro::OSIL::isLoopbackIpv4(hostOrder) || hostOrder == 0)
        return true;
    int allowRemote = 0;
    CONFIG_getIntParam("GreyFalcon_Socksend_AllowRemoteHost", &allowRemote, 0);
    if (allowRemote == 1)
        return true;
    if (!s.remoteRefusalLogged) {
        s.remoteRefusalLogged = true;
        FLDBUG_printfA(
            "SOCKSEND:  refusing to connect to the non-loopback host {} (remote hosts are not allowed)\n",
            s.host);
    }
    return false;
}

void startBackoff(int error) {
    State& s = state();
    if (inBackoff()) {
        if (s.statusLevel > 0)
            FLDBUG_printfA("SOCKSEND:  received new message before backoff expiration\n");
        return;
    }
    if (error == SOCKET_ETIMEDOUT) {
        s.backoffDeadline.store(BACKOFF_NEVER);
        s.nextBackoff.store(0);
    } else {
        const uint32_t next = s.nextBackoff.load();
        s.backoffDeadline.store(tickCount() + next * 1000);
        s.nextBackoff.store(next < 15 ? next * 2 + 1 : 30);
    }
    FLDBUG_printfA("SOCKSEND:  backoff time = {}, new timeout = {}\n", s.nextBackoff.load(),
                   s.backoffDeadline.load());
}

// A connected socket, or -1 (the back-off then runs).
int connectTo(int port) {
    State& s = state();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fatal("creating socket");
    sockaddr_in address{};
    if (!resolveHost(address, port)) {
        ::close(fd);
        startBackoff(SOCKET_ECONNREFUSED);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        error = wsaError(errno);
    for (int window = 0; error == SOCKET_EWOULDBLOCK; ++window) {
        // The connect runs non-blocking so that its wait is bounded; a refusal or time-out found
        // after the wait is the connect's result, so the back-off is left as it is until then.
        FLDBUG_printfA("SOCKSEND:  Got WOULD_BLOCK on socket connect on port {}, socket = {:X}h\n", port, fd);
        if (window == CONNECT_WINDOWS) {
            error = SOCKET_ETIMEDOUT;
            break;
        }
        pollfd wait{fd, POLLIN | POLLOUT, 0};
        const int ready = ::poll(&wait, 1, 2000);
        if (ready < 0) {
            FLDBUG_printfA(
                "SOCKSEND:  error occurred in select() on port {}, socket = {:X}h, socket error = {}\n", port,
                fd, wsaError(errno));
            ::close(fd);
            fatal("select failed");
        }
        const bool writable = (wait.revents & POLLOUT) != 0;
        const bool except = (wait.revents & (POLLERR | POLLHUP)) != 0;
        FLDBUG_printfA("BSD: iSelectStatus = {}. fdread.num = {}, fdwrite.num = {}, fdExcept.num = {}", ready,
                       (wait.revents & POLLIN) ? 1 : 0, writable ? 1 : 0, except ? 1 : 0);
        if (ready == 0)
            continue;
        // A failed connect shows as writable with the error pending; it is the connect's result.
        int pending = 0;
        socklen_t size = sizeof pending;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size);
        error = pending == 0 ? 0 : wsaError(pending);
    }
    // The streams carry the operator's speech and what was recognised: a listener of another user
    // on the host's port is refused as one that is not there, told once a minute.
    static DidaruzuDovodoro::OSIL::GatedLine refusals("refused listeners", 60000);
    static const Vextrel::LoopbackServerCheck check(
        "SOCKSEND", refusals, [](const std::string& line) { FLDBUG_printfA("{}\n", line); });
    if (error == 0 && !check.admit(fd))
        error = SOCKET_ECONNREFUSED;
    if (error == 0) {
        ::fcntl(fd, F_SETFL, flags);
        s.backoffDeadline.store(0);
        s.nextBackoff.store(0);
        return fd;
    }
    ::close(fd);
    startBackoff(error);
    return -1;
}

void sendToChannel(uint32_t index, const unsigned char* data, uint32_t length) {
    State& s = state();
    if (index == SOCKSEND_CUSTOMER_FRONTEND_RAW_MARKERS)
        FLDBUG_printfA("SOCKSEND MARKER: {}\n",
                       std::string_view(reinterpret_cast<const char*>(data), length));
    Channel& channel = s.channels[index];
    if (!channel.enabled.load())
        return;
    uint32_t done = 0;
    for (;;) {
        if (channel.socket < 0) {
            if (s.statusLevel > 0)
                FLDBUG_printfA("SOCKSEND:  Attempting to open socket on port {}\n", channel.port);
            channel.socket = connectTo(channel.port);
            if (channel.socket < 0)
                return;
            channel.sends = 0;
        }
        const uint32_t rest = length - done;
        const ssize_t sent = rest == 0 ? 0 : ::send(channel.socket, data + done, rest, MSG_NOSIGNAL);
        if (sent >= 0 && static_cast<uint32_t>(sent) == rest) {
            if (s.statusLevel >= 2)
                FLDBUG_printfA("SOCKSEND:  Successfully sent {} bytes to port {}\n", length, channel.port);
            if (++channel.sends >= CHANNELS[index].sendsPerConnection)
                closeConnection(channel);
            return;
        }
        if (sent >= 0) {
            FLDBUG_printfA(
                "SOCKSEND:  Warning: only sent {} bytes out of {} to port {}. resending remaining data\n",
                sent, rest, channel.port);
            done += static_cast<uint32_t>(sent);
            pause(100);
            continue;
        }
        const int error = wsaError(errno);
        if (error == SOCKET_EWOULDBLOCK) {
            FLDBUG_printfA("SOCKSEND:  Socket full, wait a spell and retry (port {})\n", channel.port);
            pause(250);
            continue;
        }
        FLDBUG_printfA("SOCKSEND:  error on send to port {}. socket error = {}, socket = {:X}h\n",
                       channel.port, error, channel.socket);
        closeConnection(channel);
        pause(250);
    }
}

void initialize() {
    State& s = state();
    FLDBUG_printfA("SOCKSEND:  In sock send initialize\n");
    for (size_t i = 0; i < CHANNELS.size(); ++i) {
        s.channels[i].socket = -1;
        s.channels[i].sends = CHANNELS[i].sendsPerConnection;
    }
    updateParams();
    s.running = true;
    {
        std::lock_guard<std::mutex> lock(s.readyMutex);
        s.initialized = true;
    }
    s.readyChanged.notify_all();
}

uint32_t mainThread() {
    State& s = state();
    FLDBUG_printfA("SOCKSEND: In sock send main!\n");
    uint16_t id = PMS_INVALID_ID_NUM;
    if (SYSMSG_getIdFromName("SOCKSEND", &id) != PMS_SUCCESS) {
        FLDBUG_printfA("SOCKSEND: Couldn't get sysmsg id, yikes");
        {
            std::lock_guard<std::mutex> lock(s.readyMutex);
            s.initialized = true;
        }
        s.readyChanged.notify_all();
        return 0;
    }
    initialize();
    for (bool leave = false; !leave;) {
        PMS_MSG_HEADER header{};
        SendRecord record{};
        const PMS_STATUS status = SYSMSG_receive(id, &header, &record, PMS_WAIT_FOREVER);
        if (status == PMS_BAD_ID_ERR || status == PMS_SOFTWARE_ERROR)
            break;
        if (status != PMS_SUCCESS) {
            if (status != PMS_NO_MESSAGE)
                FLDBUG_printfA("SOCKSEND: SYSMSG error on receive {}", status);
            continue;
        }
        switch (header.msgType) {
        case PMS_SOCKSEND_UPDATE_PARAMS:
            updateParams();
            break;
        case PMS_SOCKSEND_SEND_BUFFER: {
            // Only a whole record carries a copy (made with malloc by sendCopy) to take over.
            if (header.dataLen != sizeof record) {
                FLDBUG_printfA("SOCKSEND: Error: send request of {} bytes ignored", header.dataLen);
                break;
            }
            const std::unique_ptr<unsigned char, void (*)(void*)> copy(
                reinterpret_cast<unsigned char*>(record.data), &std::free);
            if (record.channel >= 0 && record.channel < static_cast<int32_t>(SOCKSEND_NUM_CUSTOMERS))
                sendToChannel(static_cast<uint32_t>(record.channel), copy.get(), record.length);
            break;
        }
        case PMS_SOCKSEND_CLOSE_ALL:
            closeAll();
            break;
        case PMS_SOCKSEND_SHUTDOWN:
            leave = true;
            break;
        default:
            FLDBUG_printfA("SOCKSEND: Error: Unknown message type received: {}", header.msgType);
            break;
        }
    }
    closeAll();
    s.running = false;
    return 0;
}

class SockSendThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    SockSendThread() : Thread(nullptr, "SockSend") { resume(); }
    ~SockSendThread() override { join(1000); }

protected:
    uint32_t run() override { return mainThread(); }
};

int32_t sendCopy(uint32_t customer, const char* name, const void* data, uint32_t length) {
    SendRecord record{};
    record.channel = static_cast<int32_t>(customer);
    std::strncpy(record.name, name ? name : "", sizeof record.name);
    char* destLastCharPtr = &record.name[sizeof record.name - 1];
    if (*destLastCharPtr != '\0') {
        FLDBUG_ASSERT(*destLastCharPtr == '\0');
        *destLastCharPtr = '\0';
    }
    // A buffer that cannot be copied is dropped, not queued.
    auto* copy = static_cast<unsigned char*>(std::malloc(length == 0 ? 1 : length));
    if (!copy)
        return 0;
    if (length)
        std::memcpy(copy, data, length);
    record.data = reinterpret_cast<uintptr_t>(copy);
    record.length = length;
    const PMS_STATUS status =
        SYSMSG_send(PMS_INVALID_ID_NUM, state().queueId, PMS_SOCKSEND_SEND_BUFFER, &record, sizeof record, 0);
    if (status != PMS_SUCCESS) {
        std::free(copy);
        FLDBUG_printfA("SOCKSEND: Failed in SYSMSG_send, so couldn't send buffer {}\n", record.name);
        return -100;
    }
    return 0;
}

} // namespace

int32_t vprintfA(uint32_t customer, const char* name, fmt::string_view format, fmt::format_args args) {
    char text[MAX_PRINTF_LENGTH] = {};
    size_t length = MAX_PRINTF_LENGTH;
    try {
        const auto result = fmt::vformat_to_n(text, MAX_PRINTF_LENGTH, format, args);
        length = result.size;
    } catch (const fmt::format_error&) {
    }
    if (length >= MAX_PRINTF_LENGTH) {
        text[MAX_PRINTF_LENGTH - 1] = '\0';
        length = MAX_PRINTF_LENGTH;
    }
    return SOCKSEND_sendBuffer(customer, name, text, static_cast<uint32_t>(length));
}

int32_t vprintfW(uint32_t customer, const wchar_t* name, fmt::wstring_view format, fmt::wformat_args args) {
    std::wstring text;
    try {
        text = fmt::vformat(format, args);
    } catch (const fmt::format_error&) {
    }
    if (text.size() > MAX_PRINTF_LENGTH)
        text.resize(MAX_PRINTF_LENGTH);
    std::string bytes = DidaruzuDovodoro::OSIL::narrow(text);
    // At most 1025 bytes with the terminating zero, cut at a character boundary.
    constexpr size_t MAX_BYTES = MAX_PRINTF_LENGTH;
    if (bytes.size() > MAX_BYTES) {
        size_t cut = MAX_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.resize(cut);
    }
    const std::string narrowName = name ? DidaruzuDovodoro::OSIL::narrow(name) : std::string();
    return SOCKSEND_sendBuffer(customer, narrowName.c_str(), bytes.c_str(),
                               static_cast<uint32_t>(bytes.size() + 1));
}

void setSleepForTesting(std::function<void(std::chrono::milliseconds)> sleep) {
    state().sleep.set(std::move(sleep));
}

void setTickSourceForTesting(std::function<uint32_t()> ticks) {
    state().ticks.set(std::move(ticks));
}

uint32_t backoffDeadlineForTesting() {
    return state().backoffDeadline.load();
}

uint32_t nextBackoffForTesting() {
    return state().nextBackoff.load();
}

} // namespace Vextrel::SockSend

using namespace Vextrel::SockSend;

extern "C" {

int32_t SOCKSEND_startup(void) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lifecycle);
    const bool enabled = readMasterEnable();
    if (!enabled) {
        FLDBUG_printfA("SOCKSEND: DISABLED!\n");
        return 0;
    }
    FLDBUG_printfA("SOCKSEND: Enabled\n");
    if (s.thread)
        return 0;
    s.backoffDeadline.store(0);
    s.nextBackoff.store(0);
    uint16_t id = PMS_INVALID_ID_NUM;
    if (SYSMSG_connect("SOCKSEND", MAX_MESSAGE, &id) != PMS_SUCCESS) {
        FLDBUG_printfA("SOCKSEND: Failed to SYSMSG_connect SocketSend Thread.\n");
        return -100;
    }
    s.queueId = id;
    s.masterEnable.store(true);
    {
        std::lock_guard<std::mutex> ready(s.readyMutex);
        s.initialized = false;
    }
    s.thread = std::make_unique<SockSendThread>();
    PROFILER_registerThread(s.thread.get());
    // Up to a second for the thread to read its parameters, so the first buffers are not dropped.
    std::unique_lock<std::mutex> ready(s.readyMutex);
    s.readyChanged.wait_for(ready, std::chrono::milliseconds(1000), [&] { return s.initialized; });
    return 0;
}

int32_t SOCKSEND_updateConfiguration(void) {
    State& s = state();
    const bool enabled = readMasterEnable();
    if (!enabled) {
        FLDBUG_printfA("SOCKSEND: DISABLED!\n");
        s.masterEnable.store(false);
        return 0;
    }
    FLDBUG_printfA("SOCKSEND: Enabled\n");
    if (s.queueId == PMS_INVALID_ID_NUM ||
        SYSMSG_send(PMS_INVALID_ID_NUM, s.queueId, PMS_SOCKSEND_UPDATE_PARAMS, nullptr, 0, 0) !=
            PMS_SUCCESS) {
        FLDBUG_printfA("SOCKSEND: Failed in SYSMSG_updateParams\n");
        return -100;
    }
    s.masterEnable.store(true);
    return 0;
}

int32_t SOCKSEND_shutdown(void) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lifecycle);
    if (!s.thread)
        return SOCKSEND_NOT_RUNNING;
    SYSMSG_send(PMS_INVALID_ID_NUM, s.queueId, PMS_SOCKSEND_SHUTDOWN, nullptr, 0, 1);
    s.masterEnable.store(false);
    if (!s.thread->join(5000))
        return SOCKSEND_NOT_RUNNING;
    PROFILER_unregisterThread(s.thread->getId());
    s.thread.reset();
    // The shutdown overtakes queued buffers (it is sent with a higher priority): their copies
    // are freed here before the node goes.
    for (;;) {
        PMS_MSG_HEADER header{};
        SendRecord record{};
        if (SYSMSG_receive(s.queueId, &header, &record, 0) != PMS_SUCCESS)
            break;
        if (header.msgType == PMS_SOCKSEND_SEND_BUFFER && header.dataLen == sizeof record)
            std::free(reinterpret_cast<void*>(record.data));
    }
    SYSMSG_disconnect(s.queueId);
    s.queueId = PMS_INVALID_ID_NUM;
    return 0;
}

int32_t SOCKSEND_closeAllSockets(void) {
    State& s = state();
    if (s.queueId == PMS_INVALID_ID_NUM ||
        SYSMSG_send(PMS_INVALID_ID_NUM, s.queueId, PMS_SOCKSEND_CLOSE_ALL, nullptr, 0, 0) != PMS_SUCCESS) {
        FLDBUG_printfA("SOCKSEND: Failed in SYSMSG_send, so close all sockets\n");
        return SOCKSEND_NOT_RUNNING;
    }
    return 0;
}

bool SOCKSEND_isChannelEnabled(uint32_t customer) {
    const int64_t eCustomer = customer;
    if (!FLDBUG_ASSERT(eCustomer >= 0 && eCustomer <= SOCKSEND_CUSTOMER_EXTRA_1))
        return false;
    const State& s = state();
    return s.masterEnable.load() && s.channels[customer].enabled.load();
}

int32_t SOCKSEND_sendBuffer(uint32_t customer, const char* name, const void* data, uint32_t length) {
    if (!SOCKSEND_isChannelEnabled(customer))
        return 0;
    if (inBackoff())
        return 0;
    if (!data && length)
        return 0;
    return sendCopy(customer, name, data, length);
}

} // extern "C"
