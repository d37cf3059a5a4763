// The noise-sample menu: on entry it asks the recognizer for a new noise sample and goes on air,
// where the sample is taken when the task is woken. Offered while recognition is not suppressed.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMenuState.h"

class VoiceClientNoiseSampleMenuState : public VoiceClientMenuState {
public:
    static VoiceClientNoiseSampleMenuState* instance();

    ~VoiceClientNoiseSampleMenuState() override = default;

    void doEnter() override;
    void speakItemName(VoiceClientStateMachine* stateMachine) override;
    bool isItemEnabled(VoiceClientStateMachine* stateMachine) override;

private:
    VoiceClientNoiseSampleMenuState();
};
