// What a consumer of collected utterances reads: the words of one utterance with their results and
// commit decisions, its feature data and its id.
#pragma once

#include "lib_vextrel/recognit/decoder/DECODERRESULTS.h"

#include <stdint.h>

#include <memory>

namespace RECOG {

class UtteranceBuilder;

class UtteranceDataAccessor {
public:
    virtual uint32_t getWordCount() const = 0;
    // wordCount records in spoken order (the event part of each word result); null when empty.
    virtual const RECOG_WORD_RESULT* getWordResults() const = 0;
    // wordCount states (1 confirm, 2 ignore); null when empty.
    virtual const uint32_t* getCommitStates() const = 0;
    virtual std::shared_ptr<UtteranceBuilder> getUtteranceData() const = 0;
    virtual uint32_t getUtteranceId() const = 0;
    virtual ~UtteranceDataAccessor() = default;
};

} // namespace RECOG
