// The data accessor the collector hands its listeners: one committed utterance, kept alive by the
// accessor.
#pragma once

#include "lib_vextrel/recognit/collector/COLLECT.h"
#include "lib_vextrel/recognit/collector/UtteranceDataAccessor.h"

namespace RECOG {

class CollectorUtteranceDataAccessor : public UtteranceDataAccessor {
public:
    // Null arguments are reported through the assertion routine; the accessor is then empty.
    CollectorUtteranceDataAccessor(RECOG_INSTANCE* pRecog,
                                   const std::shared_ptr<COLLECT_UTTERANCE>& utterance);

    uint32_t getWordCount() const override;
    const RECOG_WORD_RESULT* getWordResults() const override;
    const uint32_t* getCommitStates() const override;
    std::shared_ptr<UtteranceBuilder> getUtteranceData() const override;
    uint32_t getUtteranceId() const override;
    ~CollectorUtteranceDataAccessor() override = default;

private:
    RECOG_INSTANCE* m_recog;
    const COLLECT_UTTERANCE* m_utterance;
    std::shared_ptr<COLLECT_UTTERANCE> m_keep;
};

} // namespace RECOG
