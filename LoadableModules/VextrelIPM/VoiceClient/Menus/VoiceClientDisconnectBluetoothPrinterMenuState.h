// The disconnect-Bluetooth-printer menu: on entry it closes the Bluetooth management service's
// printer channel and returns to idle at once. Offered with the connect menu.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMenuState.h"

class VoiceClientDisconnectBluetoothPrinterMenuState : public VoiceClientMenuState {
public:
    static VoiceClientDisconnectBluetoothPrinterMenuState* instance();

    ~VoiceClientDisconnectBluetoothPrinterMenuState() override = default;

    void doEnter() override;
    void speakItemName(VoiceClientStateMachine* stateMachine) override;
    bool isItemEnabled(VoiceClientStateMachine* stateMachine) override;

private:
    VoiceClientDisconnectBluetoothPrinterMenuState();
};
