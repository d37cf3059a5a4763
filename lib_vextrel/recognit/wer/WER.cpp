// The word-error-rate tracker: its creation with the settings and the wildcard word, the error
// status, rate and grade of a word, adaptability, the reset of one word and the statistics log.
#include "lib_vextrel/recognit/wer/WER.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "lib_vextrel/recognit/wer/WerInternal.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

// Each local is preloaded with the tracker's current value before its getter runs, so a getter
// that leaves it untouched leaves the setting as it was. It takes no lock: WER_init calls it
// before the tracker is reachable, WER_reloadSettings under the lock.
void readSettings(WER_TRACKER* t) {
    int value = 0;
    float real = 0.0f;
    real = t->wordAdaptThreshold;
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_WordAdaptThreshold, &real, false);
    t->wordAdaptThreshold = real;
    value = t->confidenceCalculation ? 1 : 0;
    SYSPARAM_getBool(SysParamBool::GreyFalcon_ErrorRate_ConfidenceCalculationEnable, &value, false);
    t->confidenceCalculation = value != 0;
    value = t->minHighConfidenceObservations;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_ErrorRate_MinNumHighConfidenceObservations, &value, false);
    t->minHighConfidenceObservations = value;
    real = t->zValue;
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_ErrorRate_zValueForConfidenceLevel, &real, false);
    t->zValue = real;
    value = t->printDebugLevel;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_WER_PrintDebugLevel, &value, false);
    t->printDebugLevel = value;
    value = t->gradePrintInterval;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_Grade_GradePrintInterval, &value, false);
    t->gradePrintInterval = value;
    value = t->minNumWordCombinations;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_Decode_MinNumWordCombinations, &value, false);
    t->minNumWordCombinations = value;
    value = t->minNumWordsInHint;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_Decode_MinNumWordsInHint, &value, false);
    t->minNumWordsInHint = value;
    if (t->printDebugLevel >= 2)
        FLDBUG_printfA(
            "WER: Min observations = {}, adapt threshold = {:.2f}, calc confidence = {}, min hint word "
            "combos = {}, min hint length = {}\n",
            t->minHighConfidenceObservations, t->wordAdaptThreshold * 100.0f,
            t->confidenceCalculation ? 1 : 0, t->minNumWordCombinations, t->minNumWordsInHint);
}

RECOG_WORD_STRUCT* makeWildcardWord() {
    auto* word = new (std::nothrow) RECOG_WORD_STRUCT{};
    if (word == nullptr)
        return nullptr;
    // strdup allocates with malloc, so freeWildcardWord releases the text with free and the struct
    // with delete.
    word->text = strdup(WER_WILDCARD_TEXT);
    if (word->text == nullptr) {
        delete word;
        return nullptr;
    }
    word->type = RECOG_WORD_TYPE_CONTENT;
    word->isContent = true;
    return word;
}

void freeWildcardWord(RECOG_WORD_STRUCT* word) {
    if (word == nullptr)
        return;
    free(word->text);
    delete word;
}

std::string joinedCategories(const WER_WORD_STATS& s) {
    std::string text;
    for (int32_t k = 0; k < WER_NUM_CATEGORIES; ++k) {
        if (k > 0)
            text += ',';
        text += std::to_string(s.categories[k]);
    }
    return text;
}

} // namespace

// ---- shared internals ---------------------------------------------------------------------------

namespace wer {

// Null both for a null handle and for a handle without a tracker, so callers need one check.
// WER_shutdown still tells the two apart by testing the handle itself.
WER_TRACKER* trackerOf(RECOG_HANDLE recog) {
    return recog != nullptr ? recog->wordErrorRates : nullptr;
}

void clearStatistics(WER_TRACKER* tracker) {
    tracker->wordStats.clear();
    tracker->loadedFileName.clear();
}

// The result points into wordStats and dies with its record, on WER_resetWord or clearStatistics.
// Words are matched by address, so two structs with equal text get separate records.
WER_WORD_STATS* findOrAddWordStats(WER_TRACKER* tracker, RECOG_WORD_STRUCT* word) {
    if (word == nullptr)
        return nullptr;
    if (WER_WORD_STATS* found = WER_findWordStats(tracker, word))
        return found;
    WER_WORD_STATS record;
    record.word = word;
    record.text = word->text != nullptr ? word->text : "";
    record.type = word->type;
    tracker->wordStats.push_back(std::move(record));
    return &tracker->wordStats.back();
}

} // namespace wer

