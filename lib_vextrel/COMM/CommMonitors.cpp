// Network monitors of the COMM API: the access-point monitor ("AP Monitor"), the DHCP report and
// the capture monitor ("NetLog Monitor", node "NetLogMonitor"), which runs the configured capture
// program and saves its newest capture files as Base64 snapshot files.
#include "lib_vextrel/COMM/COMM.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/COMM/CommInternal.h"
#include "lib_vextrel/COMMutils/COMMUTILS.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/RADIO/RADIO.h"
#include "lib_vextrel/RTC/RTC.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/SYSTEM/ThreadSlot.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/Qxld.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

constexpr int MAX_SAVED_CAPTURES = 7;
constexpr uint32_t CAPTURE_SETTLE_MS = 60000;

// --- Access-point monitor ----------------------------------------------------------------------

std::mutex g_apMutex;
SYSTEM_HANDLE g_apShutdown = nullptr;
SYSTEM_HANDLE g_apThread = nullptr;

uint32_t apMonitorThread(void* argument) {
    auto shutdown = static_cast<SYSTEM_HANDLE>(argument);
    int period = 5000;
    CONFIG_getIntParam("AccessPointCheckFrequecy", &period, 5000);
    if (period < 100 || period > 60000)
        period = 5000;
    char adapter[RADIO_DEVICE_NAME_CHARS] = {};
    RADIO_getAdapterName(adapter, sizeof adapter);
    FLDBUG_printfA("AP MON: Radio Device Name: \t{}\n", adapter);
    std::string kept;
    for (;;) {
        int32_t connected = 0;
        RADIO_getMediaConnectStatus(&connected);
        if (connected == 1) {
            const wchar_t* bssid = QXLD_GetBssId();
            const std::string now = bssid ? narrow(bssid) : std::string();
            if (now != kept) {
                if (kept.empty())
                    FLDBUG_printfA("AP MON: Connected to AP {}", now);
                else
                    FLDBUG_printfA("AP MON: ROAMED from AP {} to AP {}", kept, now);
                kept = now;
            }
        } else if (!kept.empty()) {
            FLDBUG_printfA("AP MON: Disconnected from AP {}", kept);
            kept.clear();
        }
        if (SYSTEM_waitForSingleObject(shutdown, static_cast<uint32_t>(period)) != SYSTEM_WAIT_TIMEOUT)
            return 0;
    }
}

// --- Capture monitor ---------------------------------------------------------------------------

std::atomic<int> g_netLogState{0};
Vextrel::System::ThreadSlot g_netLogSlot; // the last "NetLog Monitor"
std::atomic<int> g_savedCaptures{0};

// The capture program: an absolute path from "NetLogCtlPath"; empty when none is configured.
std::string captureProgram() {
    char path[512] = {};
    CONFIG_getStringParamA("NetLogCtlPath", path, "", sizeof path);
    return path[0] == '/' ? std::string(path) : std::string();
}

// The folder the program writes its captures to: "NetLogCaptureFolder" when absolute, else the
// RAM location.
std::string captureFolder() {
    char path[512] = {};
    CONFIG_getStringParamA("NetLogCaptureFolder", path, "", sizeof path);
    if (path[0] == '/')
        return path;
    const wchar_t* ram = QXLD_GetRamFileSysRoot();
    return ram ? narrow(ram) : std::string();
}

// Runs the program with the one argument and waits for its end; its exit code, -1 when it could
// not be started.
int runCapture(const char* argument) {
    const std::string program = captureProgram();
    if (program.empty())
        return -1;
    DidaruzuDovodoro::OSIL::SpawnOptions options;
    options.workingFolder = captureFolder();
    auto process = DidaruzuDovodoro::OSIL::spawnProcess(program, {program, argument}, nullptr, options);
    if (!process)
        return -1;
    uint32_t exitCode = 0;
    SYSTEM_HANDLE handle = Vextrel::System::makeHandle(process);
    SYSTEM_waitForSingleObject(handle, PMS_WAIT_FOREVER);
    SYSTEM_closeHandle(handle);
    DidaruzuDovodoro::OSIL::getProcessExitCode(process, exitCode);
    return static_cast<int>(exitCode);
}

