// Keypad adapter: key events to the terminal library's button callback; shutdown-key events that
// arrive before a callback is installed are replayed to it.
#pragma once

#include "LoadableModules/VextrelIPM/adapters/CallbackSlot.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "Main/Keypad/R7KeypadEventReceiver.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace VextrelApplication {

// Called on the keypad devices' threads (see R7KeypadEventReceiver).
class KeypadHandlerQXLD : public DidaruzuDovodoro::R7KeypadEventReceiver {
public:
    KeypadHandlerQXLD() = default;

    // Installs the callback, then hands it every waiting shutdown-key event in arrival order
    // (events arriving meanwhile follow them); null removes it and keeps the waiting events.
    void setCallback(QXLD_ButtonCallback callback);

    void playPressed() override { deliver(QXLD_BUTTON_PLAY, 1); }
    void playReleased() override { deliver(QXLD_BUTTON_PLAY, 0); }
    void plusPressed() override { deliver(QXLD_BUTTON_PLUS, 1); }
    void plusReleased() override { deliver(QXLD_BUTTON_PLUS, 0); }
    void minusPressed() override { deliver(QXLD_BUTTON_MINUS, 1); }
    void minusReleased() override { deliver(QXLD_BUTTON_MINUS, 0); }
    void operatorPressed() override { deliver(QXLD_BUTTON_OPERATOR, 1); }
    void operatorReleased() override { deliver(QXLD_BUTTON_OPERATOR, 0); }
    void shutdownPressed() override { deliverShutdown(1); }
    void shutdownReleased() override { deliverShutdown(0); }

private:
    void deliver(uint32_t button, uint32_t pressed) { m_callback.call(button, pressed); }
    void deliverShutdown(uint32_t pressed);

    CallbackSlot<QXLD_ButtonCallback> m_callback;
    std::mutex m_mutex; // guards the three below
    bool m_installed = false;
    bool m_replaying = false;
    std::vector<uint32_t> m_pendingShutdown; // pressed flags of button 4, oldest first
};

} // namespace VextrelApplication