// ---- creation and settings ----------------------------------------------------------------------

RECOG_STATUS WER_init(RECOG_HANDLE recog) {
    if (recog == nullptr)
        return RECOG_INVALID_PARAMETER;
    // A second call fails and leaves the existing tracker and its counts alone.
    if (recog->wordErrorRates != nullptr)
        return RECOG_FAILURE;
    auto* tracker = new (std::nothrow) WER_TRACKER;
    if (tracker == nullptr)
        return RECOG_OUT_OF_MEMORY;
    tracker->wildcardWord = makeWildcardWord();
    if (tracker->wildcardWord == nullptr) {
        delete tracker;
        return RECOG_OUT_OF_MEMORY;
    }
    // The tracker is published only after its settings are in place, so no lock is needed here. On
    // the failure paths above, the handle still has no tracker and WER_init can be called again.
    readSettings(tracker);
    recog->wordErrorRates = tracker;
    return RECOG_SUCCESS;
}

RECOG_STATUS WER_shutdown(RECOG_HANDLE recog) {
    WER_TRACKER* tracker = wer::trackerOf(recog);
    // Nothing to stop: never made, or stopped before.
    if (tracker == nullptr)
        return recog == nullptr ? RECOG_INVALID_PARAMETER : RECOG_SUCCESS;
    // Printed first, because printStatistics takes the lock itself and needs the records that are
    // cleared below.
    wer::printStatistics(tracker, 1);
    {
        // The guard lives in its own block because the lock is a member of the tracker: it must be
        // released before the delete, or the guard would unlock freed memory.
        OSIL::Guard guard(tracker->lock);
        recog->wordErrorRates = nullptr;
        WER_clearUtterance(tracker);
        wer::clearStatistics(tracker);
        freeWildcardWord(tracker->wildcardWord);
        tracker->wildcardWord = nullptr;
    }
    delete tracker;
    return RECOG_SUCCESS;
}

void WER_reloadSettings(RECOG_HANDLE recog) {
    WER_TRACKER* tracker = wer::trackerOf(recog);
    if (tracker == nullptr)
        return;
    // Functions that read the settings under this lock, such as WER_isWordAdaptable, see either
    // the old set or the new one, not a mixture. The counts are not touched.
    OSIL::Guard guard(tracker->lock);
    readSettings(tracker);
}

// ---- the utterance state ------------------------------------------------------------------------

void WER_clearUtterance(WER_TRACKER* tracker) {
    // Takes no lock; WER_resetUtterance and WER_shutdown hold it around the call. The word
    // statistics and lastCountedFrame are kept, and WER_resetUtterance zeroes the latter itself.
    tracker->recognitions.clear();
    tracker->hintSequences.clear();
    tracker->alignment = WER_ALIGNMENT_RESULT{};
    tracker->utteranceStartFrame = 0;
}

void WER_resetUtterance(RECOG_HANDLE recog) {
    WER_TRACKER* tracker = wer::trackerOf(recog);
    if (tracker == nullptr)
        return;
    OSIL::Guard guard(tracker->lock);
    tracker->lastCountedFrame = 0;
    WER_clearUtterance(tracker);
}

// ---- status and grade ---------------------------------------------------------------------------

WER_WORD_STATS* WER_findWordStats(WER_TRACKER* tracker, const RECOG_WORD_STRUCT* word) {
    if (tracker == nullptr || word == nullptr)
        return nullptr;
    for (WER_WORD_STATS& record : tracker->wordStats)
        if (record.word == word)
            return &record;
    return nullptr;
}

