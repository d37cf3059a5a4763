// The decoder: a frame-synchronous Viterbi search of the active grammar's word models over the
// VQ frames of one utterance in the integer log domain, with a word lattice of fixed depth; its
// set-up per grammar and per utterance, the offline decode, and the decoder thread "RECOG decoder"
// with its queue "RECOG_DECODER".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/recognit/base/RecogStatus.h"
#include "lib_vextrel/recognit/decoder/DECODERRESULTS.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/vq/FEVQ.h"

struct RECOG_INSTANCE;
struct RECOG_WORD_STRUCT;
struct RECOG_GRAMMAR_STRUCT;
struct RECOG_GRAMMAR_NODE;
struct RECOG_GRAMMAR_NODE_ENTRY;
struct RECOG_GRAMMAR_EXIT;
namespace Recognizer {
class RecognizerThread;
}

// ---- constants -----------------------------------------------------------------------------------

// 10 s at 84.8 frames per second; frame 848 of an utterance is never decoded.
#define MAX_FRAMES_PER_UTTERANCE 848
#define DECODER_MAX_LATTICE_DEPTH 7
#define DECODER_MAX_CODEWORDS_PER_OBSERVATION 3
#define DECODER_MAX_GARBAGE_MODELS 3
#define DECODER_START_OF_SPEECH_QUEUE_SIZE 500
// Words of one hypothesis and of one result list.
#define DECODER_MAX_HYPOTHESIS_WORDS 64

// No path in the search (the search writes it; the log domain's minus infinity is 0x80000001).
#define DECODER_NO_PATH ((int32_t)0x80000000)
#define INVALID_TARGET_INDEX ((int16_t)-1)
#define DECODER_NO_POSITION 0xFFFFu
#define INVALID_INSERTION_PENALTY (-10)

// Penalties and thresholds in natural-log units become log values by this factor (truncated).
#define DECODER_LOG_FACTOR 5682.0f
#define DECODER_FRAMES_PER_SECOND 84.80769f
#define DECODER_MS_PER_FRAME 11.791383f

// The two decoder records of the instance.
#define RECOGDAT_ONLINE_DECODER 0
#define RECOGDAT_OFFLINE_DECODER 1
#define RECOGDAT_NUM_DECODERS 2

#define RECOG_DECODER_QUEUE_NAME "RECOG_DECODER"
#define RECOG_DECODER_THREAD_NAME "RECOG decoder"

// Decoder thread states; any other value ends the thread loop.
enum DECODER_STATE : int32_t {
    DECODER_INACTIVE = 0,
    DECODER_IDLE = 1,
    DECODER_AWAITING_SPEECH = 2,
    DECODER_PROCESSING_SPEECH = 3,
};

// Messages read by the decoder thread (besides the front end's 21002, 21017, 21018 and 21021).
enum : uint16_t {
    SYSMSG_START = 23000,
    SYSMSG_STOP = 23001,
    SYSMSG_END = 23002,
    DECODER_SYSMSG_EXIT = 23003,
    CLR_PEND_UTT = 23004,
    DECODER_SYSMSG_CONTINUE = 23005,
    DECODER_SYSMSG_COLLECT_COMMIT = 23006,
    DECODER_SYSMSG_COLLECT_STOP = 23007,
    RECOG_DECODER_SYSMSG_NEW_MODELS_AVAILABLE = 23008,
    END_OF_INPUT_FILE = 21021,
};

// Start modes of the start record.
enum : uint32_t {
    RECOG_START_MODE_START = 0,
    RECOG_START_MODE_RESTART_AT_FRAME = 1,
    RECOG_START_MODE_IDLE = 2,
};

// Host (diagnostic) events of the decoder.
enum : uint16_t {
    DECODER_EVENT_END = 0x407,
    DECODER_EVENT_ACTIVE_INSTANCES = 0x409,
    DECODER_EVENT_PARTIAL_RESULT = 0x40A,
    DECODER_EVENT_NO_GAIN_UPDATE = 0x40B,
    DECODER_EVENT_STOP = 0x40C,
    DECODER_EVENT_START = 0x418,
    DECODER_EVENT_CONTINUE = 0x41C,
};

