// The power-status menu.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientPowerStatusMenuState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"

namespace {
constexpr uint16_t SYSTRING_ITEM_NAME = 228;

[[maybe_unused]] VoiceClientPowerStatusMenuState* const theInstance =
    VoiceClientPowerStatusMenuState::instance();
} // namespace

VoiceClientPowerStatusMenuState* VoiceClientPowerStatusMenuState::instance() {
    static VoiceClientPowerStatusMenuState state;
    return &state;
}

VoiceClientPowerStatusMenuState::VoiceClientPowerStatusMenuState()
    : VoiceClientMenuState(L"Power Status menu") {}

void VoiceClientPowerStatusMenuState::doEnter() {
    VoiceClientMenuState::doEnter();
    speakSystringText(SYSTRING_ITEM_NAME, Vextrel::Speak::FLAG_KILLABLE);
    getVoiceClientUtilities()->speakBatteryStatus();
    announceIdle();
    getStateMachine()->changeState(VoiceClientIdleState::instance());
}

void VoiceClientPowerStatusMenuState::speakItemName(VoiceClientStateMachine* stateMachine) {
    speakItemNameSystring(stateMachine, SYSTRING_ITEM_NAME);
}

bool VoiceClientPowerStatusMenuState::isItemEnabled(VoiceClientStateMachine* stateMachine) {
    BorrowedMachine borrowed(*this, stateMachine);
    logDebug(L"The PowerStatusMenuState has been disabled.");
    return false;
}
