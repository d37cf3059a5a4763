// The training record of the recognizer instance, its prompt list and embedded strings, the
// training queue's messages, and the training API (starts, abort, prompt done, configuration).
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/VUTILS/LIST.h"
#include "lib_vextrel/recognit/base/RecogTypes.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace RECOG {
class UtteranceBuilder;
}
namespace Recognizer {
class RecognizerThread;
}
// The forward-backward buffers of the trainer (alpha, beta, observation cache, scratch row).
struct TRBW_BUFFERS;
// Model files written together (models/MODELSET.h).
struct MODEL_FILE_SET;

// Messages of the training queue.
enum : uint16_t {
    RECOG_TRAIN_SYSMSG_START = 22000,
    RECOG_TRAIN_SYSMSG_PROMPT_DONE = 22001,
    RECOG_TRAIN_SYSMSG_HELPER_RESULT = 22002,
    RECOG_TRAIN_SYSMSG_HELPER_ABORTED = 22003,
    RECOG_TRAIN_SYSMSG_HELPER_DONE = 22004,
    RECOG_TRAIN_SYSMSG_ABORT = 22005,
    RECOG_TRAIN_SYSMSG_EXIT = 22006,
};

inline constexpr const char* RECOG_TRAIN_QUEUE_NAME = "RECOG_TRAIN";
inline constexpr const char* RECOG_TRAIN_THREAD_NAME = "RECOG training";
inline constexpr const char* RECOG_TRAIN_HELPER_THREAD_NAME = "RECOG training helper";
inline constexpr uint16_t TRAIN_NO_QUEUE = 0xFFFF;

// Training states of the training thread.
enum : int32_t {
    TRAIN_IDLE = 0,
    TRAIN_WAITING_FOR_PROMPT_DONE = 1,
    TRAIN_WAITING_FOR_SPEECH = 3,
    TRAIN_WAITING_FOR_ENDING_SILENCE = 4,
    TRAIN_WAITING_FOR_ENDING_SILENCE_DELAY = 5,
    TRAIN_UTTERANCE_COMPLETE = 6,
    TRAIN_WAITING_FOR_HELPER_DONE = 7,
    TRAIN_WAITING_FOR_HELPER_ABORT = 8,
};

// Prompt states.
enum : int32_t {
    TRAIN_PROMPT_TO_RECORD = 0,
    TRAIN_PROMPT_RECORDED = 1,
    TRAIN_PROMPT_BEING_TRAINED = 2,
    TRAIN_PROMPT_TRAINED = 3,
};

// Trainer modes.
enum : int32_t {
    TRAIN_TRAINER_MODE_UPDATE = 1,
    TRAIN_TRAINER_MODE_ENROL = 4,
    TRAIN_TRAINER_MODE_ADAPT = 0x8000,
};

// Prompt kinds (the per-kind counters).
enum : uint32_t {
    TRAIN_KIND_DISCRETE = 0,
    TRAIN_KIND_IN_EMBEDDED = 1,
    TRAIN_KIND_EMBEDDED = 2,
    TRAIN_KIND_COUNT = 3,
};

// Longest prompt text (characters, terminator excluded); also the longest embedded-file line.
inline constexpr uint32_t TRAIN_MAX_PROMPT_TEXT = 744;
// Longest word of an embedded string (characters).
inline constexpr uint32_t TRAIN_MAX_WORD_TEXT = 79;
// Longest file path built for an utterance file (characters, terminator excluded).
inline constexpr uint32_t TRAIN_MAX_PATH = 745;
inline constexpr uint32_t TRAIN_MAX_EMBEDDED_FILE_NAME = 1028;
inline constexpr uint32_t TRAIN_EMBEDDED_WORDS_PER_LINE = 5;
inline constexpr uint32_t TRAIN_ADAPT_EMBEDDED_WORDS_PER_LINE = 64;
// Word models trained from one prompt; the slot array ends in a null.
inline constexpr uint32_t TRAIN_MAX_PROMPT_MODELS = 64;
inline constexpr uint32_t TRAIN_MAX_BATCH = 8;
// Utterance file types (bit n of GreyFalcon_Train_FileTypesWanted wants type n, n >= 1).
inline constexpr uint32_t TRAIN_FILE_TYPE_COUNT = 5;
// The words of an embedded string marked "do not use" for training.
inline constexpr const char* TRAIN_DO_NOT_USE_PREFIX = "^dnu^";

