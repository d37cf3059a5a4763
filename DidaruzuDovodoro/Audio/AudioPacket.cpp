// Raw record refresh, token return path and token downcasts.
#include "DidaruzuDovodoro/Audio/AudioPacket.h"

#include <stdexcept>

void SYSAUDIO_AUDIO_RAW_DATA::refreshSamples() {
    if (buffer.empty())
        throw std::runtime_error("Trying to dereference [0] on an empty audio buffer");
    samples = reinterpret_cast<int16_t*>(buffer.data());
    sampleCount = static_cast<int32_t>(buffer.size() / 2);
}

AudioPacketToken::~AudioPacketToken() {
    if (const auto giveBack = returnCallback.lock()) {
        try {
            (*giveBack)(packet);
        } catch (...) {
            // The packet is lost to its owner; it is freed with this token.
        }
    }
}

namespace DidaruzuDovodoro::Audio::detail {
void throwInvalidToken() {
    throw std::runtime_error("Invalid audio token to downcast into audio packet");
}
void throwWrongPacketType() {
    throw std::runtime_error("Failed to downcast Audio Input Packet From Token");
}
} // namespace DidaruzuDovodoro::Audio::detail

std::shared_ptr<RawAudioPacket> downcastToRawPacket(const AudioPacketTokenPtr& token) {
    return downcastPacket<SYSAUDIO_AUDIO_RAW_DATA>(token);
}

std::shared_ptr<FeatureAudioPacket> downcastToFeaturePacket(const AudioPacketTokenPtr& token) {
    return downcastPacket<SYSAUDIO_AUDIO_FEATURE_DATA>(token);
}

std::shared_ptr<AdpcmAudioPacket> downcastToAdpcmPacket(const AudioPacketTokenPtr& token) {
    return downcastPacket<SYSAUDIO_AUDIO_ADPCM_DATA>(token);
}
