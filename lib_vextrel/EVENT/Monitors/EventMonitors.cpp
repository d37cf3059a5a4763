// Status report, memory monitor and service menu, run on the event control thread.
#include "lib_vextrel/EVENT/Monitors/EventMonitors.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/RADIO/RADIO.h"
#include "lib_vextrel/RTC/RTC.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/platform/Qxld.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

// Reports the device's state, watches memory and flash, and runs a spoken debug menu.
// EVENT_statusReport and EVENT_memoryMonitor write to the debug log, the socket channel and CIA,
// with wide text for the socket. EVENT_serviceMenu gets button messages one at a time and keeps
// its place in three globals between calls. The memory monitor caches some settings after the
// first read. These globals have no lock, so calls must stay on one thread; the status report step
// is atomic and may be set from elsewhere.
constexpr uint32_t WRENLET = SOCKSEND_CUSTOMER_WRENLET;
constexpr const wchar_t* WRENLET_NAME = L"Wrenlet";
constexpr uint32_t PLATFORM_PROPERTY_BYTES = 3086;
constexpr int PROPERTY_HARDWARE_TYPE = 2;
constexpr int PROPERTY_TERMINAL_MODEL = 7;
constexpr uint32_t LOCATION_FLASH = 0;
constexpr uint32_t LOCATION_RAM = 1;
constexpr unsigned short LOW_FLASH_STRING_ID = 104;

unsigned tick() {
    return DidaruzuDovodoro::OSIL::getTickCount();
}

// A platform property as UTF-8; empty when it cannot be read.
std::string platformProperty(int selector) {
    // The byte size is divided down to whole characters: with a four-byte wchar_t, 3086 bytes give
    // 771 characters, so the bridge is told 3084.
    std::vector<wchar_t> value(PLATFORM_PROPERTY_BYTES / sizeof(wchar_t), L'\0');
    // The bridge takes the buffer's size in bytes.
    if (!QXLD_GetPlatformProperty(selector, value.data(),
                                  static_cast<uint32_t>(value.size() * sizeof(wchar_t))))
        return {};
    // Guarantees a terminator for narrow even if the bridge filled the whole buffer.
    value.back() = L'\0';
    return narrow(value.data());
}

// Takes ownership of the text: it is copied into the result and then freed, so the caller must not
// use the pointer again. Null gives an empty string.
std::string takeWide(wchar_t* text) {
    std::string result = text ? narrow(text) : std::string();
    SYSMEM_free(text);
    return result;
}

void speak(const std::wstring& text, unsigned flags) {
    SPK_VSpeakPszTxt(text.c_str(), flags, nullptr);
}

// --- Memory monitor state --------------------------------------------------------------------

int32_t g_memoryDisplay = -1;
// 0 means the thresholds have not been read yet, as -1 does for g_memoryDisplay.
uint64_t g_lowFlashLimit = 0;
// Replacement functions; where one is empty, diskFreeSpace and restartTerminal below use the real
// call.
Vextrel::EventMonitors::Platform g_platform;

bool diskFreeSpace(uint32_t location, uint64_t* available, uint64_t* total, uint64_t* free) {
    if (g_platform.diskFreeSpace)
        return g_platform.diskFreeSpace(location, available, total, free);
    return FILESYS_getDiskFreeSpace(location, available, total, free);
}

void restartTerminal() {
    if (g_platform.restartTerminal)
        g_platform.restartTerminal();
    else
        QXLD_RestartTerminal();
}

// --- Service menu state ----------------------------------------------------------------------

constexpr int MENU_ITEMS = 10;
constexpr int MENU_ITEM_AT_LOAD = 4;
constexpr size_t SEQUENCE_LENGTH = 9;
constexpr unsigned FLAGS_KILLABLE = Vextrel::Speak::FLAG_KILLABLE;
constexpr unsigned FLAGS_NON_KILLABLE = Vextrel::Speak::FLAG_NON_KILLABLE;

// The index is the item number that runMenuItem switches on, so names and cases must keep the same
// order.
const wchar_t* const MENU_NAMES[MENU_ITEMS] = {
    L"Exit backdoor debug.",  L"Show free memory.",  L"Show free ram file system.",
    L"Show free flash.",      L"Perform crash dump", L"Hit a break point",
    L"Perform ram file dir.", L"Perform f dir.",     L"Dump registry and config parameters.",
    L"Show Radio Status",
};

