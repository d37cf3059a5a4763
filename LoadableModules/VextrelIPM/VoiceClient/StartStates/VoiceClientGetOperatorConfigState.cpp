// The operator configuration refresh: request, completion and the busy indication around them.
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientGetOperatorConfigState.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadTemplatesState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/EVENT/EVENT.h"

#include <exception>
#include <stdexcept>

namespace {
[[maybe_unused]] VoiceClientGetOperatorConfigState* const theInstance =
    VoiceClientGetOperatorConfigState::instance();
} // namespace

VoiceClientGetOperatorConfigState* VoiceClientGetOperatorConfigState::instance() {
    static VoiceClientGetOperatorConfigState state;
    return &state;
}

VoiceClientGetOperatorConfigState::VoiceClientGetOperatorConfigState()
    : VoiceClientState(L"Get operator config") {}

void VoiceClientGetOperatorConfigState::doEnter() {
    const auto utilities = getVoiceClientUtilities();
    utilities->setDialoguePhase(VoiceClientUtilities::PHASE_OPERATOR);
    shutdownRequested = false;
    utilities->setComputationBusy();
    getSpeakService()->startSystemBusyBeep();
    try {
        const std::shared_ptr<Operator> op = getStateMachine()->currentOperator;
        if (!op)
            throw std::runtime_error("no current operator");
        getVoiceClientMgmtService()->getOperConfig(op->getOperatorPk());
    } catch (const std::exception& e) {
        const std::string what = e.what();
        logWarn(
            L"VoiceClientGetOperatorConfigState::doEnter: " +
            (what.empty() ? std::wstring(L"Unknown exception") : DidaruzuDovodoro::loggablePeerText(what)));
        announceIdle();
        getStateMachine()->changeState(VoiceClientIdleState::instance());
    }
}

void VoiceClientGetOperatorConfigState::getOperConfigComplete(int32_t status, OperConfig config,
                                                              RecentOperators) {
    if (shutdownRequested)
        return;
    VoiceClientStateMachine* machine = getStateMachine();
    const std::shared_ptr<Operator> op = machine->currentOperator;
    if (status != 0 || !op) {
        announceIdle();
        machine->changeState(VoiceClientIdleState::instance());
        return;
    }
    Operator::ParameterMap params = config ? *config : Operator::ParameterMap();
    op->storeIdentityParameters(params);
    op->populateFromParams(params);
    op->deletePersistentConfig();
    op->writePersistentConfig();
    machine->changeState(VoiceClientLoadTemplatesState::instance());
}

void VoiceClientGetOperatorConfigState::handleMessage(const PMS_MSG_HEADER* header, const void*) {
    if (header->msgType == PMS_EVENT_PREPARE_TERM_OFF) {
        shutdownRequested = true;
        getStateMachine()->changeState(VoiceClientShutdownState::instance());
        return;
    }
    logWarn(L"Unhandled message in get operator config state handler: " + std::to_wstring(header->msgType));
}

void VoiceClientGetOperatorConfigState::doLeave() {
    getVoiceClientUtilities()->clearComputationBusy();
    getSpeakService()->stopPeriodicBeep();
}
