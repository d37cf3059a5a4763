// The "Event Detect" thread (node "V_EVDETCT") with its helpers "Minute Counter Helper" and
// "Button Hold helper" (node "V_EVHOLD"), and the platform callbacks that become messages to
// event control.
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/EVENT/EventDetectLogic.h"
#include "lib_vextrel/EVENT/EventInternal.h"

#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/SharedData/SharedData.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Clock.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"
#include "lib_vextrel/platform/Qxld.h"

#include <atomic>
#include <mutex>
#include <string>

namespace Vextrel::Event {

namespace {

// Turns timer ticks, battery changes, button presses and maintenance-mode changes into messages
// for event control. The detect thread connects its node, opens the shared record, starts a minute
// counter and a button-hold helper, then handles messages until an exit message arrives. Platform
// callbacks and the hold helper call EVENT_DETECT_forward directly, whereas the minute counter
// posts to the detect node. These paths meet in one DetectForwarder behind the forwarding mutex,
// which drops everything until the shared record is set. cleanUp runs after a failed start too.
constexpr uint32_t WRENLET_CHANNEL = 12;
constexpr uint32_t HOLD_POLL_MS = 100;
constexpr uint32_t MINUTE_COUNTER_STEP_MS = 1000;

// State shared by the detect thread, its two helpers and the callbacks. The ids and exit are
// atomic because several threads read them without a lock; the forwarder and its record pointer
// are used under forwarding. holdThreshold is written before the hold helper starts, which reads
// it once.
struct Detect {
    std::atomic<uint16_t> ownId{PMS_INVALID_ID_NUM};
    std::atomic<uint16_t> controlId{PMS_INVALID_ID_NUM};
    std::atomic<uint16_t> holdId{PMS_INVALID_ID_NUM};
    SDSTRUCT* sharedHandle = nullptr;
    std::atomic<bool> exit{false};
    // Set with exit: the minute counter waits on it between its one-second steps, so that a stop
    // ends it at once instead of at its next step.
    DidaruzuDovodoro::OSIL::Event exitEvent{true, false};
    int32_t holdThreshold = 20;
    int32_t firmwareOutOfCharger = 0;
    // Callbacks of platform threads and the hold helper forward concurrently.
    std::mutex forwarding;
    DetectForwarder forwarder{{[] { return DidaruzuDovodoro::OSIL::getTickCount(); },
                               [](const std::string& line) { FLDBUG_printfA("{}", line); },
                               [](uint16_t type) {
                                   Detect& d = detect();
                                   return SYSMSG_send(d.ownId, d.controlId, type, nullptr, 0,
                                                      PMS_PRIORITY_LOW);
                               }}};