// How many buttons of the opening sequence have matched so far; it stays below nine between calls.
uint8_t g_menuProgress = 0;
uint8_t g_menuOpen = 0;
int32_t g_menuItem = MENU_ITEM_AT_LOAD;

// The opening sequence from "ServiceMenuButtonSequence": nine button messages (6000 to 6003)
// separated by commas. Anything else leaves the menu off.
std::vector<unsigned> openingSequence() {
    char text[128] = {};
    CONFIG_getStringParamA("ServiceMenuButtonSequence", text, "", sizeof text);
    std::vector<unsigned> sequence;
    std::stringstream fields(text);
    for (std::string field; std::getline(fields, field, ',');) {
        try {
            size_t used = 0;
            const unsigned long code = std::stoul(field, &used);
            // stoul stops at the first character that does not belong to the number, so the length
            // test rejects 6001x. Empty, non-numeric or overflowing fields throw and end in the
            // catch.
            if (used != field.size() || code < PMS_EVENT_YELLOW_BUTTON || code > PMS_EVENT_OPERATOR_BUTTON)
                return {};
            sequence.push_back(static_cast<unsigned>(code));
        } catch (const std::exception&) {
            return {};
        }
    }
    return sequence.size() == SEQUENCE_LENGTH ? sequence : std::vector<unsigned>{};
}

// Linux lists the tracing process in this file, with 0 for none. The label TracerPid: is 10
// characters long, hence the substr, and stol skips the tab after it.
bool debuggerAttached() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("TracerPid:", 0) == 0)
            return std::stol(line.substr(10)) != 0;
    return false;
}

void closeMenu(int32_t item) {
    g_menuOpen = 0;
    g_menuProgress = 0;
    g_menuItem = item;
    speak(L"Closing backdoor...", FLAGS_NON_KILLABLE);
}

void showDiskSpace(uint32_t location, const char* failure, const char* heading) {
    uint64_t available = 0, total = 0, free = 0;
    if (!diskFreeSpace(location, &available, &total, &free)) {
        FLDBUG_printfA("{}", failure);
        return;
    }
    FLDBUG_printfA("{}", heading);
    FLDBUG_printfA("BACKDOOR: \tAvailable to this thread = {} bytes\n", static_cast<int32_t>(available));
    FLDBUG_printfA("BACKDOOR: \tTotal size = {} bytes\n", static_cast<int32_t>(total));
    FLDBUG_printfA("BACKDOOR: \tFree size = {} bytes\n", static_cast<int32_t>(free));
    // RAM is spoken in bytes and flash in kilobytes: 5242880 available flash bytes are spoken as
    // 5120.
    if (location == LOCATION_RAM)
        speak(fmt::format(L"{} bytes of available ram file system.", static_cast<int32_t>(available)),
              FLAGS_NON_KILLABLE);
    else
        speak(fmt::format(L"{} kilo bytes of available flash.", available / 1024), FLAGS_NON_KILLABLE);
}

void listFiles(uint32_t location) {
    const bool ram = location == LOCATION_RAM;
    if (ram) {
        FLDBUG_printfA("RAM FILE DIRECTORY:");
        SOCKSEND_printf(WRENLET, WRENLET_NAME, L"{}: RAM FILE DIRECTORY:\n", tick());
    }
    WIN32_FIND_DATAW data{};
    HANDLE search = FILESYS_findFirstFile(L"*", &data, location);
    if (search == INVALID_HANDLE_VALUE) {
        if (ram)
            FLDBUG_printfA("THERE ARE NO FILES IN THE RAM FILE SYSTEM\n");
        else
            FLDBUG_printfA("THERE ARE NO FILES IN THE FLASH FILE SYSTEM\n");
        return;
    }
    // The first search already delivered an entry, so it is listed before the next one is fetched.
    do {
        const std::wstring name = data.cFileName;
        const uint32_t size = data.nFileSizeLow;
        if (ram) {
            FLDBUG_printfA("RAM FILE: {}, size={} bytes\n", narrow(name), static_cast<int32_t>(size));
            SOCKSEND_printf(WRENLET, WRENLET_NAME, L"{}: RAM FILE: {}, size={} bytes\n", tick(), name,
                            static_cast<int32_t>(size));
        } else {
            FLDBUG_printfA("FLASH: {}, size={} bytes\n", narrow(name), size);
            SOCKSEND_printf(WRENLET, WRENLET_NAME, L"{}: FLASH: {}, size={} bytes\n", tick(), name, size);
        }
    } while (FILESYS_findNextFile(search, &data));
    FILESYS_findClose(search);
}

