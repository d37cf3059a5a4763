// The headset's keypad device: its minus and plus buttons as key presses for the keypad service.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "Main/Keypad/KeypadDevice.h"
#include "Main/Keypad/R7KeypadEventReceiver.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace OmbraAudio {

// Shared by the module, which registers it and sets the receiver the registry answers, and by the
// audio interface, which reports the headset's buttons on the headset reader thread. Until a
// receiver is set, after it is gone and while disabled, buttons are dropped. Every button is one
// press followed at once by its release, on the caller's thread.
class OmbraKeypadDevice : public DidaruzuDovodoro::KeypadDevice {
public:
    OmbraKeypadDevice() = default;
    ~OmbraKeypadDevice() override = default;

    void enableKeys() override { m_enabled = true; }
    void disableKeys() override { m_enabled = false; }
    bool areKeysEnabled() override { return m_enabled; }

    void setReceiver(std::weak_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> receiver);
    void onPlusButton();
    void onMinusButton();
    // The headset's button code: 0 minus, 1 plus; any other writes an assertion line only.
    void onHeadsetButton(uint32_t buttonCode);

private:
    std::shared_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> lockReceiver();

    // Switched on the keypad service's thread, read on the reader thread.
    std::atomic<bool> m_enabled{true};
    DidaruzuDovodoro::OSIL::Mutex m_receiverMutex;
    std::weak_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> m_receiver;
};

} // namespace OmbraAudio
