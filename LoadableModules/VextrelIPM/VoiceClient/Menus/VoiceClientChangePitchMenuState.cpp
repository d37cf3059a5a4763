// The pitch menu.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangePitchMenuState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"

namespace {
constexpr uint16_t SYSTRING_ITEM_NAME = 151;
constexpr uint16_t SYSTRING_PROMPT = 156;

[[maybe_unused]] VoiceClientChangePitchMenuState* const theInstance =
    VoiceClientChangePitchMenuState::instance();
} // namespace

VoiceClientChangePitchMenuState* VoiceClientChangePitchMenuState::instance() {
    static VoiceClientChangePitchMenuState state;
    return &state;
}

VoiceClientChangePitchMenuState::VoiceClientChangePitchMenuState()
    : VoiceClientChangeTtsSettingsMenuState(L"Change pitch menu") {}

void VoiceClientChangePitchMenuState::doEnter() {
    enterIfChangeable(isPitchChangeable(), "TTS pitch is not changeable.\n");
}

void VoiceClientChangePitchMenuState::handleMessage(const PMS_MSG_HEADER* header, const void* data) {
    handleSettingButtons(header, data, &VoiceClientChangePitchMenuState::raisePitch,
                         &VoiceClientChangePitchMenuState::lowerPitch,
                         &VoiceClientChangePitchMenuState::savePitch);
}

void VoiceClientChangePitchMenuState::speakItemName(VoiceClientStateMachine* stateMachine) {
    speakItemNameSystring(stateMachine, SYSTRING_ITEM_NAME);
}

bool VoiceClientChangePitchMenuState::isItemEnabled(VoiceClientStateMachine* stateMachine) {
    BorrowedMachine borrowed(*this, stateMachine);
    return isPitchChangeable();
}

void VoiceClientChangePitchMenuState::speakPrompt() {
    speakSystringText(SYSTRING_PROMPT, Vextrel::Speak::FLAG_KILLABLE);
}