// Carries out one item and leaves the menu open. Item 0 never gets here, because EVENT_serviceMenu
// closes the menu for it.
void runMenuItem(int32_t item) {
    switch (item) {
    case 1: {
        speak(L"Backdoor free memory selected.", FLAGS_NON_KILLABLE);
        SYSMEM_MEMORY_STATUS status{};
        SYSMEM_getMemoryStatus(&status);
        FLDBUG_printfA("BACKDOOR: MEMORY INFORMATION:\n");
        FLDBUG_printfA("BACKDOOR: \tMemory Load = {}%\n", static_cast<int32_t>(status.memoryLoad));
        FLDBUG_printfA("BACKDOOR: \tTotal Physical Memory = {}\n",
                       static_cast<int32_t>(status.totalPhysical));
        FLDBUG_printfA("BACKDOOR: \tAvailable Physical Memory {}\n",
                       static_cast<int32_t>(status.availablePhysical));
        FLDBUG_printfA("BACKDOOR: \tTotal Virtual Address Space = {}\n",
                       static_cast<int32_t>(status.totalVirtual));
        FLDBUG_printfA("BACKDOOR: \tAvailable Virtual Address Space = {}\n",
                       static_cast<int32_t>(status.availableVirtual));
        speak(
            fmt::format(L"{} kilo bytes of ram free.", static_cast<int32_t>(status.availablePhysical / 1024)),
            FLAGS_NON_KILLABLE);
        break;
    }
    case 2:
        speak(L"Backdoor free ram file system selected.", FLAGS_NON_KILLABLE);
        showDiskSpace(LOCATION_RAM, "BACKDOOR: GetDiskFreeSpaceEx failed\n",
                      "BACKDOOR: RAM FILE SYSTEM INFORMATION:\n");
        break;
    case 3:
        speak(L"Backdoor flash file system selected.", FLAGS_NON_KILLABLE);
        showDiskSpace(LOCATION_FLASH, "BACKDOOR: FLASH vxtlGetDiskFreeSpaceEx failed\n",
                      "BACKDOOR: FLASH FILE SYSTEM INFORMATION:\n");
        break;
    case 4:
        ERROR_fatalErrorMsg(26214, 34, L"Event secret backdoor crashdump!");
        FLDBUG_startLogUpload();
        break;
    case 5:
        // Without a debugger the default action of SIGTRAP would end the process, so the signal is
        // raised only when one is tracing.
        if (debuggerAttached())
            std::raise(SIGTRAP);
        FLDBUG_printfA("BACKDOOR: After breakpoint.");
        break;
    case 6:
        speak(L"Backdoor Ram File Directory selected.", FLAGS_NON_KILLABLE);
        listFiles(LOCATION_RAM);
        speak(L"Ram File Directory complete", FLAGS_NON_KILLABLE);
        break;
    case 7:
        speak(L"Backdoor f-dir selected.", FLAGS_NON_KILLABLE);
        listFiles(LOCATION_FLASH);
        speak(L"f-dir complete", FLAGS_NON_KILLABLE);
        break;
    case 8:
        speak(L"Backdoor registry dump selected.", FLAGS_NON_KILLABLE);
        FLDBUG_ASSERT(false);
        break;
    case 9:
        RADIO_reportStatistics();
        break;
    default:
        break;
    }
}

// Constant initialization gives the pointer its null before any dynamic initializer runs, so a
// step installed by one is not overwritten.
constinit std::atomic<EVENT_STATUS_REPORT_STEP> g_statusReportStep{nullptr};

} // namespace