struct TRAIN_REPETITION {
    uint32_t collected;
    int16_t frameCount;
};

struct TRAIN_PROMPT {
    LIST_NODE node;
    char* text;
    uint8_t embedded;
    uint8_t inEmbedded;
    uint8_t repetitions;
    uint8_t rejections;
    int32_t state;
    uint8_t doNotTrain;
    uint8_t reportNewModel;
    TRAIN_REPETITION* repetitionRecords; // repetitions entries
    // Silence first and last; filled by the trainer.
    MODEL_LIST transcription;
    // The trainer pool's model of each word of the text, in order, ended by a null; set up with
    // the transcription and, like it, valid during the trainer's run. A pool model rather than a
    // vocabulary word: the unknown and do-not-use words of a phrase have no word but a model, so
    // the list never ends before the last word.
    MODEL_WORD_MODEL* modelSlots[TRAIN_MAX_PROMPT_MODELS + 1];
};

// One phrase: each word preceded by a tab, a tab after the last.
struct TRAIN_EMBEDDED_STRING {
    std::string text;
    uint8_t count = 0; // occurrences in its sources minus one (at most 255)
    uint8_t doNotTrain = 0;
};
typedef std::vector<TRAIN_EMBEDDED_STRING> TRAIN_EMBEDDED_STRINGS;

// The word predicate of a training start (a word text to train) and the word filter (whether a
// new model of the word is reported).
typedef bool (*TRAIN_WORD_PREDICATE)(RECOG_HANDLE hRecog, const char* text);
typedef bool (*TRAIN_WORD_FILTER)(RECOG_HANDLE hRecog, RECOG_WORD word);

// Called with the prompt text, the file name, the operator, the recognizer and the user data.
typedef void (*TRAIN_RAW_UTTERANCE_CALLBACK)(const char* prompt, const char* fileName, RECOG_USER user,
                                             RECOG_HANDLE hRecog, void* userData);

typedef std::map<uint32_t, std::shared_ptr<RECOG::UtteranceBuilder>> TRAIN_UTTERANCE_BUILDERS;

// Size of the event data buffer: the largest training event's data (two prompt texts).
inline constexpr uint32_t TRAIN_EVENT_DATA_SIZE = 2 * (TRAIN_MAX_PATH + 1);
inline constexpr uint32_t TRAIN_NO_FRAME = 0xFFFFFFFF;
// How long the training thread waits for prompt done (ms) before it stops the training.
inline constexpr uint32_t TRAIN_PROMPT_DONE_WAIT_MS = 30000;

// A new model's report, sent once its file is in place: the diagnostic event with the path and,
// when the prompt asks for it, RECOG_EVENT_USER_NEW_MODEL with this event data.
struct TRAIN_NEW_MODEL_REPORT {
    std::string path;
    bool reportNewModel = false;
    std::vector<uint8_t> eventData;
};

