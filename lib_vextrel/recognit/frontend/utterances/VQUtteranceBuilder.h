// The VQ frames of an utterance (file type 0, ".vq").
#pragma once

#include "lib_vextrel/recognit/frontend/utterances/FramedUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"

namespace RECOG {

// Holds an utterance as VQ frames between a header naming the format and stream count and a
// trailer of energy, gain and clipping statistics. With 4, 24 and 14 bytes for these records, 100
// frames make a file of 4 + 2400 + 14 = 2418 bytes. Collected or assigned frames use the same
// storage.
class VQUtteranceBuilder : public FramedUtteranceBuilder<UTTERANCE_VQ_HEADER_STRUCT, UTTERANCE_VQ_FRAME,
                                                         UTTERANCE_TRAILER_STRUCT> {
public:
    VQUtteranceBuilder();
    const char* getRecordName() const override { return "UtteranceVQ"; }
    const char* getFileExtension() const override;
    RECOG_STATUS buildFileName(char* out, const char* a, const char* b, uint8_t repetition,
                               uint32_t& length) const override;
    bool collect(RECOG_INSTANCE* pRecog, uint32_t start, uint32_t end) override;
    std::shared_ptr<VQUtteranceBuilder> toVq(RECOG_INSTANCE* pRecog) const override;
    std::shared_ptr<UtteranceBuilder> convert(RECOG_INSTANCE* pRecog, uint32_t fileType) const override;

    // Offline results: the frames and trailer of another builder.
    void assign(const std::vector<UTTERANCE_VQ_FRAME>& frames, const UTTERANCE_TRAILER_STRUCT& trailer);
};

} // namespace RECOG
