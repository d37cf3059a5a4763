// The main voice menu.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMainMenuState.h"

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeOperatorMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangePitchMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeSpeakerMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeSpeedMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeTaskMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientConnectBluetoothPrinterMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientDisconnectBluetoothPrinterMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientNoiseSampleMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientPowerStatusMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientReportProblemMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientRetrainWordMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {
// Runs a wheel of numbered items, each backed by another menu state. Up and down look for the next
// enabled item, store its number in currentMenuItem and have that state speak its name; the
// operator button changes to the state. While no operator name is set, the steps run over the
// short limited list instead of all the items. Number 0 stands for the menu start and has no state
// behind it, so the item numbers in the map, the limited list and the log names have to agree.
constexpr uint16_t SYSTRING_MAIN_MENU_PROMPT = 172;
constexpr int32_t ITEM_COUNT = 12; // 0, the menu start, and items 1 to 11

// The limited list: menu start, change operator, change task, report problem, power status.
constexpr std::array<int32_t, 5> LIMITED_MENU_ITEMS = {0, 3, 11, 10, 7};

// Used in error messages, so it has to cope with numbers outside the table: 12 gives "item 12"
// instead of a read past the end.
std::wstring itemLogName(int32_t item) {
    static const wchar_t* const names[ITEM_COUNT] = {L"Menu Start",
                                                     L"Noise Sample",
                                                     L"Update Training",
                                                     L"Change Operator",
                                                     L"Change Speed",
                                                     L"Change Pitch",
                                                     L"Change Speaker",
                                                     L"Power Status",
                                                     L"Disconnect Bluetooth Printer",
                                                     L"Connect Bluetooth Printer",
                                                     L"Report Problem",
                                                     L"Change Task"};
    if (item < 0 || item >= ITEM_COUNT)
        return L"item " + std::to_wstring(item);
    return names[item];
}

[[maybe_unused]] VoiceClientMainMenuState* const theInstance = VoiceClientMainMenuState::instance();
} // namespace

VoiceClientMainMenuState* VoiceClientMainMenuState::instance() {
    static VoiceClientMainMenuState state;
    return &state;
}

// Calling instance() on each item builds it if needed, whatever order the source files are
// initialized in. Items built this way are complete before this constructor ends, so at program
// exit they are destroyed after the main menu.
VoiceClientMainMenuState::VoiceClientMainMenuState() : VoiceClientMenuState(L"Main menu") {
    // Numbers 1 to 11 must all be present, because a step tests each number it passes and
    // isMenuItemValid throws for one that is not in the map.
    menuItems = {{1, VoiceClientNoiseSampleMenuState::instance()},
                 {2, VoiceClientRetrainWordMenuState::instance()},
                 {3, VoiceClientChangeOperatorMenuState::instance()},
                 {4, VoiceClientChangeSpeedMenuState::instance()},
                 {5, VoiceClientChangePitchMenuState::instance()},
                 {6, VoiceClientChangeSpeakerMenuState::instance()},
                 {7, VoiceClientPowerStatusMenuState::instance()},
                 {8, VoiceClientDisconnectBluetoothPrinterMenuState::instance()},
                 {9, VoiceClientConnectBluetoothPrinterMenuState::instance()},
                 {10, VoiceClientReportProblemMenuState::instance()},
                 {11, VoiceClientChangeTaskMenuState::instance()}};
}

VoiceClientMainMenuState::~VoiceClientMainMenuState() {
    menuItems.clear();
}

void VoiceClientMainMenuState::doEnter() {
    VoiceClientMenuState::doEnter();
    // Each visit starts at the menu start, so the first step up begins at item 1 and the first
    // step down at item 11.
    currentMenuItem = 0;
    if (isOperatorLoaded())
        speakCurrentOperator();
    else
        speakNoOperatorLoaded();
    speakMainMenuPrompt();
}

void VoiceClientMainMenuState::handleMessage(const PMS_MSG_HEADER* header, const void* data) {
    handleButtons(
        header, data,
        {[this] { speakMenuItem(currentMenuItem = nextMenuItem()); },
         [this] { speakMenuItem(currentMenuItem = prevMenuItem()); },
         [this] { currentMenuItem == 0 ? speakMainMenuPrompt() : selectMenuItem(currentMenuItem); }});
}

// Worked out anew at each step instead of being kept as a flag, so the list in use follows the
// operator name at that moment.
bool VoiceClientMainMenuState::isInLimitedMenuMode() {
    return !getVoiceClientUtilities()->hasOperatorName();
}

