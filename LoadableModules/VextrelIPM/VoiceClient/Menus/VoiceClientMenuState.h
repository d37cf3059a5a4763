// The common base of the voice menus: the countdown (re-prompt after silence, cancel after too
// many re-prompts), the ways out to the idle and shutdown states, the hand-over of a pairing request
// to the idle state and the item protocol through which the main menu asks other menus for their
// names and whether they are offered.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"
#include "lib_vextrel/SPEAK/SPK.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

class BluetoothCommChannel;

class VoiceClientMenuState : public VoiceClientState {
public:
    ~VoiceClientMenuState() override = default;

    int32_t getMsToWait() override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;
    bool isMenuState() const override { return true; }

    // Called by the main menu on a menu that is not current: the menu borrows the given machine
    // for the duration of the call.
    virtual void speakItemName(VoiceClientStateMachine* stateMachine);
    virtual bool isItemEnabled(VoiceClientStateMachine* stateMachine);
    virtual void speakPrompt();
    virtual void speakPromptAndHelp();
    virtual void speakHelp();
    virtual void speakMenuCanceled();
    // Speaks and shows systring 13, then changes to the target.
    virtual void exitMenu(VoiceClientState* target);

    bool isOperatorLoaded();
    void speakCurrentOperator();
    void speakNoOperatorLoaded();

protected:
    explicit VoiceClientMenuState(const std::wstring& name);

    static uint16_t messageType(const PMS_MSG_HEADER* header) { return header ? header->msgType : 0; }

    // The messages after which a menu that waits for a list ignores the list.
    static bool isLeavingMessage(uint16_t type);

    // What a menu that takes a choice does with "up", "down" and the operator button.
    struct ButtonActions {
        std::function<void()> up;
        std::function<void()> down;
        std::function<void()> choose;
        // Set by the leaving messages, for a menu that ignores a list arriving after them.
        bool* leaving = nullptr;
    };
    // Each button press first restores the full countdown and the full number of re-prompts, then
    // acts; every other message goes to this base's handler.
    void handleButtons(const PMS_MSG_HEADER* header, const void* data, const ButtonActions& actions);

    // Sets the given machine on a menu that is not current and clears it again on every way out.
    class BorrowedMachine {
    public:
        BorrowedMachine(VoiceClientMenuState& state, VoiceClientStateMachine* stateMachine);
        ~BorrowedMachine();
        BorrowedMachine(const BorrowedMachine&) = delete;
        BorrowedMachine& operator=(const BorrowedMachine&) = delete;

    private:
        VoiceClientMenuState& m_state;
        bool m_alreadyEntered;
    };
    // speakItemName of an item: its name systring, killable.
    void speakItemNameSystring(VoiceClientStateMachine* stateMachine, uint16_t systringId);

    std::wstring systringText(uint16_t systringId);
    void speakText(const std::wstring& text, uint32_t flags);
    void speakSystringText(uint16_t systringId, uint32_t flags);
    void killSpeech(int32_t killType);
    // A systring of a composed sentence: played as the recorded prompt when the task's recorded
    // speech holds it, otherwise spoken without its leading full stops and blanks.
    void speakSystringPrompt(uint16_t systringId);
    // first, the variable part and second: three utterances when recorded speech is loaded (the
    // second as speakSystringPrompt), else one text. Returns the one text.
    std::wstring speakComposed(uint16_t first, const std::wstring& variable, uint16_t second, uint32_t flags);

    // Busy indicator and busy beep while a list is fetched.
    void startBusyIndication();
    void stopBusyIndication();

    // A cursor over a list of count entries where count stands for the menu start: the first
    // step forward reaches the first entry, the first step back the last; both wrap around and
    // never return to the start. Nothing moves in an empty list.
    static void stepForward(size_t& cursor, size_t count);
    static void stepBack(size_t& cursor, size_t count);

    // The Bluetooth management service's printer channel, with the line "<resultLog>1" or "0" for
    // whether the service named one; empty without a service or a live channel.
    std::shared_ptr<BluetoothCommChannel> findPrinterChannel(const std::wstring& resultLog);

    // True while this menu is the machine's current state. A menu step that catches an exception
    // answers it itself only while it is still current; once another state has been entered the
    // exception goes on to the machine.
    bool isCurrent();
    // "<prefix><what>" at WARN for an exception caught in a menu step.
    void logException(const std::wstring& prefix, const std::exception& error);
};
