// The change-operator menu: asks the management service for the teams, offers them on "up" and
// "down", asks for the operators of the chosen team, offers them the same way and hands the chosen
// operator to the load-operator state. The team "-3" leads to the load-by-number menu.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMenuState.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class VoiceClientChangeOperatorMenuState : public VoiceClientMenuState {
public:
    static VoiceClientChangeOperatorMenuState* instance();

    ~VoiceClientChangeOperatorMenuState() override = default;

    void operTeamsComplete(int32_t status, ResponseList teams) override;
    void operListComplete(int32_t status, ResponseList operators) override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;
    void doLeave() override;
    void speakItemName(VoiceClientStateMachine* stateMachine) override;
    void speakPrompt() override;

private:
    VoiceClientChangeOperatorMenuState();

    void onOper();
    void nextEntry();
    void previousEntry();
    void speakCurrentEntry();
    void setList(ResponseList list);
    void speakTeamListPrompt();
    void speakOperatorListPrompt();
    // Error 4616 for a failed request, then back to idle.
    void failToIdle();
    bool atMenuStart() const { return !currentList || listCursor >= currentList->size(); }

    // Index into currentList; the list's size stands for the menu start.
    size_t listCursor = 0;
    ResponseList currentList;
    bool operatorListMode = false;
    bool listReady = false;
    bool leaving = false;
};
