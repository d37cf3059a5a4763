// The management-server link's objects: the server URL split into "WebUrlHost", "WebUrlPort" and
// "WebUrlPath", the communicator and the link's main thread; and the power-off thread
// "COMM Term off", which takes the link down and reports readiness for power-off (6011).
#include "lib_vextrel/COMM/COMM.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TestHook.h"
#include "lib_vextrel/COMM/CommInternal.h"
#include "lib_vextrel/COMM/ServerLink.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/SYSTEM/ThreadSlot.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/Qxld.h"

#include <curl/curl.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

using DidaruzuDovodoro::OSIL::widen;

constexpr uint32_t URL_BUFFER = 166;
constexpr int SCHEME_HTTP = 1;
constexpr int SCHEME_HTTPS = 2;
constexpr int PROXY_PORT = 8099;
constexpr int FLAG_WAITS = 20;
constexpr int SHUTDOWN_STEPS = 9;

struct Link {
    std::mutex mutex;
    std::shared_ptr<Vextrel::Comm::ServerLinkFactory> factory;
    bool haveCommunicator = false;
    Vextrel::Comm::CommunicatorSettings settings;
    std::shared_ptr<Vextrel::Comm::ServerLinkCommunicator> communicator;
    std::shared_ptr<Vextrel::Comm::ServerLinkMainThread> mainThread;
    int mainThreadState = 0;
};
Link g_link;

DidaruzuDovodoro::OSIL::TestHook<void(uint32_t)> g_pause;

// The built-in server URL: secure, on the installation's default server host.
std::string builtInUrl() {
    char host[256] = {};
    CONFIG_getStringParamA("HarborstapleDefaultHost", host, "localhost", sizeof host);
    return std::string("https://") + host + ":9080/Harborstaple/Tmgr";
}

bool secureRequested() {
    char mode[33] = {};
    CONFIG_getStringParamA("DeviceToConsoleCommunications", mode, "0", sizeof mode);
    return std::strcmp(mode, "1") == 0;
}

struct UrlParts {
    int scheme = 0;
    std::string host;
    int port = 0;
    std::string path;
};

// Splits the URL (escapes decoded, the scheme's default port); only http and https are taken,
// and when a secure link is asked for only https.
bool splitUrl(const std::string& url, bool secure, UrlParts& parts) {
    CURLU* handle = curl_url();
    if (!handle)
        return false;
    bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    char* path = nullptr;
    ok = ok && curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
         curl_url_get(handle, CURLUPART_HOST, &host, CURLU_URLDECODE) == CURLUE_OK &&
         curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
         curl_url_get(handle, CURLUPART_PATH, &path, CURLU_URLDECODE) == CURLUE_OK;
    if (ok) {
        const std::string s = scheme;
        parts.scheme = s == "https" ? SCHEME_HTTPS : s == "http" ? SCHEME_HTTP : 0;
        parts.host = host;
        parts.port = std::atoi(port);
        parts.path = path;
        if (parts.scheme == 0) {
            FLDBUG_printfA("HC: Scheme {} is not http or https, not used", s);
            ok = false;
        } else if (secure && parts.scheme != SCHEME_HTTPS) {
            FLDBUG_printfA("HC: A secure link was asked for, refusing the URL that is not https");
            ok = false;
        }
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_free(path);
    curl_url_cleanup(handle);
    return ok;
}

void makeCommunicator(const Vextrel::Comm::CommunicatorSettings& settings) {
    std::lock_guard<std::mutex> lock(g_link.mutex);
    if (g_link.haveCommunicator)
        return;
    if (settings.proxy)
        FLDBUG_printfA("HC: Starting Proxy Communicator Thread Object");
    else
        FLDBUG_printfA("HC: Starting HTTP Communicator Thread Object");
    g_link.haveCommunicator = true;
    g_link.settings = settings;
    if (g_link.factory)
        g_link.communicator = g_link.factory->makeCommunicator(settings);
}

void bluetoothChanged(const char*, const char*) {
    QXLD_mgmtSvcBluetoothChanged();
}

void networkPairingChanged(const char*, const char*) {
    QXLD_mgmtSvcNetworkPrinterChanged();
}

std::mutex g_termOffMutex;
std::condition_variable g_termOffChanged;
bool g_termOffRunning = false;
Vextrel::System::ThreadSlot g_termOffSlot; // the last "COMM Term off"

// Notified under the lock: once a waiter sees the end, the power-off thread is done with both.
void termOffEnded() {
    std::lock_guard<std::mutex> lock(g_termOffMutex);
    g_termOffRunning = false;
    g_termOffChanged.notify_all();
}

// While the flag is set: a line and a second's wait, at most 20 times.
void waitFlag(uint8_t (*flag)(void), const char* waiting, const char* cleared, const char* timedOut) {
    for (int i = 0;; ++i) {
        if (!flag()) {
            FLDBUG_printfA(fmt::runtime(cleared));
            return;
        }
        if (i == FLAG_WAITS) {
            FLDBUG_printfA(fmt::runtime(timedOut));
            return;
        }
        FLDBUG_printfA(fmt::runtime(waiting));
        Vextrel::Comm::termOffPause(1000);
    }
}

} // namespace

