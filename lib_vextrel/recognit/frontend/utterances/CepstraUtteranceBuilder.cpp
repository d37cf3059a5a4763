// The cepstra builder: raw cepstra of the utterance's cepstra range and the cepstral mean at its
// first frame; VQ frames follow offline.
#include "lib_vextrel/recognit/frontend/utterances/CepstraUtteranceBuilder.h"

#include "lib_vextrel/recognit/frontend/utterances/VQUtteranceBuilder.h"

#include <string.h>

namespace RECOG {

CepstraUtteranceBuilder::CepstraUtteranceBuilder() {
    m_header.siCepstraMagicNumber = UTTERANCE_CEPSTRA_MAGIC_NUMBER;
}

const char* CepstraUtteranceBuilder::getFileExtension() const {
    return UTTERANCE_CEPSTRA_EXTENSION;
}

RECOG_STATUS CepstraUtteranceBuilder::buildFileName(char* out, const char* a, const char* b,
                                                    uint8_t repetition, uint32_t& length) const {
    return TRAIN_buildCepstraFileName(out, a, b, repetition, &length);
}

bool CepstraUtteranceBuilder::collect(RECOG_INSTANCE* pRecog, uint32_t start, uint32_t end) {
    if (!(m_header.siCepstraMagicNumber == UTTERANCE_CEPSTRA_MAGIC_NUMBER))
        DidaruzuDovodoro::OSIL::OSIL_Assert("m_header.siCepstraMagicNumber == UTTERANCE_CEPSTRA_MAGIC_NUMBER",
                                            "utterances", __LINE__);
    m_frames.clear();
    FRONTEND_UTTERANCE_STATE state{};
    memcpy(state.normalisation.aiMeanCepstra, m_header.aiMeanCepstra, sizeof m_header.aiMeanCepstra);
    FRONTEND_UtteranceStats stats = UTTERANCE_trailerToStats(m_trailer);
    const bool ok = FRONTEND_getUtteranceCepstra(pRecog, start, end, &state, m_frames, &stats);
    memcpy(m_header.aiMeanCepstra, state.normalisation.aiMeanCepstra, sizeof m_header.aiMeanCepstra);
    m_trailer = UTTERANCE_statsToTrailer(stats);
    return ok;
}

std::shared_ptr<VQUtteranceBuilder> CepstraUtteranceBuilder::toVq(RECOG_INSTANCE* pRecog) const {
    return std::static_pointer_cast<VQUtteranceBuilder>(convert(pRecog, UTTERANCE_FILE_TYPE_VQ));
}

std::shared_ptr<UtteranceBuilder> CepstraUtteranceBuilder::convert(RECOG_INSTANCE* pRecog,
                                                                   uint32_t fileType) const {
    if (!isComplete())
        return nullptr;
    if (fileType == UTTERANCE_FILE_TYPE_CEPSTRA)
        return std::make_shared<CepstraUtteranceBuilder>(*this);
    if (fileType != UTTERANCE_FILE_TYPE_VQ || pRecog == nullptr)
        return nullptr;
    std::vector<UTTERANCE_VQ_FRAME> vq;
    if (!FRONTEND_cepstraToVQ(pRecog, m_header.aiMeanCepstra, m_frames, vq))
        return nullptr;
    auto result = std::make_shared<VQUtteranceBuilder>();
    result->assign(vq, m_trailer);
    completeLike(*result, *this);
    return result;
}

void CepstraUtteranceBuilder::assign(const int16_t* mean, const std::vector<UTTERANCE_CEPSTRA_FRAME>& frames,
                                     const UTTERANCE_TRAILER_STRUCT& trailer) {
    memcpy(m_header.aiMeanCepstra, mean, sizeof m_header.aiMeanCepstra);
    m_frames = frames;
    m_trailer = trailer;
}

} // namespace RECOG
