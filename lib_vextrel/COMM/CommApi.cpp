// The COMM API: terminal state from "COMM_DM", the flags shared with the dialogue and the server
// link, host names with a cache, reachability by ICMP echo, the IP address report and the
// display-dialog entry.
#include "lib_vextrel/COMM/COMM.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/COMM/COMMPING.h"
#include "lib_vextrel/COMM/CommInternal.h"
#include "lib_vextrel/COMM/DisplayDialogQueue.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/RADIO/RADIO.h"
#include "lib_vextrel/SPEAK/TextPrep/TextPrep.h"
#include "lib_vextrel/SYSSOCKET/SYSSOCKET.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SharedData/SharedData.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/Qxld.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using DidaruzuDovodoro::loggablePeerText;
using DidaruzuDovodoro::loggablePeerTextUtf8;
using DidaruzuDovodoro::OSIL::CODE_PAGE_WINDOWS_1252;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

// Marks a mode that has not been read yet. The first reachability check replaces it with the
// configured mode, and resetReachability puts it back so that the setting is read again.
constexpr int32_t USE_PING_NOT_READ = 99999;
// Once 32 addresses are remembered, further ones are not stored. They still work, but in mode 0
// they are pinged again on each check.
constexpr size_t MAX_REACHABLE_CACHE = 32;
constexpr int32_t DEFAULT_HOST_RETRIES = 15;
constexpr int32_t DEFAULT_SERVER_RETRIES = 5;
constexpr uint32_t ECHO_TIMEOUT_MS = 1000;
constexpr uint8_t ECHO_TTL = 32;

// Serialises COMM_initApi, so that two callers cannot both open the shared block. Readers do not
// take it; they load g_dm.
std::mutex g_apiMutex;
SDSTRUCT* g_dmHandle = nullptr;
// Published only after the block is open, so a non-null value can be used at once. Code that reads
// it must handle null.
std::atomic<COMM_DM*> g_dm{nullptr};

std::atomic<uint8_t> g_dialogProcessingActionItem{0};
std::atomic<uint8_t> g_dontDeleteHcMain{0};
std::atomic<uint8_t> g_displayDialogForwarding{0};
// Initialised at compile time, so a sender that another unit installs during its own static
// initialisation is not overwritten later by this definition.
constinit std::atomic<COMM_DISPLAY_DIALOG_SENDER> g_displayDialogSender{nullptr};

// Guards the factory and the queue pointer, not the queue's own work. Callers copy the shared_ptr
// under the lock and use the queue after releasing it.
std::mutex g_queueMutex;
std::function<std::shared_ptr<Vextrel::Comm::DisplayDialogQueue>()> g_queueFactory;
std::shared_ptr<Vextrel::Comm::DisplayDialogQueue> g_queue;

// No flag is kept under this mutex. The busy flags live in the shared record, so a wake-up only
// means that it is time to look at them again.
std::mutex g_busyMutex;
std::condition_variable g_busyChanged;

// Host lookups: the lookup lock (when "ProtectWinsockAccess" is 1), the nesting counter and the
// name cache (names compared without case, its own lock inside the lookup lock).
struct Resolver {
    std::once_flag setUp;
    // Decided once in resolverSetUp. When false, the lookup lock is skipped and only the cache
    // lock orders the name lookups.
    bool protect = true;
    std::recursive_mutex lookupMutex;
    // Counts the COMM_resolveHost calls that are past the lookup lock. It serves the interleaving
    // log line and does not block anyone.
    std::atomic<int16_t> nesting{0};
    std::mutex cacheMutex;
    // Holds results of successful system lookups, keyed by the lower-case host name. Entries do
    // not expire; they stay until COMM_clearHostCache.
    std::vector<std::pair<std::string, sockaddr_in>> cache;
};
Resolver g_resolver;