// Hint texts handed with a recognition request: the word texts of each expected answer joined
// without separators, '*' standing for any one word.
typedef std::vector<std::string> DECODER_HINT_LIST;

// The data of SYSMSG_START and DECODER_SYSMSG_CONTINUE. Handles and the hint-list key are
// pointer-sized (the queue's message length is this record's size).
struct DECODER_START_RECORD {
    RECOG_GRAMMAR_STRUCT* hGrammar; // never null in a start request
    RECOG_GRAMMAR_NODE* hStartNode;
    RECOG_GRAMMAR_NODE* hStopNode; // null: no phrase mode
    uintptr_t callerValue;         // not read by the decoder
    uint32_t startMode;
    uint32_t restartFrame; // absolute
    uint8_t bCollectUtterances;
    uintptr_t hintListKey; // a pending hint list (DECODER_storeHints)
};

// The data of DECODER_SYSMSG_COLLECT_COMMIT: a commit request for the collector (times in ms ticks,
// as the word results give them; action 1 confirms, any other value ignores).
struct DECODER_COLLECT_COMMIT_RECORD {
    uint32_t first;
    uint32_t last;
    uint32_t action;
};

// The data of DECODER_SYSMSG_COLLECT_STOP: with bKeepCollecting 0 the collector ignores every word
// ending after dwTime.
struct DECODER_COLLECT_STOP_RECORD {
    uint32_t dwTime;
    uint8_t bKeepCollecting;
};

// The data of the front end's start-of-speech notice (21002).
struct DECODER_SPEECH_EVENT {
    uint32_t dwFrame;
    uint32_t dwTick;
};

// ---- search records --------------------------------------------------------------------------------

struct DECODER_MODEL_INFO;

// One word position of the compiled grammar: one per model of each word link.
struct DECODER_TARGET {
    RECOG_WORD_STRUCT* hVocabWord;
    MODEL_WORD_MODEL* pModel;  // null for the wildcard
    RECOG_GRAMMAR_NODE* hNode; // the node the target leaves from
    RECOG_GRAMMAR_NODE_ENTRY* pNodeEntry;
    RECOG_GRAMMAR_EXIT* pExit;       // the link entry; its successors give the following targets
    DECODER_MODEL_INFO* psModelInfo; // null while inactive
    int32_t bActive;
    // Index of the target's distinct model among all targets' models (instance lookup).
    int32_t i32ModelSlot;
};

// State of a path ending in one model state; travels with the path.
struct DECODER_DP_CELL {
    int32_t s32LogProb;
    int32_t s32PenaltySum; // insertion penalty (+ pair offset) and frame-adjustment penalties taken
    int32_t iEntryFrame;
    uint16_t u16FromPosition; // lattice position in column iEntryFrame - 1; DECODER_NO_POSITION none
    int16_t i16ThisTarget;    // INVALID_TARGET_INDEX: none
    uint16_t u16RepeatCount;
    uint16_t u16MaxRepeat;
    uint8_t bPair;
};

// One active word model of the utterance; targets of the same model share it.
struct DECODER_MODEL_INFO {
    MODEL_WORD_MODEL* pModel; // null for the wildcard
    DECODER_DP_CELL* paDP;    // s16States consecutive cells
    DECODER_DP_CELL* pHighestActiveDP;
    int16_t s16States;
    uint8_t bInUse;
    uint8_t bRealWord;
    uint8_t bWildcard;
    uint8_t bSilence;
    float fSilenceDivergence;
    float fLevelDifference;
    int32_t s32InsertionPenalty;
    int32_t s32LoopPenalty;
    int32_t s32StepPenalty;
    int32_t s32SkipPenalty;
    int32_t s32PairOffset;
    int32_t s32PairLoopOffset;
    int32_t s32PairStepOffset;
    int32_t s32PairSkipOffset;
};

// A word end in column t of the lattice (best first).
struct DECODER_LATTICE_CELL {
    int32_t iFromFrm;        // entry frame of the word; -1 empty
    int16_t i16FromPosition; // position in column iFromFrm - 1 of the predecessor; -1 empty
    int16_t i16Target;       // -1 empty
    int32_t s32LogProbability;
    int32_t s32PenaltySum;
    int32_t i32MaxRepeat;
    uint8_t bPair;
    uint8_t bRealWord; // set by the traceback
    int32_t ai32Alternatives[DECODER_MAX_LATTICE_DEPTH];
    int16_t i16NumAlternatives;
};

