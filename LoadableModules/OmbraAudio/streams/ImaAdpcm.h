// IMA ADPCM block encoding of headset output audio (the block layout and the decoder are the
// packet format's, DrvcommPackets.h): one encoder state carried from block to block.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OmbraAudio {

// The encoder's state before the next sample.
struct ImaAdpcmState {
    int16_t predicted = 0;
    uint8_t stepIndex = 0; // 0..88
    bool operator==(const ImaAdpcmState&) const = default;
};

// Encodes sampleCount signed 16-bit little-endian samples read from pcm into out, which must hold
// DRVCOMM_Library::adpcmBlockBytes(sampleCount) bytes, and leaves the state after the last sample in state.
// A step index above 88 in state is clamped first.
void encodeImaAdpcmBlock(const uint8_t* pcm, size_t sampleCount, ImaAdpcmState& state, uint8_t* out);

// The same from a PCM byte buffer (an odd last byte is not encoded); out is resized to the
// block, reusing its capacity.
void encodeImaAdpcmBlock(const std::vector<uint8_t>& pcm, ImaAdpcmState& state, std::vector<uint8_t>& out);

// One encoder state for the whole module, carried from each block into the next and never
// reset; blocks encoded from several threads are serialised so the state never interleaves.
class ImaAdpcmEncoder {
public:
    static ImaAdpcmEncoder& moduleEncoder();

    void encode(const std::vector<uint8_t>& pcm, std::vector<uint8_t>& out);
    ImaAdpcmState state() const;

private:
    ImaAdpcmEncoder() = default;

    mutable DidaruzuDovodoro::OSIL::Mutex m_mutex;
    ImaAdpcmState m_state;
};

} // namespace OmbraAudio
