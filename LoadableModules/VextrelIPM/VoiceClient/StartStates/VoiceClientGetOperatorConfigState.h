// VoiceClientGetOperatorConfigState: refreshes the current operator's configuration after a task
// load, without changing operators, and goes on to the template load; a failed request or answer
// returns to idle.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

class VoiceClientGetOperatorConfigState : public VoiceClientState {
public:
    static VoiceClientGetOperatorConfigState* instance();

    // May come while the request is still being made (the local-files service answers at once).
    void getOperConfigComplete(int32_t status, OperConfig config, RecentOperators recent) override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* body) override;
    // Busy indicator and beep off on every way out.
    void doLeave() override;

private:
    VoiceClientGetOperatorConfigState();

    bool shutdownRequested = false;
};
