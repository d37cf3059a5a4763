// VoiceClientLoadOperatorState: makes the machine's pending operator the current one. It asks the
// management service for the operator's configuration, applies it, drops the previous operator's
// templates, reports the result to the server and the operator-load action item, finishes the
// headset association, and goes on to the template load or, when the configuration names a task
// package to load with the operator, to its verification. A failed load keeps the previous
// operator and returns to idle.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

#include <memory>

class Operator;
class VoiceClientTaskPackage;

class VoiceClientLoadOperatorState : public VoiceClientState {
public:
    static VoiceClientLoadOperatorState* instance();

    ~VoiceClientLoadOperatorState() override;

    // May come while the request is still being made (the local-files service answers at once).
    void getOperConfigComplete(int32_t status, OperConfig config, RecentOperators recent) override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* body) override;
    void doLeave() override;

private:
    VoiceClientLoadOperatorState();

    void beginOperatorLoad();
    void clearOperatorProperties();
    void requestOperatorConfiguration();
    std::shared_ptr<VoiceClientTaskPackage> selectAtboTaskPackage();
    void completeOperatorLoad();
    void finalizeHeadsetAssociation();
    void storeOperatorHeadsetAssociation();
    void sendOperatorProperties(const Operator& op);
    void notifyConfigurationListeners();
    void logLoadResult(int32_t result);
    void abortOperatorLoad(int32_t status);
    void returnToIdle();
    // An INFO line that also goes to the debug channel.
    void logProgress(const std::wstring& text);

    std::shared_ptr<Operator> operatorToLoad;
    bool shutdownRequested = false;
};
