// The raw-samples builder: the input samples of the utterance alone.
#include "lib_vextrel/recognit/frontend/utterances/RawAudioOnlyUtteranceBuilder.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"

#include <string.h>

namespace RECOG {

uint32_t RawAudioOnlyUtteranceBuilder::getPieceSize(uint32_t i) const {
    return i == 0 ? static_cast<uint32_t>(m_samples.size() * sizeof(m_samples[0])) : 0;
}

const void* RawAudioOnlyUtteranceBuilder::getPiece(uint32_t i) const {
    if (!isComplete())
        DidaruzuDovodoro::OSIL::OSIL_Assert("isComplete()", "utterances", __LINE__);
    return i == 0 ? m_samples.data() : nullptr;
}

const char* RawAudioOnlyUtteranceBuilder::getFileExtension() const {
    return UTTERANCE_RAW_SAMPLES_EXTENSION;
}

RECOG_STATUS RawAudioOnlyUtteranceBuilder::buildFileName(char* out, const char* a, const char* b,
                                                         uint8_t repetition, uint32_t& length) const {
    char directory[TRAIN_UTTERANCE_DIRECTORY_LENGTH] = {};
    SYSPARAM_getString(SysParamString::GreyFalcon_Train_UtteranceFilePath, directory, sizeof directory,
                       false);
    return TRAIN_buildUtteranceFileName(out, a, b, UTTERANCE_RAW_SAMPLES_EXTENSION, directory, repetition,
                                        &length);
}

void RawAudioOnlyUtteranceBuilder::clear() {
    m_samples.clear();
}

bool RawAudioOnlyUtteranceBuilder::collect(RECOG_INSTANCE* pRecog, uint32_t start, uint32_t end) {
    m_samples.clear();
    FRONTEND_UTTERANCE_STATE header{};
    std::vector<uint8_t> flags;
    FRONTEND_UtteranceStats stats{};
    return FRONTEND_getUtteranceRawAudio(pRecog, start, end, &header, m_samples, flags, &stats);
}

std::shared_ptr<VQUtteranceBuilder> RawAudioOnlyUtteranceBuilder::toVq(RECOG_INSTANCE*) const {
    return nullptr;
}

std::shared_ptr<UtteranceBuilder> RawAudioOnlyUtteranceBuilder::convert(RECOG_INSTANCE*,
                                                                        uint32_t fileType) const {
    if (!isComplete() || fileType != UTTERANCE_FILE_TYPE_RAW_AUDIO_ONLY)
        return nullptr;
    return std::make_shared<RawAudioOnlyUtteranceBuilder>(*this);
}

bool RawAudioOnlyUtteranceBuilder::parse(const std::vector<uint8_t>& buffer) {
    m_samples.resize(buffer.size() / sizeof(int16_t));
    if (!m_samples.empty())
        memcpy(m_samples.data(), buffer.data(), m_samples.size() * sizeof(m_samples[0]));
    if (!(m_samples.size() * sizeof(m_samples[0]) == buffer.size()))
        DidaruzuDovodoro::OSIL::OSIL_Assert("m_samples.size() * sizeof(m_samples[0]) == buffer.size()",
                                            "utterances", __LINE__);
    return true;
}

} // namespace RECOG