extern "C" {

void EVENT_setStatusReportStep(EVENT_STATUS_REPORT_STEP step) {
    g_statusReportStep = step;
}

// Values go to the log, and many also to the socket channel and CIA. Those that cannot be read are
// mostly replaced by words such as Unknown, so the report still runs through to the radio status
// at the end.
void EVENT_statusReport(const wchar_t* prefix) {
    const std::string lead = prefix ? narrow(prefix) : std::string();
    RTC_TIME now{};
    RTC_GetTime(&now);
    const char* zone = now.dst ? "DST" : "STD";
    // The log shows two year digits, 2031 as 31, while CIA below gets the full year.
    FLDBUG_printfA("{} TIMESTAMP - {:02}/{:02}/{:02} {:02}:{:02}:{:02} {}\n", lead, now.month, now.day,
                   now.year % 100, now.hour, now.minute, now.second, zone);
    CIA_ReportEvent(CIA_EVENT_CLOCK, now.month, now.day, now.year, now.hour, now.minute, now.second, zone);

    const wchar_t* radio = QXLD_GetRadioType();
    const std::wstring radioType = radio ? radio : L"";
    FLDBUG_printfA("Radio Type = {}\n", narrow(radioType));
    SOCKSEND_printf(WRENLET, WRENLET_NAME, L"{}: Radio Type = {}\r\n", tick(), radioType);

    std::string hardware = platformProperty(PROPERTY_HARDWARE_TYPE);
    // The substitute is stored rather than only printed because hardware is used again in the code
    // version event.
    if (hardware.empty())
        hardware = "Unknown";
    FLDBUG_printfA("Hardware Type = {}", hardware);
    const std::string model = platformProperty(PROPERTY_TERMINAL_MODEL);
    FLDBUG_printfA("Terminal Model = {}", model.empty() ? std::string("Unknown") : model);

    char version[128] = {};
    CONFIG_getSoftwareVersion(version, sizeof version);
    FLDBUG_printfA("Code Version = {}\n", version);
    SOCKSEND_printf(WRENLET, WRENLET_NAME, L"{}: Code Version = {}\r\n", tick(), widen(version));
    CIA_ReportEvent(CIA_EVENT_CODE_VERSION, version, hardware);

    wchar_t* taskName = nullptr;
    wchar_t* taskSubName = nullptr;
    DIALOG_getTaskName(&taskName);
    DIALOG_getTaskSubName(&taskSubName);
    // A null name becomes UNKNOWN and an empty one No Task Loaded. takeWide frees each buffer it
    // is given, so no further free is needed.
    std::string name = taskName ? takeWide(taskName) : std::string("UNKNOWN");
    if (name.empty())
        name = "No Task Loaded";
    std::string second = taskSubName ? takeWide(taskSubName) : std::string();
    if (second.empty())
        second = "UNKNOWN";
    FLDBUG_printfA("Task Name = {} ({}), Revision = {}\n", name, second, "");
    SOCKSEND_printf(WRENLET, WRENLET_NAME, L"{}: Task Name = {}\r\n", tick(), widen(name));
    CIA_ReportEvent(CIA_EVENT_TASK_NAME, name, second);

    // The headset lines need the voice-client utilities' headset information, which they do not
    // offer yet.

    const wchar_t* serialText = QXLD_GetSerialNum();
    const std::string serial = serialText ? narrow(serialText) : std::string();
    char* operId = nullptr;
    OPER_getOperFolder(&operId);
    std::string field1, field2;
    // Three cases: no folder string, an empty one for no operator, and an operator id. Each fills
    // the fields for the single operator event at the end; with no operator the second stays
    // empty.
    if (!operId) {
        FLDBUG_printfA("Terminal SN = {}\n", serial);
        SOCKSEND_printf(WRENLET, WRENLET_NAME, L"{}: Terminal SN = {}\r\n", tick(), widen(serial));
        field1 = field2 = "Unknown";
    } else if (operId[0] == '\0') {
        FLDBUG_printfA("Terminal SN = {}      No Operator Loaded\n", serial);
        SOCKSEND_printf(WRENLET, WRENLET_NAME, L"{}: Terminal SN = {}      No Operator Loaded\r\n", tick(),
                        widen(serial));
        field1 = "No Operator Loaded";
    } else {
        const std::string id = operId;
        SOCKSEND_printf(WRENLET, WRENLET_NAME, L"{}: Terminal SN = {}      Current Operator ID = {}\r\n",
                        tick(), widen(serial), widen(id));
        char* operName = nullptr;
        OPER_getOperName(&operName);
        field1 = id;
        if (operName && operName[0] != '\0') {
            FLDBUG_printfA("Terminal SN = {}      Current Operator ID = {},  Current Operator Name = {}\n",
                           serial, id, operName);
            SOCKSEND_printf(WRENLET, WRENLET_NAME,
                            L"{}: Terminal SN = {}      Current Operator Name = {}\r\n", tick(),
                            widen(serial), widen(operName));
            field2 = operName;
        } else {
            FLDBUG_printfA("Terminal SN = {}      Current Operator ID = {}\n", serial, id);
            // An empty name leaves the field empty, while a null pointer is reported as a failed
            // read.
            field2 = operName ? "" : "Unable to retrieve";
        }
        SYSMEM_free(operName);
    }
    SYSMEM_free(operId);
    CIA_ReportEvent(CIA_EVENT_OPERATOR, field1, field2);

    // Loaded once, so the pointer tested is the one called even if another thread replaces it
    // meanwhile.
    if (const EVENT_STATUS_REPORT_STEP step = g_statusReportStep.load())
        step();
    RADIO_reportStatus();
}

// Checks memory first, since a restart makes the rest pointless, then reports usage if enabled,
// then warns about low flash. The restart limit is read on every call, whereas the display setting
// and flash limit are kept once read.
void EVENT_memoryMonitor(void) {
    SYSMEM_MEMORY_STATUS status{};
    SYSMEM_getMemoryStatus(&status);
    int limit = 100;
    CONFIG_getIntParam("RestartOnRamUsagePercentage", &limit, 100);
    // Values outside 0 to 100 become 90, and 0 turns the restart off. The test is strict: with a
    // limit of 85, a load of 85 passes and 86 restarts.
    if (limit < 0 || limit > 100)
        limit = 90;
    if (limit != 0 && status.memoryLoad > static_cast<uint32_t>(limit)) {
        FLDBUG_printfA(
            "RAM(heap) usage value({}%) has crossed threshold value({}%). Gracefully restarting device",
            status.memoryLoad, limit);
        restartTerminal();
        return;
    }
    if (g_memoryDisplay == -1) {
        int display = 1;
        const int32_t result = CONFIG_getIntParam("MemoryUsageDisplayEnabled", &display, 1);
        if (result != 0 && result != PARAM_NOT_FOUND) {
            FLDBUG_printfA(
                "EVENT: Unable to read MemoryUsageDisplayEnabled parameter, err = {}, using default\n",
                result);
            display = 1;
        }
        // The setting is kept even when the read failed, so a bad read is logged once and not on
        // each call.
        g_memoryDisplay = display;
    }
    if (g_memoryDisplay == 1) {
        const uint32_t availableK = status.availablePhysical / 1024, usedK = status.usedPhysical / 1024;
        FLDBUG_printfA("RAM (heap): Load {}%, Avail {}K, Used {}K", status.memoryLoad, availableK, usedK);
        SOCKSEND_printf(WRENLET, WRENLET_NAME, L"{}: RAM (heap): Load {}%, Avail {}K, Used {}K\n", tick(),
                        status.memoryLoad, availableK, usedK);
        CIA_ReportEvent(CIA_EVENT_HEAP_MEMORY, availableK, usedK);
        const int32_t headroom = SYSMEM_getHeadroom();
        if (headroom != -1) {
            FLDBUG_printfA("Memory headroom: {}K", headroom / 1024);
            SOCKSEND_printf(WRENLET, WRENLET_NAME, L"Memory headroom: {}K", headroom / 1024);
        }
        uint64_t available = 0, total = 0, free = 0;
        if (diskFreeSpace(LOCATION_RAM, &available, &total, &free)) {
            // Used is total minus available, so space that is free but not available to this
            // caller counts as used.
            FLDBUG_printfA("RAM (file system): Avail {}, Used {}", available, total - available);
            SOCKSEND_printf(WRENLET, WRENLET_NAME, L"{}: RAM (file system): Avail {}, Used {}\n", tick(),
                            available, total - available);
            CIA_ReportEvent(CIA_EVENT_RAM_FILE_SYSTEM, available / 1024, (total - available) / 1024);
        }
        if (diskFreeSpace(LOCATION_FLASH, &available, &total, &free)) {
            FLDBUG_printfA("FLASH: Avail(Clean) {}KB, Used {}KB", available / 1024,
                           (total - available) / 1024);
            CIA_ReportEvent(CIA_EVENT_FLASH, available / 1024, (total - available) / 1024);
        }
    }
    if (g_lowFlashLimit == 0) {
        int warning = 262144, low = 1048576;
        CONFIG_getIntParam("LowFlashWarningThreshold", &warning, 262144);
        CONFIG_getIntParam("LowFlashThreshold", &low, 1048576);
        // The values are added in 64 bits, so the sum cannot overflow; the defaults give 262144 +
        // 1048576 = 1310720 bytes. If both are 0 the sum stays 0, the parameters are read again
        // next time and no warning sounds.
        g_lowFlashLimit = static_cast<uint64_t>(static_cast<uint32_t>(warning)) + static_cast<uint32_t>(low);
    }
    uint64_t available = 0, total = 0, free = 0;
    if (diskFreeSpace(LOCATION_FLASH, &available, &total, &free) && available < g_lowFlashLimit) {
        FLDBUG_printfA("EVCTRL -- WARNING!  {} flash bytes free!", available);
        SPK_VSpeakTxtID(LOW_FLASH_STRING_ID, Vextrel::Speak::FLAG_ERROR);
    }
}

// Returns 1 when the open menu used the button, including the ninth press that opens it. It
// returns 0 for the presses leading up to it, for those that close the menu and for anything it
// ignores.
unsigned char EVENT_serviceMenu(unsigned messageType) {
    if (messageType < PMS_EVENT_YELLOW_BUTTON || messageType > PMS_EVENT_OPERATOR_BUTTON)
        return 0;
    // The menu exists only in maintenance mode and with a configured opening sequence.
    if (!QXLD_IsMaintModeActive()) {
        // Leaving maintenance mode shuts the menu without speech, noticed at the next button.
        g_menuOpen = 0;
        g_menuProgress = 0;
        return 0;
    }
    if (!g_menuOpen) {
        // Read again on each press while the menu is closed, so a changed parameter takes effect
        // at once. The result is empty or nine long, which keeps the index in range.
        const std::vector<unsigned> sequence = openingSequence();
        if (sequence.empty() || messageType != sequence[g_menuProgress]) {
            // A wrong button starts over and is not itself tried as the first of a new attempt.
            g_menuProgress = 0;
            g_menuOpen = 0;
            return 0;
        }
        if (++g_menuProgress < SEQUENCE_LENGTH)
            return 0;
        FLDBUG_printfA("BACKDOOR: EVENT BACKDOOR OPENED!\n");
        g_menuProgress = 0;
        g_menuOpen = 1;
        g_menuItem = MENU_ITEM_AT_LOAD;
        speak(L"Event debug backdoor open.", FLAGS_NON_KILLABLE);
        speak(L"Choose debug option with plus and minus buttons.  Press the operator button to select.",
              FLAGS_KILLABLE);
        return 1;
    }
    switch (messageType) {
    case PMS_EVENT_PLUS_BUTTON:
    case PMS_EVENT_MINUS_BUTTON:
        // Minus adds 9 rather than subtracting 1, so the remainder never sees a negative number:
        // item 0 goes to 9 % 10 = 9 and item 4 to 13 % 10 = 3.
        g_menuItem = (g_menuItem + (messageType == PMS_EVENT_PLUS_BUTTON ? 1 : MENU_ITEMS - 1)) % MENU_ITEMS;
        // Cuts off the previous name or the opening prompt, so that fast presses do not queue up
        // speech.
        SPK_VKillSpeech(SPK_KILL_KILLABLE);
        speak(MENU_NAMES[g_menuItem], FLAGS_KILLABLE);
        return 1;
    case PMS_EVENT_YELLOW_BUTTON:
        closeMenu(MENU_ITEM_AT_LOAD);
        return 0;
    default:
        // Only the operator button reaches this case, given the range test at the top.
        if (g_menuItem == 0) {
            closeMenu(0);
            return 0;
        }
        runMenuItem(g_menuItem);
        return 1;
    }
}

} // extern "C"

namespace Vextrel::EventMonitors {

void setPlatformForTesting(Platform platform) {
    g_platform = std::move(platform);
}

// Puts back the not-yet-read values, so the next EVENT_memoryMonitor call reads those parameters
// again.
void resetMemoryMonitorForTesting() {
    g_memoryDisplay = -1;
    g_lowFlashLimit = 0;
}

} // namespace Vextrel::EventMonitors
