// The VQ builder: the frame ring's VQ observations of the utterance's frames.
#include "lib_vextrel/recognit/frontend/utterances/VQUtteranceBuilder.h"

namespace RECOG {

// Handles utterances at the VQ level, the coarsest one, so the only conversion offered is a copy
// of itself. Frames come either from the front end through collect(), which carries the trailer
// statistics forward, or from another builder through assign(), which replaces them. The
// constructor sets the header values that collect() later asserts.
VQUtteranceBuilder::VQUtteranceBuilder() {
    m_header.siVQMagicNumber = UTTERANCE_VQ_MAGIC_NUMBER;
    m_header.siVQStreams = VQ_STREAM_COUNT;
}

const char* VQUtteranceBuilder::getFileExtension() const {
    return UTTERANCE_VQ_EXTENSION;
}

RECOG_STATUS VQUtteranceBuilder::buildFileName(char* out, const char* a, const char* b, uint8_t repetition,
                                               uint32_t& length) const {
    // The last argument is the adapting flag; false keeps the name on ".vq", in line with
    // getFileExtension().
    return TRAIN_buildVqFileName(out, a, b, repetition, &length, false);
}

bool VQUtteranceBuilder::collect(RECOG_INSTANCE* pRecog, uint32_t start, uint32_t end) {
    if (!(m_header.siVQMagicNumber == UTTERANCE_VQ_MAGIC_NUMBER))
        DidaruzuDovodoro::OSIL::OSIL_Assert("m_header.siVQMagicNumber == UTTERANCE_VQ_MAGIC_NUMBER",
                                            "utterances", __LINE__);
    if (!(m_header.siVQStreams == VQ_STREAM_COUNT))
        DidaruzuDovodoro::OSIL::OSIL_Assert("m_header.siVQStreams == VQ_STREAM_COUNT", "utterances",
                                            __LINE__);
    m_frames.clear();
    // The old trailer seeds the statistics and the result is written back even when the call
    // fails, so a failed collect may still change the trailer.
    FRONTEND_UtteranceStats stats = UTTERANCE_trailerToStats(m_trailer);
    const bool ok = FRONTEND_getUtteranceVQ(pRecog, start, end, m_frames, &stats);
    m_trailer = UTTERANCE_statsToTrailer(stats);
    return ok;
}

std::shared_ptr<VQUtteranceBuilder> VQUtteranceBuilder::toVq(RECOG_INSTANCE* pRecog) const {
    // The downcast holds because convert() returns either a VQUtteranceBuilder or null for this
    // type, and null stays null.
    return std::static_pointer_cast<VQUtteranceBuilder>(convert(pRecog, UTTERANCE_FILE_TYPE_VQ));
}

std::shared_ptr<UtteranceBuilder> VQUtteranceBuilder::convert(RECOG_INSTANCE*, uint32_t fileType) const {
    if (!isComplete() || fileType != UTTERANCE_FILE_TYPE_VQ)
        return nullptr;
    // A full copy, so later changes to either builder do not reach the other.
    return std::make_shared<VQUtteranceBuilder>(*this);
}

// Does not mark the builder complete; convertTo() and toVqUtterance() do that for conversion
// results.
void VQUtteranceBuilder::assign(const std::vector<UTTERANCE_VQ_FRAME>& frames,
                                const UTTERANCE_TRAILER_STRUCT& trailer) {
    m_frames = frames;
    m_trailer = trailer;
}

} // namespace RECOG