bool VoiceClientMainMenuState::isMenuItemValid(int32_t item) {
    // The menu start counts as invalid, which makes both step loops pass over it: going up from
    // item 11 leads on to item 1.
    if (item == 0)
        return false;
    const auto found = menuItems.find(item);
    if (found == menuItems.end()) {
        logError(L"VoiceClientMainMenuState::isMenuItemValid: Could not determine if " + itemLogName(item) +
                 L" is valid");
        throw std::runtime_error("Could not determine if current menu item is valid");
    }
    return found->second->isItemEnabled(getStateMachine());
}

int32_t VoiceClientMainMenuState::nextMenuItem() {
    return isInLimitedMenuMode() ? nextLimitedMenuItem() : stepMenuItem(1);
}

int32_t VoiceClientMainMenuState::prevMenuItem() {
    // Stepping back is done by adding 11 modulo 12, which avoids a negative remainder: from 3, (3
    // + 11) % 12 is 2, and from 0 it is 11.
    return isInLimitedMenuMode() ? prevLimitedMenuItem() : stepMenuItem(ITEM_COUNT - 1);
}

// Twelve tries go once round the wheel and end on the starting item, so if that is the only
// enabled one, it is returned again. The result 0 means no item is enabled.
int32_t VoiceClientMainMenuState::stepMenuItem(int32_t step) {
    int32_t item = currentMenuItem;
    for (int32_t tried = 0; tried < ITEM_COUNT; ++tried) {
        item = (item + step) % ITEM_COUNT;
        if (isMenuItemValid(item))
            return item;
    }
    return 0;
}

int32_t VoiceClientMainMenuState::nextLimitedMenuItem() {
    return stepLimitedMenuItem(1, L"nextLimitedMenuItem");
}

int32_t VoiceClientMainMenuState::prevLimitedMenuItem() {
    return stepLimitedMenuItem(LIMITED_MENU_ITEMS.size() - 1, L"prevLimitedMenuItem");
}

// Steps through positions in the limited list, not through item numbers. Going down from item 3 at
// index 1, (1 + 4) % 5 gives index 0, the menu start, which is skipped; (0 + 4) % 5 then gives
// index 4, item 7.
int32_t VoiceClientMainMenuState::stepLimitedMenuItem(size_t step, const wchar_t* caller) {
    if (!isInLimitedMenuMode()) {
        logError(std::wstring(caller) + L" called when device is not in limited menu mode!");
        return 0;
    }
    const auto current = std::find(LIMITED_MENU_ITEMS.begin(), LIMITED_MENU_ITEMS.end(), currentMenuItem);
    // An item outside the short list, such as 4, has no position to step from, so the result is
    // the menu start.
    if (current == LIMITED_MENU_ITEMS.end()) {
        logError(L"Current Menu Item: " + std::to_wstring(currentMenuItem) +
                 L" is not on the limited menu items list!");
        return 0;
    }
    size_t index = static_cast<size_t>(current - LIMITED_MENU_ITEMS.begin());
    for (size_t tried = 0; tried < LIMITED_MENU_ITEMS.size(); ++tried) {
        index = (index + step) % LIMITED_MENU_ITEMS.size();
        if (isMenuItemValid(LIMITED_MENU_ITEMS[index]))
            return LIMITED_MENU_ITEMS[index];
    }
    return 0;
}

void VoiceClientMainMenuState::speakMenuItem(int32_t item) {
    const auto found = menuItems.find(item);
    if (found == menuItems.end()) {
        logError(L"VoiceClientMainMenuState::speakMenuItem: Could not speak name of " + itemLogName(item));
        throw std::runtime_error("Could not speak current menu item name");
    }
    // Speech is cut only after the lookup has succeeded; an unknown item throws and leaves running
    // speech alone. The machine is passed along because the item speaks its name without being
    // entered.
    killSpeech(SPK_KILL_ALL);
    found->second->speakItemName(getStateMachine());
}

void VoiceClientMainMenuState::selectMenuItem(int32_t item) {
    const auto found = menuItems.find(item);
    if (found == menuItems.end()) {
        logError(L"VoiceClientMainMenuState::selectMenuItem: Could not select state handler of " +
                 itemLogName(item));
        throw std::runtime_error("Could not select current menu item state handler");
    }
    // Whether the item is enabled was tested by the step that chose it; here only its state is
    // looked up. The change runs that state's entry, which for the printer items already does the
    // whole job.
    getStateMachine()->changeState(found->second);
}

void VoiceClientMainMenuState::speakMainMenuPrompt() {
    speakSystringText(SYSTRING_MAIN_MENU_PROMPT, Vextrel::Speak::FLAG_KILLABLE);
}
