// The LPC autocorrelation records of an utterance with the front end's state at its first frame (file type 2,
// ".uttAC").
#pragma once

#include "lib_vextrel/recognit/frontend/utterances/FramedUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"

namespace RECOG {

class AutoCorrelationUtteranceBuilder
    : public FramedUtteranceBuilder<UTTERANCE_AUTOCORRELATION_HEADER_STRUCT, UTTERANCE_AUTOCORRELATION_FRAME,
                                    UTTERANCE_TRAILER_STRUCT> {
public:
    AutoCorrelationUtteranceBuilder();
    const char* getRecordName() const override { return "UtteranceAC"; }
    const char* getFileExtension() const override;
    RECOG_STATUS buildFileName(char* out, const char* a, const char* b, uint8_t repetition,
                               uint32_t& length) const override;
    bool collect(RECOG_INSTANCE* pRecog, uint32_t start, uint32_t end) override;
    std::shared_ptr<VQUtteranceBuilder> toVq(RECOG_INSTANCE* pRecog) const override;
    std::shared_ptr<UtteranceBuilder> convert(RECOG_INSTANCE* pRecog, uint32_t fileType) const override;

    // Offline results: the state, frames and trailer of another builder.
    void assign(const FRONTEND_NORMALISATION_STATE& state,
                const std::vector<UTTERANCE_AUTOCORRELATION_FRAME>& frames,
                const UTTERANCE_TRAILER_STRUCT& trailer);
};

} // namespace RECOG