// Reachability: what was read on first use and the reachable-address cache.
struct Reachability {
    std::mutex mutex;
    int32_t usePing = USE_PING_NOT_READ;
    // Also set by COMM_setHostReachableRetries, so that a count given by the program is not
    // replaced by the configured one on the next check.
    bool retriesRead = false;
    int32_t retries = DEFAULT_HOST_RETRIES;
    // IPv4 addresses in network byte order, as they stand in sin_addr.s_addr. Convert with ntohl
    // for display only.
    std::vector<uint32_t> reachable;
    int32_t serverUsePing = USE_PING_NOT_READ;
    // Once true, COMM_isServerReachable uses serverAddress and no longer looks at its host
    // argument, until resetReachability.
    bool serverResolved = false;
    uint32_t serverAddress = 0;
    bool serverReached = false;
};
Reachability g_reach;

std::string lowerCase(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can give for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool mediaConnected() {
    int32_t connected = 0;
    // The radio call must succeed and also report a connection; a failed query counts as not
    // connected.
    return RADIO_getMediaConnectStatus(&connected) == 1 && connected == 1;
}

// Gives the mode used when "UsePingForHostReachable" is not configured: 1 (ping on each check) if
// the radio adapter is the one named by pingAdapterName, otherwise 0. An adapter name that cannot
// be read also gives 0.
int32_t defaultUsePing() {
    char adapter[RADIO_DEVICE_NAME_CHARS] = {};
    return RADIO_getAdapterName(adapter, sizeof adapter) == 1 &&
                   std::strcmp(adapter, Vextrel::Comm::pingAdapterName()) == 0
               ? 1
               : 0;
}

// Echo requests one after another until one is answered or the attempts are used up.
bool pingAddress(uint32_t address, int32_t attempts, const char* allocationError, const char* triedText,
                 const char* noAnswerText) {
    (void)allocationError;
    // The handle is opened once for all attempts and closed after the loop. If it cannot be
    // opened, the host counts as not reachable.
    COMM_ECHO* echo = COMM_openEcho();
    if (!echo) {
        FLDBUG_printfA("COMM: Error creating ICMP Handle.\n");
        return false;
    }
    bool answered = false;
    int32_t attempt = 0;
    while (!answered && attempt < attempts) {
        std::array<char, 32> payload{};
        // The first byte tells the attempts apart: '0' for the first echo, '1' for the second.
        // After '9' it simply runs on in the character table, so the eleventh carries ':'.
        payload[0] = static_cast<char>('0' + attempt);
        // Fills the other 31 bytes with 'a' to 'w' and then starts again: i = 22 gives 'w', i = 23
        // gives 'a', and the last one, i = 30, gives 'h'.
        for (int i = 0; i < 31; ++i)
            payload[1 + i] = static_cast<char>('a' + i % 23);
        ++attempt;
        // The first answer ends the loop. With the default of 15 attempts and a 1000 ms timeout, a
        // silent host can hold the calling thread for about 15 seconds.
        answered =
            COMM_sendEcho(echo, address, payload.data(), payload.size(), ECHO_TTL, ECHO_TIMEOUT_MS, nullptr);
    }
    COMM_closeEcho(echo);
    // attempt now holds the number of echoes sent, so the count is logged only when the first echo
    // was not enough.
    if (attempt > 1)
        FLDBUG_printfA(fmt::runtime(triedText), attempt);
    if (!answered)
        FLDBUG_printfA(fmt::runtime(noAnswerText));
    return answered;
}

void resolverSetUp() {
    // Runs once per process, before the first lookup takes the lock. A later change of the
    // parameter has no effect, so the locking mode cannot switch while lookups are running.
    std::call_once(g_resolver.setUp, [] {
        int protect = 1;
        const int32_t status = CONFIG_getIntParam("ProtectWinsockAccess", &protect, 1);
        if (status < 0 && status != PARAM_NOT_FOUND) {
            FLDBUG_printfA("COMM: Unable to read ProtectWinsockAccess parameter, err = {}, using default\n",
                           status);
            protect = 1;
        }
        // Only the value 1 turns the lock on; 0 or 2, for example, leaves it off. A parameter that
        // exists but cannot be read falls back to 1.
        g_resolver.protect = protect == 1;
    });
}

bool isDottedAddress(const char* text, in_addr* address) {
    return ::inet_pton(AF_INET, text, address) == 1;
}

} // namespace

