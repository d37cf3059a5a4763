// Service "DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1": where keypad devices register.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "Main/Keypad/KeypadDevice.h"
#include "Main/Keypad/R7KeypadEventReceiver.h"

#include <memory>

namespace DidaruzuDovodoro {

class R7KeypadDeviceRegistryServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1";

    ~R7KeypadDeviceRegistryServiceV1() override = default;

    // Keeps a weak reference to the device and calls its enableKeys or disableKeys to match the
    // service's current state. Returns the receiver through which the device reports its key events
    // (the same one for every device). Throws std::runtime_error
    // "Attempt to register twice; Device already registered." for a device registered already.
    virtual std::weak_ptr<R7KeypadEventReceiver> registerDevice(std::shared_ptr<KeypadDevice> device) = 0;
    // The device is not called; an unknown one is logged and ignored.
    virtual void unregisterDevice(std::shared_ptr<KeypadDevice> device) = 0;
};

} // namespace DidaruzuDovodoro
