// Start-up sequencing of the terminal library: the engine calls STARTUP_restoreFromTermOff,
// STARTUP_initializeVextrel and STARTUP_runVextrel on one thread, which becomes the PMS node
// "V_STARTUP". Threads started on the way announce themselves with STARTUP_ready (8000); long-lived
// threads wait for the wake-up (8001) with STARTUP_waitForWakeup (both in StartupReady.h).
#pragma once

#include "lib_vextrel/SYSTEM/StartupReady.h"

#include <stdint.h>

#include <chrono>
#include <functional>

extern "C" {

typedef enum BOOT_UP_CONDITION {
    BOOT_UP_CONDITION_NORMAL = 1,
    BOOT_UP_CONDITION_AFTER_TERMOFF = 2,
} BOOT_UP_CONDITION;

// Sets the boot flag when the TermOff-complete marker exists; true.
bool STARTUP_restoreFromTermOff(void);
// STARTUP_initialize, then STARTUP_startAll; 0, or -100 when either fails.
int32_t STARTUP_initializeVextrel(void);
// Wakes "V_COMM" and "V_DIALOG", enables the battery warnings, waits for the terminal's shutdown
// and cleans up; 0, or -100 (after the clean-up) when a wake-up fails.
int32_t STARTUP_runVextrel(void);
// 2 when the terminal resumed after TermOff, else 1.
BOOT_UP_CONDITION STARTUP_GetBootUpConditions(void);

// Greets the loaded operator and sends the start-up and shutdown time stamps to channel 12.
void STARTUP_welcomeOperator(void);

// The steps of STARTUP_initializeVextrel and STARTUP_runVextrel.
bool STARTUP_initialize(void);
bool STARTUP_startAll(void);
bool STARTUP_wakeup(void);

} // extern "C"

namespace Vextrel::Startup {

// Test hook: a step STARTUP_runVextrel takes before its wake-ups; null for none.
void setBeforeWakeupForTesting(std::function<void()> step);

} // namespace Vextrel::Startup
