#include "LoadableModules/VextrelIPM/VoiceClient/Machine/WaitForShutdownState.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "lib_vextrel/EVENT/EVENT.h"

VoiceClientWaitForShutdownState::VoiceClientWaitForShutdownState() : VoiceClientState(L"Wait for Shutdown") {}

VoiceClientWaitForShutdownState* VoiceClientWaitForShutdownState::instance() {
    static VoiceClientWaitForShutdownState state;
    return &state;
}

void VoiceClientWaitForShutdownState::handleMessage(const PMS_MSG_HEADER* header, const void*) {
    if (header->msgType == PMS_EVENT_PREPARE_TERM_OFF) {
        getStateMachine()->changeState(VoiceClientShutdownState::instance());
        return;
    }
    const auto logger = getLogger();
    BRONTHEIM_LOG(logger, warn,
                  L"Unhandled message in wait for shutdown state handler: " +
                      std::to_wstring(header->msgType));
}