// ---- hypotheses (traceback) -----------------------------------------------------------------------

struct DECODER_BACKTRACE_ITEM {
    int32_t ndxEndFrame;
    int32_t i32LatticePosition;
    float fConfidence;
    float fScorePerFrame;
    int32_t i32LengthLimit;
    int32_t i32Reserved;
    int32_t bRejected;
    DECODER_LATTICE_CELL* pLatticeCell;
};

struct DECODER_HYPOTHESIS_ITEM {
    DECODER_HYPOTHESIS_ITEM* pPrev;
    DECODER_HYPOTHESIS_ITEM* pNext;
    int32_t s32LogProbability;
    uint8_t bDone;
    uint8_t bMark;
    uint8_t bInUse;
    int32_t nNumberOfTargets;
    int32_t nExpansionIndex;
    DECODER_BACKTRACE_ITEM aItems[DECODER_MAX_HYPOTHESIS_WORDS]; // last spoken word first
};

struct DECODER_HYPOTHESIS_LIST {
    DECODER_HYPOTHESIS_ITEM* pHead;
    DECODER_HYPOTHESIS_ITEM* pTail;
    int32_t nCount;
    int32_t nTotalNumItems;
    int32_t nNumItemsAssigned;
    int32_t nNumDistinctDone;
    DECODER_HYPOTHESIS_ITEM* paItems;
};

// ---- offline decoding -----------------------------------------------------------------------------

// A stored utterance: count pointers to 24-byte observations.
struct DECODER_OBSERVATION_LIST {
    uint16_t u16Count;
    const FEVQ_FRAME* const* papObservations;
};

struct DECODER_RESULT_WORD {
    MODEL_WORD_MODEL* pModel;
    uint32_t u32Length;   // frames
    float fScorePerFrame; // acoustic score / (length x 5682)
    RECOG_WORD_STRUCT* hVocabWord;
};

// The best word sequence in time order.
struct DECODER_RESULT_LIST {
    uint32_t u32Count;
    DECODER_RESULT_WORD aWords[DECODER_MAX_HYPOTHESIS_WORDS];
};

// ---- parameters -------------------------------------------------------------------------------------

// Read from the GreyFalcon_Decode_* system parameters at every DECODER_InitForRecog. "Log" members
// are natural-log settings x 5682 (truncated, saturated); "frames" are seconds x 84.80769.
struct DECODER_PARAMETERS {
    float fAdjustOffset;
    float fAdjustSlope;
    float fSilenceAdjustOffset;
    float fSilenceAdjustSlope;
    float fLowConfidenceSensitivityThreshForAgc;
    int32_t bAcousticTest;
    int32_t bSdRejection;
    int32_t bSiRejection;
    int32_t bExtendedData;
    int32_t bVocabPairs;
    int32_t s32InsertionPenalty;                                     // log
    int32_t s32VocabPairOffset;                                      // log, -insertion penalty .. 0
    int32_t s32TsiInsertionPenalty;                                  // log
    int32_t s32SilenceInsertionPenalty;                              // log
    int32_t as32GarbageInsertionPenalty[DECODER_MAX_GARBAGE_MODELS]; // log
    int32_t s32WildcardInsertionPenalty;                             // log
    int32_t s32LoopTransitionPenalty;                                // log
    int32_t s32StepTransitionPenalty;                                // log
    int32_t s32SkipTransitionPenalty;                                // log
    int32_t i32MaxStateRepeats;
    int32_t i32FrequencyFeaturePenaltyState;
    int32_t s32LongStayPenalty;  // log
    int32_t s32PruningThreshold; // log: the beam
    int32_t bPrintTiming;
    int32_t bPrintModelsUsed;
    int32_t i32PrintDebugLevel;
    int32_t i32RejectPrintDebugLevel;
    int32_t i32PrintHintDebugLevel;
    int32_t bHintEnable;
    float fHintThresholdAdjustment;
    int32_t i32MinNumWordCombinations;
    int32_t i32MinNumWordsInHint;
    int32_t s32WildcardThreshold;     // minus the log value
    int32_t s32LatticePruneThreshold; // log
    int32_t i32Hypotheses;
    int32_t i32PrintNBestHypotheses;
    int32_t i32HypothesisMultiplier;
    int32_t bDebugPrintNBest;
    int32_t bRejectOnlySingleWord;
    int32_t bDiscardEntirePhraseOnRejection;
    int32_t bDiscardEntirePhraseOnGarbage;
    int32_t i32BacktraceInterval;            // frames; 0: no partial traceback
    int32_t i32RejectLengthEmbeddedLowerTol; // frames
    int32_t i32RejectLengthDiscreteLowerTol; // frames
    int32_t i32RejectLengthDiscreteUpperTol; // frames
    int32_t i32RejectLengthMinimumLength;    // frames
    int32_t i32NumEmbSamplesToUseEmbLowerLimit;
    float fSensitivity;
    float fVextrelR7SensitivityOffset;
    float fTsiSensitivityOffset;
    float fConfidenceAdjustment;
    float fNoiseEventThreshold;
    float fNoiseEventPenalty;
};

