// The host's keypad service: devices report key events through its own receiver, which records
// each key's state and forwards the event to every registered receiver.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "Main/Keypad/R7KeypadDeviceRegistryServiceV1.h"
#include "Main/Keypad/R7KeypadServiceV1.h"

#include <atomic>
#include <memory>
#include <set>

namespace DidaruzuDovodoro {

class R7KeypadEventRcvPassthrough;

// Registered under both names. Receivers and devices are held by weak references, once each;
// the service calls nobody when it is destroyed, and later reports through its receiver find it gone.
class R7KeypadServiceImpl : public R7KeypadDeviceRegistryServiceV1, public R7KeypadServiceV1 {
public:
    // The host gives the logger "KeypadService"; it may be empty.
    explicit R7KeypadServiceImpl(std::shared_ptr<Logger> logger);
    ~R7KeypadServiceImpl() override;

    R7KeypadServiceImpl(const R7KeypadServiceImpl&) = delete;
    R7KeypadServiceImpl& operator=(const R7KeypadServiceImpl&) = delete;

    std::weak_ptr<R7KeypadEventReceiver> registerDevice(std::shared_ptr<KeypadDevice> device) override;
    void unregisterDevice(std::shared_ptr<KeypadDevice> device) override;

    bool isPlayPressed() override { return m_playPressed; }
    bool isPlusPressed() override { return m_plusPressed; }
    bool isMinusPressed() override { return m_minusPressed; }
    bool isOperatorPressed() override { return m_operatorPressed; }
    void registerReceiver(std::shared_ptr<R7KeypadEventReceiver> receiver) override;
    void unregisterReceiver(std::shared_ptr<R7KeypadEventReceiver> receiver) override;
    void enableKeys() override;
    void disableKeys() override;
    bool areKeysEnabled() override { return m_keysEnabled; }

private:
    friend class R7KeypadEventRcvPassthrough;
    using ReceiverEvent = void (R7KeypadEventReceiver::*)();

    // One key event from a device: record the state, then call every receiver.
    void handleKeyEvent(const wchar_t* text, std::atomic<bool>& state, bool pressed, ReceiverEvent event);
    void setKeysEnabled(bool enabled);

    std::atomic<bool> m_keysEnabled{false};
    std::atomic<bool> m_playPressed{false};
    std::atomic<bool> m_plusPressed{false};
    std::atomic<bool> m_minusPressed{false};
    std::atomic<bool> m_operatorPressed{false};
    std::atomic<bool> m_shutdownPressed{false};
    std::shared_ptr<R7KeypadEventRcvPassthrough> m_ownReceiver;
    std::set<std::weak_ptr<R7KeypadEventReceiver>, std::owner_less<std::weak_ptr<R7KeypadEventReceiver>>>
        m_receivers;
    OSIL::Mutex m_receiversLock;
    std::set<std::weak_ptr<KeypadDevice>, std::owner_less<std::weak_ptr<KeypadDevice>>> m_devices;
    OSIL::Mutex m_devicesLock;
    std::shared_ptr<Logger> m_logger;
};

} // namespace DidaruzuDovodoro
