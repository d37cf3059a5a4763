// VoiceClientStartupState: the dialogue's first state. It waits until the terminal library is up
// (8001), then restores the operator (named with "-o" on the command line, or from the persisted
// "oper.voo"), the runner's task package and the operator's speech settings, reports the task to
// the management server, installs the engine's platform handlers and hands over to the operator
// load, the template load or the start-up transition.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

#include <functional>
#include <map>
#include <string>

class VoiceClientStartupState : public VoiceClientState {
public:
    static VoiceClientStartupState* instance();

    // Runs the start-up work at once when the wake-up came already (a voice load interrupted it).
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* body) override;

    // Where "-o" is read from: the process's command line unless given another source.
    void setCommandLineSource(std::function<std::wstring()> source);
    // Back to the process's first start: no wake-up seen, no runner command-line package (for a
    // second dialogue in one process, as tests run them).
    void reset();

private:
    VoiceClientStartupState();

    void runStartup();
    void restoreOperator();
    bool readCommandLineOperator(std::map<std::string, std::string>& configuration);
    void restoreTaskState();
    void sendTaskProperties();
    void chooseNextState();

    // Both stay set for the life of the process once set.
    bool wakeupReceived = false;
    bool taskFromCommandLine = false;
    std::function<std::wstring()> m_commandLineSource;
};
