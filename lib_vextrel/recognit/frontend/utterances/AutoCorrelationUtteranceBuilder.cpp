// The autocorrelation builder: LPC autocorrelation records of the utterance's AC range and the
// front end's state at its first frame; cepstra and VQ frames follow offline.
#include "lib_vextrel/recognit/frontend/utterances/AutoCorrelationUtteranceBuilder.h"

#include "lib_vextrel/recognit/frontend/utterances/CepstraUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/VQUtteranceBuilder.h"

namespace RECOG {

AutoCorrelationUtteranceBuilder::AutoCorrelationUtteranceBuilder() {
    m_header.siAutoCorrelationMagicNumber = UTTERANCE_AUTOCORRELATION_MAGIC_NUMBER;
}

const char* AutoCorrelationUtteranceBuilder::getFileExtension() const {
    return UTTERANCE_AC_EXTENSION;
}

RECOG_STATUS AutoCorrelationUtteranceBuilder::buildFileName(char* out, const char* a, const char* b,
                                                            uint8_t repetition, uint32_t& length) const {
    return TRAIN_buildAcFileName(out, a, b, repetition, &length);
}

bool AutoCorrelationUtteranceBuilder::collect(RECOG_INSTANCE* pRecog, uint32_t start, uint32_t end) {
    if (!(m_header.siAutoCorrelationMagicNumber == UTTERANCE_AUTOCORRELATION_MAGIC_NUMBER))
        DidaruzuDovodoro::OSIL::OSIL_Assert(
            "m_header.siAutoCorrelationMagicNumber == UTTERANCE_AUTOCORRELATION_MAGIC_NUMBER", "utterances",
            __LINE__);
    m_frames.clear();
    FRONTEND_UTTERANCE_STATE state{};
    state.normalisation = m_header.state;
    FRONTEND_UtteranceStats stats = UTTERANCE_trailerToStats(m_trailer);
    const bool ok = FRONTEND_getUtteranceAC(pRecog, start, end, &state, m_frames, &stats);
    m_header.state = state.normalisation;
    m_trailer = UTTERANCE_statsToTrailer(stats);
    return ok;
}

std::shared_ptr<VQUtteranceBuilder> AutoCorrelationUtteranceBuilder::toVq(RECOG_INSTANCE* pRecog) const {
    return std::static_pointer_cast<VQUtteranceBuilder>(convert(pRecog, UTTERANCE_FILE_TYPE_VQ));
}

std::shared_ptr<UtteranceBuilder> AutoCorrelationUtteranceBuilder::convert(RECOG_INSTANCE* pRecog,
                                                                           uint32_t fileType) const {
    if (!isComplete())
        return nullptr;
    if (fileType == UTTERANCE_FILE_TYPE_AUTOCORRELATION)
        return std::make_shared<AutoCorrelationUtteranceBuilder>(*this);
    if ((fileType != UTTERANCE_FILE_TYPE_CEPSTRA && fileType != UTTERANCE_FILE_TYPE_VQ) || pRecog == nullptr)
        return nullptr;
    FRONTEND_UTTERANCE_STATE state{};
    state.normalisation = m_header.state;
    std::vector<UTTERANCE_CEPSTRA_FRAME> cepstra;
    if (!FRONTEND_acToCepstra(pRecog, m_frames, &state, cepstra))
        return nullptr;
    auto result = std::make_shared<CepstraUtteranceBuilder>();
    result->assign(m_header.state.aiMeanCepstra, cepstra, m_trailer);
    completeLike(*result, *this);
    if (fileType == UTTERANCE_FILE_TYPE_CEPSTRA)
        return result;
    return result->convert(pRecog, UTTERANCE_FILE_TYPE_VQ);
}

void AutoCorrelationUtteranceBuilder::assign(const FRONTEND_NORMALISATION_STATE& state,
                                             const std::vector<UTTERANCE_AUTOCORRELATION_FRAME>& frames,
                                             const UTTERANCE_TRAILER_STRUCT& trailer) {
    m_header.state = state;
    m_frames = frames;
    m_trailer = trailer;
}

} // namespace RECOG
