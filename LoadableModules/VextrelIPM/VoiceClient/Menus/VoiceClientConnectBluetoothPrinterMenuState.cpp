// The connect-Bluetooth-printer menu.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientConnectBluetoothPrinterMenuState.h"

#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

namespace {
// Does all its work on entry: announces the connection, looks up the printer channel, opens it if
// there is one, and moves the state machine to idle in the same call. The static switch that
// decides whether the item is offered also serves the disconnect menu.
constexpr uint16_t SYSTRING_ITEM_NAME = 254;
constexpr uint16_t SYSTRING_CONNECTING = 256;

// Builds the singleton during static initialization instead of at the first later call of
// instance().
[[maybe_unused]] VoiceClientConnectBluetoothPrinterMenuState* const theInstance =
    VoiceClientConnectBluetoothPrinterMenuState::instance();
} // namespace

VoiceClientConnectBluetoothPrinterMenuState* VoiceClientConnectBluetoothPrinterMenuState::instance() {
    static VoiceClientConnectBluetoothPrinterMenuState state;
    return &state;
}

VoiceClientConnectBluetoothPrinterMenuState::VoiceClientConnectBluetoothPrinterMenuState()
    : VoiceClientMenuState(L"Connect Bluetooth Printer menu") {}

// Only the exact value 1 enables the menus; 0, 2 or a missing parameter, for which the default 0
// is passed, leaves them out.
bool VoiceClientConnectBluetoothPrinterMenuState::isPrinterMenuEnabled() {
    int value = 0;
    CONFIG_getIntParam("BluetoothPrinterConnectionMenuEnable", &value, 0);
    return value == 1;
}

void VoiceClientConnectBluetoothPrinterMenuState::doEnter() {
    VoiceClientMenuState::doEnter();
    speakSystringText(SYSTRING_CONNECTING, Vextrel::Speak::FLAG_KILLABLE);
    logInfo(L"ZVT - About to get the comm channel for Bluetooth printer connect menu option");
    const auto channel = findPrinterChannel(L"ZVT - Connect get comm channel return = ");
    // A missing channel is only logged. The operator hears the connecting text and the idle
    // announcement in both cases, so neither tells whether the printer was reached.
    if (channel) {
        logInfo(L"ZVT - Connecting Bluetooth printer via menu option");
        // Starts the channel's own connection thread without waiting for the outcome.
        channel->open(0);
    } else {
        logInfo(L"ZVT - Error connecting Bluetooth printer via menu option");
    }
    announceIdle();
    // The state change comes last, because it leaves this menu while its own doEnter is still
    // running.
    getStateMachine()->changeState(VoiceClientIdleState::instance());
}

void VoiceClientConnectBluetoothPrinterMenuState::speakItemName(VoiceClientStateMachine* stateMachine) {
    speakItemNameSystring(stateMachine, SYSTRING_ITEM_NAME);
}

bool VoiceClientConnectBluetoothPrinterMenuState::isItemEnabled(VoiceClientStateMachine* stateMachine) {
    // The main menu asks this while the item is not the current state, so the passed machine is
    // borrowed. The named local keeps the loan until the return value has been computed.
    BorrowedMachine borrowed(*this, stateMachine);
    return isPrinterMenuEnabled();
}