struct TRAIN_SYSTEM {
    int32_t state = TRAIN_IDLE;
    // A start sent to the training thread and not yet taken from its queue (under the lock).
    uint8_t startQueued = 0;
    Recognizer::RecognizerThread* thread = nullptr;
    uint16_t queueId = TRAIN_NO_QUEUE;
    // Guards the state and the event data; taken after the recognizer lock.
    DidaruzuDovodoro::OSIL::Mutex lock;
    int32_t update = 0;
    int32_t adapting = 0;
    int32_t useHelperThread = 0;
    int32_t smooth = 3;
    int32_t adaptSilence = 0;
    int32_t iterations = 4;
    int32_t embeddedIterations = 1;
    int32_t trainerMode = TRAIN_TRAINER_MODE_ENROL;
    int32_t deleteAllAtStart = 1;
    int32_t deleteVqAfter = 0;
    int32_t fileTypesWanted = 0;
    int32_t computation = 0;
    int32_t helperBusy = 0;
    Recognizer::RecognizerThread* helperThread = nullptr;
    uint16_t helperQueueId = TRAIN_NO_QUEUE;
    RECOG_USER user = nullptr;
    LIST prompts{};
    char embeddedFileName[TRAIN_MAX_EMBEDDED_FILE_NAME + 1] = {};
    uint32_t wordsPerEmbeddedLine = TRAIN_EMBEDDED_WORDS_PER_LINE;
    int32_t discreteRepetitions = 4;
    int32_t discreteDigitRepetitions = 4;
    int32_t startTime = 0;
    uint8_t currentRepetition = 0;
    TRAIN_PROMPT* currentPrompt = nullptr;
    int32_t acceptedCount = 0;
    uint32_t noSpeechCount = 0;
    uint32_t noSpeechLimit = 4;
    uint32_t verifyFailCount = 0;
    uint32_t verifyFailLimit = 4;
    uint32_t nextFrame = 0;
    FRONTEND_FRAME currentFrame{};
    uint32_t totalRepetitions = 0;
    uint32_t collectedRepetitions = 0;
    uint16_t batchCount = 0;
    uint16_t batchNext = 0;
    TRAIN_PROMPT* batch[TRAIN_MAX_BATCH] = {};
    int32_t endSilenceFrames = 0;
    uint32_t tentativeEndFrame = 0;
    int16_t uttFrameCount = 0;
    uint32_t uttStartFrame = 0;
    uint32_t speechDuringPromptTime = 0; // ms tick
    uint32_t speechDuringPromptFrame = TRAIN_NO_FRAME;
    int32_t overlapAllowance = 0; // ms
    // The wait for prompt done (ms); tests shorten it.
    uint32_t promptDoneWaitMs = TRAIN_PROMPT_DONE_WAIT_MS;
    char vqFileName[TRAIN_MAX_PATH + 1] = {};
    TRAIN_UTTERANCE_BUILDERS builders;
    char rawAudioFileName[TRAIN_MAX_PATH + 1] = {};
    TRBW_BUFFERS* baumWelch = nullptr;
    uint8_t eventData[TRAIN_EVENT_DATA_SIZE] = {};
    LOGMATH_LOG_VALUE codewordWeights[3] = {};
    int32_t codewordsPerObservation = 3;
    int32_t agcTraining = 1;
    int32_t fileInput = 0;
    uint32_t endOfInputFrame = TRAIN_NO_FRAME;
    int32_t batchedPerKind[TRAIN_KIND_COUNT] = {};
    int32_t promptsPerKind[TRAIN_KIND_COUNT] = {};
    int32_t printLevel = 0;
    int32_t speechResumed = 0;
    int32_t allowMerging = 0;
    TRAIN_RAW_UTTERANCE_CALLBACK rawUtteranceCallback = nullptr;
    void* rawUtteranceUserData = nullptr;
    // The training thread registered with and started the front end and has not stopped it yet;
    // it holds a raw-audio retention of the front end.
    int32_t frontendInUse = 0;
    int32_t rawAudioRetained = 0;
    // The model files of this training's trainer runs and the reports of their models: put in
    // place and sent together when the training ends (TRAIN_helperCommitModels), so that a cut
    // leaves the operator's old models or all the new ones. Used on the helper thread.
    MODEL_FILE_SET* newModels = nullptr;
    std::vector<TRAIN_NEW_MODEL_REPORT> newModelReports;
};

// ---- Record -------------------------------------------------------------------------------------

// Creates the training record of the instance, connects the training and helper queues and
// starts the training and helper threads.
RECOG_STATUS TRAIN_init(RECOG_HANDLE hRecog);
// Stops the helper and the training thread by their exit messages, then frees the prompt list,
// the builders, the trainer's buffers and the record; 1 when a send or a wait failed (a thread
// that did not end keeps the record).
RECOG_STATUS TRAIN_shutdown(RECOG_HANDLE hRecog);

// ---- Training thread ---------------------------------------------------------------------------

// The body of "RECOG training" (argument: the recognizer handle): the enrolment state machine
// driven by the training queue until RECOG_TRAIN_SYSMSG_EXIT.
uint32_t TRAIN_threadMain(void* argument);
// The checks of a captured utterance against GreyFalcon_Train_MaximumUtteranceEnergy and
// GreyFalcon_Train_MaximumUttSeconds: true when accepted.
bool TRAIN_verifyUtt(RECOG_HANDLE hRecog, float compensatedMaxEnergy, int32_t frameLength);
// The length-consistency check of a prompt whose repetitions are all collected: a repetition whose
// length is too far from every other one (or that has no frames) is marked not collected and its
// VQ file deleted; at the prompt's fourth rejection all of them are. A prompt that lost any goes
// back to TRAIN_PROMPT_TO_RECORD. True when every repetition was kept.
bool TRAIN_checkLengthConsistency(RECOG_HANDLE hRecog, TRAIN_PROMPT* prompt);

// ---- Prompt list --------------------------------------------------------------------------------

