// The main voice menu: announces the operator, walks its items with "up" and "down" (each item
// speaks its own name) and enters the item spoken last on the operator button. Without an operator
// only the limited list of items is walked.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMenuState.h"

#include <cstdint>
#include <map>
#include <string>

class VoiceClientMainMenuState : public VoiceClientMenuState {
public:
    static VoiceClientMainMenuState* instance();

    ~VoiceClientMainMenuState() override;

    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;

    bool isInLimitedMenuMode();
    bool isMenuItemValid(int32_t item);
    int32_t nextMenuItem();
    int32_t prevMenuItem();
    int32_t nextLimitedMenuItem();
    int32_t prevLimitedMenuItem();
    void speakMenuItem(int32_t item);
    void selectMenuItem(int32_t item);
    void speakMainMenuPrompt();

private:
    VoiceClientMainMenuState();

    // The next offered item step places on (modulo the items), 0 when none is offered.
    int32_t stepMenuItem(int32_t step);
    int32_t stepLimitedMenuItem(size_t step, const wchar_t* caller);

    // Item number to the item's menu (singletons, not owned); items 1 to 11.
    std::map<int32_t, VoiceClientMenuState*> menuItems;
    // 0 is the menu start: no item spoken yet.
    int32_t currentMenuItem = 0;
};
