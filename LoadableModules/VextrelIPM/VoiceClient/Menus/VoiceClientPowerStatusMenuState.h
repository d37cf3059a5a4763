// The power-status menu: on entry it speaks the battery status and returns to idle. Never
// offered by the main menu.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMenuState.h"

class VoiceClientPowerStatusMenuState : public VoiceClientMenuState {
public:
    static VoiceClientPowerStatusMenuState* instance();

    ~VoiceClientPowerStatusMenuState() override = default;

    void doEnter() override;
    void speakItemName(VoiceClientStateMachine* stateMachine) override;
    bool isItemEnabled(VoiceClientStateMachine* stateMachine) override;

private:
    VoiceClientPowerStatusMenuState();
};
