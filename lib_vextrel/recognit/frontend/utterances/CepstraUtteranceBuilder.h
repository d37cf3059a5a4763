// The raw cepstra of an utterance with the cepstral mean at its first frame (file type 1, ".uttCep").
#pragma once

#include "lib_vextrel/recognit/frontend/utterances/FramedUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"

namespace RECOG {

class CepstraUtteranceBuilder
    : public FramedUtteranceBuilder<UTTERANCE_CEPSTRA_HEADER_STRUCT, UTTERANCE_CEPSTRA_FRAME,
                                    UTTERANCE_TRAILER_STRUCT> {
public:
    CepstraUtteranceBuilder();
    const char* getRecordName() const override { return "UtteranceCepstra"; }
    const char* getFileExtension() const override;
    RECOG_STATUS buildFileName(char* out, const char* a, const char* b, uint8_t repetition,
                               uint32_t& length) const override;
    bool collect(RECOG_INSTANCE* pRecog, uint32_t start, uint32_t end) override;
    std::shared_ptr<VQUtteranceBuilder> toVq(RECOG_INSTANCE* pRecog) const override;
    std::shared_ptr<UtteranceBuilder> convert(RECOG_INSTANCE* pRecog, uint32_t fileType) const override;

    // Offline results: the mean, frames and trailer of another builder.
    void assign(const int16_t* mean, const std::vector<UTTERANCE_CEPSTRA_FRAME>& frames,
                const UTTERANCE_TRAILER_STRUCT& trailer);
};

} // namespace RECOG