int32_t WER_getErrorStatus(const WER_TRACKER* tracker, const WER_WORD_STATS* record, double* rate,
                           double* halfWidth) {
    // Single precision, as the threshold is: a rate of exactly the threshold is not above it.
    float r = 0.0f;
    float w = 0.0f;
    int32_t status = WER_STATUS_NO_RECORD;
    if (record != nullptr) {
        const int32_t n = record->observations;
        status = WER_STATUS_NOT_SIGNIFICANT;
        if (n > 0) {
            // The cast on the first term makes the whole sum 64-bit, so adding the counters cannot
            // overflow 32 bits.
            const int64_t errors = static_cast<int64_t>(record->falseRejects) + record->substitutions +
                                   record->deletions + record->insertions;
            r = static_cast<float>(errors) / static_cast<float>(n);
            if (tracker->confidenceCalculation) {
                // Half-width of the normal approximation, z * sqrt(r(1 - r) / n). With more errors
                // than observations r exceeds 1 and the product turns negative: 5 errors in 4 give
                // r = 1.25 and -0.3125, which max raises to 0 so that sqrtf does not return NaN.
                w = tracker->zValue * sqrtf(std::max(r * (1.0f - r), 0.0f) / static_cast<float>(n));
                // Significant only if the lower bound of the rate is above the threshold. With 20
                // errors in 100 and z = 2, r = 0.2, w = 0.08 and the bound is 0.12: significant
                // for a threshold of 0.1, not for 0.15.
                status = n < tracker->minHighConfidenceObservations || r - w <= tracker->wordAdaptThreshold
                             ? WER_STATUS_NOT_SIGNIFICANT
                             : WER_STATUS_SIGNIFICANT;
            } else {
                // Without the confidence calculation a single observation is enough and the
                // half-width stays 0; the threshold is then applied only by WER_isWordAdaptable.
                status = WER_STATUS_SIGNIFICANT;
            }
        }
    }
    if (rate != nullptr)
        *rate = r;
    if (halfWidth != nullptr)
        *halfWidth = w;
    return status;
}

double WER_getGradeScore(const WER_TRACKER* tracker, const WER_WORD_STATS* record, int32_t* grade,
                         const char** letter) {
    static const char* const UPPER[] = {"D", "C", "B", "A"};
    static const char* const LOWER[] = {"d", "c", "b", "a"};
    double rate = 0.0;
    const int32_t status = WER_getErrorStatus(tracker, record, &rate, nullptr);
    double score = 0.0;
    // Without matches there are no averages to divide for, so the score stays 0 and the grade is
    // the lowest.
    if (record != nullptr && record->matchCount != 0) {
        const double matches = record->matchCount;
        // The clamp limits the margin term of the score to between +4 (average 21 or less) and -3
        // (28 or more).
        const double margin = std::clamp(static_cast<double>(record->energyMarginSum) / matches, 21.0, 28.0);
        // For example, a rate of 0.02, an average hint length of 3 and an average margin of 24
        // give 100 - 10 - 5 + 1 = 86, grade 2, letter B or b.
        score = 100.0 - 500.0 * rate + 5.0 * (2.0 - record->hintLengthSum / matches) + (25.0 - margin);
    }
    // The limits are exclusive: a score of exactly 90 is grade 2.
    const int32_t g = score > 90.0 ? 3 : score > 80.0 ? 2 : score > 70.0 ? 1 : 0;
    // An upper-case letter marks a significant rate, a lower-case one a rate that is not
    // significant or a missing record.
    const char* text = status == WER_STATUS_SIGNIFICANT ? UPPER[g] : LOWER[g];
    // Garbage and wildcard words get no letter and a score of 0, while the numeric grade remains
    // the one computed above.
    if (record != nullptr && (record->type & (RECOG_WORD_TYPE_GARBAGE | RECOG_WORD_TYPE_WILDCARD)) != 0) {
        text = "N/A";
        score = 0.0;
    }
    if (grade != nullptr)
        *grade = g;
    if (letter != nullptr)
        *letter = text;
    return score;
}

