// A keypad device: the keys of a headset or a key injector, switched on and off by the keypad service.
#pragma once

namespace DidaruzuDovodoro {

// A device module keeps its device in a shared pointer, registers it with
// "DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1" and unregisters it before destroying it.
// The keypad service calls enableKeys and disableKeys with its device lock held.
class KeypadDevice {
public:
    virtual ~KeypadDevice() = default;
    virtual void enableKeys() = 0;
    virtual void disableKeys() = 0;
    virtual bool areKeysEnabled() = 0;

    // The same operations under the names the keypad service's callers use.
    void onEnable() { enableKeys(); }
    void onDisable() { disableKeys(); }
    bool isEnabled() { return areKeysEnabled(); }
};

} // namespace DidaruzuDovodoro