// Per-step timing: nanoseconds of clock and thread time, summed over the utterance (printed as
// milliseconds).
enum DECODER_TIMING_STEP {
    DECODER_TIMING_INIT = 0,
    DECODER_TIMING_WITHIN_TARGET,
    DECODER_TIMING_BETWEEN_TARGET,
    DECODER_TIMING_CALC_NEW_PROBS,
    DECODER_TIMING_HYPO_SEARCH,
    DECODER_TIMING_STEPS
};

struct RECOG_DECODER_STRUCT;

// Results of a traceback: called with the end frame, its lattice position and whether the
// utterance ended normally (final) or every surviving path shares that cell (early result).
typedef void (*DECODER_RESULTS_HANDLER)(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, int32_t endFrame,
                                        int32_t position, bool final);

// ---- the decoder record ------------------------------------------------------------------------------

// A decoder caught up with the front end waits for this many frames or this long (at real time the
// deadline comes first: about eight frames per wake-up instead of one; results mid-utterance wait
// at most that long, the end of an utterance not at all).
#define DECODER_WAKE_FRAMES 32u
#define DECODER_WAKE_DEADLINE_MS 100u

struct RECOG_DECODER_STRUCT {
    // -- thread (online record) --
    std::atomic<int32_t> decoderState{DECODER_INACTIVE}; // written under mutex
    Recognizer::RecognizerThread* pThread = nullptr;
    uint16_t u16QueueId = 0xFFFF;
    DidaruzuDovodoro::OSIL::Mutex mutex;
    RECOG_INSTANCE* pRecog = nullptr;
    std::atomic<uint32_t> dwNextFrame{0}; // next frame to fetch (read by DECODER_waitUntilFrame)
    // The wait of a decoder that has caught up with the front end: until this many frames more are
    // complete, the utterance ends (the front end wakes it at once), or the deadline (ms) passes.
    uint32_t dwWakeFrames = DECODER_WAKE_FRAMES;
    uint32_t dwWakeDeadlineMs = DECODER_WAKE_DEADLINE_MS;
    FRONTEND_FRAME currentFrame{};
    int32_t iUttFrameOffset = 0; // absolute number of utterance frame 0
    uint32_t adwStartOfSpeechQueue[DECODER_START_OF_SPEECH_QUEUE_SIZE]{};
    uint32_t dwStartOfSpeechQueueWrite = 0;
    uint32_t dwStartOfSpeechQueueRead = 0;
    uint32_t dwStartOfSpeechQueueCount = 0;
    uint32_t dwStartOfSpeechFrame = 0;
    uint32_t dwStartOfSpeechTick = 0;
    int32_t bUseFileInput = 0;
    uint32_t dwLastVQCompleteFrameOfFile = 0xFFFFFFFFu;
    int32_t bAgcDialogEnable = 1;
    int32_t bAgcHighConfidenceAdjustmentEnable = 1;
    int32_t bProfileEnable = 0;
    int32_t bNewModelsAvailable = 0;
    std::atomic<int32_t> bReportEnd{0};
    std::map<uintptr_t, DECODER_HINT_LIST*> pendingHintLists; // under mutex
    uint32_t dwNumPendingHintLists = 0;
    // The utterance's rejected, vocabulary and garbage word counts and whether a hint matched
    // (filled by the word results; read by the gain feedback).
    int32_t i32RejectedCount = 0;
    int32_t i32VocabWordCount = 0;
    int32_t i32GarbageWordCount = 0;
    int32_t i32ReportedCount = 0;
    int32_t bHintMatched = 0;
    int32_t bPhraseRejected = 0;
    int32_t i32ResultCount = 0;
    int32_t bRefreshGrammar = 1;
    // The collector has been given this utterance's results (once per utterance).
    int32_t bCollectorTold = 0;

