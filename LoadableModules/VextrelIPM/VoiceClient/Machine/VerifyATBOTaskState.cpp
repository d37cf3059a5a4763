#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VerifyATBOTaskState.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientLoadTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientTaskPackage.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadTemplatesState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/EVENT/EVENT.h"

#include <exception>

VoiceClientVerifyATBOTaskState::VoiceClientVerifyATBOTaskState() : VoiceClientState(L"Verify ATBO Task") {}

VoiceClientVerifyATBOTaskState* VoiceClientVerifyATBOTaskState::instance() {
    static VoiceClientVerifyATBOTaskState state;
    return &state;
}

void VoiceClientVerifyATBOTaskState::doEnter() {
    m_shutdownRequested = false;
    try {
        getVoiceClientMgmtService()->getTaskList();
    } catch (const std::exception& error) {
        const auto logger = getLogger();
        BRONTHEIM_LOG(logger, warn,
                      L"VoiceClientVerifyATBOTaskState::doEnter: " +
                          DidaruzuDovodoro::loggablePeerText(std::string_view(error.what())));
        failTaskList();
    }
}

void VoiceClientVerifyATBOTaskState::handleMessage(const PMS_MSG_HEADER* header, const void*) {
    if (header->msgType == PMS_EVENT_PREPARE_TERM_OFF) {
        m_shutdownRequested = true;
        return;
    }
    const auto logger = getLogger();
    BRONTHEIM_LOG(logger, debug, L"Unexpected PMS MSG type: " + std::to_wstring(header->msgType));
}

void VoiceClientVerifyATBOTaskState::taskListComplete(int32_t status, ResponseList tasks) {
    if (status != 0) {
        failTaskList();
        return;
    }
    VoiceClientStateMachine* machine = getStateMachine();
    if (m_shutdownRequested) {
        machine->changeState(VoiceClientShutdownState::instance());
        return;
    }
    const std::wstring key =
        machine->pendingTaskPackage ? machine->pendingTaskPackage->getPk() : std::wstring();
    bool found = false;
    if (tasks) {
        for (const ResponseData& task : *tasks) {
            if (task.key == key) {
                found = true;
                break;
            }
        }
    }
    if (found)
        machine->changeState(VoiceClientLoadTaskState::instance());
    else
        machine->changeState(VoiceClientLoadTemplatesState::instance());
}

void VoiceClientVerifyATBOTaskState::failTaskList() {
    getVoiceClientUtilities()->reportDialogError(VoiceClientUtilities::ERROR_TASK_LOAD_FAILED);
    getSpeakService()->stopPeriodicBeep();
    getVoiceClientUtilities()->clearComputationBusy();
    if (m_shutdownRequested) {
        getStateMachine()->changeState(VoiceClientShutdownState::instance());
        return;
    }
    announceIdle();
    getStateMachine()->changeState(VoiceClientIdleState::instance());
}
