// Automatic adaptation: the adaptation record of the recognizer instance, the thread "RECOG
// adaptation" with its queue and states, the example store (utterances, their examples and example
// files, word records), the word selection, the booking of used examples, and the two callbacks
// handed to the adaptation training.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/VUTILS/LIST.h"
#include "lib_vextrel/recognit/base/RecogStatus.h"
#include "lib_vextrel/recognit/base/RecogTypes.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace Recognizer {
class RecognizerThread;
}
struct RECOG_WORD_RESULT;
struct RECOG_DECODER_STRUCT;

// Messages of the adaptation queue (and the recognizer events of class 4 while training).
enum : uint16_t {
    RECOG_ADAPT_SYSMSG_RESUME = 26000,
    RECOG_ADAPT_SYSMSG_SUSPEND = 26001,  // 1 byte: delete the collected data when 1
    RECOG_ADAPT_SYSMSG_INITIATE = 26002, // after an accepted or an error utterance
    RECOG_ADAPT_SYSMSG_EXIT = 26003,     // priority 2
};

inline constexpr const char* RECOG_ADAPT_QUEUE_NAME = "RECOG_ADAPTATION";
inline constexpr const char* RECOG_ADAPT_THREAD_NAME = "RECOG adaptation";
inline constexpr uint16_t ADAPT_MESSAGE_SIZE = 1496;
inline constexpr uint16_t ADAPT_NO_QUEUE = 0xFFFF;

enum : int32_t {
    ADAPT_STATE_IDLE = 0,
    ADAPT_STATE_COLLECTING = 1,
    ADAPT_STATE_TRAINING = 2,
};

// Content words of one utterance; also the words of one adaptation run.
inline constexpr int32_t ADAPT_MAX_WORDS = 64;
inline constexpr int32_t ADAPT_MAX_EXAMPLES = 3;
// A word text with its terminator.
inline constexpr uint32_t ADAPT_WORD_TEXT_SIZE = 80;
inline constexpr uint32_t ADAPT_PHRASE_TEXT_SIZE = 748;
// Longest phrase name and example path (characters, terminator excluded).
inline constexpr uint32_t ADAPT_MAX_PHRASE_NAME = 745;
inline constexpr uint32_t ADAPT_MAX_PATH = 745;
inline constexpr uint32_t ADAPT_EMBEDDED_FILE_NAME_SIZE = 1028;
inline constexpr uint32_t ADAPT_EVALUATION_TEXT_SIZE = 5121;
// Bytes of one observation frame copied from the decoder (four streams of three pairs).
inline constexpr uint32_t ADAPT_FRAME_BYTES = 24;
inline constexpr const char* ADAPT_DO_NOT_USE_PREFIX = "^dnu^";

struct ADAPT_UTTERANCE;
struct ADAPT_WORD;

// Says that the word at `position` of `utterance` is the key's word.
struct ADAPT_WORD_KEY {
    LIST_NODE node;
    ADAPT_UTTERANCE* utterance;
    int32_t position;
};

// One word text of the collected utterances, with a key for every place it occurs.
struct ADAPT_WORD {
    LIST_NODE node;
    RECOG_WORD word;
    // Copy of the word's text: compared after the vocabulary word may have gone.
    char text[ADAPT_WORD_TEXT_SIZE];
    LIST keys; // of ADAPT_WORD_KEY
};

// One distinct sequence of content words with up to three examples; example 0 is the newest.
// The per-word arrays are indexed word * ADAPT_MAX_EXAMPLES + example.
struct ADAPT_UTTERANCE {
    LIST_NODE node;
    int32_t numWords;
    char words[ADAPT_MAX_WORDS][ADAPT_WORD_TEXT_SIZE];
    char phraseText[ADAPT_PHRASE_TEXT_SIZE]; // a tab, then every word followed by a tab
    int32_t numExamples;
    RECOG_HANDLE recognizer;
    ADAPT_WORD** wordRecords; // numWords entries
    uint8_t* used;
    uint8_t* selected;
    uint8_t* doNotUse;
    uint32_t* recordedTick; // per example
    uint8_t* writtenToEmb;  // per example
    uint8_t* fileNumber;    // per example
};

// Adaptation counts of one word adapted at least once.
struct ADAPT_WORD_COUNTER {
    LIST_NODE node;
    RECOG_WORD word;
    int32_t adaptations;
    int32_t sinceSave;
};

// A recognized word of the current utterance, built from the decoder's word result.
struct ADAPT_RECOGNITION {
    RECOG_WORD word = nullptr;
    uint32_t startFrame = 0;
    uint32_t frameCount = 0;
    uint8_t doNotUse = 0;
    uint8_t embeddedTrained = 0;
    uint8_t content = 0;
    uint32_t resultStatus = 0;
    float maxEnergy = 0.0f;
    float backgroundLevel = 0.0f;
    std::vector<uint8_t> frames; // frameCount * ADAPT_FRAME_BYTES
};

