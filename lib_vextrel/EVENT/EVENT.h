// Event control and event detect: the terminal's power state, its message numbers, the requests
// other threads send to event control ("V_EVCTRL") and the entry points of event detect.
#pragma once

#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/platform/Pms.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Power states (EVENT_getTerminalPowerState; 0 also when event control is not running).
typedef uint32_t EVENT_POWER_STATE;
enum {
    TermNotRunning = 0,
    TermStartup = 1,
    TermOn = 2,
    TermSleep = 3,
    TermInCharger = 5,
    TermTurningOff = 6,
    TermFirmwareLoad = 7,
    TermFirmwareReady = 8,
    TermShutDown = 11,
};

// Message types of the event family (PMS message types).
enum {
    PMS_EVENT_YELLOW_BUTTON = 6000,
    PMS_EVENT_PLUS_BUTTON = 6001,
    PMS_EVENT_MINUS_BUTTON = 6002,
    PMS_EVENT_OPERATOR_BUTTON = 6003,
    PMS_EVENT_BATTERY_LOW = 6004,
    PMS_EVENT_BATTERY_CRITICAL = 6005,
    PMS_EVENT_CRADLED = 6006,
    PMS_EVENT_UNCRADLED = 6007,
    PMS_EVENT_TURN_ON = 6008,
    PMS_EVENT_GO_TO_SLEEP = 6009,
    PMS_EVENT_PREPARE_TERM_OFF = 6010,
    PMS_EVENT_READY_FOR_TERM_OFF = 6011,
    PMS_EVENT_MINUTE_TICK = 6012,
    PMS_EVENT_DETECT_READY = 6014,
    PMS_EVENT_OPERATION_STARTED = 6015,
    PMS_EVENT_OPERATION_ENDED = 6016,
    PMS_EVENT_COMPUTATION_BUSY = 6018,
    PMS_EVENT_BATTERY_GOOD = 6020,
    PMS_EVENT_TURN_OFF = 6021,
    PMS_EVENT_DETECT_EXIT = 6022,
    PMS_EVENT_FIRMWARE_LOAD = 6023,
    PMS_EVENT_RESET = 6025,
    PMS_EVENT_MAINT_HOLD_BEGIN = 6026,
    PMS_EVENT_MAINT_HOLD_END = 6027,
    PMS_EVENT_ENABLE_BATTERY_WARNINGS = 6028,
    PMS_EVENT_RESET_CLEAR_FLASH = 6029,
    PMS_EVENT_PAIRING_BUTTONS = 6030,
    PMS_EVENT_AUTO_PAIRING = 6031,
    PMS_EVENT_HEADSET_SEARCH_COMPLETED = 6032, // engine to "V_DIALOG"
    PMS_EVENT_HEADSET_SEARCH_FAILED = 6033,    // engine to "V_DIALOG"
    PMS_EVENT_HEADSET_SEARCH_STARTED = 6034,   // engine to "V_DIALOG"
    PMS_EVENT_SHUTDOWN_BUTTON = 6035,
    PMS_EVENT_HEADSET_BATTERY_GOOD = 6036,
    PMS_EVENT_HEADSET_BATTERY_LOW = 6037,
    PMS_EVENT_HEADSET_BATTERY_CRITICAL = 6038,
    PMS_EVENT_HEADSET_BATTERY_UNKNOWN = 6039,
    PMS_EVENT_NETAUTH_CHECK = 6040,
    // Raw button reports to "V_EVHOLD", one data byte: 1 pressed, 0 released.
    PMS_EVENT_RAW_YELLOW_BUTTON = 6051,
    PMS_EVENT_RAW_OPERATOR_BUTTON = 6052,
    PMS_EVENT_RAW_PLUS_BUTTON = 6053,
    PMS_EVENT_RAW_MINUS_BUTTON = 6054,
    // The battery reports the charger while the power state is already TermInCharger.
    PMS_EVENT_BATTERY_IN_CHARGER_AGAIN = 6055,
};

// Event control to the network authentication check ("NETAUTHCHK"), no data: run a check.
enum { PMS_MSG_NETAUTH_CHECK = 18002 };

