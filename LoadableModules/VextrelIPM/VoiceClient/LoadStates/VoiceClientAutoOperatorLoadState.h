// The auto operator load state: finds the operator bound to the connected headset, lets the
// operator confirm it (or choose among the headset's recent operators on a wireless headset) and
// hands it to the load-operator state.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/OperatorChoiceCursor.h"

#include <cstdint>
#include <memory>

class Operator;

class VoiceClientAutoOperatorLoadState : public VoiceClientState {
public:
    static VoiceClientAutoOperatorLoadState* instance();

    ~VoiceClientAutoOperatorLoadState() override;

    void getOperConfigComplete(int32_t status, OperConfig config, RecentOperators recent) override;
    int32_t getMsToWait() override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;

private:
    VoiceClientAutoOperatorLoadState();

    void onTimerExpired();
    void abandonAssociation();
    void reportAssociationFailure();
    void prepareOperatorChoice(RecentOperators operatorPairs, const Operator& found);
    void handleAssociationFound(const std::shared_ptr<Operator>& found);
    void handleAssociationNotFound();
    void handleAssociationError();
    void speakNoOperatorToAccept();
    void speakCurrentChoice();
    void acceptOperator();
    void speak(uint32_t systringId);

    bool configReceived = false;
    bool headsetReconnected = false;
    bool promptGiven = false;
    bool confirmationWanted = true;
    uint32_t expiryCount = 0;
    std::shared_ptr<Operator> candidateOperator;
    // The other operators the headset is associated with; kept between visits.
    OperatorChoiceCursor choices;
    bool choiceMoved = false;
};
