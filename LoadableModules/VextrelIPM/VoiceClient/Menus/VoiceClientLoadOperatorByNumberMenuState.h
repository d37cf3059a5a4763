// The load-operator-by-number menu: the operator enters an operator number digit by digit on a
// wheel of "0" to "9" and "done"; each digit is repeated, a digit with which no operator number
// begins is taken back, and the operator whose number was entered is handed to the load-operator
// state. The numbers are operator numbers, not secrets: they are spoken and shown.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/LoadOperatorByNumber.h"

#include <cstdint>
#include <string>

class VoiceClientLoadOperatorByNumberMenuState : public VoiceClientMenuState {
public:
    static VoiceClientLoadOperatorByNumberMenuState* instance();

    // The key of the team whose operators are chosen by number.
    static constexpr const wchar_t* OPERATOR_NUMBER_TEAM = L"-3";

    ~VoiceClientLoadOperatorByNumberMenuState() override = default;

    void operListComplete(int32_t status, ResponseList operators) override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;
    void doLeave() override;
    // Never an item of the main menu.
    bool isItemEnabled(VoiceClientStateMachine* stateMachine) override;
    void speakPrompt() override;
    virtual void speakNumberEntryIntro();

    void wheelUp();
    void wheelDown();
    void selectWheelEntry();
    void speakWheelEntry();
    std::wstring getSpelledNumber();
    void speakEnteredNumber();
    void speakNoSuchPrefix();
    void speakNumberNotFound();
    void speakOperatorFound();

private:
    VoiceClientLoadOperatorByNumberMenuState();

    // first, the spelled digits, second: as three utterances with recorded speech, else one text.
    void speakNumberSentence(uint16_t first, uint16_t second);

    LoadOperatorByNumber numberLookup;
    bool leaving = false;
    // The operator list has arrived; until then the operator button takes no digit.
    bool listReady = false;
};