    // -- set-up --
    int32_t bInOfflineMode = 0;
    int32_t bInitialized = 0; // the vocabulary was prepared for decoding
    RECOG_GRAMMAR_STRUCT* hGrammar = nullptr;
    RECOG_GRAMMAR_STRUCT* hLastGrammar = nullptr; // the targets were built for it
    std::map<RECOG_WORD_STRUCT*, MODEL_LIST*> decoderWordModelPools;
    RECOG_WORD_STRUCT* hWildcardWord = nullptr;
    int32_t s32NumGarbageModels = 0;
    RECOG_WORD_STRUCT* ahGarbageWords[DECODER_MAX_GARBAGE_MODELS]{};
    RECOG_WORD_STRUCT* hSilenceWord = nullptr;
    MODEL_WORD_MODEL* pSilenceModel = nullptr;
    DECODER_PARAMETERS params{};
    int32_t bSearchAdjustment = 0;
    int32_t iCodewordsToUse = 3;
    int32_t i32DecoderLatticeDepth = 5;

    DECODER_TARGET* paTargets = nullptr;
    int32_t i32NumTargets = 0;
    DECODER_TARGET** papTargetStack = nullptr;
    int32_t i32NumActiveTargets = 0;
    int32_t i32NumModelSlots = 0;
    DECODER_MODEL_INFO** papModelInfoBySlot = nullptr; // i32NumModelSlots entries
    DECODER_MODEL_INFO* pasModelInfoArray = nullptr;
    DECODER_MODEL_INFO* psFirstUnusedModelInfoStruct = nullptr;
    uint16_t u16WordCount = 0; // model instance capacity
    DECODER_DP_CELL* pasDPCells = nullptr;
    DECODER_DP_CELL* pNextFreeDPCell = nullptr;
    uint32_t u32DPCellCapacity = 0;
    DECODER_HYPOTHESIS_LIST sHypothesisList{};

    // -- search --
    RECOG_GRAMMAR_NODE* hStartNode = nullptr;
    RECOG_GRAMMAR_NODE* hStopNode = nullptr; // non-null: phrase mode
    int32_t iUttFrm = 0;
    int32_t bEndOfUtterance = 0;
    int32_t s32PreviousBest = DECODER_NO_PATH;
    int32_t iLastReportedResultFrame = -1;
    uint32_t dwUttStartTime = 0;  // tick of utterance frame 0, for word times
    uint32_t dwUttTimingTime = 0; // copy: ms from frame 0 to the last frame in the timing report
    int32_t i32BacktraceCounter = 0;
    float fBackgroundLevel = 0.0f;  // background energy + gain deficit of the current frame
    float fReferenceEnergy = 65.0f; // R: max(65, background level)
    float fSilenceEntropy = 0.0f;   // H, bits, at frame 0
    DECODER_LATTICE_CELL aLattice[MAX_FRAMES_PER_UTTERANCE][DECODER_MAX_LATTICE_DEPTH];
    uint8_t aLatticeMarks[MAX_FRAMES_PER_UTTERANCE][DECODER_MAX_LATTICE_DEPTH]; // partial traceback
    FEVQ_FRAME aObservationHistory[MAX_FRAMES_PER_UTTERANCE];
    int32_t as32SilenceScoreHistory[MAX_FRAMES_PER_UTTERANCE];
    float afEnergyHistory[MAX_FRAMES_PER_UTTERANCE];
    uint8_t bSoundSourceValid = 0;
    float afSoundSourceSum[MAX_FRAMES_PER_UTTERANCE];

