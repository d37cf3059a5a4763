// The keypad service: device and receiver registration, key states and event forwarding.
#include "Main/Keypad/R7KeypadServiceImpl.h"

#include <sstream>
#include <stdexcept>

namespace DidaruzuDovodoro {

// The receiver handed to devices: each event goes to the service's handling of it.
class R7KeypadEventRcvPassthrough : public R7KeypadEventReceiver {
public:
    explicit R7KeypadEventRcvPassthrough(R7KeypadServiceImpl* service) : m_service(service) {}

    // The pointer to member names the base's virtual method, so each registered receiver runs its
    // own override. The flag is passed by reference for handleKeyEvent to set once it holds the
    // receivers lock.
    void playPressed() override {
        forward(L"pressed play", m_service->m_playPressed, true, &R7KeypadEventReceiver::playPressed);
    }
    void playReleased() override {
        forward(L"released play", m_service->m_playPressed, false, &R7KeypadEventReceiver::playReleased);
    }
    void plusPressed() override {
        forward(L"pressed plus", m_service->m_plusPressed, true, &R7KeypadEventReceiver::plusPressed);
    }
    void plusReleased() override {
        forward(L"released plus", m_service->m_plusPressed, false, &R7KeypadEventReceiver::plusReleased);
    }
    void minusPressed() override {
        forward(L"pressed minus", m_service->m_minusPressed, true, &R7KeypadEventReceiver::minusPressed);
    }
    void minusReleased() override {
        forward(L"released minus", m_service->m_minusPressed, false, &R7KeypadEventReceiver::minusReleased);
    }
    void operatorPressed() override {
        forward(L"pressed operator", m_service->m_operatorPressed, true,
                &R7KeypadEventReceiver::operatorPressed);
    }
    void operatorReleased() override {
        forward(L"released operator", m_service->m_operatorPressed, false,
                &R7KeypadEventReceiver::operatorReleased);
    }
    void shutdownPressed() override {
        forward(L"pressed shutdown", m_service->m_shutdownPressed, true,
                &R7KeypadEventReceiver::shutdownPressed);
    }
    void shutdownReleased() override {
        forward(L"released shutdown", m_service->m_shutdownPressed, false,
                &R7KeypadEventReceiver::shutdownReleased);
    }

private:
    // The service names this class a friend, which opens its private flags, ReceiverEvent and
    // handleKeyEvent to the overrides above.
    void forward(const wchar_t* text, std::atomic<bool>& state, bool pressed,
                 R7KeypadServiceImpl::ReceiverEvent event) {
        m_service->handleKeyEvent(text, state, pressed, event);
    }

    // Not owning: the service holds this object through m_ownReceiver, and devices get a weak
    // pointer to it.
    R7KeypadServiceImpl* const m_service;
};

namespace {

// An object's address as the standard stream writes a pointer.
std::wstring addressText(const void* object) {
    std::wostringstream text;
    text << object;
    return text.str();
}

} // namespace

// Passing this before construction has finished is fine here, because the passthrough merely
// stores the pointer.
R7KeypadServiceImpl::R7KeypadServiceImpl(std::shared_ptr<Logger> logger)
    : m_ownReceiver(std::make_shared<R7KeypadEventRcvPassthrough>(this)), m_logger(std::move(logger)) {}

R7KeypadServiceImpl::~R7KeypadServiceImpl() = default;

void R7KeypadServiceImpl::handleKeyEvent(const wchar_t* text, std::atomic<bool>& state, bool pressed,
                                         ReceiverEvent event) {
    // Logged before the lock is taken, so with two devices reporting at once the log order can
    // differ from the order of delivery.
    BRONTHEIM_LOG(m_logger, debug, text);
    OSIL::Guard guard(m_receiversLock);
    // Set before the calls, so a receiver that asks isPlayPressed() from inside playPressed()
    // reads true. The getters read the atomics without a lock, which is why that query cannot
    // block. If a receiver throws, the new state stands.
    state = pressed;
    for (const auto& entry : m_receivers) {
        // The locked pointer keeps the receiver alive during its call. An expired entry is skipped
        // and stays in the set. An exception leaves the loop, so receivers further on miss this
        // event; their order follows ownership, not registration.
        if (const std::shared_ptr<R7KeypadEventReceiver> receiver = entry.lock())
            ((*receiver).*event)();
    }
}

std::weak_ptr<R7KeypadEventReceiver>
R7KeypadServiceImpl::registerDevice(std::shared_ptr<KeypadDevice> device) {
    BRONTHEIM_LOG(m_logger, debug, L"Attempting to register keypad device: " + addressText(device.get()));
    OSIL::Guard guard(m_devicesLock);
    // Entries compare by owner, which stays stable after a device has expired, so the set's order
    // holds. The throw comes before any call to the device.
    if (!m_devices.insert(device).second)
        throw std::runtime_error("Attempt to register twice; Device already registered.");
    // A null device is stored as an empty entry and not called; a second null counts as a
    // duplicate.
    if (device) {
        // Done under the same lock as setKeysEnabled, so a switch cannot slip in between the
        // insertion and this call and leave the device in the old state.
        if (m_keysEnabled)
            device->enableKeys();
        else
            device->disableKeys();
    }
    return m_ownReceiver;
}

void R7KeypadServiceImpl::unregisterDevice(std::shared_ptr<KeypadDevice> device) {
    BRONTHEIM_LOG(m_logger, debug,
                  L"Attempting to un-registered keypad device: " + addressText(device.get()));
    OSIL::Guard guard(m_devicesLock);
    // The lookup is by ownership too, so any shared pointer from the same owner finds the entry.
    if (m_devices.erase(device) == 0)
        BRONTHEIM_LOG(m_logger, warn, L"Device not registered; Can't unregister");
}

void R7KeypadServiceImpl::registerReceiver(std::shared_ptr<R7KeypadEventReceiver> receiver) {
    BRONTHEIM_LOG(m_logger, debug, L"Attempting to register keypad receiver: " + addressText(receiver.get()));
    OSIL::Guard guard(m_receiversLock);
    // The guard releases the lock when this throws, and the earlier registration stays as it was.
    if (!m_receivers.insert(receiver).second)
        throw std::runtime_error("Attempt to register twice; Receiver already registered.");
}

void R7KeypadServiceImpl::unregisterReceiver(std::shared_ptr<R7KeypadEventReceiver> receiver) {
    BRONTHEIM_LOG(m_logger, debug,
                  L"Attempting to un-registered keypad receiver: " + addressText(receiver.get()));
    OSIL::Guard guard(m_receiversLock);
    if (m_receivers.erase(receiver) == 0)
        BRONTHEIM_LOG(m_logger, warn, L"Receiver not registered; Can't unregister.");
}

void R7KeypadServiceImpl::enableKeys() {
    setKeysEnabled(true);
}

void R7KeypadServiceImpl::disableKeys() {
    setKeysEnabled(false);
}

// Flag and devices change under one lock. Devices are called even if the state is unchanged:
// enabling twice calls enableKeys twice.
void R7KeypadServiceImpl::setKeysEnabled(bool enabled) {
    OSIL::Guard guard(m_devicesLock);
    // areKeysEnabled() reads this without the lock, so it may report the new state before the last
    // device has been switched.
    m_keysEnabled = enabled;
    for (const auto& entry : m_devices) {
        if (const std::shared_ptr<KeypadDevice> device = entry.lock()) {
            if (enabled)
                device->enableKeys();
            else
                device->disableKeys();
        }
    }
}

} // namespace DidaruzuDovodoro
