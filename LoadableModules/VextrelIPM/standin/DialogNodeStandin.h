// Stand-in for the dialogue's node "V_DIALOG" until the dialogue is ported: it connects, takes the
// start-up wake-up 8001, speaks one start-up language string through SPK_VSpeakTxtID and then
// acknowledges power-off requests (6010 with 6011) until it is stopped.
#pragma once

#include <stdint.h>

namespace VextrelApplication::standin {

// The language string the stand-in speaks once woken.
constexpr unsigned short DIALOG_STARTUP_STRING_ID = 20;

// Starts the thread "Dialog" and waits (bounded) until its node "V_DIALOG" is connected; false when
// it could not connect.
bool startDialogNodeStandin();
// Stops the thread and waits for it; nothing happens when it does not run.
void stopDialogNodeStandin();

} // namespace VextrelApplication::standin
