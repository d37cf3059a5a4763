// Service "DidaruzuDovodoro::R7KeypadServiceV1": key states, key-event receivers, and the switch of
// all keypad devices' keys.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "Main/Keypad/R7KeypadEventReceiver.h"

#include <memory>

namespace DidaruzuDovodoro {

class R7KeypadServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::R7KeypadServiceV1";

    ~R7KeypadServiceV1() override = default;

    // Each key's state as last reported by a device; false before any report.
    virtual bool isPlayPressed() = 0;
    virtual bool isPlusPressed() = 0;
    virtual bool isMinusPressed() = 0;
    virtual bool isOperatorPressed() = 0;

    // Only a weak reference is kept. Throws std::runtime_error
    // "Attempt to register twice; Receiver already registered." for a receiver registered already.
    virtual void registerReceiver(std::shared_ptr<R7KeypadEventReceiver> receiver) = 0;
    // An unknown receiver is logged and ignored.
    virtual void unregisterReceiver(std::shared_ptr<R7KeypadEventReceiver> receiver) = 0;

    // Switch the keys of every registered device; devices registered later start in that state.
    virtual void enableKeys() = 0;
    virtual void disableKeys() = 0;
    // False until enableKeys.
    virtual bool areKeysEnabled() = 0;
};

} // namespace DidaruzuDovodoro