namespace Vextrel::Comm {

COMM_DM* sharedRecord() {
    return g_dm.load();
}

// The empty locked block lets a thread that has entered waitBusyCleared reach its wait before the
// notification goes out; without it that thread could miss the wake-up and sleep for its full
// time.
void notifyBusyCleared() {
    { std::lock_guard<std::mutex> lock(g_busyMutex); }
    g_busyChanged.notify_all();
}

void waitBusyCleared(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(g_busyMutex);
    // The wait has no condition. It can end because of either flag, the manager's end, the time
    // limit or a spurious wake-up, so the caller must check the flags again.
    g_busyChanged.wait_for(lock, bound);
}

// Only stores the factory. The queue is created when COMM_startMessageBrowserQueue runs, so the
// factory must be set before that.
void setDisplayDialogQueueFactory(std::function<std::shared_ptr<DisplayDialogQueue>()> factory) {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queueFactory = std::move(factory);
}

// Returns a shared owner, so the queue object stays alive for the caller even if
// COMM_stopMessageBrowserQueue takes it out of g_queue meanwhile. Null means that no queue is
// running.
std::shared_ptr<DisplayDialogQueue> displayDialogQueue() {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    return g_queue;
}

void setDisplayDialogQueue(std::shared_ptr<DisplayDialogQueue> queue) {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue = std::move(queue);
}

const char* pingAdapterName() {
    // Read on the first call and kept for the whole process, so the returned pointer stays valid.
    // resetReachability does not make it read the name again.
    static std::string name = [] {
        char text[128] = {};
        CONFIG_getStringParamA("HostReachablePingAdapter", text, "PRISM1", sizeof text);
        return std::string(text);
    }();
    return name.c_str();
}

// serverAddress can keep its old value, because it is not read while serverResolved is false. The
// host name cache is separate and is cleared by COMM_clearHostCache.
void resetReachability() {
    std::lock_guard<std::mutex> lock(g_reach.mutex);
    g_reach.usePing = USE_PING_NOT_READ;
    g_reach.retriesRead = false;
    g_reach.retries = DEFAULT_HOST_RETRIES;
    g_reach.reachable.clear();
    g_reach.serverUsePing = USE_PING_NOT_READ;
    g_reach.serverResolved = false;
    g_reach.serverReached = false;
}

} // namespace Vextrel::Comm

