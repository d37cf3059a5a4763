// The speech-rate menu: "up" and "down" change the rate one step, the operator button stores it.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeTtsSettingsMenuState.h"

class VoiceClientChangeSpeedMenuState : public VoiceClientChangeTtsSettingsMenuState {
public:
    static VoiceClientChangeSpeedMenuState* instance();

    ~VoiceClientChangeSpeedMenuState() override = default;

    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;
    void speakItemName(VoiceClientStateMachine* stateMachine) override;
    void speakPrompt() override;

private:
    VoiceClientChangeSpeedMenuState();
};
