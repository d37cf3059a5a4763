// The speaker menu: "up" and "down" switch between the female and the male voice, the operator
// button stores the choice. Offered while the engine can change the speaker.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeTtsSettingsMenuState.h"

class VoiceClientChangeSpeakerMenuState : public VoiceClientChangeTtsSettingsMenuState {
public:
    static VoiceClientChangeSpeakerMenuState* instance();

    ~VoiceClientChangeSpeakerMenuState() override = default;

    // std::runtime_error "TTS gender is not changeable.\n" when the engine cannot change it.
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;
    void speakItemName(VoiceClientStateMachine* stateMachine) override;
    bool isItemEnabled(VoiceClientStateMachine* stateMachine) override;
    void speakPrompt() override;

private:
    VoiceClientChangeSpeakerMenuState();
};
