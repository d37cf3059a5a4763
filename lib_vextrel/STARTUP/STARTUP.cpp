// Start-up sequencing: the order in which the terminal library comes up and goes down.
#include "lib_vextrel/STARTUP/STARTUP.h"

#include "DidaruzuDovodoro/ServiceDirectory/ShutdownTime.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TestHook.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/REMOTEthreads/REMOTE.h"
#include "lib_vextrel/SITESURVEY/SURVEY.h"
#include "lib_vextrel/SPEAK/Recorded/RecordedSpeech.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSSOCKET/SYSSOCKET.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/platform/Qxld.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <string>

namespace Vextrel::Startup {
namespace {

constexpr uint16_t STARTUP_MAX_MESSAGE = 64;
constexpr unsigned short WELCOME_STRING_ID = 20;

std::atomic<unsigned char> g_bootFlag{0};

DidaruzuDovodoro::OSIL::TestHook<void()> g_beforeWakeup;

std::string deviceType() {
    const wchar_t* type = QXLD_GetDeviceType();
    return type ? DidaruzuDovodoro::OSIL::narrow(type) : std::string();
}

void clearTermOffMarker() {
    const int32_t powerState = EVENT_getTerminalPowerState();
    if (g_bootFlag.load() == 1 && powerState != TermInCharger) {
        if (DIALOG_deleteTermOffMarker() != 0)
            FLDBUG_printfA("TERM_OFF_clearTermOffComplete - Failed!\n");
        return;
    }
    FLDBUG_printfA("STARTUP: Not clearing TermOff complete!\n");
    if (powerState == TermInCharger)
        FLDBUG_printfA("STARTUP: Starting up in cradle!\n");
    if (g_bootFlag.load() == 0)
        FLDBUG_printfA("STARTUP: Could not find TermOff complete!\n");
}

void shutdownCleanUp() {
    SYSSOCKET_Shutdown();
    REMOTE_shutdown();
    SOCKSEND_shutdown();
    curl_global_cleanup();
    SYSMSG_disconnect(PMS_MY_ID_NUM);
}

} // namespace

void setBeforeWakeupForTesting(std::function<void()> step) {
    g_beforeWakeup.set(std::move(step));
}

} // namespace Vextrel::Startup

using namespace Vextrel::Startup;

extern "C" {

bool STARTUP_restoreFromTermOff(void) {
    g_bootFlag.store(1);
    if (!DIALOG_termOffMarkerExists())
        g_bootFlag.store(0);
    // Saved configuration needs no restore on this platform.
    return true;
}

BOOT_UP_CONDITION STARTUP_GetBootUpConditions(void) {
    return g_bootFlag.load() == 1 ? BOOT_UP_CONDITION_AFTER_TERMOFF : BOOT_UP_CONDITION_NORMAL;
}

bool STARTUP_initialize(void) {
    curl_global_init(CURL_GLOBAL_ALL);
    SURVEY_initStatistics();
    clearTermOffMarker();
    FLDBUG_readSettings();
    const std::string device = deviceType();
    FLDBUG_printfA("STARTUP_initialize: {} Platform", device);

    uint16_t id = PMS_INVALID_ID_NUM;
    const PMS_STATUS status = SYSMSG_connect(NODE_NAME, STARTUP_MAX_MESSAGE, &id);
    if (status != PMS_SUCCESS) {
        FLDBUG_printfA("PMS ERROR {}: PMS_connect\n", status);
        return false;
    }
    FLDBUG_printfA("STARTUP_initialize SUCCESSFULLY INITIALIZED\n");

    if (SYSSOCKET_Startup() != 0) {
        FLDBUG_printfA("STARTUP_initialize -- Failed to start SYSSOCKET.\n");
        return false;
    }
    int includeCia = 0;
    SYSPARAM_getBool(SysParamBool::Cia_System_IncludeFunctionalityEnable, &includeCia, true);
    if (includeCia) {
        auto queriables = std::make_shared<VextrelCIAQueriablesInterfaceImpl>();
        if (CIA_initialize(queriables) != 0) {
            FLDBUG_printfA("STARTUP_initialize -- Failed to start CIA.\n");
            return false;
        }
    } else {
        FLDBUG_printfA("STARTUP_initialize -- Not loading CIA.\n");
    }
    SOCKSEND_startup();
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, "Wrenlet", "{}: STARTUP_initialize: {} Platform\n",
                     DidaruzuDovodoro::OSIL::getTickCount(), device);
    return true;
}

