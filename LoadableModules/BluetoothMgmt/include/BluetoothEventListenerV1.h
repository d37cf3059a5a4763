// Listener of the Bluetooth channels' connection events; the voice client provides it.
#pragma once

#include <string>

// Held only as a weak pointer by the service and the channels, locked for each call; called on a
// channel's connection thread, or on the registering thread when the channel is connected then.
class BluetoothEventListenerV1 {
public:
    virtual ~BluetoothEventListenerV1() = default;
    // channel: "bt_scan", "bt_print", "bt_headset" or "bt_rfid". event: "Searching" (detail: the
    // remote address, 12 digits), "Listening" (empty), "Connected" (the remote address),
    // "Disconnected" (empty).
    virtual void onBluetoothEvent(const std::wstring& channel, const std::wstring& event,
                                  const std::wstring& detail) = 0;
};
