// The pitch menu: "up" and "down" change the pitch one step within 1 to 9, the operator button
// stores it. Offered while the engine can change the pitch.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeTtsSettingsMenuState.h"

class VoiceClientChangePitchMenuState : public VoiceClientChangeTtsSettingsMenuState {
public:
    static VoiceClientChangePitchMenuState* instance();

    ~VoiceClientChangePitchMenuState() override = default;

    // std::runtime_error "TTS pitch is not changeable.\n" when the engine cannot change it.
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;
    void speakItemName(VoiceClientStateMachine* stateMachine) override;
    bool isItemEnabled(VoiceClientStateMachine* stateMachine) override;
    void speakPrompt() override;

private:
    VoiceClientChangePitchMenuState();
};
