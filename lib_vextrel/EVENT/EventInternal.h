// What the event control and event detect units share inside the family.
#pragma once

#include <cstdint>

namespace Vextrel::Event {

// Entry of the "Event Detect" thread (started by event control's initialization).
uint32_t detectThreadEntry(void* argument);

} // namespace Vextrel::Event
