// The named events through which programs of the system stop, start and supervise each other,
// and the named-event helpers the host and the tools need beyond openNamedEventObject.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedEventObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::OSIL {

// An event handle as the create operations return it; null on failure. Releasing the last
// copy closes it.
using EventHandle = std::shared_ptr<EventObject>;

// "KolvShutdownPs" followed by the process id in decimal (0 = the calling process).
std::wstring shutdownEventName(uint32_t processId);

// Create or open the process events; null on failure (errno set).
EventHandle createNamedShutdownEvent(uint32_t processId); // manual reset
EventHandle createShuttingDownEvent();                    // "KolvPsShuttingDown", auto reset
EventHandle createStartingUpEvent();                      // "KolvPsStartingUp", auto reset
EventHandle createStartSuccessfulEvent();                 // "KolvPsStartSuccessful", manual reset

// Create or open the event, set it and close it again. A failure is silent.
void signalShutdownEvent(uint32_t processId);
inline void signalShutdownRequest(uint32_t processId) {
    signalShutdownEvent(processId);
}
void signalShuttingDown();
void signalStartingUp();
void signalStartSuccessful();

// Opens a named event that some process holds, without creating it: null with errno ENOENT
// when there is none.
EventHandle openExistingNamedEventObject(const std::wstring& name);

// Removes this user's named events (of the namespace that BRONTHEIM_IPC_NS selects) that no
// live process holds any more: those left behind by holders that were killed or crashed. Safe
// against processes that open or close the same names meanwhile. Returns how many it removed;
// a run-time folder that is refused removes none (namedEventFailure says why).
size_t sweepAbandonedNamedEvents();

struct NamedEventState {
    bool manualReset = false;
    bool signalled = false;
    uint32_t holders = 0; // processes holding the event (live ones, as last counted)
};

// Reads the state of an event from openNamedEventObject without consuming it; false when the
// object is not a named event.
bool queryNamedEvent(const EventObject& event, NamedEventState& state);

// Sets an event from a signal handler, keeping errno. A named event is set with an atomic store
// and a futex wake (no lock, no allocation); any other event goes through its set().
void setEventFromSignalHandler(EventObject& event) noexcept;

} // namespace DidaruzuDovodoro::OSIL