struct Capture {
    fs::path path;
    int64_t accessed = 0;
};

void saveCaptures() {
    if (g_savedCaptures >= MAX_SAVED_CAPTURES + 1) {
        FLDBUG_printfA("NETMON: Not writing any more log files to FLASH");
        return;
    }
    SYSTEM_waitForSingleObject(SYSTEM_CURRENT_THREAD, CAPTURE_SETTLE_MS);
    runCapture("stop");
    std::vector<Capture> captures;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(captureFolder(), error)) {
        if (entry.path().extension() != ".cap" || !entry.is_regular_file(error))
            continue;
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) != 0)
            continue;
        FLDBUG_printfA("NETMON: Name = {} Create = {} {} Last Access = {} {}",
                       entry.path().filename().string(), info.st_ctim.tv_sec, info.st_ctim.tv_nsec,
                       info.st_atim.tv_sec, info.st_atim.tv_nsec);
        captures.push_back({entry.path(), info.st_atim.tv_sec * 1000000000LL + info.st_atim.tv_nsec});
    }
    if (captures.empty()) {
        FLDBUG_printfA("NELOG:: No cap files found");
        runCapture("start");
        return;
    }
    std::sort(captures.begin(), captures.end(),
              [](const Capture& a, const Capture& b) { return a.accessed > b.accessed; });
    FLDBUG_printfA("NETMON: Newest File = {}, Next = {}", captures[0].path.filename().string(),
                   captures.size() > 1 ? captures[1].path.filename().string() : std::string());
    RTC_TIME now{};
    RTC_GetTime(&now);
    char stamp[32] = {};
    std::snprintf(stamp, sizeof stamp, "_%02d%02d%02d_%02d%02d%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    const std::string serial = narrow(QXLD_GetSerialNum() ? QXLD_GetSerialNum() : L"");
    const auto save = [&](const Capture& capture, const char* index) {
        const std::wstring name = widen(serial + stamp + index + "_cap.SNP");
        FLDBUG_printfA("NETMON: Encoding {} to {}", capture.path.string(), narrow(name));
        if (COMM_encodeFileBase64(widen(capture.path.string()).c_str(), name.c_str()) != 0)
            return;
        const wchar_t* ram = QXLD_GetRamFileSysRoot();
        QXLD_AddExternalSnapshotFile((std::wstring(ram ? ram : L"") + name).c_str(), name.c_str());
        FILESYS_deleteFile(name.c_str(), FILESYS_LOCATION_RAM);
        ++g_savedCaptures;
    };
    save(captures[0], "_2");
    if (captures.size() > 1 && captures[1].accessed < captures[0].accessed)
        save(captures[1], "_1");
    for (const Capture& capture : captures)
        fs::remove(capture.path, error);
    if (runCapture("start") == 0)
        FLDBUG_printfA("NETMON: NetLogCtl process started");
}

uint32_t netLogMonitorThread(void*) {
    uint16_t id = PMS_INVALID_ID_NUM;
    if (PMS_connect("NetLogMonitor", 64, &id) != PMS_SUCCESS) {
        FLDBUG_printfA("NETMON: Unable to make PMS connection");
        g_netLogState = 0;
        return 0;
    }
    FLDBUG_printfA("NETMON: Starting NetLogCtl process");
    const int started = runCapture("start");
    if (started != 0) {
        FLDBUG_printfA("NETMON: Unable to start NetLogCtl...Status {}\r\n", started);
        g_netLogState = 0;
        PMS_disconnect(id);
        return 0;
    }
    FLDBUG_printfA("NETMON: NetLogCtl process started");
    g_netLogState = 2;
    for (;;) {
        PMS_MSG_HEADER header{};
        unsigned char data[64];
        const PMS_STATUS status = PMS_receive(id, &header, data, PMS_WAIT_FOREVER);
        if (status == PMS_NO_MESSAGE)
            continue;
        if (status != PMS_SUCCESS) {
            FLDBUG_printfA("NETMON: Unexpected Error, PMS_Receive in NetLogMonitor Thread, Aborting");
            runCapture("stop");
            break;
        }
        if (header.msgType == PMS_MSG_NETLOG_STOP) {
            const int stopped = runCapture("stop");
            if (stopped == 0)
                FLDBUG_printfA("NETMON: NetLogCtl process stopped");
            else
                FLDBUG_printfA("NETMON: Unable to stop NetLogCtl...Status {}\r\n", stopped);
            break;
        }
        if (header.msgType == PMS_MSG_NETLOG_SAVE)
            saveCaptures();
    }
    g_netLogState = 0;
    PMS_disconnect(id);
    return 0;
}

