// The voice client's platform callbacks: buttons, audio events (headset connect and disconnect,
// wireless headset search, volume keys) and system events (focus, hibernation) become log lines
// and PMS messages, to the dialogue node "V_DIALOG" or to the terminal library's event detection.
// They keep no state and may run on any thread.
#pragma once

#include <stdint.h>

// Installs buttonCallBack, systemEventCallBack and audioEventCallBack, in this order, through the
// bridge's set-up functions.
void registerPlatformCallbacks();

extern "C" {

// Button id (0 to 4) and 1 pressed, 0 released: the raw button message 6051, 6053, 6054, 6052 or
// 6035 with the state byte to event detection; any other id is only logged.
void buttonCallBack(uint32_t button, uint32_t state);
// Audio event code and its data (a HeadsetInfo record for a connect, else the interface type or
// null).
void audioEventCallBack(int32_t event, void* data);
// System event code: 0 focus gained, 1 focus lost, 2 hibernation.
void systemEventCallBack(int32_t event, void* data);

} // extern "C"
