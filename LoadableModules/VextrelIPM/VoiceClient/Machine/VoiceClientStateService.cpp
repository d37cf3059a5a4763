// The state service side of the machine: the current state's record, the state-change
// notification and the two scripting methods.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateScripting.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/WaitForShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"

using DidaruzuDovodoro::OSIL::Guard;

bool VoiceClientStateMachine::getVoiceClientState(DidaruzuDovodoro::VoiceClientStateInfo& info) {
    Guard guard(m_lock);
    VoiceClientState* state = m_currentState;
    if (!state)
        return false;
    info.name = state->getName();
    info.isMenu = state->isMenuState();
    return true;
}

void VoiceClientStateMachine::notifyStateChanged() {
    DidaruzuDovodoro::VoiceClientStateInfo info;
    if (getVoiceClientState(info))
        notifyListeners(&DidaruzuDovodoro::VoiceClientStateChangeListener::stateChanged, info);
}

void VoiceClientStateMachine::VCStateMachine_GetState::invoke(
    DidaruzuDovodoro::Scripting::Request&, DidaruzuDovodoro::Scripting::Response& response) {
    VoiceClientState* state = m_machine->getCurrentState();
    response.setResult(state ? DidaruzuDovodoro::OSIL::narrow(state->getName()) : std::string("NULL"));
}

void VoiceClientStateMachine::VCStateMachine_PrepareForProfileLoad::invoke(
    DidaruzuDovodoro::Scripting::Request&, DidaruzuDovodoro::Scripting::Response& response) {
    Guard guard(m_machine->m_lock);
    const auto utilities = m_machine->getVoiceClientUtilities();
    if (utilities->isTemplateSendFlagged() || !utilities->canStartProfileLoad()) {
        response.setResult(std::string("False"));
        return;
    }
    const auto runner = m_machine->getTaskRunnerService();
    runner->disableUnloadProhibitor();
    if (!runner->canUnloadTaskPackage()) {
        runner->enableUnloadProhibitor();
        response.setResult(std::string("False"));
        return;
    }
    response.setResult(std::string("True"));
    try {
        m_machine->changeState(VoiceClientWaitForShutdownState::instance());
    } catch (const std::exception& error) {
        m_machine->recoverToIdle(L"Entering Wait for Shutdown", error);
    }
}
