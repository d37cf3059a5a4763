// The word-error-rate tracker: per-word statistics of how the loaded operator's words are
// recognized against the dialogue's hints, their error status, grade and adaptability, the
// operator's error-rate file, and the utterance flow the decoder thread drives (the recognized
// words and hint sequences of the current utterance, aligned when it ends).
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/recognit/base/RecogStatus.h"
#include "lib_vextrel/recognit/base/RecogTypes.h"

#include <stdint.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct RECOG_INSTANCE;
struct RECOG_WORD_STRUCT;
struct RECOG_GRAMMAR_NODE;
struct RECOG_WORD_RESULT;

// Alignment categories of one aligned pair (WER_classify).
#define WER_NUM_CATEGORIES 16
// Version of the error-rate file and of each of its records.
#define WER_FILE_VERSION 1
#define WER_RECORD_VERSION 1
// The error-rate file: the operator's file prefix followed by "_" and this.
#define WER_FILE_SUFFIX "rewan.dat"
// Fields of one record line of the error-rate file.
#define WER_RECORD_FIELDS 27
// Hint sequences of one hint at the most, and of the current utterance ('*' matches every word, so
// their number can grow with the vocabulary size to the power of the stars).
#define WER_MAX_HINT_SEQUENCES 1000
// Text of the tracker's own word for '*' hint positions.
#define WER_WILDCARD_TEXT "*"

// Error status of a word (WER_getErrorStatus).
enum : int32_t {
    WER_STATUS_NO_RECORD = 0,
    WER_STATUS_NOT_SIGNIFICANT = 2,
    WER_STATUS_SIGNIFICANT = 3,
};

// One recognized word of the current utterance.
struct RECOG_WER_RECOGNITION_INFO {
    RECOG_WORD_STRUCT* word = nullptr;
    uint32_t accepted = 0;       // the result was not rejected
    uint32_t dialogAccepted = 0; // the result's status is "AcceptDueToHint"
    float energyMargin = 0.0f;   // maximum energy above the background level, 0 when not above
    uint32_t startFrame = 0;     // absolute
};

// One word of a hint sequence.
struct RECOG_WER_HINT_INFO {
    RECOG_WORD_STRUCT* word = nullptr; // the tracker's wildcard word for a '*' position
    uint8_t isWildcard = 0;
    // The grammar nodes reached after this word (several where paths with the same words merge).
    std::set<RECOG_GRAMMAR_NODE*> nodes;

    bool operator==(const RECOG_WER_HINT_INFO& other) const {
        return word == other.word && isWildcard == other.isWildcard && nodes == other.nodes;
    }
};

typedef std::vector<RECOG_WER_HINT_INFO> WER_HINT_SEQUENCE;
typedef std::vector<RECOG_WER_RECOGNITION_INFO> WER_RECOGNITIONS;
// Aligned pairs in utterance order (the aligner's alignment).
typedef std::vector<std::pair<const RECOG_WER_RECOGNITION_INFO*, const RECOG_WER_HINT_INFO*>> WER_ALIGNMENT;

// One aligned pair with its category; a missing side is empty (never both).
struct WER_ALIGNMENT_ITEM {
    std::optional<RECOG_WER_RECOGNITION_INFO> recognition;
    std::optional<RECOG_WER_HINT_INFO> hint;
    int32_t category = 0;
};

struct WER_ALIGNMENT_RESULT {
    std::vector<WER_ALIGNMENT_ITEM> items;
    int32_t categoryCounts[WER_NUM_CATEGORIES] = {};
    int32_t content = 0;        // aligned recognitions of content words
    int32_t accepted = 0;       // of those, accepted
    int32_t dialogAccepted = 0; // of those, accepted or dialog-accepted
    int32_t match = 0;          // of those, paired with the same word or a wildcard position
    int32_t length = 0;         // aligned recognitions
    int32_t hintLength = 0;     // aligned hint words
    int32_t wildcards = 0;      // aligned wildcard hint words
};