// The record of the shared data module "eventSDM".
typedef struct EVENT_SHARED_DATA {
    uint32_t powerState;            // EVENT_POWER_STATE
    uint32_t batteryWarningState;   // 0 good, 1 low, 2 critical
    uint8_t criticalAnnounced;      // 0 or 1
    uint8_t eventControlRunning;    // 1 once the message loop runs
    uint32_t headsetBatteryWarning; // 0 unknown, 1 good, 2 low, 3 critical
} EVENT_SHARED_DATA;

#define EVENT_SHARED_DATA_NAME L"eventSDM"

// --- Requests to event control; each returns the PMS_STATUS of the send. ------------------------

// Sends the message (source: the calling thread's node, priority 0) to "V_EVCTRL", looked up by
// name on first use; a failed lookup returns its status and is retried on the next call.
PMS_STATUS EVENT_sendToControl(uint16_t msgType, const void* data, uint16_t dataLen);
PMS_STATUS EVENT_turnOn(void);
PMS_STATUS EVENT_goToSleep(void);
PMS_STATUS EVENT_readyForTermOff(void);
// A non-zero flag also counts as user activity.
PMS_STATUS EVENT_operationStarted(uint32_t flag);
PMS_STATUS EVENT_operationEnded(uint32_t value);
// 1 a long computation runs, 0 it ended.
PMS_STATUS EVENT_setComputationBusy(uint32_t flag);
PMS_STATUS EVENT_enterFirmwareLoad(void);
// 1 restarts the platform clearing flash.
PMS_STATUS EVENT_reset(unsigned char clearFlash);
PMS_STATUS EVENT_maintenanceHoldBegin(void);
PMS_STATUS EVENT_maintenanceHoldEnd(void);
PMS_STATUS EVENT_enableBatteryWarnings(void);

// --- Queries and life cycle ---------------------------------------------------------------------

// The power state from "eventSDM"; 0 when the module cannot be opened.
int32_t EVENT_getTerminalPowerState(void);
// Starts "EVENT Control" and waits at most 10 s on the caller's node for its ready message 8000.
bool EVENT_startup(void);
// Asks event control to turn off and waits up to timeoutSeconds for state 11 (or 0): 0, else -99.
// Then ends PMS, signals the shutdown event and waits for the library's threads to end.
int32_t EVENT_shutdown(uint32_t timeoutSeconds);
// Blocks until EVENT_shutdown signals the shutdown event, then closes it.
void EVENT_waitForShutdown(void);
// The shutdown event (manual reset), created on first use; null when it cannot be made.
SYSTEM_HANDLE EVENT_getShutdownEvent(void);

// --- Event detect -------------------------------------------------------------------------------

// Forwards the message type to event control under the charger, running and debounce rules;
// force 1 passes charger messages that would otherwise be dropped.
void EVENT_DETECT_forward(uint16_t msgType, unsigned char force);
// Raw button entry point: a raw message (6051 to 6054, or 6035 with 0) to "V_EVHOLD".
PMS_STATUS EVENT_DETECT_sendToHold(uint16_t msgType, unsigned char pressed);
// Sends 6022 to "V_EVDETCT".
void EVENT_DETECT_stop(void);
// The platform callbacks event control installs on message 6028.
void EVENT_DETECT_batteryCallBack(uint32_t previousState, uint32_t newState);
void EVENT_DETECT_ombraBatteryCallBack(int32_t previousState, int32_t newState);
void EVENT_DETECT_maintenanceModeCallBack(int32_t active);
// True unless "EnterMaintenanceModeInCharger" exists and is exactly "0".
bool EVENT_isMaintenanceInChargerEnabled(void);

// Maintenance hold in the charger (6026 / 6027 to event control), asked for once: outside the
// charger, or while the hold asked for here is held, the power state; else the send's status.
int32_t EVENT_checkMaintenanceForce(void);
// Ends the hold this asked for while the terminal is still in the charger.
void EVENT_clearMaintenanceForce(void);

#ifdef __cplusplus
} // extern "C"
#endif
