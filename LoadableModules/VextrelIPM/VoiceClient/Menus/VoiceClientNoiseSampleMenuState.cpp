// The noise-sample menu.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientNoiseSampleMenuState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientOnAirRunningTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

namespace {
constexpr uint16_t SYSTRING_ITEM_NAME = 171;

[[maybe_unused]] VoiceClientNoiseSampleMenuState* const theInstance =
    VoiceClientNoiseSampleMenuState::instance();
} // namespace

VoiceClientNoiseSampleMenuState* VoiceClientNoiseSampleMenuState::instance() {
    static VoiceClientNoiseSampleMenuState state;
    return &state;
}

VoiceClientNoiseSampleMenuState::VoiceClientNoiseSampleMenuState()
    : VoiceClientMenuState(L"Noise sample menu") {}

void VoiceClientNoiseSampleMenuState::doEnter() {
    VoiceClientMenuState::doEnter();
    getRecognizerService()->requestNoiseSample();
    getStateMachine()->changeState(VoiceClientOnAirRunningTaskState::instance());
}

void VoiceClientNoiseSampleMenuState::speakItemName(VoiceClientStateMachine* stateMachine) {
    speakItemNameSystring(stateMachine, SYSTRING_ITEM_NAME);
}

bool VoiceClientNoiseSampleMenuState::isItemEnabled(VoiceClientStateMachine* stateMachine) {
    BorrowedMachine borrowed(*this, stateMachine);
    return !getRecognizerService()->isRecognitionSuppressed();
}
