// The headset's keypad device.
#include "LoadableModules/OmbraAudio/headset/OmbraKeypadDevice.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

#include <utility>

namespace OmbraAudio {

void OmbraKeypadDevice::setReceiver(std::weak_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> receiver) {
    DidaruzuDovodoro::OSIL::Guard guard(m_receiverMutex);
    m_receiver = std::move(receiver);
}

std::shared_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> OmbraKeypadDevice::lockReceiver() {
    if (!isEnabled())
        return nullptr;
    DidaruzuDovodoro::OSIL::Guard guard(m_receiverMutex);
    return m_receiver.lock();
}

void OmbraKeypadDevice::onPlusButton() {
    if (const auto receiver = lockReceiver()) {
        receiver->plusPressed();
        receiver->plusReleased();
    }
}

void OmbraKeypadDevice::onMinusButton() {
    if (const auto receiver = lockReceiver()) {
        receiver->minusPressed();
        receiver->minusReleased();
    }
}

void OmbraKeypadDevice::onHeadsetButton(uint32_t buttonCode) {
    switch (buttonCode) {
    case 0:
        onMinusButton();
        break;
    case 1:
        onPlusButton();
        break;
    default:
        DidaruzuDovodoro::OSIL::OSIL_Assert("buttonCode == 0 || buttonCode == 1", __FILE__, __LINE__);
        break;
    }
}

} // namespace OmbraAudio
