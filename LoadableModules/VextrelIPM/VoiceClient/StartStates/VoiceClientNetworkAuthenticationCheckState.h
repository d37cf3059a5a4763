// VoiceClientNetworkAuthenticationCheckState: the last step before going on air. It starts the
// terminal library's network authentication check ("NETAUTHCHK") and waits for its result
// (message 18000): passed goes on air, anything but a stop request goes back to idle. The up, down
// and operator buttons go to the check meanwhile; the yellow button, a headset change and power
// off stop it.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

class VoiceClientNetworkAuthenticationCheckState : public VoiceClientState {
public:
    static VoiceClientNetworkAuthenticationCheckState* instance();

    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* body) override;

private:
    VoiceClientNetworkAuthenticationCheckState();
    void returnToIdle();
};
