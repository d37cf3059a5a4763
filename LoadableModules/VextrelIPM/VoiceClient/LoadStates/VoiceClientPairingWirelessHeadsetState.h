// The pairing wireless headset state: follows a running wireless-headset search (messages 6032 to
// 6034) with a waiting beep, and cannot be interrupted by the buttons or by load commands.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"

#include <cstdint>

class VoiceClientPairingWirelessHeadsetState : public VoiceClientIdleState {
public:
    static VoiceClientPairingWirelessHeadsetState* instance();

    int32_t getMsToWait() override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;
    void doLeave() override;

private:
    VoiceClientPairingWirelessHeadsetState();

    // Back to idle, or to start-up when its headset check led here and its work still waits.
    void endPairing(bool announce);

    // Searches failed one after another, counted across visits.
    uint32_t searchFailureCount = 0;
    const uint32_t searchFailureLimit = 5;
    bool searchFinished = false;
};
