// The report-problem menu.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientReportProblemMenuState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"

namespace {
constexpr uint16_t SYSTRING_ITEM_NAME = 225;
constexpr uint16_t SYSTRING_REPORTING = 226;

[[maybe_unused]] VoiceClientReportProblemMenuState* const theInstance =
    VoiceClientReportProblemMenuState::instance();
} // namespace

VoiceClientReportProblemMenuState* VoiceClientReportProblemMenuState::instance() {
    static VoiceClientReportProblemMenuState state;
    return &state;
}

VoiceClientReportProblemMenuState::VoiceClientReportProblemMenuState()
    : VoiceClientMenuState(L"Report Problem menu") {}

void VoiceClientReportProblemMenuState::doEnter() {
    VoiceClientMenuState::doEnter();
    speakSystringText(SYSTRING_REPORTING, Vextrel::Speak::FLAG_KILLABLE);
    // The snapshot file, then the trigger of the log upload; neither is waited for.
    getVoiceClientUtilities()->writeDebugSnapshot();
    announceIdle();
    getStateMachine()->changeState(VoiceClientIdleState::instance());
}

void VoiceClientReportProblemMenuState::speakItemName(VoiceClientStateMachine* stateMachine) {
    speakItemNameSystring(stateMachine, SYSTRING_ITEM_NAME);
}

bool VoiceClientReportProblemMenuState::isItemEnabled(VoiceClientStateMachine*) {
    return true;
}
