// The disconnect-Bluetooth-printer menu.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientDisconnectBluetoothPrinterMenuState.h"

#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientConnectBluetoothPrinterMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"

namespace {
// Counterpart of the connect menu with the same flow: announce, look up the printer channel, close
// it if found, and go to idle before doEnter returns.
constexpr uint16_t SYSTRING_ITEM_NAME = 253;
constexpr uint16_t SYSTRING_DISCONNECTING = 255;

// Forces construction of the singleton at static initialization; the function-local static in
// instance() still makes sure it is built just once.
[[maybe_unused]] VoiceClientDisconnectBluetoothPrinterMenuState* const theInstance =
    VoiceClientDisconnectBluetoothPrinterMenuState::instance();
} // namespace

VoiceClientDisconnectBluetoothPrinterMenuState* VoiceClientDisconnectBluetoothPrinterMenuState::instance() {
    static VoiceClientDisconnectBluetoothPrinterMenuState state;
    return &state;
}

VoiceClientDisconnectBluetoothPrinterMenuState::VoiceClientDisconnectBluetoothPrinterMenuState()
    : VoiceClientMenuState(L"Disconnect Bluetooth Printer menu") {}

// The text is spoken before the channel is looked up, so it is heard even when there turns out to
// be nothing to close; that case shows up only in the log. Both paths then announce idle and
// change the state.
void VoiceClientDisconnectBluetoothPrinterMenuState::doEnter() {
    VoiceClientMenuState::doEnter();
    speakSystringText(SYSTRING_DISCONNECTING, Vextrel::Speak::FLAG_KILLABLE);
    logInfo(L"ZVT - About to get the comm channel for Bluetooth printer disconnect menu option");
    const auto channel = findPrinterChannel(L"ZVT - Disconnect get comm channel return = ");
    if (channel) {
        logInfo(L"ZVT - Disconnecting Bluetooth printer via menu option");
        channel->close();
    } else {
        logInfo(L"ZVT - Error disconnecting Bluetooth printer via menu option");
    }
    announceIdle();
    // Nothing may follow this call that relies on the menu still being the current state.
    getStateMachine()->changeState(VoiceClientIdleState::instance());
}

void VoiceClientDisconnectBluetoothPrinterMenuState::speakItemName(VoiceClientStateMachine* stateMachine) {
    speakItemNameSystring(stateMachine, SYSTRING_ITEM_NAME);
}

bool VoiceClientDisconnectBluetoothPrinterMenuState::isItemEnabled(VoiceClientStateMachine* stateMachine) {
    BorrowedMachine borrowed(*this, stateMachine);
    // Reads the connect menu's switch rather than one of its own, so the two items appear and
    // disappear together. The borrowed machine stays in place until the answer is computed.
    return VoiceClientConnectBluetoothPrinterMenuState::isPrinterMenuEnabled();
}
