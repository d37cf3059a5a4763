// The headset auto voice load state.
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientHeadsetAutoVoiceLoadState.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientLoadVoiceState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceModule.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientStartupState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <map>
#include <stdexcept>
#include <string>

namespace OSIL = DidaruzuDovodoro::OSIL;

VoiceClientHeadsetAutoVoiceLoadState* VoiceClientHeadsetAutoVoiceLoadState::instance() {
    static VoiceClientHeadsetAutoVoiceLoadState state;
    return &state;
}

VoiceClientHeadsetAutoVoiceLoadState::VoiceClientHeadsetAutoVoiceLoadState()
    : VoiceClientState(L"Auto voice load") {}

void VoiceClientHeadsetAutoVoiceLoadState::doEnter() {
    const auto utilities = getVoiceClientUtilities();
    utilities->setDialoguePhase(VoiceClientUtilities::PHASE_HEADSET_VOICE_LOAD);
    shutdownRequested = false;
    awaitingConfig = false;
    inactivateRunner();
    startBusyIndication();

    if (!utilities->isHeadsetVoiceCheckNeeded()) {
        leaveToStartupOrIdle();
        return;
    }
    try {
        awaitingConfig = true;
        getVoiceClientMgmtService()->getOperConfigByHeadsetId(utilities->getHeadsetAddress(),
                                                              utilities->getCurrentHeadsetId());
    } catch (const std::invalid_argument& error) {
        awaitingConfig = false;
        const std::string text = error.what();
        logWarn(
            L"VoiceClientHeadsetAutoVoiceLoadState::doEnter: " +
            (text.empty() ? std::wstring(L"Unknown exception") : DidaruzuDovodoro::loggablePeerText(text)));
        leaveToStartupOrIdle();
    }
}

void VoiceClientHeadsetAutoVoiceLoadState::getOperConfigComplete(int32_t status, OperConfig config,
                                                                 RecentOperators recent) {
    if (!awaitingConfig) {
        VoiceClientState::getOperConfigComplete(status, std::move(config), std::move(recent));
        return;
    }
    awaitingConfig = false;
    if (shutdownRequested)
        return;
    if (status != 0) {
        leaveToStartupOrIdle();
        return;
    }
    // A success without a configuration carries no voice module.
    const std::map<std::string, std::string> empty;
    startAutoVoiceLoad(std::make_shared<Operator>(config ? *config : empty));
}

void VoiceClientHeadsetAutoVoiceLoadState::startAutoVoiceLoad(
    const std::shared_ptr<Operator>& headsetOperator) {
    auto module = std::make_shared<VoiceModule>(headsetOperator->getVoiceModule());
    if (!module->isValid()) {
        leaveToStartupOrIdle();
        return;
    }
    module->setLoadPending(VoiceModule::LOAD_NONE);
    getStateMachine()->pendingVoiceModule = module;
    getStateMachine()->changeState(VoiceClientLoadVoiceState::instance());
}

void VoiceClientHeadsetAutoVoiceLoadState::startBusyIndication() {
    getVoiceClientUtilities()->setComputationBusy();
    getSpeakService()->startSystemBusyBeep();
}

void VoiceClientHeadsetAutoVoiceLoadState::stopBusyIndication() {
    getVoiceClientUtilities()->clearComputationBusy();
    getSpeakService()->stopPeriodicBeep();
}

void VoiceClientHeadsetAutoVoiceLoadState::leaveToStartupOrIdle() {
    VoiceClientStateMachine* machine = getStateMachine();
    if (machine->startupChainActive)
        machine->changeState(VoiceClientStartupState::instance());
    else
        machine->changeState(VoiceClientIdleState::instance());
}

void VoiceClientHeadsetAutoVoiceLoadState::handleMessage(const PMS_MSG_HEADER* header, const void*) {
    const uint16_t type = header->msgType;
    switch (type) {
    case MSG_HEADSET_CONNECTED:
    case MSG_HEADSET_DISCONNECTED:
        logInfo(L"Headset connect/disconnect in waiting for headset association state");
        return;
    case MSG_FOCUS_GAINED:
    case MSG_FOCUS_LOST:
        changeRunnerStateForFocus(type, false);
        return;
    case PMS_EVENT_CRADLED:
        return;
    case PMS_EVENT_PREPARE_TERM_OFF:
        shutdownRequested = true;
        getStateMachine()->changeState(VoiceClientShutdownState::instance());
        return;
    default:
        logWarn(L"Unhandled message in waiting for headset association state handler: " +
                std::to_wstring(type));
        return;
    }
}

void VoiceClientHeadsetAutoVoiceLoadState::doLeave() {
    awaitingConfig = false;
    stopBusyIndication();
}
