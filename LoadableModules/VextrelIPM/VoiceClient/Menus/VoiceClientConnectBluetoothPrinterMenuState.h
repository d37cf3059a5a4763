// The connect-Bluetooth-printer menu: on entry it starts the connection of the Bluetooth
// management service's printer channel and returns to idle at once. Offered while
// "BluetoothPrinterConnectionMenuEnable" is 1.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMenuState.h"

class VoiceClientConnectBluetoothPrinterMenuState : public VoiceClientMenuState {
public:
    static VoiceClientConnectBluetoothPrinterMenuState* instance();

    ~VoiceClientConnectBluetoothPrinterMenuState() override = default;

    void doEnter() override;
    void speakItemName(VoiceClientStateMachine* stateMachine) override;
    bool isItemEnabled(VoiceClientStateMachine* stateMachine) override;

    // Both printer menus are offered while this parameter is 1.
    static bool isPrinterMenuEnabled();

private:
    VoiceClientConnectBluetoothPrinterMenuState();
};