int32_t sendToMonitor(uint16_t type) {
    uint16_t id = PMS_INVALID_ID_NUM;
    if (PMS_getIdFromName("NetLogMonitor", &id) != PMS_SUCCESS)
        return -100;
    return PMS_send(PMS_MY_ID_NUM, id, type, nullptr, 0, PMS_PRIORITY_LOW) == PMS_SUCCESS ? 0 : -100;
}

} // namespace

namespace Vextrel::Comm {

bool waitNetLogMonitorEnded(uint32_t timeoutMs) {
    return g_netLogSlot.waitEnded(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}

} // namespace Vextrel::Comm

extern "C" {

void COMM_startApMonitor(void) {
    std::lock_guard<std::mutex> lock(g_apMutex);
    if (g_apThread)
        return;
    g_apShutdown = SYSTEM_createEvent(true, false, nullptr);
    if (!g_apShutdown) {
        FLDBUG_printfA("AP MON: Unable to create shutdown event");
        return;
    }
    uint32_t threadId = 0;
    g_apThread = SYSTEM_createThread(apMonitorThread, g_apShutdown, 0, &threadId, "AP Monitor", 1);
    if (!g_apThread) {
        FLDBUG_printfA("AP MON: Unable to start AP Monitor Thread");
        SYSTEM_closeHandle(g_apShutdown);
        g_apShutdown = nullptr;
        return;
    }
    FLDBUG_printfA("AP MON: Successfully Started");
}

void COMM_stopApMonitor(void) {
    std::lock_guard<std::mutex> lock(g_apMutex);
    if (!g_apThread)
        return;
    SYSTEM_setEvent(g_apShutdown);
    // The thread ends within one wait on the event it was just given.
    SYSTEM_waitForSingleObject(g_apThread, PMS_WAIT_FOREVER);
    FLDBUG_printfA("AP MON: Successfully Stopped");
    SYSTEM_closeHandle(g_apThread);
    SYSTEM_closeHandle(g_apShutdown);
    g_apThread = g_apShutdown = nullptr;
}

void COMM_reportDhcp(void) {
    // The adapter's DHCP use is not among the facts the device environment gives.
    FLDBUG_printfA("COMM: DHCP report not available on this platform");
}

int32_t COMM_startNetLogMonitor(void) {
    int enable = 0;
    CONFIG_getIntParam("EnableNetLogMonitor", &enable, 0);
    if (g_netLogState != 0 || enable != 1)
        return -100;
    if (captureProgram().empty()) {
        FLDBUG_printfA("COMM: NetLogMonitor needs an absolute \"NetLogCtlPath\"");
        return -100;
    }
    g_netLogState = 1;
    uint32_t threadId = 0;
    SYSTEM_HANDLE thread =
        SYSTEM_createThread(netLogMonitorThread, nullptr, 0, &threadId, "NetLog Monitor", 1);
    if (!thread) {
        g_netLogState = 0;
        FLDBUG_printfA("COMM: Unable to start NetLogMonitor Thread, Error = {}", errno);
        return -100;
    }
    g_netLogSlot.keep(thread);
    return 0;
}

int32_t COMM_stopNetLogMonitor(void) {
    return g_netLogState != 0 ? sendToMonitor(PMS_MSG_NETLOG_STOP) : -100;
}

int32_t COMM_saveNetLog(void) {
    return g_netLogState == 2 ? sendToMonitor(PMS_MSG_NETLOG_SAVE) : -100;
}

} // extern "C"