bool WER_isWordAdaptable(RECOG_HANDLE recog, RECOG_WORD_STRUCT* word) {
    WER_TRACKER* tracker = wer::trackerOf(recog);
    if (tracker == nullptr)
        return false;
    OSIL::Guard guard(tracker->lock);
    double rate = 0.0;
    // A word without a record, or a null word, yields WER_STATUS_NO_RECORD and so is not
    // adaptable.
    const int32_t status = WER_getErrorStatus(tracker, WER_findWordStats(tracker, word), &rate, nullptr);
    // The rate was widened from float, so casting it back is exact and compares like with like; in
    // double, a rate equal to the threshold could differ from it in the last digits.
    return status == WER_STATUS_SIGNIFICANT && static_cast<float>(rate) > tracker->wordAdaptThreshold;
}

RECOG_STATUS WER_resetWord(RECOG_HANDLE recog, RECOG_WORD_STRUCT* word) {
    WER_TRACKER* tracker = wer::trackerOf(recog);
    if (tracker == nullptr || word == nullptr)
        return RECOG_INVALID_PARAMETER;
    OSIL::Guard guard(tracker->lock);
    auto& stats = tracker->wordStats;
    auto it =
        std::find_if(stats.begin(), stats.end(), [word](const WER_WORD_STATS& s) { return s.word == word; });
    // Nothing was recorded, so the error rates need not be written again.
    if (it == stats.end())
        return RECOG_SUCCESS;
    stats.erase(it);
    // Written while the lock is still held. A failure is returned to the caller, but the record
    // stays erased in memory.
    return WER_writeErrorRates(recog);
}

void WER_printStatistics(RECOG_HANDLE recog, int32_t level) {
    WER_TRACKER* tracker = wer::trackerOf(recog);
    if (tracker == nullptr)
        return;
    wer::printStatistics(tracker, level);
}

void wer::printStatistics(WER_TRACKER* tracker, int32_t level) {
    OSIL::Guard guard(tracker->lock);
    // A larger level is more detailed: the log appears only if printDebugLevel is at least level.
    // The test is made under the lock because WER_reloadSettings may change the setting.
    if (level > tracker->printDebugLevel)
        return;
    FLDBUG_printfA("RECOG: werfileversion={}\n", WER_FILE_VERSION);
    for (const WER_WORD_STATS& s : tracker->wordStats) {
        double rate = 0.0;
        double halfWidth = 0.0;
        WER_getErrorStatus(tracker, &s, &rate, &halfWidth);
        const char* letter = "";
        const double score = WER_getGradeScore(tracker, &s, nullptr, &letter);
        const double averageHint =
            s.matchCount != 0 ? static_cast<double>(s.hintLengthSum) / s.matchCount : 0.0;
        const double averageMargin =
            s.matchCount != 0 ? static_cast<double>(s.energyMarginSum) / s.matchCount : 0.0;
        int64_t errors = 0;
        int64_t all = 0;
        for (int32_t k = 0; k < WER_NUM_CATEGORIES; ++k) {
            // Categories 5 to 7 count neither as errors nor in the total; 0 and 1 count in the
            // total only. Counts of 80, 10, 6 and 4 in categories 0 to 3, with the rest zero, give
            // 10 errors of 100, a share of 10%.
            if (k >= 5 && k <= 7)
                continue;
            all += s.categories[k];
            if (k >= 2)
                errors += s.categories[k];
        }
        const double share = all != 0 ? 100.0 * static_cast<double>(errors) / static_cast<double>(all) : 0.0;
        // The rate and half-width are fractions and are scaled to percent here; score and share
        // already are on a scale of 100. The last column lists every category, including those
        // left out of the share.
        FLDBUG_printfA(
            "RECOG: word={} grade={}   {},{},{},{},{},{},{:.1f},{:.1f},{:.1f}%,{:.1f}%,{:.1f}%,{:.1f}%,{}\n",
            DidaruzuDovodoro::loggablePeerTextUtf8(s.text), letter, s.falseRejects, s.substitutions,
            s.doubleSubstitutions, s.deletions, s.insertions, s.observations, averageHint, averageMargin,
            rate * 100.0, halfWidth * 100.0, score, share, joinedCategories(s));
    }
}
