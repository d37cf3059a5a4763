// The one object through which the dialogue's states, the state machine, the engine and the
// terminal bridge reach the terminal's services: the union of the roles in
// Utilities/VoiceClientRoles.h (task, operator, voice-module and profile loads, headset and
// pairing, device messages, the dialogue's PMS messages, dialogue phase and activity, terminal
// facts, diagnostics, audio, prompts and the recognizer). A class that needs only some of them
// holds those roles; their constants and the device-message list stay reachable from here
// (VoiceClientUtilities::PHASE_STARTUP).
//
// An interface: the voice-client engine provides the implementation (tests use a recording fake,
// one part per role). The roles are virtual bases, so that a class may implement one role in a
// base of its own and still be the union.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Utilities/VoiceClientRoles.h"

class VoiceClientUtilities : public virtual VoiceClientTaskLoads,
                             public virtual VoiceClientOperatorLoads,
                             public virtual VoiceClientVoiceLoads,
                             public virtual VoiceClientProfileLoads,
                             public virtual VoiceClientHeadset,
                             public virtual VoiceClientDeviceMessages,
                             public virtual VoiceClientMessaging,
                             public virtual VoiceClientActivity,
                             public virtual VoiceClientTerminal,
                             public virtual VoiceClientDiagnostics,
                             public virtual VoiceClientAudio,
                             public virtual VoiceClientPrompts,
                             public virtual VoiceClientRecognizer {
public:
    VoiceClientUtilities() = default;
    VoiceClientUtilities(const VoiceClientUtilities&) = delete;
    VoiceClientUtilities& operator=(const VoiceClientUtilities&) = delete;
    ~VoiceClientUtilities() override = default;
};