extern "C" {

// --- Terminal state and flags ------------------------------------------------------------------

void COMM_initApi(void) {
    std::lock_guard<std::mutex> lock(g_apiMutex);
    // A second call does nothing. After a failed open g_dm is still null, so a later call tries
    // again.
    if (g_dm.load())
        return;
    void* block = nullptr;
    if (PLOX_VsOpenSharedData(COMM_DM_NAME, COMM_DM_SIZE, &g_dmHandle, &block) != V_SUCCESS) {
        FLDBUG_printfA("COMM: Unable to open COMM DataBase");
        return;
    }
    g_dm.store(static_cast<COMM_DM*>(block));
}

// Gives 0 before COMM_initApi. A saved state wins over the current one: for some power states the
// manager saves the state before it writes "off", and callers go on seeing the saved one.
int32_t COMM_getTerminalState(void) {
    const COMM_DM* dm = g_dm.load();
    if (!dm)
        return 0;
    // The acquire loads pair with the manager's release stores on the same fields.
    const int32_t saved = __atomic_load_n(&dm->savedTerminalState, __ATOMIC_ACQUIRE);
    return saved != COMM_TERMINAL_NO_SAVED_STATE ? saved
                                                 : __atomic_load_n(&dm->terminalState, __ATOMIC_ACQUIRE);
}

void COMM_setDialogProcessingActionItem(uint8_t flag) {
    FLDBUG_printfA("Setting Dialog-Processing-Action-Item flag to: {}", flag);
    g_dialogProcessingActionItem = flag;
}

uint8_t COMM_isDialogProcessingActionItem(void) {
    return g_dialogProcessingActionItem;
}

void COMM_setActionItemFlag(void) {
    // Nothing resets this flag, so once set it stays 1 until the process ends.
    g_dontDeleteHcMain = 1;
}

uint8_t COMM_isDontDeleteHcMain(void) {
    return g_dontDeleteHcMain;
}

int32_t COMM_enableDisplayDialogForwarding(void) {
    g_displayDialogForwarding = 1;
    return 0;
}

void COMM_disableDisplayDialogForwarding(void) {
    g_displayDialogForwarding = 0;
}

void COMM_setDisplayDialogSender(COMM_DISPLAY_DIALOG_SENDER sender) {
    g_displayDialogSender = sender;
}

// Builds a bit mask: 1 for the forwarding flag, 2 for a queue that exists and is ready. Both
// together give 3, and neither gives 0.
uint32_t COMM_getDisplayDialogTargets(void) {
    uint32_t targets = g_displayDialogForwarding ? 1 : 0;
    if (const auto queue = Vextrel::Comm::displayDialogQueue(); queue && queue->isReady())
        targets |= 2;
    return targets;
}

int32_t COMM_setVoiceLangChanged(int32_t flag) {
    FLDBUG_printfA("Setting voice-language-changed flag to: {}", flag);
    // Any non-zero flag is stored as 1, which is the value COMM_isVoiceLangChanged compares with.
    // Saving at once keeps the flag over a restart.
    CONFIG_setIntParam(CONFIG_SOURCE_UNIT_CFG, "VoiceLoadChangedLanguage", flag ? 1 : 0);
    CONFIG_saveConfiguration();
    return 0;
}

bool COMM_isVoiceLangChanged(void) {
    int value = 0;
    CONFIG_getIntParam("VoiceLoadChangedLanguage", &value, 0);
    return value == 1;
}

bool COMM_speakTaskNameIfLangChanges(void) {
    int value = 1;
    // A missing parameter counts as yes, because both the start value and the default are 1.
    CONFIG_getIntParam("SpeakCurrentTaskNameIfLinguaflips", &value, 1);
    return value == 1;
}

int32_t COMM_sendToComm(void) {
    uint16_t id = PMS_INVALID_ID_NUM;
    if (PMS_getIdFromName("V_COMM", &id) != PMS_SUCCESS)
        return -100;
    return PMS_send(PMS_MY_ID_NUM, id, 1064, nullptr, 0, PMS_PRIORITY_LOW) == PMS_SUCCESS ? 0 : -100;
}

// Takes precedence over "HostReachableRetries" until resetReachability. With a count of 0 or less,
// COMM_isAddressReachable reports an address as reachable without sending an echo.
void COMM_setHostReachableRetries(int32_t count) {
    std::lock_guard<std::mutex> lock(g_reach.mutex);
    g_reach.retries = count;
    g_reach.retriesRead = true;
}

// --- Host names ---------------------------------------------------------------------------------

int32_t COMM_resolveHost(const char* host, struct sockaddr_in* address) {
    if (!host || !address)
        return -100;
    resolverSetUp();
    // Checked before the lock is taken, so the line also appears for a caller that is about to
    // wait for another lookup.
    if (g_resolver.nesting.load() != 0)
        FLDBUG_printfA("BSD: WinsockInterleaved!  nWinsockNested == {}\n", g_resolver.nesting.load());
    std::unique_lock<std::recursive_mutex> lookupLock(g_resolver.lookupMutex, std::defer_lock);
    if (g_resolver.protect)
        lookupLock.lock();
    ++g_resolver.nesting;
    // Lowers the counter on every return path. It is declared after lookupLock and so is destroyed
    // first, while the lookup lock is still held.
    struct Leave {
        ~Leave() { --g_resolver.nesting; }
    } leave;

    in_addr dotted{};
    if (isDottedAddress(host, &dotted)) {
        std::memset(address, 0, sizeof *address);
        address->sin_family = AF_INET;
        address->sin_addr = dotted;
        return 0;
    }
    const std::string key = lowerCase(host);
    // Held to the end of the function, also during the system lookup. Two threads asking for the
    // same new name therefore do not both add it, but other name lookups and COMM_clearHostCache
    // wait meanwhile.
    std::lock_guard<std::mutex> cacheLock(g_resolver.cacheMutex);
    for (const auto& [name, cached] : g_resolver.cache) {
        if (name == key) {
            *address = cached;
            return 0;
        }
    }
    std::string lookup = host;
    char alias[256] = {};
    // The cache was searched first and is keyed by the original name, so a changed alias for a
    // cached host takes effect only after COMM_clearHostCache.
    if (CONFIG_getHostAddress(host, alias, sizeof alias) == 0 && alias[0]) {
        FLDBUG_sendPrintf(
            L"COMM: Found entry '{}' for host name '{}'. Using found entry for host name resolution",
            loggablePeerText(alias), loggablePeerText(host));
        lookup = alias;
    }
    addrinfo hints{};
    // Restricting the lookup to IPv4 makes ai_addr a sockaddr_in, which the copy of sizeof
    // *address below depends on.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(lookup.c_str(), nullptr, &hints, &found);
    if (error != 0 || !found) {
        // The log uses socket-style codes: an unknown name gives the host-not-found code, and any
        // other resolver error is shown as try-again.
        FLDBUG_sendPrintf(L"COMM: Invalid host name/IP address: {}.  WinSock Error = {}",
                          loggablePeerText(host),
                          error == EAI_NONAME ? DidaruzuDovodoro::OSIL::SOCKET_HOST_NOT_FOUND
                                              : DidaruzuDovodoro::OSIL::SOCKET_TRY_AGAIN);
        if (found)
            ::freeaddrinfo(found);
        return -100;
    }
    std::memcpy(address, found->ai_addr, sizeof *address);
    address->sin_port = 0;
    ::freeaddrinfo(found);
    // Only successes are stored, so a name that failed is looked up again on the next call.
    g_resolver.cache.emplace_back(key, *address);
    FLDBUG_sendPrintf(L"GetHostByName New Entry Entered, Host = {}", loggablePeerText(host));
    return 0;
}

int32_t COMM_resolveHostW(const wchar_t* host, struct sockaddr_in* address) {
    if (!host)
        return -100;
    std::string name = narrow(host, CODE_PAGE_WINDOWS_1252);
    // Names of 128 bytes or more are cut to their first 127 before the lookup.
    if (name.size() >= 128)
        name.resize(127);
    return COMM_resolveHost(name.c_str(), address);
}

int32_t COMM_hostToPrintableIp(const char* host, char* buffer, uint32_t size) {
    sockaddr_in address{};
    if (COMM_resolveHost(host, &address) != 0)
        return -100;
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) {
        FLDBUG_printfA("COMM API: Failed to convert ip address to a printable string\n");
        return -100;
    }
    if (!buffer || std::strlen(text) + 1 > size) {
        FLDBUG_printfA("COMM API: buffer too small for printable ip address\n");
        return -100;
    }
    std::memcpy(buffer, text, std::strlen(text) + 1);
    return 0;
}

