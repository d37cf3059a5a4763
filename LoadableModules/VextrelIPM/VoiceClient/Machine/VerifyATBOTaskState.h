// The state that checks the task package an operator's configuration named against the
// operator's task list before it is loaded.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

// "Verify ATBO Task": the machine's pendingTaskPackage is looked up (by key, exactly) in the task
// list; found: the task-load state, not found: the template load. A turn-off (6010) meanwhile is
// remembered and honoured when the list comes.
class VoiceClientVerifyATBOTaskState : public VoiceClientState {
public:
    static VoiceClientVerifyATBOTaskState* instance();

    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* body) override;
    void taskListComplete(int32_t status, ResponseList tasks) override;

private:
    VoiceClientVerifyATBOTaskState();
    void failTaskList();

    bool m_shutdownRequested = false;
};