// Statistics of one word.
struct WER_WORD_STATS {
    RECOG_WORD_STRUCT* word = nullptr;
    // The word's text when the record was made: the file and the log need no word record.
    std::string text;
    // The word's type bits when the record was made (the grade of garbage and wildcard words).
    uint32_t type = 0;
    int32_t falseRejects = 0;        // categories 1 and 11
    int32_t substitutions = 0;       // in utterances with exactly one substitution
    int32_t doubleSubstitutions = 0; // in utterances with two substitutions
    int32_t deletions = 0;           // categories 8, 12, 13 on the hint word
    int32_t insertions = 0;          // categories 2, 3, 4 on the recognized word
    int32_t observations = 0;
    int32_t matchCount = 0; // categories 0, 1, 11
    int32_t hintLengthSum = 0;
    float energyMarginSum = 0.0f;
    int32_t categories[WER_NUM_CATEGORIES] = {};
};

// The tracker of the recognizer instance (its member wordErrorRates), guarded by its own lock.
// Lock order: the adaptation lock before this one.
struct WER_TRACKER {
    std::vector<WER_WORD_STATS> wordStats; // one per word seen, appended
    float wordAdaptThreshold = 0.02f;
    bool confidenceCalculation = true;
    uint32_t utterancesCounted = 0;
    int32_t gradePrintInterval = 10;
    uint32_t lastCountedFrame = 0;
    DidaruzuDovodoro::OSIL::Mutex lock;
    int32_t minHighConfidenceObservations = 30;
    int32_t printDebugLevel = 0;
    float zValue = 1.282f;
    int32_t minNumWordCombinations = 10;
    int32_t minNumWordsInHint = 2;
    // The word "*" of '*' hint positions: a content word of no vocabulary.
    RECOG_WORD_STRUCT* wildcardWord = nullptr;
    WER_ALIGNMENT_RESULT alignment; // of the last evaluated utterance
    std::vector<WER_HINT_SEQUENCE> hintSequences;
    WER_RECOGNITIONS recognitions; // ordered by start frame
    uint32_t utteranceStartFrame = 0;
    // The error-rate file whose statistics are in memory (empty: none loaded since the last
    // clear), so that a second load does not discard statistics not yet written.
    std::string loadedFileName;
};

// ---- instance hooks -----------------------------------------------------------------------------

// Creates the tracker as the instance's wordErrorRates: settings read, lists empty, the wildcard
// word made. RECOG_OUT_OF_MEMORY when it cannot be made; RECOG_FAILURE when one exists.
RECOG_STATUS WER_init(RECOG_HANDLE recog);
// Prints the statistics (debug level 1), frees the wildcard word, the statistics and the tracker.
RECOG_STATUS WER_shutdown(RECOG_HANDLE recog);
// The settings again (the search calls it when it prepares a recognition).
void WER_reloadSettings(RECOG_HANDLE recog);

// ---- statistics and the error-rate file ---------------------------------------------------------

// Reads the loaded operator's error-rate file into the statistics (cleared first) when it exists;
// a file of another version resets them. A damaged line or a word missing from the active
// vocabulary is skipped and the reading goes on. No other file is touched.
RECOG_STATUS WER_loadErrorRates(RECOG_HANDLE recog);
// Writes the file when there are statistics (RECOG_FAILURE and statistics kept when that fails),
// then clears the statistics and the utterance state.
RECOG_STATUS WER_saveAndClear(RECOG_HANDLE recog);
// Clears the statistics and the utterance state and deletes the loaded operator's error-rate file.
RECOG_STATUS WER_resetErrorRates(RECOG_HANDLE recog);
// Removes the word's record; when there was one, rewrites the file and returns that status.
RECOG_STATUS WER_resetWord(RECOG_HANDLE recog, RECOG_WORD_STRUCT* word);
// The word's error status is significant and its rate above the adapt threshold.
bool WER_isWordAdaptable(RECOG_HANDLE recog, RECOG_WORD_STRUCT* word);
// Prints the statistics when level <= the tracker's debug level.
void WER_printStatistics(RECOG_HANDLE recog, int32_t level);
// Writes the statistics to the loaded operator's file, replacing it as a whole. RECOG_FAILURE
// without an operator, file access or when the write fails.
RECOG_STATUS WER_writeErrorRates(RECOG_HANDLE recog);
// The file name of the loaded operator (encoded); false without an operator or file access.
bool WER_buildFileName(RECOG_HANDLE recog, std::string* name);

