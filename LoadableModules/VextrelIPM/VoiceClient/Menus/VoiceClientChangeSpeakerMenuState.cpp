// The speaker menu.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeSpeakerMenuState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"

namespace {
constexpr uint16_t SYSTRING_ITEM_NAME = 152;
constexpr uint16_t SYSTRING_PROMPT = 157;

[[maybe_unused]] VoiceClientChangeSpeakerMenuState* const theInstance =
    VoiceClientChangeSpeakerMenuState::instance();
} // namespace

VoiceClientChangeSpeakerMenuState* VoiceClientChangeSpeakerMenuState::instance() {
    static VoiceClientChangeSpeakerMenuState state;
    return &state;
}

VoiceClientChangeSpeakerMenuState::VoiceClientChangeSpeakerMenuState()
    : VoiceClientChangeTtsSettingsMenuState(L"Change speaker menu") {}

void VoiceClientChangeSpeakerMenuState::doEnter() {
    enterIfChangeable(isSpeakerChangeable(), "TTS gender is not changeable.\n");
}

void VoiceClientChangeSpeakerMenuState::handleMessage(const PMS_MSG_HEADER* header, const void* data) {
    handleSettingButtons(header, data, &VoiceClientChangeSpeakerMenuState::toggleSpeaker,
                         &VoiceClientChangeSpeakerMenuState::toggleSpeaker,
                         &VoiceClientChangeSpeakerMenuState::saveSpeaker);
}

void VoiceClientChangeSpeakerMenuState::speakItemName(VoiceClientStateMachine* stateMachine) {
    speakItemNameSystring(stateMachine, SYSTRING_ITEM_NAME);
}

bool VoiceClientChangeSpeakerMenuState::isItemEnabled(VoiceClientStateMachine* stateMachine) {
    BorrowedMachine borrowed(*this, stateMachine);
    return isSpeakerChangeable();
}

void VoiceClientChangeSpeakerMenuState::speakPrompt() {
    speakSystringText(SYSTRING_PROMPT, Vextrel::Speak::FLAG_KILLABLE);
}
