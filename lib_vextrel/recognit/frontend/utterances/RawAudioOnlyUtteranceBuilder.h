// The raw input audio of an utterance alone: int16 samples, no header, no trailer (file type 4,
// ".raw").
#pragma once

#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/frontend/utterances/UtteranceBuilder.h"

namespace RECOG {

class RawAudioOnlyUtteranceBuilder : public UtteranceBuilder {
public:
    RawAudioOnlyUtteranceBuilder() = default;
    const char* getRecordName() const override { return "UtteranceRawAudioOnly"; }
    uint32_t getPieceCount() const override { return 1; }
    uint32_t getPieceSize(uint32_t i) const override;
    const void* getPiece(uint32_t i) const override;
    const char* getFileExtension() const override;
    // In the utterance directory like the raw-audio file, but "<a>_<b>_<r>.raw", so that the two
    // files of one repetition do not replace each other.
    RECOG_STATUS buildFileName(char* out, const char* a, const char* b, uint8_t repetition,
                               uint32_t& length) const override;
    void clear() override;
    bool collect(RECOG_INSTANCE* pRecog, uint32_t start, uint32_t end) override;
    // Empty: the samples alone cannot be reprocessed.
    std::shared_ptr<VQUtteranceBuilder> toVq(RECOG_INSTANCE* pRecog) const override;
    std::shared_ptr<UtteranceBuilder> convert(RECOG_INSTANCE* pRecog, uint32_t fileType) const override;
    // The image's whole samples; an odd trailing byte is asserted and dropped.
    bool parse(const std::vector<uint8_t>& buffer) override;

    const std::vector<int16_t>& samples() const { return m_samples; }
    void assign(const std::vector<int16_t>& samples) { m_samples = samples; }

private:
    std::vector<int16_t> m_samples;
};

} // namespace RECOG
