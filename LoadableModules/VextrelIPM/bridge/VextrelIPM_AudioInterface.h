// Bridge functions for the active audio interface's identity, its headset, its own speech
// detection and its connection, and the callback through which audio events reach the terminal.
#pragma once

#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"

#include <cstdint>
#include <string>

// 0 none, 100 wired analog, 101 wireless headset, 102 audio card; 100 without the service.
QXLD_API int QXLD_GetAudioInterfaceType();
QXLD_API bool QXLD_IsKnownAudioInterfaceType();
// "NONE", "ANALOG", "DRAVO", "MORVEL", or "" (per-thread buffer of 64 characters).
QXLD_API const wchar_t* QXLD_GetAudioInterfaceID();
// The headset id, parenthesised part kept and colons removed (per-thread 256-byte buffer, UTF-8).
QXLD_API const char* QXLD_GetAudioHeadsetID();
// A null id clears the substitute.
QXLD_API void QXLD_SetFakeHeadsetID(const char* id);
QXLD_API int QXLD_GetSpeechOutDelay();
// True when the question could be asked; *supported then tells the answer (false otherwise).
QXLD_API bool QXLD_AISupportsMultiMicSpDet(bool* supported);
QXLD_API bool QXLD_speechDetectControl(bool start);
QXLD_API bool QXLD_speechDetectNotification(unsigned char state, int frame);
QXLD_API bool QXLD_DisconnectAudioInterface();
QXLD_API bool QXLD_isOmbraManualPairingEnabled();
QXLD_API void QXLD_SetupAudioEventNotification(QXLD_AudioEventCallback callback);

// Names other callers use.
QXLD_API bool QXLD_GetAudioInterfaceTypeCode();
QXLD_API bool QXLD_GetAISupportFeatures(bool* supported);
QXLD_API bool QXLD_killActiveAudioInterface();

namespace VextrelApplication::Bridge {

// The headset id as the terminal sees it: from the first "(" through the last ")" (the start or
// the end when either is missing or out of order), without ':'.
std::string trimHeadsetId(const std::string& id);

} // namespace VextrelApplication::Bridge