// The hints and recognitions of the utterance being collected.
struct ADAPT_EVALUATION {
    std::vector<std::string> hints;
    char hintText[ADAPT_EVALUATION_TEXT_SIZE] = {};
    std::vector<ADAPT_RECOGNITION> recognitions; // by start frame
    char uttText[ADAPT_EVALUATION_TEXT_SIZE] = {};
    int32_t firstUnevaluated = 0;
    uint8_t ignoreUtterance = 0;
};

struct ADAPT_SYSTEM {
    int32_t state = ADAPT_STATE_IDLE;
    // Null when adaptation is disabled in the configuration.
    Recognizer::RecognizerThread* thread = nullptr;
    uint16_t queueId = ADAPT_NO_QUEUE;
    // The adaptation lock (recursive), taken before the error-rate tracker's.
    DidaruzuDovodoro::OSIL::Mutex lock;
    uint8_t bReadyToAdapt = 0;
    uint8_t pendingSuspend = 0;
    uint8_t pendingCleanup = 0;
    uint8_t pendingExit = 0;
    uint8_t exitRequested = 0;
    uint32_t lastUtteranceEndFrame = 0;
    LIST utterances{};   // of ADAPT_UTTERANCE
    LIST words{};        // of ADAPT_WORD
    LIST wordCounters{}; // of ADAPT_WORD_COUNTER
    ADAPT_WORD* wordsToAdapt[ADAPT_MAX_WORDS] = {};
    int32_t numWordsToAdapt = 0;
    int32_t numAdaptBetweenPersistentSaves = 0;
    uint32_t lastAdaptationEndTick = 0; // 0 before the first run ended
    bool enabledInConfig = true;
    char embeddedFileName[ADAPT_EMBEDDED_FILE_NAME_SIZE] = {};
    int32_t numExamplesToTrigger = 20;
    int32_t minNumExamplesToAdapt = 15;
    int32_t maxNumExamplesPerWord = 50;
    int32_t printDebugLevel = 0;
    int32_t minNumWordCombinations = 10;
    int32_t minNumWordsInHint = 2;
    bool deleteEmbFile = true;
    bool adaptOnlyEmbeddedTrained = true;
    uint8_t enabledByApi = 0;
    int32_t requiredMinimumHardwareGain = -17;
    ADAPT_EVALUATION evaluation;
};

// ---- Thread and state machine -------------------------------------------------------------------

// Creates the adaptation record of the instance and, when adaptation is enabled in the
// configuration, connects the queue and starts the thread; RECOG_OUT_OF_MEMORY without a record.
RECOG_STATUS ADAPT_startup(RECOG_HANDLE hRecog);
// Suspends with deletion, then exits the thread (waiting up to 5 s) and frees the record once the
// thread has ended; 1 when a message could not be posted or the thread did not end in time.
RECOG_STATUS ADAPT_shutdown(RECOG_HANDLE hRecog);
// The adaptation record of the instance; null without one.
ADAPT_SYSTEM* ADAPT_getSystem(RECOG_HANDLE hRecog);
RECOG_STATUS ADAPT_resume(RECOG_HANDLE hRecog);
RECOG_STATUS ADAPT_suspend(RECOG_HANDLE hRecog, uint8_t deleteData);
RECOG_STATUS ADAPT_initiate(RECOG_HANDLE hRecog);
// Recognizer property 0.
void ADAPT_setEnabledByApi(RECOG_HANDLE hRecog, uint8_t enabled);
// The search calls it when it prepares a recognition.
void ADAPT_reloadSettings(RECOG_HANDLE hRecog);
// The decoder calls it when a decoding run ends.
void ADAPT_resetUtteranceTracking(RECOG_HANDLE hRecog);
// The training's word predicate: a word of the current run has this text (ignoring case).
bool ADAPT_isWordBeingAdapted(RECOG_HANDLE hRecog, const char* text);
// The training's word filter: the word's model is due for a persistent save.
bool ADAPT_isPersistentSaveDue(RECOG_HANDLE hRecog, RECOG_WORD word);
// Reads the settings into the record (the caller holds the lock or owns the record alone).
void ADAPT_readSettings(ADAPT_SYSTEM* pAdapt);
// Begins a run under the lock: selection, the embedded-strings file, event 9, the class-4
// registration and the training start. *started tells whether the run began.
RECOG_STATUS ADAPT_beginAdaptation(RECOG_HANDLE hRecog, bool* started);
// The state for the synchronous suspension's wait: -1 without a thread.
int32_t ADAPT_getBusyState(RECOG_HANDLE hRecog);
// The adaptation thread, null when there is none.
Recognizer::RecognizerThread* ADAPT_getThread(RECOG_HANDLE hRecog);

