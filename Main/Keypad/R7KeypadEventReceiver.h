// The receiver of key events of the terminal's five keys.
#pragma once

namespace DidaruzuDovodoro {

// Devices call the receiver the keypad service hands them, on their own threads; the service calls
// every registered receiver on that thread, one event after the other, with its receiver lock held:
// a receiver must not (un)register receivers there nor wait for a thread that uses the service.
// Override only the events needed.
class R7KeypadEventReceiver {
public:
    virtual ~R7KeypadEventReceiver() = default;
    virtual void playPressed() {}
    virtual void playReleased() {}
    virtual void plusPressed() {}
    virtual void plusReleased() {}
    virtual void minusPressed() {}
    virtual void minusReleased() {}
    virtual void operatorPressed() {}
    virtual void operatorReleased() {}
    virtual void shutdownPressed() {}
    virtual void shutdownReleased() {}
};

} // namespace DidaruzuDovodoro