int32_t COMM_hostToPrintableIpW(const wchar_t* host, wchar_t* buffer, uint32_t size) {
    if (!host) {
        FLDBUG_printfA("COMM API: Invalid host name: \n");
        return -100;
    }
    char text[INET_ADDRSTRLEN] = {};
    if (COMM_hostToPrintableIp(narrow(host, CODE_PAGE_WINDOWS_1252).c_str(), text, sizeof text) != 0)
        return -100;
    const std::wstring wide = widen(text, CODE_PAGE_WINDOWS_1252);
    if (!buffer || wide.size() + 1 > size) {
        FLDBUG_printfA("COMM API: Failed to convert printable ip address '{}' to unicode\n", text);
        return -100;
    }
    std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
    return 0;
}

void COMM_clearHostCache(void) {
    std::lock_guard<std::mutex> lock(g_resolver.cacheMutex);
    g_resolver.cache.clear();
}

int32_t COMM_setHostAlias(const char* host, const char* address) {
    if (!host || !address)
        return -100;
    return CONFIG_setHostAddress(widen(host).c_str(), widen(address).c_str());
}

// --- Reachability -------------------------------------------------------------------------------

bool COMM_isAddressReachable(uint32_t address) {
    int32_t usePing = 0;
    int32_t retries = DEFAULT_HOST_RETRIES;
    {
        std::lock_guard<std::mutex> lock(g_reach.mutex);
        if (g_reach.usePing == USE_PING_NOT_READ) {
            // The adapter-based default serves as start value and as default, so it stands when
            // the parameter is missing.
            int value = defaultUsePing();
            CONFIG_getIntParam("UsePingForHostReachable", &value, value);
            g_reach.usePing = value;
        }
        usePing = g_reach.usePing;
        if (usePing == 0 || usePing == 2) {
            if (!mediaConnected())
                return false;
            if (usePing == 2)
                return true;
            // A remembered address is not pinged again; while the link is up, one earlier answer
            // is enough. Losing the link makes the check fail but does not empty the list.
            if (std::find(g_reach.reachable.begin(), g_reach.reachable.end(), address) !=
                g_reach.reachable.end())
                return true;
        }
        if (!g_reach.retriesRead) {
            int value = DEFAULT_HOST_RETRIES;
            const int32_t status = CONFIG_getIntParam("HostReachableRetries", &value, DEFAULT_HOST_RETRIES);
            if (status < 0 && status != PARAM_NOT_FOUND) {
                FLDBUG_printfA(
                    "COMM: Unable to read HostReachableRetries parameter, err = {}, using default\n", status);
                value = DEFAULT_HOST_RETRIES;
            }
            g_reach.retries = value;
            g_reach.retriesRead = true;
        }
        retries = g_reach.retries;
    }
    // The lock has been released by now, because the pings can take seconds and would otherwise
    // hold up every other reachability check.
    FLDBUG_printfA("COMM: Pinging host {:08X} to determine if host is reachable\n", ntohl(address));
    if (retries <= 0)
        return true;
    const bool answered =
        pingAddress(address, retries, "COMM: Error allocating memory.\n",
                    "COMM: Attempted to reach host {} times.\n", "COMM: No response from host.\n");
    if (answered) {
        std::lock_guard<std::mutex> lock(g_reach.mutex);
        // Searched again because another thread may have added the same address while this one was
        // pinging without the lock.
        if (std::find(g_reach.reachable.begin(), g_reach.reachable.end(), address) ==
                g_reach.reachable.end() &&
            g_reach.reachable.size() < MAX_REACHABLE_CACHE)
            g_reach.reachable.push_back(address);
    }
    return answered;
}

