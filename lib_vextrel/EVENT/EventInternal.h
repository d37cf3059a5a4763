// What the event control and event detect units share inside the family.
#pragma once

#include "lib_vextrel/EVENT/EVENT.h"

#include <cstdint>

namespace Vextrel::Event {

// Entry of the "Event Detect" thread (started by event control's initialization).
uint32_t detectThreadEntry(void* argument);

// The node id of "V_EVCTRL" that EVENT_sendToControl uses: event control sets it when it connects
// and clears it when it disconnects, so requests never go to an id of an earlier run.
void setControlId(uint16_t id);

// The shared record "eventSDM", opened once; null when it cannot be opened.
const EVENT_SHARED_DATA* sharedRecord();
// True once event control's message loop runs (event detect drops requests before that).
bool controlLoopRunning();

} // namespace Vextrel::Event
