// The raw-audio builder: the input samples of the utterance's AC range (one frame more at the front)
// with the front end's state, the frames' flags and the trailer; every other level follows offline.
#include "lib_vextrel/recognit/frontend/utterances/RawAudioUtteranceBuilder.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/recognit/frontend/utterances/AutoCorrelationUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/RawAudioOnlyUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/VQUtteranceBuilder.h"

#include <string.h>

namespace RECOG {

namespace {

bool isInputRate(uint32_t rate) {
    return rate == Recognizer::SAMPLE_RATE_11025 || rate == Recognizer::SAMPLE_RATE_16000 ||
           rate == Recognizer::SAMPLE_RATE_22050;
}

} // namespace

RawAudioUtteranceBuilder::RawAudioUtteranceBuilder() : m_header{}, m_trailer{} {
    m_header.siRawAudioMagicNumber = UTTERANCE_RAW_AUDIO_MAGIC_NUMBER;
}

uint32_t RawAudioUtteranceBuilder::getPieceSize(uint32_t i) const {
    switch (i) {
    case 0:
        return sizeof m_header;
    case 1:
        return static_cast<uint32_t>(m_samples.size() * sizeof(m_samples[0]));
    case 2:
        return static_cast<uint32_t>(m_frameFlags.size());
    case 3:
        return sizeof m_trailer;
    default:
        return 0;
    }
}

const void* RawAudioUtteranceBuilder::getPiece(uint32_t i) const {
    if (!isComplete())
        DidaruzuDovodoro::OSIL::OSIL_Assert("isComplete()", "utterances", __LINE__);
    switch (i) {
    case 0:
        return &m_header;
    case 1:
        return m_samples.data();
    case 2:
        return m_frameFlags.data();
    case 3:
        return &m_trailer;
    default:
        return nullptr;
    }
}

const char* RawAudioUtteranceBuilder::getFileExtension() const {
    return UTTERANCE_RAW_AUDIO_EXTENSION;
}

RECOG_STATUS RawAudioUtteranceBuilder::buildFileName(char* out, const char* a, const char* b,
                                                     uint8_t repetition, uint32_t& length) const {
    return TRAIN_buildRawFileName(out, a, b, repetition, &length);
}

void RawAudioUtteranceBuilder::clear() {
    m_samples.clear();
    m_frameFlags.clear();
    m_trailer = UTTERANCE_TRAILER_STRUCT{};
}

bool RawAudioUtteranceBuilder::collect(RECOG_INSTANCE* pRecog, uint32_t start, uint32_t end) {
    if (!(m_header.siRawAudioMagicNumber == UTTERANCE_RAW_AUDIO_MAGIC_NUMBER))
        DidaruzuDovodoro::OSIL::OSIL_Assert(
            "m_header.siRawAudioMagicNumber == UTTERANCE_RAW_AUDIO_MAGIC_NUMBER", "utterances", __LINE__);
    m_samples.clear();
    m_frameFlags.clear();
    FRONTEND_UTTERANCE_STATE state{};
    state.normalisation = m_header.state;
    state.dwSampleRate = m_header.dwSampleRate;
    state.dwNumSamples = m_header.dwNumSamples;
    state.dwLeadingRemainder = m_header.dwLeadingRemainder;
    FRONTEND_UtteranceStats stats = UTTERANCE_trailerToStats(m_trailer);
    const bool ok =
        FRONTEND_getUtteranceRawAudio(pRecog, start, end, &state, m_samples, m_frameFlags, &stats);
    m_header.state = state.normalisation;
    m_header.dwSampleRate = state.dwSampleRate;
    m_header.dwNumSamples = static_cast<uint32_t>(m_samples.size());
    m_header.dwLeadingRemainder = state.dwLeadingRemainder;
    m_trailer = UTTERANCE_statsToTrailer(stats);
    return ok;
}

std::shared_ptr<VQUtteranceBuilder> RawAudioUtteranceBuilder::toVq(RECOG_INSTANCE* pRecog) const {
    return std::static_pointer_cast<VQUtteranceBuilder>(convert(pRecog, UTTERANCE_FILE_TYPE_VQ));
}

std::shared_ptr<UtteranceBuilder> RawAudioUtteranceBuilder::convert(RECOG_INSTANCE* pRecog,
                                                                    uint32_t fileType) const {
    if (!isComplete())
        return nullptr;
    switch (fileType) {
    case UTTERANCE_FILE_TYPE_RAW_AUDIO:
        return std::make_shared<RawAudioUtteranceBuilder>(*this);
    case UTTERANCE_FILE_TYPE_RAW_AUDIO_ONLY: {
        auto result = std::make_shared<RawAudioOnlyUtteranceBuilder>();
        result->assign(m_samples);
        completeLike(*result, *this);
        return result;
    }
    case UTTERANCE_FILE_TYPE_AUTOCORRELATION:
    case UTTERANCE_FILE_TYPE_CEPSTRA:
    case UTTERANCE_FILE_TYPE_VQ:
        break;
    default:
        return nullptr;
    }
    // The rate comes from a file: the pre-processor resamples only the input rates.
    if (pRecog == nullptr || !isInputRate(m_header.dwSampleRate))
        return nullptr;
    std::vector<UTTERANCE_AUTOCORRELATION_FRAME> ac;
    if (!FRONTEND_rawAudioToAC(m_samples, m_frameFlags, m_header.dwSampleRate, m_header.dwLeadingRemainder,
                               ac))
        return nullptr;
    auto result = std::make_shared<AutoCorrelationUtteranceBuilder>();
    result->assign(m_header.state, ac, m_trailer);
    completeLike(*result, *this);
    if (fileType == UTTERANCE_FILE_TYPE_AUTOCORRELATION)
        return result;
    return result->convert(pRecog, fileType);
}

bool RawAudioUtteranceBuilder::parse(const std::vector<uint8_t>& buffer) {
    const uint64_t length = buffer.size();
    if (length < sizeof m_header)
        return false;
    UTTERANCE_RAW_AUDIO_HEADER_STRUCT header;
    memcpy(&header, buffer.data(), sizeof header);
    // Lengths from the file are checked against the bytes present before anything is allocated.
    const uint64_t sampleBytes = uint64_t(header.dwNumSamples) * sizeof(int16_t);
    if (length - sizeof header < sampleBytes || length - sizeof header - sampleBytes < sizeof m_trailer)
        return false;
    const uint64_t flagBytes = length - sizeof header - sampleBytes - sizeof m_trailer;
    m_header = header;
    m_samples.resize(header.dwNumSamples);
    if (sampleBytes > 0)
        memcpy(m_samples.data(), buffer.data() + sizeof header, sampleBytes);
    m_frameFlags.assign(buffer.data() + sizeof header + sampleBytes,
                        buffer.data() + sizeof header + sampleBytes + flagBytes);
    memcpy(&m_trailer, buffer.data() + length - sizeof m_trailer, sizeof m_trailer);
    return true;
}

} // namespace RECOG