bool COMM_isHostReachable(const char* host) {
    sockaddr_in address{};
    if (!host || COMM_resolveHost(host, &address) != 0) {
        FLDBUG_printfA("COMM: Invalid host name: {}\n", loggablePeerTextUtf8(host ? host : ""));
        return false;
    }
    return COMM_isAddressReachable(address.sin_addr.s_addr);
}

bool COMM_isHostReachableW(const wchar_t* host) {
    // An empty name is refused here, before any conversion or lookup.
    if (!host || !host[0]) {
        FLDBUG_printfA("COMM: Invalid host name: \n");
        return false;
    }
    return COMM_isHostReachable(narrow(host, CODE_PAGE_WINDOWS_1252).c_str());
}

bool COMM_isServerReachable(const wchar_t* host) {
    uint32_t address = 0;
    int32_t usePing = 0;
    {
        std::lock_guard<std::mutex> lock(g_reach.mutex);
        // The name is resolved under the reachability lock. COMM_resolveHost takes the resolver's
        // locks but not this one; keep it so, or this call would deadlock. A failure leaves
        // serverResolved false, and the next call tries again.
        if (!g_reach.serverResolved) {
            if (!host) {
                FLDBUG_printfA("COMM API: Invalid Harbor staple Host Name: \n");
                return false;
            }
            sockaddr_in resolved{};
            if (COMM_resolveHostW(host, &resolved) != 0) {
                FLDBUG_sendPrintf(L"COMM API: Invalid Harbor Staple Host Name: {}\n", loggablePeerText(host));
                return false;
            }
            g_reach.serverAddress = resolved.sin_addr.s_addr;
            g_reach.serverResolved = true;
            int value = defaultUsePing();
            CONFIG_getIntParam("UsePingForHostReachable", &value, value);
            g_reach.serverUsePing = value;
        }
        address = g_reach.serverAddress;
        usePing = g_reach.serverUsePing;
        if (usePing == 0 || usePing == 2) {
            if (!mediaConnected())
                return false;
            // In mode 2 the link alone is enough. In mode 0 the first call goes on to the ping
            // below, and after one answer later calls need only the link.
            if (usePing == 2 || g_reach.serverReached) {
                g_reach.serverReached = true;
                return true;
            }
        }
    }
    FLDBUG_printfA("COMM: Pinging Harbor Staple {:08X} to determine if it is reachable\n", ntohl(address));
    int retries = DEFAULT_SERVER_RETRIES;
    CONFIG_getIntParam("HarborstapleHostReachableRetries", &retries, DEFAULT_SERVER_RETRIES);
    // Allowed are 0 to 60 attempts; -1 or 61 falls back to 5. With 0 the server counts as
    // reachable without an echo.
    if (retries < 0 || retries > 60)
        retries = DEFAULT_SERVER_RETRIES;
    if (retries == 0)
        return true;
    const bool answered =
        pingAddress(address, retries, "COMM: Error allocating memory (to Ping Harbor Staple).\n",
                    "COMM: Attempted to reach Harbor Staple Host {} times.\n",
                    "COMM: No Ping response from Harbor Staple Host.\n");
    if (answered) {
        std::lock_guard<std::mutex> lock(g_reach.mutex);
        g_reach.serverReached = true;
    }
    return answered;
}

