// Results of the decoder: the lattice traceback into N-best hypotheses, the word result records
// with their confidence, rejection and reporting, and the hint state that may accept a word.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "lib_vextrel/recognit/base/RecogStatus.h"

struct RECOG_INSTANCE;
struct RECOG_WORD_STRUCT;
struct RECOG_GRAMMAR_NODE;
struct RECOG_DECODER_STRUCT;
struct DECODER_TARGET;
struct DECODER_HYPOTHESIS_ITEM;
struct DECODER_HYPOTHESIS_LIST;
struct MODEL_WORD_MODEL;

// ---- word results ---------------------------------------------------------------------------------

// Statuses of a word result.
enum : int32_t {
    RECOG_WORD_STATUS_ACCEPT = 0,
    RECOG_WORD_STATUS_REJECT = 1,
    RECOG_WORD_STATUS_IGNORE = 2,
    RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT = 3,
    RECOG_WORD_STATUS_REJECT_AT_THRESHOLD = 5, // printed "Reject"
};

// Reject codes of the word-level scoring.
enum : int32_t {
    DECODER_REJECT_NONE = 0,
    DECODER_REJECT_SCORE = 1, // below threshold and sensitivity
    DECODER_REJECT_TOO_SHORT = 2,
    DECODER_REJECT_TOO_LONG = 3,
    DECODER_REJECT_NOISE_EVENT = 4, // below a threshold raised for a noise event
    DECODER_REJECT_THRESHOLD = 5,   // below threshold, at or above the sensitivity
};

#define DECODER_NUM_FEATURES 17
#define DECODER_WEIGHTS_VERSION 4
#define DECODER_NUM_WEIGHT_TABLES 3
// Lower and upper length limit, then the 17 features.
#define DECODER_EXTENDED_WORDS 19
#define DECODER_EXTENDED_SIZE 76

// One recognised word. The fields up to the third example count are the data of recognizer
// event 3 (RECOG_WORD_RESULT_EVENT_SIZE bytes, little-endian; handles and the extended-data
// pointer are pointer-sized).
struct RECOG_WORD_RESULT {
    RECOG_WORD_STRUCT* hVocabWord;
    int32_t bRealWord;         // 0 for silence, garbage and the wildcard
    RECOG_GRAMMAR_NODE* hNode; // the node the word leaves from
    int32_t i32Reserved1;
    uint32_t u32AbsoluteStartFrame;
    uint32_t u32Length;    // frames
    int32_t i32StartFrame; // within the utterance
    uint32_t u32StartTime; // ms (tick)
    uint32_t u32EndTime;
    float fConfidence; // -1 for non-vocabulary words
    float fThreshold;  // 0 for non-vocabulary words
    int32_t i32Status;
    int32_t i32Alternatives; // word links leaving the word's node
    int32_t i32ExtendedSize; // DECODER_EXTENDED_SIZE when pExtendedData is set
    int32_t bDerivedModel;
    int32_t i32ModelIndex;
    uint32_t* pExtendedData; // au32ExtendedData of this record, or null
    int32_t i32Reserved2;
    int32_t bRejected;
    float fMaxEnergy; // -1 for non-vocabulary words
    float fBackgroundLevel;
    int32_t bEmbeddedTrained;
    uint8_t bHasBaseModel;
    char szCreationType[5];
    uint32_t u32DiscreteExamples;
    uint32_t u32EmbeddedExamples;
    uint32_t u32BaseModelExamples;
    // -- not part of the event data from here on --
    int32_t i32RejectCode;
    int32_t bReported;
    int32_t bReady;
    uint8_t bHintConsistent;
    uint8_t bHintMatched;
    float fScorePerFrame;
    float fSilenceDivergence; // -1 for non-vocabulary words
    float fVocabMaxEnergy;    // vocabulary words only
    int32_t i32MaxRepeat;
    DECODER_TARGET* pTarget;
    uint32_t au32ExtendedData[DECODER_EXTENDED_WORDS];
};

#define RECOG_WORD_RESULT_EVENT_SIZE offsetof(RECOG_WORD_RESULT, i32RejectCode)

// ---- hints ------------------------------------------------------------------------------------------

#define DECODER_HINT_LEVELS 64
// Progress of a hint that can no longer match.
#define DECODER_HINT_NONE (-1)

struct DECODER_HINT_LEVEL {
    uint32_t dwFrame;              // absolute frame at which the level begins
    std::vector<int32_t> progress; // per hint: characters matched, or DECODER_HINT_NONE
};

struct DECODER_HINT_STATE {
    std::vector<std::string> vputf8bufHints;
    DECODER_HINT_LEVEL aLevels[DECODER_HINT_LEVELS];
    int32_t i32Top = 0;
    int32_t bSavedHintMatched = 0;
    int32_t bHintsActive = 0;
};

// ---- traceback and N-best ----------------------------------------------------------------------

// Fills the list from the cell (endFrame, position) back to startFrame: one hypothesis, or the
// wanted number of distinct ones best first. RECOG_OUT_OF_MEMORY when the items run out.
RECOG_STATUS DECODER_calcNBest(RECOG_DECODER_STRUCT* pds, int32_t startFrame, int32_t endFrame,
                               int32_t position, DECODER_HYPOTHESIS_LIST* list, int32_t wanted);
