// What the event control and event detect units share inside the family.
#pragma once

#include <cstdint>

namespace Vextrel::Event {

// Entry of the "Event Detect" thread (started by event control's initialization).
uint32_t detectThreadEntry(void* argument);

// The node id of "V_EVCTRL" that EVENT_sendToControl uses: event control sets it when it connects
// and clears it when it disconnects, so requests never go to an id of an earlier run.
void setControlId(uint16_t id);

} // namespace Vextrel::Event