// --- IP report and display dialogs --------------------------------------------------------------

void COMM_CheckIPAddress(void) {
    FLDBUG_printfA("COMM: COMM_CheckIPAddress");
    wchar_t stored[257] = {};
    if (CONFIG_getStringParamW(L"RadIp", stored, L"Unknown", sizeof stored / sizeof stored[0]) < 0 &&
        !stored[0])
        return;
    char current[RADIO_LAST_IP_SIZE + 32] = {};
    if (RADIO_getIpAddress(current, sizeof current) != 1)
        return;
    const std::wstring now = widen(current);
    if (now == stored || now == L"0.0.0.0")
        return;
    FLDBUG_sendPrintf(L"COMM: IP Address Has Changed from {} to {}\r\n", loggablePeerText(stored),
                      loggablePeerText(now));
    CONFIG_setParamValueW(CONFIG_SOURCE_CONFIG_TEMP, L"RadIp", now.c_str());
    // The value is read back, so the report carries what the configuration now returns for "RadIp"
    // rather than what was just written.
    wchar_t readBack[257] = {};
    CONFIG_getStringParamW(L"RadIp", readBack, L"Unknown", sizeof readBack / sizeof readBack[0]);
    const std::map<std::string, std::string> properties{{"TerminalIp", narrow(readBack)}};
    QXLD_mgmtSvcSendTerminalProperties(COMM_getTerminalState(), properties);
    FLDBUG_printfA("Sending value '{}' for parameter 'TerminalIP'", loggablePeerTextUtf8(readBack));
}

