// The start protocol of the library's threads: the ready and wake-up messages.
#include "lib_vextrel/SYSTEM/StartupReady.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TestHook.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"

#include <mutex>
#include <string>

namespace Vextrel::Startup {
namespace {

constexpr uint32_t WAKEUP_LOOKUPS = 10;
constexpr uint32_t WAKEUP_LOOKUP_PAUSE_MS = 100;

DidaruzuDovodoro::OSIL::TestHook<void(std::chrono::milliseconds)> g_lookupPause;

void lookupPause() {
    const auto pause = g_lookupPause.get();
    if (pause)
        pause(std::chrono::milliseconds(WAKEUP_LOOKUP_PAUSE_MS));
    else
        DidaruzuDovodoro::OSIL::sleep(WAKEUP_LOOKUP_PAUSE_MS);
}

} // namespace

void setLookupPauseForTesting(std::function<void(std::chrono::milliseconds)> pause) {
    g_lookupPause.set(std::move(pause));
}

} // namespace Vextrel::Startup

using namespace Vextrel::Startup;

extern "C" {

PMS_STATUS STARTUP_ready(void) {
    uint16_t id = PMS_INVALID_ID_NUM;
    PMS_STATUS status = SYSMSG_getIdFromName(NODE_NAME, &id);
    if (status == PMS_SUCCESS)
        status = SYSMSG_send(PMS_MY_ID_NUM, id, PMS_STARTUP_READY, nullptr, 0, PMS_PRIORITY_LOW);
    if (status != PMS_SUCCESS)
        FLDBUG_printfA("PMS ERROR {} in STARTUP_ready\n", status);
    return status;
}

bool STARTUP_waitForWakeup(void) {
    for (;;) {
        PMS_MSG_HEADER header{};
        unsigned char data[100];
        const PMS_STATUS status = SYSMSG_receive(PMS_MY_ID_NUM, &header, data, PMS_WAIT_FOREVER);
        if (status != PMS_SUCCESS) {
            FLDBUG_printfA("PMS ERROR {}: STARTUP_waitForWakeup\n", status);
            // Without a node or a message service no wake-up can come.
            if (status == PMS_BAD_ID_ERR || status == PMS_SOFTWARE_ERROR || status == PMS_PARAMETER_ERR)
                return false;
            continue;
        }
        if (header.msgType == PMS_STARTUP_WAKEUP) {
            FLDBUG_printfA("STARTUP_waitForWakeup -- SUCCESS\n");
            return true;
        }
        FLDBUG_printfA("STARTUP_waitForWakeup -- stray message discarded -- {}\n", header.msgType);
    }
}

PMS_STATUS STARTUP_sendWakeup(const wchar_t* nodeName) {
    const std::string name = nodeName ? DidaruzuDovodoro::OSIL::narrow(nodeName) : std::string();
    uint16_t id = PMS_INVALID_ID_NUM;
    PMS_STATUS status = PMS_BAD_ID_ERR;
    for (uint32_t lookup = 1;; ++lookup) {
        status = SYSMSG_getIdFromName(name.c_str(), &id);
        if (status == PMS_SUCCESS)
            break;
        if (lookup == WAKEUP_LOOKUPS) {
            FLDBUG_printfA("PMS ERROR {} in STARTUP_sendWakeup\n", status);
            return status;
        }
        lookupPause();
    }
    status = SYSMSG_send(PMS_MY_ID_NUM, id, PMS_STARTUP_WAKEUP, nullptr, 0, PMS_PRIORITY_LOW);
    if (status != PMS_SUCCESS)
        FLDBUG_printfA("PMS ERROR {} in STARTUP_sendWakeup\n", status);
    return status;
}

} // extern "C"
