// Requests to event control ("V_EVCTRL") from any thread, and the power-state query.
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/EVENT/EventInternal.h"

#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SharedData/SharedData.h"

#include <atomic>
#include <mutex>

namespace {

// Shared without a lock: a second concurrent lookup only repeats the lookup.
std::atomic<uint16_t> controlId{PMS_INVALID_ID_NUM};

// Whether the maintenance hold was asked for by EVENT_checkMaintenanceForce.
std::atomic<bool> g_maintenanceForce{false};

// Sends requests to event control by node id and answers power-state questions from the shared
// record. The request functions end in EVENT_sendToControl, which caches the id in controlId and
// looks it up by name when there is none or the node has gone; this helper adds a four-byte value
// to a request. The maintenance force pair also keeps g_maintenanceForce, so that a hold begun by
// one is ended by the other.
PMS_STATUS sendWithFlag(uint16_t type, uint32_t value) {
    return EVENT_sendToControl(type, &value, sizeof value);
}

// The dialogue's power-off ends by telling event control it is ready for the term-off.
[[maybe_unused]] const bool g_powerOffDoneInstalled = [] {
    DIALOG_setPowerOffDone([] { EVENT_readyForTermOff(); });
    return true;
}();

} // namespace

void Vextrel::Event::setControlId(uint16_t id) {
    controlId.store(id);
}

const EVENT_SHARED_DATA* Vextrel::Event::sharedRecord() {
    static std::mutex opening;
    static const EVENT_SHARED_DATA* shared = nullptr;
    // Once opened, the record stays open and its pointer is reused; a failed open leaves it null,
    // so the next call tries again.
    std::lock_guard<std::mutex> guard(opening);
    if (shared == nullptr) {
        SDSTRUCT* handle = nullptr;
        void* data = nullptr;
        if (PLOX_VsOpenSharedData(EVENT_SHARED_DATA_NAME, sizeof(EVENT_SHARED_DATA), &handle, &data) ==
            V_SUCCESS)
            shared = static_cast<const EVENT_SHARED_DATA*>(data);
    }
    return shared;
}

bool Vextrel::Event::controlLoopRunning() {
    const EVENT_SHARED_DATA* record = sharedRecord();
    return record != nullptr && __atomic_load_n(&record->eventControlRunning, __ATOMIC_ACQUIRE) != 0;
}

extern "C" {

PMS_STATUS EVENT_sendToControl(uint16_t msgType, const void* data, uint16_t dataLen) {
    const uint16_t cached = controlId.load();
    uint16_t id = cached;
    if (id == PMS_INVALID_ID_NUM) {
        const PMS_STATUS status = SYSMSG_getIdFromName("V_EVCTRL", &id);
        if (status != PMS_SUCCESS)
            return status;
        controlId.store(id);
    }
    const PMS_STATUS status = SYSMSG_send(PMS_MY_ID_NUM, id, msgType, data, dataLen, PMS_PRIORITY_LOW);
    // A bad id that was looked up just now is returned as an error; only one that came from the
    // cache earns a retry.
    if (status != PMS_BAD_ID_ERR || cached == PMS_INVALID_ID_NUM)
        return status;
    // The cached node has gone (event control was restarted): look it up once more.
    controlId.store(PMS_INVALID_ID_NUM);
    // The retry normally finds no cached id and looks the name up, so a second bad id is returned
    // and the recursion ends.
    return EVENT_sendToControl(msgType, data, dataLen);
}

PMS_STATUS EVENT_turnOn(void) {
    return EVENT_sendToControl(PMS_EVENT_TURN_ON, nullptr, 0);
}
PMS_STATUS EVENT_goToSleep(void) {
    return EVENT_sendToControl(PMS_EVENT_GO_TO_SLEEP, nullptr, 0);
}
PMS_STATUS EVENT_readyForTermOff(void) {
    return EVENT_sendToControl(PMS_EVENT_READY_FOR_TERM_OFF, nullptr, 0);
}
PMS_STATUS EVENT_operationStarted(uint32_t flag) {
    return sendWithFlag(PMS_EVENT_OPERATION_STARTED, flag);
}
PMS_STATUS EVENT_operationEnded(uint32_t value) {
    return sendWithFlag(PMS_EVENT_OPERATION_ENDED, value);
}
PMS_STATUS EVENT_setComputationBusy(uint32_t flag) {
    return sendWithFlag(PMS_EVENT_COMPUTATION_BUSY, flag);
}
PMS_STATUS EVENT_enterFirmwareLoad(void) {
    return EVENT_sendToControl(PMS_EVENT_FIRMWARE_LOAD, nullptr, 0);
}

PMS_STATUS EVENT_reset(unsigned char clearFlash) {
    // Only 1 asks for the flash to be cleared; any other value is a plain reset.
    return EVENT_sendToControl(clearFlash == 1 ? PMS_EVENT_RESET_CLEAR_FLASH : PMS_EVENT_RESET, nullptr, 0);
}

PMS_STATUS EVENT_maintenanceHoldBegin(void) {
    return EVENT_sendToControl(PMS_EVENT_MAINT_HOLD_BEGIN, nullptr, 0);
}
PMS_STATUS EVENT_maintenanceHoldEnd(void) {
    return EVENT_sendToControl(PMS_EVENT_MAINT_HOLD_END, nullptr, 0);
}

PMS_STATUS EVENT_enableBatteryWarnings(void) {
    FLDBUG_printfA("EVENT:  Enabling battery warnings\n");
    return EVENT_sendToControl(PMS_EVENT_ENABLE_BATTERY_WARNINGS, nullptr, 0);
}

int32_t EVENT_getTerminalPowerState(void) {
    const EVENT_SHARED_DATA* record = Vextrel::Event::sharedRecord();
    // 0 also stands for a record that could not be opened.
    if (record == nullptr)
        return 0;
    // Written only by event control; read without the module's lock.
    return static_cast<int32_t>(__atomic_load_n(&record->powerState, __ATOMIC_ACQUIRE));
}

// The result has two meanings: the power state when no hold is requested, otherwise the status of
// the request. In the charger, a first call that succeeds returns 0 and the next one returns
// TermInCharger.
int32_t EVENT_checkMaintenanceForce(void) {
    const int32_t state = EVENT_getTerminalPowerState();
    if (state != TermInCharger || g_maintenanceForce.load()) {
        return state;
    }
    const PMS_STATUS status = EVENT_maintenanceHoldBegin();
    if (status == 0) {
        g_maintenanceForce = true;
    }
    return static_cast<int32_t>(status);
}

void EVENT_clearMaintenanceForce(void) {
    // The flag falls only after the end message was sent. Outside the charger or after a failed
    // send it stays set, so a later call can try again.
    if (EVENT_getTerminalPowerState() == TermInCharger && g_maintenanceForce.load() &&
        EVENT_maintenanceHoldEnd() == 0) {
        g_maintenanceForce = false;
    }
}

} // extern "C"