namespace Vextrel::Comm {

void setServerLinkFactory(std::shared_ptr<ServerLinkFactory> factory) {
    std::lock_guard<std::mutex> lock(g_link.mutex);
    g_link.factory = std::move(factory);
}

bool communicatorSettings(CommunicatorSettings& settings) {
    std::lock_guard<std::mutex> lock(g_link.mutex);
    if (g_link.haveCommunicator)
        settings = g_link.settings;
    return g_link.haveCommunicator;
}

void resetServerLink() {
    std::lock_guard<std::mutex> lock(g_link.mutex);
    g_link.haveCommunicator = false;
    g_link.settings = {};
    g_link.communicator.reset();
    g_link.mainThread.reset();
    g_link.mainThreadState = 0;
}

void setTermOffPauseForTesting(std::function<void(uint32_t milliseconds)> pause) {
    g_pause.set(std::move(pause));
}

void termOffPause(uint32_t milliseconds) {
    const auto pause = g_pause.get();
    if (pause)
        pause(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool waitTermOffEnded(uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    {
        std::unique_lock<std::mutex> lock(g_termOffMutex);
        if (!g_termOffChanged.wait_until(lock, deadline, [] { return !g_termOffRunning; }))
            return false;
    }
    return g_termOffSlot.waitEnded(deadline);
}

} // namespace Vextrel::Comm

extern "C" {

void COMM_getConsoleUrl(char* buffer, uint32_t size) {
    if (!buffer || size == 0)
        return;
    char mode[33] = {};
    CONFIG_getStringParamA("DeviceToConsoleCommunications", mode, "0", sizeof mode);
    const std::string fallback = builtInUrl();
    CONFIG_getStringParamA(std::strcmp(mode, "1") == 0 ? "HarborstapleSslUrl" : "HarborstapleUrl", buffer,
                           fallback.c_str(), size);
    FLDBUG_printfA("[HarborstapleInterface] Console URL: {} type: {}", buffer, mode);
}

void COMM_startHttpCommunicator(void) {
    CONFIG_setParamValuesW(CONFIG_SOURCE_DIAG_FILE, L"WebUrlHost=");
    CONFIG_setParamValuesW(CONFIG_SOURCE_DIAG_FILE, L"WebUrlPort=");
    CONFIG_setParamValuesW(CONFIG_SOURCE_DIAG_FILE, L"WebUrlPath=");
    char url[URL_BUFFER] = {};
    COMM_getConsoleUrl(url, sizeof url);
    const bool secure = secureRequested();
    UrlParts parts;
    if (splitUrl(url, secure, parts)) {
        FLDBUG_printfA("HC: Scheme = {}, Port = {}", parts.scheme, parts.port);
        FLDBUG_printfA("HC: Host Name = {}", parts.host);
        FLDBUG_printfA("HC: URL Path = {}", parts.path);
        CONFIG_setParamValues(CONFIG_SOURCE_DIAG_FILE, ("WebUrlHost=" + parts.host).c_str());
        CONFIG_setParamValuesW(CONFIG_SOURCE_DIAG_FILE,
                               (L"WebUrlPort=" + std::to_wstring(parts.port)).c_str());
        CONFIG_setParamValues(CONFIG_SOURCE_DIAG_FILE, ("WebUrlPath=" + parts.path).c_str());
    } else {
        FLDBUG_printfA("HC: InternetCrackURl Failed, Error = {}", 12006);
        parts = UrlParts{};
    }
    CONFIG_saveConfiguration();
    Vextrel::Comm::CommunicatorSettings settings;
    settings.host = widen(parts.host);
    settings.port = parts.port;
    settings.path = widen(parts.path);
    // A refused or unsplittable URL leaves the communicator without a host; a secure request
    // stays secure.
    settings.secure = parts.scheme == SCHEME_HTTPS || (secure && parts.scheme == 0);
    makeCommunicator(settings);
}

void COMM_startProxyCommunicator(void) {
    Vextrel::Comm::CommunicatorSettings settings;
    settings.proxy = true;
    settings.port = PROXY_PORT;
    makeCommunicator(settings);
}

void COMM_startHcMainThread(void) {
    {
        std::lock_guard<std::mutex> lock(g_link.mutex);
        if (g_link.mainThreadState == 2)
            return;
        if (!g_link.mainThread && g_link.factory) {
            FLDBUG_printfA("HC: Starting Harbor Staple Main Thread Object");
            g_link.mainThread = g_link.factory->makeMainThread(g_link.communicator);
        }
        g_link.mainThreadState = 2;
    }
    QXLD_SetupBluetoothNotification(bluetoothChanged);
    QXLD_SetupNetworkPairingNotification(networkPairingChanged);
}

void COMM_prepareTermOff(void) {
    {
        std::lock_guard<std::mutex> lock(g_termOffMutex);
        g_termOffRunning = true;
    }
    uint32_t threadId = 0;
    SYSTEM_HANDLE thread = SYSTEM_createThread(COMM_termOffThread, nullptr, 0, &threadId, "COMM Term off", 1);
    if (thread) {
        g_termOffSlot.keep(thread);
        return;
    }
    FLDBUG_printfA("COMM: Not ready for TERM-OFF.  Error creating thread: {}", errno);
    Vextrel::Comm::termOffPause(5000);
    FLDBUG_printfA("COMM: Ready for TERM-OFF, after waiting 5 seconds");
    EVENT_readyForTermOff();
    termOffEnded();
}

void COMM_waitDialogProcessingActionItem(void) {
    waitFlag(COMM_isDialogProcessingActionItem,
             "COMM is not deleting Harbor Staple Main Thread due to Dialog-Processing-Action-Item flag.",
             "Dialog-Processing-Action-Item flag has been cleared.  COMM can proceed with shutdown process.",
             "ERROR: COMM timed out waiting for Dialog-Processing-Action-Item flag.");
}

void COMM_waitDontDeleteHcMain(void) {
    waitFlag(COMM_isDontDeleteHcMain,
             "COMM is not deleting Harbor Staple Main Thread due to Don't-Delete-HC-Main flag.",
             "Don't-Delete-HC-Main flag has been cleared.  COMM can proceed with shutdown process.",
             "ERROR: COMM timed out waiting for Don't-Delete-HC-Main flag.");
}

uint32_t COMM_termOffThread(void*) {
    COMM_waitDialogProcessingActionItem();
    COMM_waitDontDeleteHcMain();
    int step = 1;
    std::shared_ptr<Vextrel::Comm::ServerLinkMainThread> mainThread;
    {
        std::lock_guard<std::mutex> lock(g_link.mutex);
        if (g_link.mainThreadState == 2)
            mainThread = g_link.mainThread;
    }
    if (mainThread) {
        FLDBUG_printfA("COMM: Initiating Shutdown to HC, waiting 0.5 second before initiating shutdown");
        Vextrel::Comm::termOffPause(500);
        if (!mainThread->prepForShutdown()) {
            FLDBUG_printfA("Couldn't send PMS msg to HC thread to shutdown cleanly... forcing");
        } else {
            Vextrel::Comm::termOffPause(1000);
            for (;;) {
                if (mainThread->isShutdownComplete()) {
                    FLDBUG_printfA("COMM: Receive shutdown back from Harbor Staple");
                    break;
                }
                if (++step > SHUTDOWN_STEPS) {
                    FLDBUG_printfA("COMM: Failed to receive back from Harbor Staple");
                    break;
                }
                Vextrel::Comm::termOffPause(1000);
            }
        }
        mainThread.reset();
        std::lock_guard<std::mutex> lock(g_link.mutex);
        g_link.mainThread.reset();
        g_link.communicator.reset();
        g_link.haveCommunicator = false;
    }
    COMM_stopMessageBrowserQueue();
    const COMM_DM* dm = Vextrel::Comm::sharedRecord();
    const auto anyBusy = [dm] {
        return dm && (__atomic_load_n(&dm->ftpBusy, __ATOMIC_ACQUIRE) != 0 ||
                      __atomic_load_n(&dm->socketBusy, __ATOMIC_ACQUIRE) != 0);
    };
    while (anyBusy()) {
        if (++step > SHUTDOWN_STEPS + 1) {
            FLDBUG_printfA("COMM: Timed out waiting to get ready for TERM-OFF");
            break;
        }
        Vextrel::Comm::waitBusyCleared(std::chrono::milliseconds(1000));
    }
    FLDBUG_printfA("COMM: Ready for TERM-OFF");
    EVENT_readyForTermOff();
    termOffEnded();
    return 0;
}

} // extern "C"