    static Detect& detect();
};

Detect& Detect::detect() {
    // Held by a pointer that is never deleted, so callbacks arriving while static objects are
    // destroyed still find it.
    static Detect* d = new Detect;
    return *d;
}

Detect& detect() {
    return Detect::detect();
}

void requestExit() {
    Detect& d = detect();
    d.exit = true;
    d.exitEvent.set();
}

// The shared record as the callbacks see it; all zero before the module is open.
EVENT_SHARED_DATA sharedSnapshot() {
    Detect& d = detect();
    // The lock covers both the null test and the copy, because cleanUp clears the pointer under it
    // before closing the record. It is released on return, so the caller may then forward.
    std::lock_guard<std::mutex> guard(d.forwarding);
    const EVENT_SHARED_DATA* shared = d.forwarder.shared();
    return shared ? *shared : EVENT_SHARED_DATA{};
}

bool initConfigParams() {
    Detect& d = detect();
    int value = 20;
    int32_t status = CONFIG_getIntParam("EVENT_BUTTON_HOLD_THRESHOLD", &value, 20);
    // Status -200 is accepted like 0. When the first read gives another status, the second is
    // skipped and that status reaches the failure test below.
    if (status == 0 || status == -200) {
        d.holdThreshold = value;
        value = 0;
        status = CONFIG_getIntParam("EVENT_ALLOW_FIRMWARE_UPDATE_OUT_OF_CHARGER", &value, 0);
        d.firmwareOutOfCharger = value;
    }
    if (status != 0 && status != -200) {
        ERROR_errorMsg(523, 0, L"Event Detect failed to load configurable params.");
        FLDBUG_printfA("EVENT_DETECT_initConfigParams FAILED\n");
        return false;
    }
    return true;
}

uint32_t minuteCounterThread(void*);
uint32_t buttonHoldThread(void*);

// Each step runs only while ok is true, so the first failure skips the rest. Nothing is undone
// here: detectThreadEntry calls cleanUp whatever the result.
bool initialize() {
    Detect& d = detect();
    // cleanUp leaves both the flag and the event set, so a second start must clear them before the
    // helpers run.
    d.exit = false;
    d.exitEvent.reset();
    bool ok = initConfigParams();
    uint16_t id = PMS_INVALID_ID_NUM;
    PMS_STATUS status = PMS_SUCCESS;
    if (ok && (status = SYSMSG_connect("V_EVDETCT", 0, &id)) != PMS_SUCCESS) {
        FLDBUG_printfA("PMS ERROR {}: PMS_connect\n", status);
        ok = false;
    }
    d.ownId = id;
    uint16_t control = PMS_INVALID_ID_NUM;
    if (ok && (status = SYSMSG_getIdFromName("V_EVCTRL", &control)) != PMS_SUCCESS) {
        FLDBUG_printfA("PMS ERROR {}: PMS_getIdFromName \n", status);
        ok = false;
    }
    d.controlId = control;
    if (ok) {
        void* data = nullptr;
        const V_STATUS opened =
            PLOX_VsOpenSharedData(EVENT_SHARED_DATA_NAME, sizeof(EVENT_SHARED_DATA), &d.sharedHandle, &data);
        if (opened != V_SUCCESS) {
            FLDBUG_printfA("PLOX_VsOpenSharedData error {}\n", opened);
            ok = false;
        } else {
            // Callbacks may already be calling in, so the pointer changes under the lock. From
            // here on the forwarder no longer drops every message.
            std::lock_guard<std::mutex> guard(d.forwarding);
            d.forwarder.setShared(static_cast<const EVENT_SHARED_DATA*>(data));
            d.forwarder.setForwardChargerMessages(true);
        }
    }
    // A result of 1 counts as failure. The helpers start only now because they use ownId, the
    // threshold and the record set above. If the second start fails, the minute counter runs on
    // until cleanUp raises the exit.
    if (ok && (SYSTEM_startThread(&minuteCounterThread, nullptr, "Minute Counter Helper", 1) == 1 ||
               SYSTEM_startThread(&buttonHoldThread, nullptr, "Button Hold helper", 1) == 1)) {
        FLDBUG_printfA("EVENT_DETECT_createHelperThreads error {}\n", -100);
        ok = false;
    }
    // Sent directly and not through the forwarder, which drops this type while eventControlRunning
    // is 0.
    if (ok && (status = SYSMSG_send(id, control, PMS_EVENT_DETECT_READY, nullptr, 0, PMS_PRIORITY_LOW)) !=
                  PMS_SUCCESS) {
        FLDBUG_printfA("PMS ERROR {}: Pms_send in EVENT DETECT initialize\n", status);
        ok = false;
    }
    if (!ok)
        ERROR_errorMsg(522, 0, L"Event Detect initialization failed.");
    return ok;
}

void mainLoop() {
    Detect& d = detect();
    // Gives event control a starting state without waiting for a callback. These two types pass
    // the forwarder even when eventControlRunning is still 0.
    EVENT_DETECT_forward(QXLD_IsMaintModeActive() ? PMS_EVENT_CRADLED : PMS_EVENT_UNCRADLED, 0);
    while (!d.exit) {
        PMS_MSG_HEADER header{};
        const PMS_STATUS status = SYSMSG_receive(d.ownId, &header, nullptr, PMS_WAIT_FOREVER);
        if (status == PMS_SOFTWARE_ERROR)
            break; // no messaging service any more: nothing will ever arrive
        if (status != PMS_SUCCESS) {
            Vextrel::Fldbug::check(false, "0", "evdetct", 416);
            continue;
        }
        // The tick goes through this node and then the forwarder, which discards it until event
        // control runs. Types other than these two are ignored.
        if (header.msgType == PMS_EVENT_MINUTE_TICK)
            EVENT_DETECT_forward(PMS_EVENT_MINUTE_TICK, 0);
        else if (header.msgType == PMS_EVENT_DETECT_EXIT)
            requestExit();
    }
}

void cleanUp() {
    Detect& d = detect();
    // Also after a failed start, which may have left the helpers running.
    requestExit();
    {
        // Clearing the pointer under the lock waits for a forward in progress and makes later ones
        // return early. Only then may the record be closed, since forward reads powerState and
        // eventControlRunning from it.
        std::lock_guard<std::mutex> guard(d.forwarding);
        d.forwarder.setShared(nullptr);
    }
    if (d.sharedHandle)
        PLOX_VsCloseSharedData(d.sharedHandle);
    // The hold helper ends at its next message; give it one.
    const uint16_t hold = d.holdId;
    // With no button down the helper waits without a time limit, so setting exit alone would not
    // end it. Any message serves: its receive returns and the loop then tests exit, already set
    // above.
    if (hold != PMS_INVALID_ID_NUM)
        SYSMSG_send(PMS_INVALID_ID_NUM, hold, PMS_EVENT_DETECT_EXIT, nullptr, 0, PMS_PRIORITY_HIGH);
    if (d.ownId != PMS_INVALID_ID_NUM)
        SYSMSG_disconnect(d.ownId);
    d.ownId = PMS_INVALID_ID_NUM;
    QXLD_SetupBatteryNotification(nullptr);
    QXLD_SetupMaintenanceModeNotification(nullptr);
}

const char* terminalStateText(int state) {
    switch (state) {
    case QXLD_BATTERY_STATE_GOOD:
        return "GOOD BATTERY";
    case QXLD_BATTERY_STATE_LOW_1:
        return "LOW 1";
    case QXLD_BATTERY_STATE_LOW_2:
        return "LOW 2";
    case QXLD_BATTERY_STATE_IN_CHARGER:
        return "IN CHARGER";
    case QXLD_BATTERY_STATE_UNKNOWN:
        return "Unknown";
    default:
        return "ADC Failure";
    }
}

const char* headsetStateText(int state) {
    switch (state) {
    case QXLD_HEADSET_BATTERY_NORMAL:
        return "GOOD BATTERY";
    case QXLD_HEADSET_BATTERY_LOW:
        return "LOW1";
    case QXLD_HEADSET_BATTERY_CRITICAL:
        return "LOW2";
    default:
        return "State UNKNOWN";
    }
}

void reportBatteryLevel() {
    const int state = QXLD_ReadBatteryState();
    const float volts = QXLD_ReadBatteryVoltage();
    const std::string level = fmt::format("{}%", static_cast<int>(QXLD_ReadBatteryLevel()));
    const char* text = terminalStateText(state);
    const uint32_t tick = DidaruzuDovodoro::OSIL::getTickCount();
    switch (state) {
    case QXLD_BATTERY_STATE_GOOD:
        FLDBUG_printfA("EVDETCT: ADC Level: {}, {}", level, text);
        break;
    case QXLD_BATTERY_STATE_LOW_1:
        FLDBUG_printfA("EVDETCT: ADC Level: {}, LOW 1", level);
        break;
    case QXLD_BATTERY_STATE_LOW_2:
        FLDBUG_printfA("EVDETCT: ADC Level: {}, LOW 2", level);
        break;
    case QXLD_BATTERY_STATE_IN_CHARGER:
        FLDBUG_printfA("EVDETCT: ADC Level: {}, IN CHARGER", level);
        break;
    case QXLD_BATTERY_STATE_UNKNOWN:
        FLDBUG_printfA("EVDETCT: ADC Level: Unknown, State --> UNKNOWN");
        SOCKSEND_printfA(WRENLET_CHANNEL, "Wrenlet", "{}: EVDETCT: ADC Level: Unknown, State --> UNKNOWN\n",
                         tick);
        break;
    default:
        ERROR_fatalErrorMsg(524, 0, L"Event Detect failed to read power level from ADC.");
        FLDBUG_printfA("EVDETCT: ADC Level: {}, ADC FAILURE!", level);
        break;
    }
    if (state != QXLD_BATTERY_STATE_UNKNOWN)
        SOCKSEND_printfA(WRENLET_CHANNEL, "Wrenlet", "{}: EVDETCT: ADC Level: {}, {}\n", tick, level, text);
    // Scaled to hundredths and cut to a whole number: 3.75 becomes 375.
    CIA_ReportEvent(CIA_EVENT_BATTERY, static_cast<uint16_t>(volts * 100.0f), text);

    const int headset = QXLD_ReadOmbraBatteryState();
    if (headset != QXLD_HEADSET_BATTERY_UNKNOWN) {
        const unsigned mv = QXLD_ReadOmbraBatteryLevel();
        // Millivolts become volts with two decimals, cut and not rounded: 3879 gives 3 and 879 /
        // 10 = 87, so 3.87v. The padding matters for 4050, where 50 / 10 = 5 must print as 4.05v.
        FLDBUG_printfA("EVDETCT: DRAVO Level: {}.{:02}v, {}", mv / 1000, (mv % 1000) / 10,
                       headsetStateText(headset));
        SOCKSEND_printfA(WRENLET_CHANNEL, "Wrenlet", "{}: EVDETCT: DRAVO Level: {}.{:02}v, {}\n", tick,
                         mv / 1000, (mv % 1000) / 10, headsetStateText(headset));
    }
}

// Counts one-second waits; a wait that returns true means exit was signalled. MinuteCounter
// answers true on every 61st call, so ticks are about 61 seconds apart plus the time the report
// takes.
uint32_t minuteCounterThread(void*) {
    Detect& d = detect();
    MinuteCounter counter;
    while (!d.exit) {
        if (d.exitEvent.waitForSingle(MINUTE_COUNTER_STEP_MS))
            break;
        // Exit is tested again since a stop can arrive after the wait ended, when cleanUp may be
        // disconnecting the node this sends to.
        if (counter.onSecond() && !d.exit) {
            SYSMSG_send(PMS_INVALID_ID_NUM, d.ownId, PMS_EVENT_MINUTE_TICK, nullptr, 0, PMS_PRIORITY_LOW);
            reportBatteryLevel();
        }
    }
    FLDBUG_printfA("EVDCT: Exiting Minute Counter Thread");
    return 0;
}

uint32_t buttonHoldThread(void*) {
    Detect& d = detect();
    uint16_t id = PMS_INVALID_ID_NUM;
    if (SYSMSG_connect("V_EVHOLD", 1, &id) != PMS_SUCCESS)
        return 0;
    d.holdId = id;
    ButtonHold hold(
        d.holdThreshold, [] { return DidaruzuDovodoro::OSIL::getTickCount(); },
        [](uint16_t type) { EVENT_DETECT_forward(type, 0); });
    while (!d.exit) {
        PMS_MSG_HEADER header{};
        unsigned char pressed = 0;
        // Time-outs are what ButtonHold counts, so the wait is limited to 100 ms while a button is
        // down. With all buttons up there is nothing to count and the thread sleeps until a
        // message comes.
        const PMS_STATUS status =
            SYSMSG_receive(id, &header, &pressed, hold.anyDown() ? HOLD_POLL_MS : PMS_WAIT_FOREVER);
        if (status == PMS_SUCCESS) {
            if (header.msgType == PMS_EVENT_SHUTDOWN_BUTTON) {
                FLDBUG_printfA("EVENT_DETECT_buttonHoldThread PMS_EVENT_SHUTDOWN_BUTTON");
                EVENT_DETECT_forward(PMS_EVENT_SHUTDOWN_BUTTON, 0);
            } else {
                // A message without data counts as a release, as does any byte other than 1.
                hold.onRaw(header.msgType, header.dataLen >= 1 && pressed == 1);
            }
        } else if (status == PMS_NO_MESSAGE) {
            hold.onTimeout();
        } else {
            break; // no messaging service, or the node is gone
        }
        // Runs after messages too, because a steady flow of them can keep the receive from timing
        // out while the chord is held.
        hold.afterStep();
    }
    SYSMSG_disconnect(id);
    d.holdId = PMS_INVALID_ID_NUM;
    return 0;
}

} // namespace

uint32_t detectThreadEntry(void*) {
    if (initialize())
        mainLoop();
    cleanUp();
    return 0;
}

} // namespace Vextrel::Event

