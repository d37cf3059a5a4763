// The raw input audio of an utterance with the front end's state, one flags byte per frame of its
// autocorrelation range and the trailer (file type 3, ".uttRaw").
#pragma once

#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/frontend/utterances/UtteranceBuilder.h"

namespace RECOG {

class RawAudioUtteranceBuilder : public UtteranceBuilder {
public:
    RawAudioUtteranceBuilder();
    const char* getRecordName() const override { return "UtteranceRawAudio"; }
    // Header, samples (2 bytes each), frame flags (1 byte each), trailer.
    uint32_t getPieceCount() const override { return 4; }
    uint32_t getPieceSize(uint32_t i) const override;
    const void* getPiece(uint32_t i) const override;
    const char* getFileExtension() const override;
    RECOG_STATUS buildFileName(char* out, const char* a, const char* b, uint8_t repetition,
                               uint32_t& length) const override;
    void clear() override;
    bool collect(RECOG_INSTANCE* pRecog, uint32_t start, uint32_t end) override;
    std::shared_ptr<VQUtteranceBuilder> toVq(RECOG_INSTANCE* pRecog) const override;
    std::shared_ptr<UtteranceBuilder> convert(RECOG_INSTANCE* pRecog, uint32_t fileType) const override;
    // 576 header bytes, the header's sample count of samples, then the flags and a 14-byte trailer.
    bool parse(const std::vector<uint8_t>& buffer) override;

    const UTTERANCE_RAW_AUDIO_HEADER_STRUCT& header() const { return m_header; }
    const std::vector<int16_t>& samples() const { return m_samples; }
    const std::vector<uint8_t>& frameFlags() const { return m_frameFlags; }
    const UTTERANCE_TRAILER_STRUCT& trailer() const { return m_trailer; }

private:
    UTTERANCE_RAW_AUDIO_HEADER_STRUCT m_header;
    std::vector<int16_t> m_samples;
    std::vector<uint8_t> m_frameFlags;
    UTTERANCE_TRAILER_STRUCT m_trailer;
};

} // namespace RECOG
