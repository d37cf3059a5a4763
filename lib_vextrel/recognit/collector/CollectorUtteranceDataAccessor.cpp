// The collector's data accessor over one committed utterance.
#include "lib_vextrel/recognit/collector/CollectorUtteranceDataAccessor.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

namespace RECOG {

namespace {
const char* const SOURCE = "CollectorUtteranceDataAccessor";
}

CollectorUtteranceDataAccessor::CollectorUtteranceDataAccessor(
    RECOG_INSTANCE* pRecog, const std::shared_ptr<COLLECT_UTTERANCE>& utterance)
    : m_recog(pRecog), m_utterance(utterance.get()), m_keep(utterance) {
    if (pRecog == nullptr)
        DidaruzuDovodoro::OSIL::OSIL_Assert("pRecog != NULL", SOURCE, __LINE__);
    if (utterance == nullptr)
        DidaruzuDovodoro::OSIL::OSIL_Assert("utterance != NULL", SOURCE, __LINE__);
}

uint32_t CollectorUtteranceDataAccessor::getWordCount() const {
    return m_utterance != nullptr ? m_utterance->wordCount : 0;
}

const RECOG_WORD_RESULT* CollectorUtteranceDataAccessor::getWordResults() const {
    return m_utterance != nullptr && !m_utterance->wordResults.empty() ? m_utterance->wordResults.data()
                                                                       : nullptr;
}

const uint32_t* CollectorUtteranceDataAccessor::getCommitStates() const {
    return m_utterance != nullptr && !m_utterance->commitStates.empty() ? m_utterance->commitStates.data()
                                                                        : nullptr;
}

std::shared_ptr<UtteranceBuilder> CollectorUtteranceDataAccessor::getUtteranceData() const {
    return m_utterance != nullptr ? m_utterance->data : nullptr;
}

uint32_t CollectorUtteranceDataAccessor::getUtteranceId() const {
    return m_utterance != nullptr ? m_utterance->id : 0;
}

} // namespace RECOG
