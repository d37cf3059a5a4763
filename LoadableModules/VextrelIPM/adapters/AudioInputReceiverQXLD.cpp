#include "LoadableModules/VextrelIPM/adapters/AudioInputReceiverQXLD.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace VextrelApplication {

namespace {

// The format record of a held packet of its own declared format; null for another format.
const void* formatRecord(const std::shared_ptr<AudioPacketToken>& token) {
    if (token && token->packet && token->packet->format == PACKET_FORMAT_FEATURE)
        return &downcastToFeaturePacket(token)->data;
    return &downcastToRawPacket(token)->data;
}

} // namespace

AudioInputReceiverQXLD::AudioInputReceiverQXLD(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {}

AudioInputReceiverQXLD::~AudioInputReceiverQXLD() {
    m_callback.set(nullptr);
    m_held.clear();
}

void AudioInputReceiverQXLD::receiveAudio(std::shared_ptr<AudioPacketToken> token) {
    const int32_t format = (token && token->packet) ? token->packet->format : PACKET_FORMAT_NONE;
    void* data = nullptr;
    uint32_t length = 0;
    if (format == PACKET_FORMAT_RAW) {
        data = &downcastToRawPacket(token)->data;
        length = sizeof(SYSAUDIO_AUDIO_RAW_DATA);
    } else if (format == PACKET_FORMAT_FEATURE) {
        data = &downcastToFeaturePacket(token)->data;
        length = sizeof(SYSAUDIO_AUDIO_FEATURE_DATA);
    } else if (!token || !token->packet) {
        DidaruzuDovodoro::Audio::detail::throwInvalidToken();
    } else {
        BRONTHEIM_LOG(m_logger, error,
                      L"AudioInputReceiverQXLD Received unknown audio packet format: " +
                          std::to_wstring(format));
        throw std::runtime_error("AudioInputReceiverQXLD Received unknown audio packet format");
    }
    const uint32_t packetWord = static_cast<uint32_t>(token->packet->sampleRate);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.push_back(token);
    }
    token.reset();
    // Without a callback the packet goes straight back to its producer.
    if (!m_callback.call(data, length, static_cast<uint32_t>(format), packetWord))
        returnInputBuffer(data, static_cast<uint32_t>(format));
}

void AudioInputReceiverQXLD::setCallback(QXLD_AudioInputCallback callback) {
    m_callback.set(callback);
}

void AudioInputReceiverQXLD::setInputMode(uint32_t mode, uint32_t) {
    m_inputMode.store(mode);
}

uint32_t AudioInputReceiverQXLD::getInputMode() const {
    return m_inputMode.load();
}

void AudioInputReceiverQXLD::returnInputBuffer(const void* data, uint32_t) {
    std::shared_ptr<AudioPacketToken> released;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found =
            std::find_if(m_held.begin(), m_held.end(), [data](const std::shared_ptr<AudioPacketToken>& held) {
                return formatRecord(held) == data;
            });
        if (found == m_held.end())
            return;
        released = std::move(*found);
        m_held.erase(found);
    }
    // Dropped after unlocking: the token's return runs the producer's code, which may hold its own
    // lock while it delivers to this receiver.
    released.reset();
}

size_t AudioInputReceiverQXLD::heldCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held.size();
}

} // namespace VextrelApplication
