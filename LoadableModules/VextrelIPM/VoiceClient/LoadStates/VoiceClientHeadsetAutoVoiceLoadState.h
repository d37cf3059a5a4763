// The headset auto voice load state: asks the management service for the operator a newly
// connected headset belongs to, and hands that operator's voice module to the load-voice state.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

#include <memory>

class Operator;

class VoiceClientHeadsetAutoVoiceLoadState : public VoiceClientState {
public:
    static VoiceClientHeadsetAutoVoiceLoadState* instance();

    void getOperConfigComplete(int32_t status, OperConfig config, RecentOperators recent) override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;
    void doLeave() override;

private:
    VoiceClientHeadsetAutoVoiceLoadState();

    void startAutoVoiceLoad(const std::shared_ptr<Operator>& headsetOperator);
    void startBusyIndication();
    void stopBusyIndication();
    void leaveToStartupOrIdle();

    bool shutdownRequested = false;
    // The association request is out and its answer has not come.
    bool awaitingConfig = false;
};
