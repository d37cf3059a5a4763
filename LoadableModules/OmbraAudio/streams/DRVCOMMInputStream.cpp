// Headset input stream: one weakly held receiver, the headset input switched by start and stop.
#include "LoadableModules/OmbraAudio/streams/DRVCOMMInputStream.h"

#include <exception>
#include <stdexcept>
#include <string>

using DidaruzuDovodoro::Audio::InputAudioReceiver;
using DidaruzuDovodoro::OSIL::Guard;

DRVCOMMInputStream::DRVCOMMInputStream(DRVCOMMStreamOwner* owner, uint32_t format,
                                       std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_owner(owner), m_format(format), m_logger(std::move(logger)) {}

int32_t DRVCOMMInputStream::getSampleRate() {
    return static_cast<int32_t>(m_owner->getInputSampleRate());
}

std::shared_ptr<InputAudioReceiver> DRVCOMMInputStream::currentReceiver() {
    Guard guard(m_receiverMutex);
    return m_receiver.lock();
}

bool DRVCOMMInputStream::hasReceiver() {
    return currentReceiver() != nullptr;
}

void DRVCOMMInputStream::start(std::shared_ptr<InputAudioReceiver> receiver) {
    Guard control(m_controlMutex);
    if (currentReceiver())
        throw DidaruzuDovodoro::Audio::StreamInUseException("Input stream supports only one receiver.");
    m_owner->enableInput(m_format);
    Guard guard(m_receiverMutex);
    m_receiver = receiver;
}

void DRVCOMMInputStream::stop(std::shared_ptr<InputAudioReceiver> receiver) {
    Guard control(m_controlMutex);
    if (currentReceiver() != receiver)
        throw std::invalid_argument("Input stream receiver not registered");
    m_owner->disableInput(m_format);
    Guard guard(m_receiverMutex);
    m_receiver.reset();
}

void DRVCOMMInputStream::receiveInput(const std::shared_ptr<AudioPacketToken>& token) {
    const auto receiver = currentReceiver();
    if (!receiver)
        return;
    try {
        receiver->receiveAudio(token);
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(m_logger, error,
                      L"DRVCOMMInputStream::receiveInput() Caught exception: " +
                          std::wstring(e.what(), e.what() + std::char_traits<char>::length(e.what())));
    } catch (...) {
        BRONTHEIM_LOG(m_logger, error, L"DRVCOMMInputStream::receiveInput() Caught exception");
    }
}