    // -- statistics --
    int32_t i32EvaluatedStates = 0;
    int32_t i32PrunedStates = 0;
    int32_t i32ActiveInstanceSum = 0;
    int32_t i32ActiveInstanceMax = 0;
    int32_t i32ActiveInstanceMin = 0;
    int32_t i32HeapWordsUsed = 0;
    int64_t ai64ClockNanos[DECODER_TIMING_STEPS]{};
    int64_t ai64ThreadNanos[DECODER_TIMING_STEPS]{};

    // -- results --
    // Traceback into word results (early and final); none: the utterance's words are not reported.
    DECODER_RESULTS_HANDLER pfnProcessResults = &DECODER_processResults;
    // The utterance's word results in spoken order (i32ResultCount of them) and the hint state.
    RECOG_WORD_RESULT aWordResults[DECODER_MAX_HYPOTHESIS_WORDS]{};
    DECODER_HINT_STATE sHints;
};

// The instance's decoders: the online record (driven by the decoder thread) and the offline one.
struct RECOG_DECODER_SYSTEM {
    RECOG_DECODER_STRUCT recogDecoderStruct[RECOGDAT_NUM_DECODERS];
    // Set under the instance lock when a decoding run has ended with the front end stopped.
    bool bDecoderStopped = false;
    // The online thread did not end when it was stopped: the record stays for it.
    bool bThreadLeftRunning = false;
};

// ---- search --------------------------------------------------------------------------------

// The log value of a natural-log setting: x * 5682.0 truncated toward zero, saturated.
int32_t DECODER_toLogValue(float naturalLog);
// s - cost, or false (and DECODER_NO_PATH in out) when it would pass below the 32-bit range.
bool DECODER_subtract(int32_t score, int32_t cost, int32_t* out);

// Observation score of state s of a model for an observation with the first codewords pairs
// of each stream.
int32_t DECODER_observationScore(const MODEL_STATE_ENTRY* state,
                                 const uint32_t numCodewords[MODEL_NUM_STREAMS],
                                 const FEVQ_FRAME* observation, int32_t codewords);
// An observation prepared for the models of one set of codeword counts: per stream and pair the
// codeword and its weight, a pair whose codeword lies outside the stream's count with weight 0 and
// its floor cost in u32FloorCost, so that a state's score reads only in-range costs.
struct DECODER_PREPARED_OBSERVATION {
    uint8_t au8Codeword[MODEL_NUM_STREAMS][DECODER_MAX_CODEWORDS_PER_OBSERVATION];
    uint32_t au32Weight[MODEL_NUM_STREAMS][DECODER_MAX_CODEWORDS_PER_OBSERVATION];
    uint32_t u32FloorCost;
    int32_t i32Codewords;
    uint32_t adwNumCodewords[MODEL_NUM_STREAMS];
    uint8_t bAllInRange; // every pair's codeword within its stream's count
};
// Prepares the first codewords (1..DECODER_MAX_CODEWORDS_PER_OBSERVATION) pairs of each stream.
void DECODER_prepareObservation(const FEVQ_FRAME* observation, const uint32_t numCodewords[MODEL_NUM_STREAMS],
                                int32_t codewords, DECODER_PREPARED_OBSERVATION* out);
// DECODER_observationScore of the state for the prepared observation.
int32_t DECODER_preparedObservationScore(const MODEL_STATE_ENTRY* state,
                                         const DECODER_PREPARED_OBSERVATION* prepared);
int32_t DECODER_silenceFrameScore(RECOG_DECODER_STRUCT* pds);
// The silence model's one state (null without a silence model or distributions). For the
// recognizer's silence model it is an entry of the front end's silence-PDF ring: read it only
// while a DECODER_SilencePdfLock is held.
const MODEL_STATE_ENTRY* DECODER_silencePdf(const RECOG_DECODER_STRUCT* pds);
void DECODER_accumulateSoundSource(RECOG_DECODER_STRUCT* pds);
// Mean entropy in bits of a one-state PDF over the four streams.
float DECODER_silenceEntropy(const MODEL_STATE_ENTRY* pdf, const uint32_t numCodewords[MODEL_NUM_STREAMS]);
// One-sided divergence of two one-state PDFs (sum of l * p, l = ln(p/q), averaged over streams).
float DECODER_silenceDivergence(const MODEL_STATE_ENTRY* pdf1, const MODEL_STATE_ENTRY* pdf2,
                                const uint32_t numCodewords[MODEL_NUM_STREAMS]);

