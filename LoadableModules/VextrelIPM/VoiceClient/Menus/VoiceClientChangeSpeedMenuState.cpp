// The speech-rate menu.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeSpeedMenuState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"

namespace {
constexpr uint16_t SYSTRING_ITEM_NAME = 150;
constexpr uint16_t SYSTRING_PROMPT = 155;

[[maybe_unused]] VoiceClientChangeSpeedMenuState* const theInstance =
    VoiceClientChangeSpeedMenuState::instance();
} // namespace

VoiceClientChangeSpeedMenuState* VoiceClientChangeSpeedMenuState::instance() {
    static VoiceClientChangeSpeedMenuState state;
    return &state;
}

VoiceClientChangeSpeedMenuState::VoiceClientChangeSpeedMenuState()
    : VoiceClientChangeTtsSettingsMenuState(L"Change speed menu") {}

void VoiceClientChangeSpeedMenuState::handleMessage(const PMS_MSG_HEADER* header, const void* data) {
    handleSettingButtons(header, data, &VoiceClientChangeSpeedMenuState::raiseSpeechRate,
                         &VoiceClientChangeSpeedMenuState::lowerSpeechRate,
                         &VoiceClientChangeSpeedMenuState::saveSpeechRate);
}

void VoiceClientChangeSpeedMenuState::speakItemName(VoiceClientStateMachine* stateMachine) {
    speakItemNameSystring(stateMachine, SYSTRING_ITEM_NAME);
}

void VoiceClientChangeSpeedMenuState::speakPrompt() {
    speakSystringText(SYSTRING_PROMPT, Vextrel::Speak::FLAG_KILLABLE);
}