// Error status of a record (null: WER_STATUS_NO_RECORD) with its rate and the half-width of its
// confidence interval.
int32_t WER_getErrorStatus(const WER_TRACKER* tracker, const WER_WORD_STATS* record, double* rate,
                           double* halfWidth);
// Grade score and grade (0 .. 3) of a record; its letter ("A" .. "D", "a" .. "d", "N/A").
double WER_getGradeScore(const WER_TRACKER* tracker, const WER_WORD_STATS* record, int32_t* grade,
                         const char** letter);
// The record of a word, or null.
WER_WORD_STATS* WER_findWordStats(WER_TRACKER* tracker, const RECOG_WORD_STRUCT* word);

// ---- utterance flow (decoder thread) ------------------------------------------------------------

// A word result as the decoder reports it.
RECOG_STATUS WER_onReportRecognition(RECOG_HANDLE recog, const RECOG_WORD_RESULT* result);
// A set of hints with a recognition request: frame 0 starts an utterance (and evaluates the one
// before), a later frame continues it.
RECOG_STATUS WER_onInitHint(RECOG_HANDLE recog, const std::vector<std::string>* hints,
                            RECOG_GRAMMAR_NODE* node, uint32_t frame, bool restart);
// The end of a decoding run: the utterance state cleared and lastCountedFrame 0.
void WER_resetUtterance(RECOG_HANDLE recog);

// ---- hint alignment -----------------------------------------------------------------------------

// Every grammar path from node whose word texts spell text, one hint sequence each ('*' matching
// any word as wildcardWord); equal sequences are merged. RECOG_FAILURE for an empty text or no path.
RECOG_STATUS WER_expandHint(RECOG_WORD_STRUCT* wildcardWord, RECOG_GRAMMAR_NODE* node, const char* text,
                            std::vector<WER_HINT_SEQUENCE>* out);
// The hint sequences of the hints at node: the qualifying ones when any qualifies (true), else all.
bool WER_selectHints(WER_TRACKER* tracker, RECOG_GRAMMAR_NODE* node, const std::vector<std::string>& hints,
                     std::vector<WER_HINT_SEQUENCE>* out);
// Continues the current hint sequences that reach node with the new ones; drops those with a gap.
// The sequences stop growing at WER_MAX_HINT_SEQUENCES.
void WER_continueHints(WER_TRACKER* tracker, RECOG_GRAMMAR_NODE* node,
                       const std::vector<WER_HINT_SEQUENCE>& sequences);
// Moves (out non-null) or drops the recognitions from the first one starting at or after frame;
// how many left the list.
uint32_t WER_discardRecognitionsFrom(WER_TRACKER* tracker, uint32_t frame, WER_RECOGNITIONS* out);
// Categories and counters of an alignment.
WER_ALIGNMENT_RESULT WER_classify(const WER_ALIGNMENT& alignment);
// Aligns the recognitions with every hint sequence; the best one's result (ties broken by the
// utterance's start frame) becomes the tracker's alignment. RECOG_FAILURE without sequences.
RECOG_STATUS WER_alignBestHint(WER_TRACKER* tracker);
// The two alignment lines, when level <= the tracker's debug level.
void WER_printAlignment(const WER_ALIGNMENT_RESULT& result, const WER_TRACKER* tracker, int32_t level);
// The utterance state cleared: recognitions, hint sequences, alignment, utteranceStartFrame.
void WER_clearUtterance(WER_TRACKER* tracker);
