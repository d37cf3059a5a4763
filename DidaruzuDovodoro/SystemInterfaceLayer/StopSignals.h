// SIGINT, SIGTERM and SIGHUP as the one stop request of a program (the host, bvtask, Farwarden):
// the first of them latches the stop, and every later one, of any of the three, is the same stop.
// None ever ends the process: a program wedged in its stop is ended by SIGKILL, which a service
// manager sends once its stop timeout has passed. The handlers stay installed until the process
// ends; a program it starts gets the default actions back (exec resets caught signals).
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"

#include <csignal>

namespace DidaruzuDovodoro::OSIL {

// The three stop signals, for a mask.
sigset_t stopSignalSet();

// Installs the handlers; a later call changes nothing. Throws std::runtime_error when the latch
// cannot be made.
void installStopSignals();

// The first stop signal's number; 0 while none came.
int stopSignalReceived();

// Signalled from the first stop signal on, never reset: a wait for the stop, alone or with other
// handles (waitForMultipleObjects). Null before the install.
OSHandle stopSignalLatch();

// The event the stop sets as well, from the handler: one that setEventFromSignalHandler sets
// without a lock (a named event). A stop latched before is passed on to it at once. Null detaches:
// the call returns once no handler still uses the event before.
void setStopSignalEvent(EventObject* event);

} // namespace DidaruzuDovodoro::OSIL
