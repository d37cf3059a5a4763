// The keypad device the "button" namespace registers: it has no keys of its own and ignores the
// keypad service's enable and disable requests.
#pragma once

#include "Main/Keypad/KeypadDevice.h"

namespace RpcModule {

class KeypressInjector : public DidaruzuDovodoro::KeypadDevice {
public:
    void enableKeys() override {}
    void disableKeys() override {}
    bool areKeysEnabled() override { return true; }
};

} // namespace RpcModule
