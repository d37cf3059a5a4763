// Audio packets, their format records and the token that lends a packet to a consumer and
// brings it back to its owner when the last reference is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Packet format codes (the packet's format field).
enum AudioPacketFormat : int32_t {
    PACKET_FORMAT_RAW = 0,     // 16-bit PCM, SYSAUDIO_AUDIO_RAW_DATA
    PACKET_FORMAT_FEATURE = 1, // recognizer feature frame, SYSAUDIO_AUDIO_FEATURE_DATA
    PACKET_FORMAT_ADPCM = 2,   // headset ADPCM blocks, SYSAUDIO_AUDIO_ADPCM_DATA
    PACKET_FORMAT_NONE = 3,    // left by the constructor until a producer fills the packet
};

// Base of every packet; only its destructor is virtual.
struct AudioPacket {
    AudioPacket() = default;
    AudioPacket(const AudioPacket&) = default;
    AudioPacket& operator=(const AudioPacket&) = default;
    virtual ~AudioPacket() = default;

    int32_t format = PACKET_FORMAT_NONE;
    int32_t sequenceNumber = 0; // input streams number delivered packets from 1
    int32_t sampleRate = 0;     // Hz; output streams accept only their own rate
};

// 16-bit PCM record. The field order is fixed: the voice client hands it to the recognizer's C code.
struct SYSAUDIO_AUDIO_RAW_DATA {
    int16_t* samples = nullptr; // first byte of buffer; see refreshSamples()
    int32_t channelCount = 1;
    int32_t sampleCount = 0; // buffer bytes / 2
    int32_t sampleRate = 0;  // Hz
    int32_t channelIndex = 0;
    int32_t headerValue = 0; // headset raw-audio header value, carried unchanged
    bool headerValuePresent = false;
    int32_t micConfiguration = 1;
    std::vector<uint8_t> buffer; // owns the sample bytes; its size is the number of valid bytes
    int32_t bitsPerSample = 16;
    int32_t reserved1 = 0;
    float gain = 0.0f;          // input gain in dB when captured
    bool fromSoundCard = false; // true in packets captured by the PC sound card
    int32_t reserved2 = 0;

    // Points samples/sampleCount at buffer; call after every resize. An empty buffer throws
    // std::runtime_error and changes nothing.
    void refreshSamples();
    void pointSamplesAtBuffer() { refreshSamples(); }
};

// One recognizer feature frame as the headset computes it.
struct SYSAUDIO_AUDIO_FEATURE_DATA {
    uint32_t frameNumber = 0;
    uint32_t firstFrameValue = 0;
    int32_t secondFrameValue = 0;
    int32_t coefficients[17] = {};
    uint32_t receiveTick = 0; // ms
    float gain = 0.0f;        // dB
    uint8_t plavoFlag = 0;
    uint8_t reserved[8] = {};
};

// ADPCM blocks as the headset sends or receives them.
struct SYSAUDIO_AUDIO_ADPCM_DATA {
    std::vector<uint8_t> buffer;
};

template <class Record> struct AudioPacketWithFormatData : AudioPacket { Record data; };

using RawAudioPacket = AudioPacketWithFormatData<SYSAUDIO_AUDIO_RAW_DATA>;
using FeatureAudioPacket = AudioPacketWithFormatData<SYSAUDIO_AUDIO_FEATURE_DATA>;
using AdpcmAudioPacket = AudioPacketWithFormatData<SYSAUDIO_AUDIO_ADPCM_DATA>;

using AudioPacketReturnFunction = std::function<void(std::shared_ptr<AudioPacket>)>;

// Lends one packet to its holders. The destructor (on whatever thread drops the last reference)
// calls the owner's return function when the owner still exists; otherwise the packet is freed.
struct AudioPacketToken {
    AudioPacketToken() = default;
    AudioPacketToken(std::shared_ptr<AudioPacket> p, std::weak_ptr<AudioPacketReturnFunction> r)
        : packet(std::move(p)), returnCallback(std::move(r)) {}
    AudioPacketToken(const AudioPacketToken&) = delete;
    AudioPacketToken& operator=(const AudioPacketToken&) = delete;
    // Exceptions of the return function are swallowed; the packet is then just released.
    virtual ~AudioPacketToken();

    std::shared_ptr<AudioPacket> packet;
    std::weak_ptr<AudioPacketReturnFunction> returnCallback;
};

using AudioPacketTokenPtr = std::shared_ptr<AudioPacketToken>;

// The token's packet as the given record type (sharing the token's ownership). An empty token
// throws std::runtime_error "Invalid audio token to downcast into audio packet", a packet of
// another dynamic type "Failed to downcast Audio Input Packet From Token".
template <class Record>
std::shared_ptr<AudioPacketWithFormatData<Record>> downcastPacket(const AudioPacketTokenPtr& token);

std::shared_ptr<RawAudioPacket> downcastToRawPacket(const AudioPacketTokenPtr& token);
std::shared_ptr<FeatureAudioPacket> downcastToFeaturePacket(const AudioPacketTokenPtr& token);
std::shared_ptr<AdpcmAudioPacket> downcastToAdpcmPacket(const AudioPacketTokenPtr& token);

namespace DidaruzuDovodoro::Audio::detail {
[[noreturn]] void throwInvalidToken();
[[noreturn]] void throwWrongPacketType();
} // namespace DidaruzuDovodoro::Audio::detail

template <class Record>
std::shared_ptr<AudioPacketWithFormatData<Record>> downcastPacket(const AudioPacketTokenPtr& token) {
    if (!token)
        DidaruzuDovodoro::Audio::detail::throwInvalidToken();
    auto packet = std::dynamic_pointer_cast<AudioPacketWithFormatData<Record>>(token->packet);
    if (!packet)
        DidaruzuDovodoro::Audio::detail::throwWrongPacketType();
    return packet;
}
