// Shared by the tracker's sources: the instance's tracker, clearing, and the counting of one
// evaluated utterance.
#pragma once

#include "lib_vextrel/recognit/wer/WER.h"

namespace wer {

// The instance's tracker, or null.
WER_TRACKER* trackerOf(RECOG_HANDLE recog);
// Statistics and the loaded-file mark cleared (the lock held).
void clearStatistics(WER_TRACKER* tracker);
// The record of the word, appended when there is none; null for a null word.
WER_WORD_STATS* findOrAddWordStats(WER_TRACKER* tracker, RECOG_WORD_STRUCT* word);
// Counts the tracker's current alignment into the statistics; true for an error utterance.
bool countAlignment(WER_TRACKER* tracker);
// The statistics log, when level <= the tracker's debug level.
void printStatistics(WER_TRACKER* tracker, int32_t level);

} // namespace wer
