// IMA ADPCM block encoder over the step and index tables of the packet format.
#include "LoadableModules/OmbraAudio/streams/ImaAdpcm.h"

#include "LoadableModules/OmbraAudio/drvcomm/DrvcommPackets.h"

#include <algorithm>

namespace OmbraAudio {

using DRVCOMM_Library::ADPCM_MAX_STEP_INDEX;
using DRVCOMM_Library::getS16;
using DRVCOMM_Library::ImaIndexTable;
using DRVCOMM_Library::ImaStepTable;
using DRVCOMM_Library::putU16;

// The block opens with the state before its first sample, so the header alone is enough to start
// decoding at any block.
void encodeImaAdpcmBlock(const uint8_t* pcm, size_t sampleCount, ImaAdpcmState& state, uint8_t* out) {
    int predicted = state.predicted;
    int index = std::min<int>(state.stepIndex, ADPCM_MAX_STEP_INDEX);
    putU16(out, static_cast<uint16_t>(static_cast<int16_t>(predicted)));
    putU16(out + 2, static_cast<uint16_t>(index));
    uint8_t* words = out + 4;

    int step = ImaStepTable[index];
    uint16_t word = 0;
    for (size_t i = 0; i < sampleCount; ++i) {
        const int sample = getS16(pcm + 2 * i);
        int diff = sample - predicted;
        int code = 0;
        // Bit 3 of the code carries the sign; the branches below work on the magnitude alone.
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        // delta repeats the decoder's truncating shifts. With step 7, predicted 0 and sample 5,
        // delta starts at 0, 5 < 7, 5 >= 3 sets bit 2, the remaining 2 >= 1 sets bit 1: code 3,
        // delta 4.
        int delta = step >> 3;
        if (diff >= step) {
            code |= 4;
            diff -= step;
            delta += step;
        }
        if (diff >= (step >> 1)) {
            code |= 2;
            diff -= step >> 1;
            delta += step >> 1;
        }
        if (diff >= (step >> 2)) {
            code |= 1;
            delta += step >> 2;
        }
        // Prediction goes on from the decoded value, not from the sample, so quantisation error
        // does not build up between encoder and decoder.
        predicted += (code & 8) ? -delta : delta;
        predicted = std::clamp(predicted, -32768, 32767);
        index = std::clamp(index + ImaIndexTable[code], 0, ADPCM_MAX_STEP_INDEX);
        step = ImaStepTable[index];

        word = static_cast<uint16_t>((word << 4) | code);
        if ((i & 3) == 3) {
            putU16(words, word);
            words += 2;
            word = 0;
        }
    }
    // Left-aligns an unfinished word: with 5 samples one code is left and is shifted up by 12
    // bits.
    if (const size_t left = sampleCount & 3)
        putU16(words, static_cast<uint16_t>(word << (4 * (4 - left))));

    state.predicted = static_cast<int16_t>(predicted);
    state.stepIndex = static_cast<uint8_t>(index);
}

void encodeImaAdpcmBlock(const std::vector<uint8_t>& pcm, ImaAdpcmState& state, std::vector<uint8_t>& out) {
    const size_t samples = pcm.size() / 2;
    out.resize(DRVCOMM_Library::adpcmBlockBytes(samples));
    encodeImaAdpcmBlock(pcm.data(), samples, state, out.data());
}

ImaAdpcmEncoder& ImaAdpcmEncoder::moduleEncoder() {
    static ImaAdpcmEncoder encoder;
    return encoder;
}

void ImaAdpcmEncoder::encode(const std::vector<uint8_t>& pcm, std::vector<uint8_t>& out) {
    // Held for the whole block, because the header and the codes must come from one unbroken run
    // of the state.
    DidaruzuDovodoro::OSIL::Guard guard(m_mutex);
    encodeImaAdpcmBlock(pcm, m_state, out);
}

ImaAdpcmState ImaAdpcmEncoder::state() const {
    DidaruzuDovodoro::OSIL::Guard guard(m_mutex);
    return m_state;
}

} // namespace OmbraAudio