void DECODER_prepareAlternatives(RECOG_DECODER_STRUCT* pds);
DECODER_HYPOTHESIS_ITEM* DECODER_nextDistinctHypothesis(DECODER_HYPOTHESIS_LIST* list,
                                                        DECODER_HYPOTHESIS_ITEM* current,
                                                        const RECOG_DECODER_STRUCT* pds);
int32_t DECODER_countDistinctDone(DECODER_HYPOTHESIS_LIST* list, const RECOG_DECODER_STRUCT* pds);
// Whether the two hypotheses have the same significant words.
bool DECODER_sameHypothesis(const RECOG_DECODER_STRUCT* pds, const DECODER_HYPOTHESIS_ITEM* a,
                            const DECODER_HYPOTHESIS_ITEM* b);
void DECODER_scoreHypotheses(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds);
void DECODER_printNBest(RECOG_INSTANCE* pRecog, DECODER_HYPOTHESIS_LIST* list, RECOG_DECODER_STRUCT* pds,
                        int32_t count, int32_t frames, int32_t frameOffset);
void DECODER_nbestWithoutResults(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds);
// Inserts in descending score order after every item of at least its score, searching from
// `from` on (null: appended).
void DECODER_insertHypothesis(DECODER_HYPOTHESIS_LIST* list, DECODER_HYPOTHESIS_ITEM* from,
                              DECODER_HYPOTHESIS_ITEM* item);
void DECODER_unlinkHypothesis(DECODER_HYPOTHESIS_LIST* list, DECODER_HYPOTHESIS_ITEM* item);
void DECODER_releaseHypothesisItem(DECODER_HYPOTHESIS_LIST* list, DECODER_HYPOTHESIS_ITEM* item);

// ---- word results, confidence and rejection ----------------------------------------------------

// The decoder record's results handler: traceback, records, scoring, statuses and reporting.
void DECODER_processResults(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, int32_t endFrame,
                            int32_t position, bool final);
int32_t DECODER_wordScore(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, RECOG_WORD_RESULT* w,
                          const MODEL_WORD_MODEL* m, float D, float D1, float D2, bool report,
                          float* confidence, float* threshold, float* maxEnergy, int32_t* lowerLimit,
                          int32_t* upperLimit);
struct MODEL_STATE_ENTRY;
float DECODER_pdfDivergence(const MODEL_STATE_ENTRY* pdf1, const MODEL_STATE_ENTRY* pdf2,
                            const uint32_t numCodewords[4], float* half1, float* half2);
float DECODER_averageSoundSource(const RECOG_DECODER_STRUCT* pds, int32_t first, int32_t count);
void DECODER_assignStatus(RECOG_DECODER_STRUCT* pds, int32_t first, int32_t end);
void DECODER_applyHintAcceptance(RECOG_DECODER_STRUCT* pds, int32_t first, int32_t end);
// Marks the records to report and returns their indexes in order.
std::vector<int32_t> DECODER_buildReportList(RECOG_DECODER_STRUCT* pds, bool endOfUtterance);
void DECODER_rejectPhrase(RECOG_DECODER_STRUCT* pds, const std::vector<int32_t>& report);
const char* DECODER_statusText(int32_t status);
void DECODER_printWeights(int32_t table);
bool DECODER_getWeights(float* buffer, uint32_t capacity, int32_t table);
bool DECODER_setWeights(const float* buffer, int32_t table, uint32_t count);

// ---- hints ------------------------------------------------------------------------------------

// Word paths from node that spell text; fewest takes the smallest word count of a match. Paths
// deeper than maximum count as one match.
uint32_t DECODER_countHintMatches(const RECOG_GRAMMAR_NODE* node, const char* text, int32_t depth,
                                  int32_t* fewest, int32_t maximum);
// Word sequences of n words from node (control words excluded), counted no further than limit.
uint32_t DECODER_countWordSequences(const RECOG_GRAMMAR_NODE* node, int32_t depth, int32_t n, uint32_t limit);
RECOG_STATUS DECODER_onInitHint(RECOG_DECODER_STRUCT* pds, RECOG_GRAMMAR_NODE* startNode, uint32_t frame,
                                const std::vector<std::string>* hints, bool restart);
RECOG_STATUS DECODER_initHints(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds,
                               RECOG_GRAMMAR_NODE* startNode, uint32_t frame,
                               const std::vector<std::string>* hints, bool restart);
bool DECODER_checkHints(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds,
                        const std::vector<std::string>& hints, const RECOG_GRAMMAR_NODE* startNode,
                        bool report, std::vector<std::string>* candidates);
void DECODER_matchHints(RECOG_DECODER_STRUCT* pds, int32_t first, int32_t end);
int32_t DECODER_rollbackHints(RECOG_DECODER_STRUCT* pds, uint32_t frame, bool restart);
void DECODER_warnHintOverlap(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds,
                             const std::vector<std::string>& hints);
void DECODER_resetHints(RECOG_DECODER_STRUCT* pds);
// Hints deactivated at the end of an utterance (the levels stay for a continuation).
void DECODER_deactivateHints(RECOG_DECODER_STRUCT* pds);