using Vextrel::Event::detect;

extern "C" {

// Takes the forwarding mutex, which is not recursive: callers must not hold it, and the
// forwarder's hooks, run under it, must not call back here. force only matters for cradled and
// uncradled messages.
void EVENT_DETECT_forward(uint16_t msgType, unsigned char force) {
    auto& d = detect();
    std::lock_guard<std::mutex> guard(d.forwarding);
    d.forwarder.forward(msgType, force != 0);
}

PMS_STATUS EVENT_DETECT_sendToHold(uint16_t msgType, unsigned char pressed) {
    auto& d = detect();
    uint16_t id = d.holdId;
    if (id == PMS_INVALID_ID_NUM) {
        const PMS_STATUS status = SYSMSG_getIdFromName("V_EVHOLD", &id);
        if (status != PMS_SUCCESS)
            return status;
    }
    return SYSMSG_send(PMS_INVALID_ID_NUM, id, msgType, &pressed, 1, PMS_PRIORITY_HIGH);
}

void EVENT_DETECT_stop(void) {
    uint16_t id = PMS_INVALID_ID_NUM;
    if (SYSMSG_getIdFromName("V_EVDETCT", &id) != PMS_SUCCESS ||
        SYSMSG_send(PMS_INVALID_ID_NUM, id, PMS_EVENT_DETECT_EXIT, nullptr, 0, PMS_PRIORITY_MEDIUM) !=
            PMS_SUCCESS)
        FLDBUG_printfA("EVDETCT: Failed to send shutdown message");
}

bool EVENT_isMaintenanceInChargerEnabled(void) {
    const auto service = QXLD_GetConfigParamService().lock();
    std::wstring value;
    // Only the exact text 0 turns the feature off. An expired service or an unreadable parameter
    // leaves it on.
    if (service && service->getParam(L"EnterMaintenanceModeInCharger", value))
        return value != L"0";
    return true;
}

void EVENT_DETECT_batteryCallBack(uint32_t previousState, uint32_t newState) {
    FLDBUG_printfA("EVENT_DETECT_batteryCallBack({}, {})", previousState, newState);
    bool forwardCharger = true;
    // With the feature off, charger messages go out only in maintenance mode. A change to in
    // charger outside that mode can still yield a cradled message below, but the forwarder then
    // throws it away.
    if (!EVENT_isMaintenanceInChargerEnabled()) {
        forwardCharger = QXLD_IsMaintModeActive();
        if (forwardCharger)
            FLDBUG_printfA("EVDETCT: MAINT MODE ON - forward events to control");
        else
            FLDBUG_printfA("EVDETCT: MAINT MODE OFF - do not forward events to control");
    }
    auto& d = detect();
    {
        // Held only for this setting, because sharedSnapshot and EVENT_DETECT_forward lock the
        // same mutex.
        std::lock_guard<std::mutex> guard(d.forwarding);
        d.forwarder.setForwardChargerMessages(forwardCharger);
    }
    const EVENT_SHARED_DATA shared = Vextrel::Event::sharedSnapshot();
    for (uint16_t type :
         Vextrel::Event::terminalBatteryMessages(newState, shared, d.firmwareOutOfCharger != 0))
        EVENT_DETECT_forward(type, 0);
}

void EVENT_DETECT_ombraBatteryCallBack(int32_t previousState, int32_t newState) {
    FLDBUG_printfA("EVENT_DETECT_ombraBatteryCallBack({}, {})", previousState, newState);
    bool known = true;
    const auto message = Vextrel::Event::headsetBatteryMessage(
        newState, Vextrel::Event::sharedSnapshot().headsetBatteryWarning, known);
    if (!known)
        FLDBUG_printfA("EVDETCT: Unknown DRAVO battery state change from {} to {}!", previousState, newState);
    else if (message)
        EVENT_DETECT_forward(*message, 0);
}

void EVENT_DETECT_maintenanceModeCallBack(int32_t active) {
    if (active) {
        FLDBUG_printfA("Forcing Transition to Charging State");
        EVENT_DETECT_batteryCallBack(static_cast<uint32_t>(QXLD_ReadBatteryState()),
                                     QXLD_BATTERY_STATE_IN_CHARGER);
        int clear = 0;
        // The bridge has no answer for the platform's default; without one the pairing is kept.
        CONFIG_getIntParam("DravoClearPairingInCharger", &clear, 0);
        if (clear != 0)
            QXLD_ClearPairing("Headset");
        return;
    }
    int state = QXLD_ReadBatteryState();
    // In charger and unknown would produce no uncradled message from terminalBatteryMessages, so
    // both are taken as good, which does when powerState is TermInCharger.
    if (state == QXLD_BATTERY_STATE_IN_CHARGER || state == QXLD_BATTERY_STATE_UNKNOWN)
        state = QXLD_BATTERY_STATE_GOOD;
    if (!EVENT_isMaintenanceInChargerEnabled()) {
        FLDBUG_printfA("EVDETCT: Forcing Unradled message due to maintenance mode deactivating");
        // Forced because the battery callback below closes the gate once maintenance mode reads as
        // inactive, which would drop an ordinary uncradled message.
        EVENT_DETECT_forward(PMS_EVENT_UNCRADLED, 1);
    }
    FLDBUG_printfA("Forcing Transition to out of charger");
    EVENT_DETECT_batteryCallBack(QXLD_BATTERY_STATE_IN_CHARGER, static_cast<uint32_t>(state));
    if (QXLD_IsOmbraHeadsetIdKnown())
        EVENT_DETECT_forward(PMS_EVENT_AUTO_PAIRING, 0);
}

} // extern "C"