RECOG_STATUS DECODER_processFrame(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds);
RECOG_STATUS DECODER_stepFrame(RECOG_DECODER_STRUCT* pds);
void DECODER_withinTargetTransitions(RECOG_DECODER_STRUCT* pds);
RECOG_STATUS DECODER_betweenTargetTransitions(RECOG_DECODER_STRUCT* pds);
void DECODER_calcNewProbs(RECOG_DECODER_STRUCT* pds);
void DECODER_hypoSearch(RECOG_DECODER_STRUCT* pds);
RECOG_STATUS DECODER_activateTarget(RECOG_DECODER_STRUCT* pds, DECODER_TARGET* pTarget,
                                    bool* pbNewlyActivated, int32_t s32EntryScore, int32_t position,
                                    RECOG_WORD_STRUCT* const* pairs, uint16_t pairCount);
void DECODER_partialTraceback(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, int32_t currentFrame);
void DECODER_reactivateTargets(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, int32_t frame,
                               int32_t position);

// ---- set-up --------------------------------------------------------------------------------

void DECODER_initStruct(RECOG_DECODER_STRUCT* pds);
// The instance's decoder system without a thread: both records initialised, the offline one marked
// offline. DECODER_create starts the thread over it; alone it serves offline decoding, and an
// instance record made without RECOG_createInstance also gets the non-content model pool it lacks
// and its garbage models counted.
RECOG_STATUS DECODER_createSystem(RECOG_INSTANCE* pRecog);
// Both records cleaned up and the system freed; any decoder thread has ended.
void DECODER_destroySystem(RECOG_INSTANCE* pRecog);
void DECODER_loadParameters(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds);
void DECODER_InitForRecog(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, RECOG_GRAMMAR_STRUCT* hGrammar);
RECOG_STATUS DECODER_buildTargets(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds,
                                  RECOG_GRAMMAR_STRUCT* hGrammar);
RECOG_STATUS DECODER_InitForUtterance(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds,
                                      RECOG_GRAMMAR_STRUCT* hGrammar, RECOG_GRAMMAR_NODE* hStartNode,
                                      RECOG_GRAMMAR_NODE* hStopNode);
void DECODER_releaseInstances(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds);
RECOG_STATUS DECODER_switchModels(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds);
void DECODER_cleanup(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds);
void DECODER_initOffline(RECOG_INSTANCE* pRecog, RECOG_GRAMMAR_STRUCT* hGrammar);
RECOG_STATUS DECODER_decodeOffline(RECOG_INSTANCE* pRecog, const DECODER_OBSERVATION_LIST* observations,
                                   DECODER_RESULT_LIST* results);
void DECODER_bestPath(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, int32_t endFrame, int32_t position,
                      DECODER_RESULT_LIST* results);

// Traceback pieces the best path uses: back-pointers from a cell (at most maximum words, last
// first; the count), and a word's acoustic score without its penalties.
int32_t DECODER_backtrace(const RECOG_DECODER_STRUCT* pds, int32_t startFrame, int32_t endFrame,
                          int32_t position, DECODER_BACKTRACE_ITEM* items, int32_t maximum);
int32_t DECODER_targetScore(const RECOG_DECODER_STRUCT* pds, const DECODER_HYPOTHESIS_ITEM* hypothesis,
                            int32_t wordIndex);
// Hypothesis list: unlink all and free every item; take a free item (null when none).
void DECODER_resetHypothesisList(DECODER_HYPOTHESIS_LIST* list);
DECODER_HYPOTHESIS_ITEM* DECODER_takeHypothesisItem(DECODER_HYPOTHESIS_LIST* list);
void DECODER_appendHypothesis(DECODER_HYPOTHESIS_LIST* list, DECODER_HYPOTHESIS_ITEM* item);

// ---- what the decoder tells the stages built on its results -----------------------------------

