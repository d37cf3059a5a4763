// What the training role's files share among themselves.
#pragma once

#include "lib_vextrel/recognit/training/TRAIN.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace train {

inline constexpr const char* SOURCE = "train";

TRAIN_SYSTEM* record(RECOG_HANDLE hRecog);
int32_t intParameter(uint32_t index, int32_t fallback);
std::string stringParameter(uint32_t index);
bool equalsIgnoringCase(const std::string& a, const std::string& b);
// The words of a phrase text (the texts between its tabs).
std::vector<std::string> wordsOf(const std::string& phrase);
// A word of an embedded string without its do-not-use prefix.
std::string withoutDoNotUse(const std::string& word);

// The path of a repetition's VQ file (platform text, then the VQ file name of the operator
// directory, prompt text and repetition); the status of the name builder.
RECOG_STATUS vqFilePath(RECOG_HANDLE hRecog, RECOG_USER user, const char* text, uint32_t repetition,
                        bool adapting, std::string* path);
// True when the VQ file of every repetition exists with a readable frame count.
bool promptFilesRecorded(RECOG_HANDLE hRecog, const char* text, uint32_t repetitions);
// Deletes every stored utterance file of the four stored types.
void deleteAllUtteranceFiles(void);
// Replaces the builder map by one builder per wanted file type.
void createUtteranceBuilders(TRAIN_SYSTEM* training);

// Shuffles the three prompt groups, 4 passes each, with a generator seeded by seed.
void randomizePrompts(TRAIN_SYSTEM* training, uint32_t seed);

// Event 16 (RECOG_EVENT_TRAIN_PROGRESS): kind 0 utterances, 1 computation; a percentage.
void reportProgress(RECOG_HANDLE hRecog, uint32_t kind, uint32_t percent);

// ---- The training thread's parts ----------------------------------------------------------------

// Receive waits (ms) of the training thread.
inline constexpr uint32_t WAIT_FOREVER = 0xFFFFFFFFu;
inline constexpr uint32_t WAIT_FRAME_MS = 11;
inline constexpr uint32_t WAIT_SPEECH_MS = 5000;

// What the training thread keeps between receives besides the record.
struct ThreadContext {
    RECOG_HANDLE recog = nullptr;
    TRAIN_SYSTEM* training = nullptr;
    // Tick at which the wait of the prompt-done or speech state runs out; a message that leaves
    // the state as it is does not restart that wait.
    uint32_t deadline = 0;
};

// GreyFalcon_Train_SpeechStartPromptDoneOverlap plus the audio input's speech output delay (ms).
int32_t overlapAllowance(RECOG_HANDLE hRecog);
// The state, written under the training lock.
void setState(TRAIN_SYSTEM* training, int32_t state);
// A training event whose data (length bytes, the rest zero) goes through the event data buffer.
RECOG_STATUS reportTrainingEvent(RECOG_HANDLE hRecog, TRAIN_SYSTEM* training, uint32_t number,
                                 const void* data, size_t length);
// Event 17 with 0 (speech of a repetition started) or 1 (repetition accepted).
void reportUtteranceEvent(ThreadContext& context, uint32_t value);
// Prompts the current repetition (event 14) and waits for prompt done; stops when the event
// cannot be posted.
uint32_t promptRepetition(ThreadContext& context);
// Stops the front end (when the training uses it), tells the helper to abort and waits for it.
uint32_t stopTraining(ThreadContext& context);
// The failure path: stop, then RECOG_EVENT_TRAIN_FAILURE.
uint32_t failTraining(ThreadContext& context);
// Hands what is recorded to the helper and waits for it; a failed start takes the failure path.
uint32_t startFinalTraining(ThreadContext& context);
// Switches the front end's raw-audio retention off and stops and unregisters the front end, when
// the training thread holds them; true when stopping failed.
bool releaseFrontend(ThreadContext& context);
// The utterance completion of state 6 (TRAIN_processinTrainingUtterance).
uint32_t completeUtterance(ThreadContext& context);

} // namespace train