bool STARTUP_startAll(void) {
    bool result = true;
    if (!EVENT_startup()) {
        FLDBUG_printfA("STARTUP_startAll -- Failed to start Event.\n");
        result = false;
    }
    if (result) {
        const int32_t status = COMM_launchManager();
        if (status != 0) {
            FLDBUG_printfA("STARTUP_startAll -- Failed to start COMM : ERROR {}\n", status);
            result = false;
        }
    }
    if (result && !SPK_startup()) {
        FLDBUG_printfA("STARTUP_startAll -- Failed to start Speak.\n");
        result = false;
    }
    if (result) {
        int enableRemote = 1;
        CONFIG_getIntParam("EnableRemoteControl", &enableRemote, 1);
        if (enableRemote == 1 && !REMOTE_startup()) {
            FLDBUG_printfA("STARTUP_startAll -- Failed to start REMOTE : ERROR {}\n", 0);
            result = false;
        }
    }
    QXLD_startMgmtService();
    return result;
}

int32_t STARTUP_initializeVextrel(void) {
    if (!STARTUP_initialize()) {
        FLDBUG_printfA("STARTUP_initialize failed\n");
        return -100;
    }
    if (!STARTUP_startAll()) {
        FLDBUG_printfA("STARTUP_startAll failed\n");
        return -100;
    }
    return 0;
}

bool STARTUP_wakeup(void) {
    PMS_STATUS status = STARTUP_sendWakeup(L"V_COMM");
    if (status != PMS_SUCCESS) {
        FLDBUG_printfA("STARTUP_wakeup -- Failed to send PMS_STARTUP_WAKEUP to Comm. : PMS_STATUS {}\n",
                       status);
        return false;
    }
    status = STARTUP_sendWakeup(L"V_DIALOG");
    if (status != PMS_SUCCESS) {
        FLDBUG_printfA("STARTUP_wakeup -- Failed to send PMS_STARTUP_WAKEUP to Dialog.. : PMS_STATUS {}\n",
                       status);
        return false;
    }
    FLDBUG_printfA(
        "STARTUP_wakeup -- Successfully sent PMS_STARTUP_WAKEUP to all subsystems. : PMS_STATUS {}\n", 0);
    return true;
}

int32_t STARTUP_runVextrel(void) {
    const std::function<void()> beforeWakeup = g_beforeWakeup.get();
    if (beforeWakeup)
        beforeWakeup();
    if (!STARTUP_wakeup()) {
        FLDBUG_printfA("STARTUP_wakeup failed\n");
        shutdownCleanUp();
        return -100;
    }
    EVENT_enableBatteryWarnings();
    EVENT_waitForShutdown();
    shutdownCleanUp();
    return 0;
}

void STARTUP_welcomeOperator(void) {
    if (!QXLD_AppHasFocus())
        return;
    char* name = nullptr;
    OPER_getOperName(&name);
    if (!name)
        return;
    const std::wstring wideName = DidaruzuDovodoro::OSIL::widen(name);
    SYSMEM_free(name);

    uint32_t shutdownMs = 0;
    if (DidaruzuDovodoro::readShutdownTime(shutdownMs)) {
        SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, "Wrenlet", "TIMESTAMP: STARTUP {}: \n",
                         DidaruzuDovodoro::OSIL::getTickCount());
        SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, "Wrenlet", "TIMESTAMP: SHUTDOWN {}: \n", shutdownMs);
    } else {
        SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, "Wrenlet",
                         "TIMESTAMP: Unable to read shutdown timestamp file\n");
        FLDBUG_printfA("TIMESTAMP: Unable to read shutdown timestamp file\n");
    }
    if (wideName.empty())
        return;
    constexpr unsigned flags = Vextrel::Speak::FLAG_NON_KILLABLE;
    if (SPK_isRecordedSpeechLoaded()) {
        SPK_VSpeakTxtID(WELCOME_STRING_ID, flags);
        SPK_VProcessAndSpeakPszTxt(wideName.c_str(), flags, nullptr, nullptr);
    } else {
        const std::wstring text = std::wstring(SPK_VLoadString(WELCOME_STRING_ID)) + L" " + wideName;
        SPK_VSpeakPszTxt(text.c_str(), flags, nullptr);
    }
}

} // extern "C"
