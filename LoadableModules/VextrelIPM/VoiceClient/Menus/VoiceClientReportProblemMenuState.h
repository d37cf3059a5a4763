// The report-problem menu: on entry it writes a snapshot of the terminal's log, has the log sent
// to the management server and returns to idle.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMenuState.h"

class VoiceClientReportProblemMenuState : public VoiceClientMenuState {
public:
    static VoiceClientReportProblemMenuState* instance();

    ~VoiceClientReportProblemMenuState() override = default;

    void doEnter() override;
    void speakItemName(VoiceClientStateMachine* stateMachine) override;
    bool isItemEnabled(VoiceClientStateMachine* stateMachine) override;

private:
    VoiceClientReportProblemMenuState();
};