RECOG_STATUS TRAIN_buildPrompts(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, TRAIN_WORD_PREDICATE predicate,
                                TRAIN_WORD_FILTER filter, bool searchEmbedded);
// The strings of the embedded-strings file (flash), the built-in ones or both, by
// GreyFalcon_Train_EmbeddedListSource (the file's alone while adapting). Words are checked against
// vocab. An unopened file is not an error.
RECOG_STATUS TRAIN_readEmbeddedStrings(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, const char* fileName,
                                       uint32_t wordsPerLine, TRAIN_EMBEDDED_STRINGS* out);
// The strings of one embedded-strings file; false when it cannot be opened.
bool TRAIN_readEmbeddedFile(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, const char* fileName,
                            uint32_t wordsPerLine, TRAIN_EMBEDDED_STRINGS* out);
// The built-in digit strings merged with the control-word strings.
RECOG_STATUS TRAIN_getBuiltInEmbeddedStrings(RECOG_VOCAB vocab, TRAIN_EMBEDDED_STRINGS* out);
// Appends the strings of `from` not in `into` (ignoring case); one present keeps the larger count.
void TRAIN_mergeEmbeddedStrings(TRAIN_EMBEDDED_STRINGS* into, const TRAIN_EMBEDDED_STRINGS& from);
RECOG_STATUS TRAIN_addPrompt(RECOG_HANDLE hRecog, const char* text, uint32_t repetitions, bool embedded,
                             bool inEmbedded, bool doNotTrain, bool reportNewModel);
void TRAIN_freePrompts(RECOG_HANDLE hRecog);
// Marks the vocabulary words of embedded strings of two or more words for retraining.
RECOG_STATUS TRAIN_forceEmbeddedRetrain(RECOG_HANDLE hRecog, uint32_t wordsPerLine,
                                        const TRAIN_EMBEDDED_STRINGS& strings);
// Reads the embedded strings of GreyFalcon_Train_ReplacementEmbeddedFileName (or the built-in ones)
// for the active vocabulary and marks their words for retraining.
RECOG_STATUS RECOG_buildEmbeddedTrainingPrompts(RECOG_HANDLE recog);

// The VQ transitions of a unit recorded in repetitions 0..N-1 of the VQ files of operator
// directory operDir (".vqa" while the training record adapts): the largest per-stream sum over
// the repetitions other than those with the most and the fewest stream-2 transitions, divided by
// N - 2; for N <= 2 the plain mean over all repetitions. 1 without a training record.
RECOG_STATUS TRAIN_getNumberVqTransitions(const TRAIN_SYSTEM* pTrain, const char* unit, const char* operDir,
                                          uint32_t repetitions, uint32_t* pValue);

// ---- Training API -------------------------------------------------------------------------------

RECOG_STATUS RECOG_startTraining(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, RECOG_USER user);
RECOG_STATUS RECOG_startTrainingWord(RECOG_HANDLE hRecog, RECOG_WORD word, RECOG_USER user);
RECOG_STATUS RECOG_startTrainingSelected(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, RECOG_USER user,
                                         TRAIN_WORD_PREDICATE predicate);
RECOG_STATUS RECOG_startAdaptationTraining(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, RECOG_USER user,
                                           TRAIN_WORD_PREDICATE predicate, TRAIN_WORD_FILTER filter);
RECOG_STATUS RECOG_abortTrain(RECOG_HANDLE hRecog);
RECOG_STATUS RECOG_trainPromptDone(RECOG_HANDLE hRecog);
RECOG_STATUS RECOG_trainVerificationResponse(uint32_t first, uint32_t second);
RECOG_STATUS RECOG_setRawUtteranceCallback(RECOG_HANDLE hRecog, TRAIN_RAW_UTTERANCE_CALLBACK callback,
                                           void* userData);
RECOG_STATUS RECOG_reportRawUtterance(const char* prompt, const char* fileName, RECOG_USER user,
                                      RECOG_HANDLE hRecog);
bool TRAIN_isSelectedWord(RECOG_HANDLE hRecog, const char* text);
bool TRAIN_isUtteranceFileOutputEnabled(void);
RECOG_STATUS TRAIN_readConfiguration(RECOG_HANDLE hRecog, bool* sendVqFiles, bool* deleteVqFiles);
RECOG_STATUS TRAIN_begin(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, RECOG_USER user,
                         TRAIN_WORD_PREDICATE predicate, TRAIN_WORD_FILTER filter, bool searchEmbedded,
                         bool busyCheck);