// ---- Example store ------------------------------------------------------------------------------

// Finds or creates the utterance of the current recognitions and adds a new example 0 (no
// content recognition: *out null, status 0).
RECOG_STATUS ADAPT_addExample(ADAPT_UTTERANCE** out, RECOG_HANDLE hRecog, ADAPT_SYSTEM* pAdapt);
// Writes the frames of the current recognitions as the example file of the phrase name and file
// number (RAM, owner only).
RECOG_STATUS ADAPT_writeExampleFile(ADAPT_SYSTEM* pAdapt, const char* operatorPrefix, const char* phraseName,
                                    uint8_t fileNumber);
RECOG_STATUS ADAPT_deleteExample(ADAPT_UTTERANCE* pUtt, ADAPT_SYSTEM* pAdapt, int32_t example, bool force);
// The trigger: fills wordsToAdapt and the selected flags.
RECOG_STATUS ADAPT_selectWordsToAdapt(RECOG_HANDLE hRecog);
// After a run: selected examples become used, used-up examples and empty utterances go.
RECOG_STATUS ADAPT_bookUsedExamples(ADAPT_SYSTEM* pAdapt);
// The phrase name of an example: a tab, then per word "^dnu^" when marked, the word and a tab.
RECOG_STATUS ADAPT_buildPhraseName(const ADAPT_UTTERANCE* pUtt, int32_t example, char* out, uint32_t size);
// The path of an example file of the utterance's operator; the name builder's status.
RECOG_STATUS ADAPT_buildExamplePath(const ADAPT_UTTERANCE* pUtt, int32_t example, std::string* path);
// Removes the utterance from the list, deleting its example files.
void ADAPT_removeUtterance(ADAPT_SYSTEM* pAdapt, ADAPT_UTTERANCE* pUtt);

// ---- Hint evaluation ----------------------------------------------------------------------------

// Drops all recognitions and hints and clears the texts, firstUnevaluated and ignoreUtterance.
void ADAPT_resetEvaluation(ADAPT_EVALUATION* evaluation);
// Removes the recognitions from the first one starting at or after frame; firstUnevaluated is
// lowered to the recognitions left. How many were removed.
int32_t ADAPT_discardRecognitionsFrom(ADAPT_EVALUATION* evaluation, uint32_t frame);
// The indices of the hints specific enough at node (they match the grammar with at least
// minNumWordsInHint words, among at least minNumWordCombinations sequences of that length): true.
// When none is, the indices of every hint that matches the grammar: false.
bool ADAPT_selectQualifyingHints(const ADAPT_SYSTEM* pAdapt, const std::vector<std::string>& hints,
                                 const RECOG_GRAMMAR_NODE* node, std::vector<size_t>* indices);
// Keeps the current hints that the recognitions before frame still follow; those they complete are
// continued with each of the new hints at indices.
RECOG_STATUS ADAPT_pruneHints(ADAPT_SYSTEM* pAdapt, uint32_t frame, const std::vector<std::string>& hints,
                              const std::vector<size_t>& indices);

// Operations of the adaptation known by their plain names.
namespace adapt {

// Examples of the word over all its keys in which it is not do-not-use.
int countWordExamples(ADAPT_SYSTEM* pAdapt, ADAPT_WORD* pWord);
// Keeps every word of the new utterance within maxNumExamplesPerWord; clears *pUtt when the new
// utterance itself went.
RECOG_STATUS enforceWordLimits(ADAPT_UTTERANCE** pUtt, ADAPT_SYSTEM* pAdapt);
// Frees the collected data, empties the run and resets the evaluation.
void cleanup(RECOG_HANDLE hRecog);

// The decoder thread's hooks, under the adaptation lock. A set of hints at node: frame 0 starts an
// utterance (evaluating and submitting the one before), a later frame replaces the hints during it.
RECOG_STATUS onInitHint(RECOG_HANDLE hRecog, const std::vector<std::string>* hints, RECOG_GRAMMAR_NODE* node,
                        uint32_t frame, bool restart);
// A reported word with the decoder record that holds its observations and energies.
RECOG_STATUS onReportRecognition(RECOG_HANDLE hRecog, const RECOG_WORD_RESULT* result,
                                 const RECOG_DECODER_STRUCT* pds);
// Marks the unevaluated recognitions starting before end (0: all) usable or do-not-use by the
// best-matching hint.
void evaluate(ADAPT_SYSTEM* pAdapt, uint32_t end);
// Keeps the evaluated utterance as an example when it passes the checks.
void submit(RECOG_HANDLE hRecog);

} // namespace adapt
