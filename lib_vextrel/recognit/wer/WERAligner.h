// The aligner of recognized words with a hint sequence: content words score well against the same
// word or a wildcard position, other words are cheap to insert or pair.
#pragma once

#include "lib_vextrel/recognit/wer/Aligner.h"
#include "lib_vextrel/recognit/wer/WER.h"

namespace Recognizer {

class WERAligner : public Aligner<RECOG_WER_RECOGNITION_INFO, RECOG_WER_HINT_INFO> {
protected:
    float deletionScore(const RECOG_WER_HINT_INFO& hint) override;
    float insertionScore(const RECOG_WER_RECOGNITION_INFO& recognition) override;
    float pairScore(const RECOG_WER_RECOGNITION_INFO& recognition, const RECOG_WER_HINT_INFO& hint) override;
};

} // namespace Recognizer