// The adaptation and the word error rates hear of the decoder's settings, hints, results and
// utterance ends through one listener, which the engine frame installs when it is loaded; an entry
// may be null, and nothing is told while none is installed. The stages' answers are not used.
struct DECODER_LISTENER {
    void (*reloadSettings)(RECOG_INSTANCE* pRecog);
    void (*onInitHint)(RECOG_INSTANCE* pRecog, const DECODER_HINT_LIST* hints, RECOG_GRAMMAR_NODE* startNode,
                       uint32_t frame, bool restart);
    void (*onReportRecognition)(RECOG_INSTANCE* pRecog, const RECOG_WORD_RESULT* result,
                                const RECOG_DECODER_STRUCT* pds);
    void (*resetUtterance)(RECOG_INSTANCE* pRecog);
};
// Null uninstalls; the listener must outlive its use.
void DECODER_setListener(const DECODER_LISTENER* listener);
const DECODER_LISTENER* DECODER_getListener(void);

// ---- thread and messages ---------------------------------------------------------------------

RECOG_STATUS DECODER_create(RECOG_INSTANCE* pRecog);
RECOG_STATUS DECODER_shutdown(RECOG_INSTANCE* pRecog);
// Ends the online decoder's thread (its queue goes with it) and keeps the record, for an instance
// shutdown that must stop the thread's reports before the records it reports to go; the record
// (which offline decoding still uses) goes with DECODER_shutdown. Fails when the thread could not be
// told or did not end in time.
RECOG_STATUS DECODER_stopThread(RECOG_INSTANCE* pRecog);
uint32_t DECODER_threadRoutine(void* pRecog);
RECOG_STATUS DECODER_sendStart(RECOG_INSTANCE* pRecog, RECOG_GRAMMAR_STRUCT* hGrammar,
                               RECOG_GRAMMAR_NODE* hStartNode, RECOG_GRAMMAR_NODE* hStopNode,
                               uintptr_t callerValue, uint32_t startMode, uint32_t restartFrame,
                               uint8_t bCollect, const DECODER_HINT_LIST* hints);
RECOG_STATUS DECODER_sendContinue(RECOG_INSTANCE* pRecog, RECOG_GRAMMAR_NODE* hStartNode, uint32_t frame,
                                  const DECODER_HINT_LIST* hints);
// True when the message could not be sent.
bool DECODER_sendStop(RECOG_INSTANCE* pRecog, bool bReport);
bool DECODER_sendEnd(RECOG_INSTANCE* pRecog, uint32_t bReportEnd);
RECOG_STATUS DECODER_sendClearPending(RECOG_INSTANCE* pRecog, int32_t value);
RECOG_STATUS DECODER_sendNewModelsAvailable(RECOG_INSTANCE* pRecog);
// The collector's requests (DECODER_SYSMSG_COLLECT_COMMIT, DECODER_SYSMSG_COLLECT_STOP); 1 when
// the message could not be sent.
RECOG_STATUS DECODER_sendCollectCommit(RECOG_INSTANCE* pRecog, uint32_t first, uint32_t last,
                                       uint32_t action);
RECOG_STATUS DECODER_sendCollectStop(RECOG_INSTANCE* pRecog, uint32_t time, uint8_t bKeepCollecting);
void DECODER_waitUntilFrame(RECOG_INSTANCE* pRecog, bool bWaitWhileNotProcessing, uint32_t frame);
// The online record's state.
int32_t DECODER_getState(RECOG_INSTANCE* pRecog);

// Thread internals, reachable for tests: one message or time-out through the current state's
// handler; the next wait (PMS_WAIT_FOREVER, 0 or 11 ms).
uint32_t DECODER_handleMessage(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds,
                               const PMS_MSG_HEADER* header, const void* data);
uint32_t DECODER_handleTimeout(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds);
void DECODER_queueStartOfSpeech(RECOG_DECODER_STRUCT* pds, uint32_t frame);
bool DECODER_takeStartOfSpeech(RECOG_DECODER_STRUCT* pds, uint32_t* frame);
void DECODER_clearStartOfSpeechQueue(RECOG_DECODER_STRUCT* pds);
// Copies the non-empty hints into a pending list; its key (0 for none) and the "/"-joined text.
uintptr_t DECODER_storeHints(RECOG_DECODER_STRUCT* pds, const DECODER_HINT_LIST* hints, std::string* joined);
void DECODER_gainFeedback(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds);