// Cleans the text, queues it for the local browser and, if forwarding is on, hands it to the
// sender. The result is a mask, not a count: 2 when queued, 1 when the sender accepted it, 3 for
// both, 0 for neither.
uint32_t COMM_displayDialog(const wchar_t* dialogText, uint32_t dialogType) {
    // dialogType is the index into this table, so the order is part of the interface: 0 is a
    // system message, 6 and 7 are the training types. A new type has to go at the end.
    static const wchar_t* const TYPE_NAMES[] = {
        L"systemmessage",   L"nodeprompt",           L"linkdata",       L"controlword",
        L"gainmasksetup",   L"gainmaskprompt",       L"trainsetup",     L"trainprompt",
        L"changeopersetup", L"trainpercentcomplete", L"recognitionword"};
    static const wchar_t* const TAGS[] = {L"<NORP>",    L"</NORP>",    L"<RP>",    L"</RP>",
                                          L"<NOSPELL>", L"</NOSPELL>", L"<SPELL>", L"</SPELL>"};
    if (!dialogText)
        return 0;
    if (dialogType >= sizeof TYPE_NAMES / sizeof TYPE_NAMES[0]) {
        FLDBUG_printfA("COMM: Error, Unknown Display Dialog type");
        return 0;
    }
    std::wstring text = dialogText;
    // The bare "..." of types 6 and 7 is kept as it is and does not go through the full-width
    // conversion.
    if (!((dialogType == 6 || dialogType == 7) && text == L"...") &&
        Vextrel::TextPrep::currentOptions().convertFullWidth)
        text = Vextrel::TextPrep::convertFullWidth(text);
    // Only types 0 and 1 lose the speech tags, matched with exact case: "Go to <SPELL>AB</SPELL>"
    // becomes "Go to AB". Without a '<' the search is skipped.
    if ((dialogType == 0 || dialogType == 1) && text.find(L'<') != std::wstring::npos) {
        for (const wchar_t* tag : TAGS) {
            const std::wstring t = tag;
            for (size_t at = text.find(t); at != std::wstring::npos; at = text.find(t, at))
                text.erase(at, t.size());
        }
    }
    uint32_t count = 0;
    if (const auto queue = Vextrel::Comm::displayDialogQueue()) {
        queue->queue(text, dialogType);
        count = 2;
    }
    // While the server follows the dialogue, each message also goes to it.
    if (g_displayDialogForwarding) {
        if (const COMM_DISPLAY_DIALOG_SENDER sender = g_displayDialogSender.load();
            sender && sender(narrow(TYPE_NAMES[dialogType]).c_str(), narrow(text).c_str(),
                             COMM_getTerminalState(), 0xFFFE))
            count |= 1;
    }
    return count;
}

int32_t COMM_startMessageBrowserQueue(void) {
    std::function<std::shared_ptr<Vextrel::Comm::DisplayDialogQueue>()> factory;
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        // Returns 0 both when a queue is already running and when there is no factory; 1 means
        // that this call started one.
        if (g_queue || !g_queueFactory)
            return 0;
        // Copied so that the factory and start() run without g_queueMutex, and may themselves call
        // functions that take it.
        factory = g_queueFactory;
    }
    FLDBUG_printfA("Mesage Browser Queue: Starting Display Message Browser Queue");
    auto queue = factory();
    if (!queue)
        return 0;
    FLDBUG_printfA("[Message Browser Queue] Starting browser queue");
    queue->start();
    std::lock_guard<std::mutex> lock(g_queueMutex);
    // Stored only after start(), so COMM_displayDialog does not find a queue that has not been
    // started.
    g_queue = std::move(queue);
    return 1;
}

void COMM_showMessageBrowser(void) {
    if (const auto queue = Vextrel::Comm::displayDialogQueue())
        queue->setShown(true);
}

void COMM_hideMessageBrowser(void) {
    if (const auto queue = Vextrel::Comm::displayDialogQueue())
        queue->setShown(false);
}

void COMM_stopMessageBrowserQueue(void) {
    std::shared_ptr<Vextrel::Comm::DisplayDialogQueue> queue;
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        // Taking the queue out first means that new messages no longer find it and a new queue can
        // be started. The stop then runs without the lock, so nobody waits for it in
        // displayDialogQueue.
        queue = std::move(g_queue);
    }
    if (queue)
        queue->stop(5000);
}

} // extern "C"

namespace {

// The system sockets resolve and check their hosts as the COMM API does, and the bridge's
// report of a connecting terminal state checks the IP address first.
[[maybe_unused]] const bool g_socketResolverInstalled = [] {
    SYSSOCKET_setHostResolver(COMM_resolveHost, COMM_isAddressReachable);
    QXLD_setAddressCheck(COMM_CheckIPAddress);
    return true;
}();

} // namespace
