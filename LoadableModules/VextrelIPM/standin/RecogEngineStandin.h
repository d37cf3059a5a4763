// Scripted stand-in of the recognizer engine's calls (the RECOG_ functions the terminal library
// uses: noise sample, training, event subscription, the audio consumer, output volume) until the
// recognizer is ported. Every call is recorded (standin::calls()); tests script the answers.
#pragma once

#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"

#include <chrono>
#include <cstddef>
#include <stdint.h>
#include <string>

extern "C" {

typedef void* RECOG_HANDLE;
typedef void* RECOG_VOCAB_HANDLE;
typedef void* RECOG_USER_HANDLE;
typedef void* RECOG_TRAINER_HANDLE;
typedef uint32_t RECOG_WORD_HANDLE;

// Engine status codes used by the terminal library.
enum {
    RECOG_OK = 0,
    RECOG_ERROR = 1,
    RECOG_BAD_PARAMETER = 2,
    RECOG_CLASS_TAKEN = 23,
    RECOG_CLASS_NOT_OWNED = 24,
    RECOG_NOTHING_TO_TRAIN = 27,
};
// Event classes of RECOG_registerSysmsgEvent.
enum {
    RECOG_EVENT_CLASS_USER = 3,
    RECOG_EVENT_CLASS_TRAIN = 4,
    RECOG_EVENT_CLASS_ADAPT = 9,
    RECOG_EVENT_CLASS_COUNT = 11,
};
// Events reach the registered node as this message; the data starts with the event type (int32).
enum { PMS_RECOG_EVENT = 20000 };
// Offsets in an event's data: a 32-bit field, a 32-bit value or the start of a text, the delete
// flag of a new user-data file.
enum {
    RECOG_EVENT_FIELD_OFFSET = 4,
    RECOG_EVENT_VALUE_OFFSET = 8,
    RECOG_EVENT_TEXT_OFFSET = 8,
    RECOG_EVENT_DELETE_FLAG_OFFSET = 136,
};
// Messages to the trainer's queue.
enum { RECOG_TRAINER_PROMPT_DONE = 22001, RECOG_TRAINER_ABORT = 22005 };
// Maximum message length of the engine's nodes.
enum { RECOG_NODE_MESSAGE_LENGTH = 1496 };

// The current recognizer, null when none was created (the stand-in creates one when scripted).
RECOG_HANDLE RECOG_getFirstRecog(void);
// The voice client's current vocabulary, user and trainer of the recognizer; null when missing.
RECOG_VOCAB_HANDLE RECOG_getCurrentVocab(RECOG_HANDLE recog);
RECOG_USER_HANDLE RECOG_getCurrentUser(RECOG_HANDLE recog);
RECOG_TRAINER_HANDLE RECOG_getTrainer(RECOG_HANDLE recog);

// 0 when the class was free or held by this node, 23 when another node holds it, 2 bad class,
// 1 without a recognizer.
int32_t RECOG_registerSysmsgEvent(RECOG_HANDLE recog, int32_t eventClass, uint16_t node);
// 0 when freed or free, 24 when another node holds it.
int32_t RECOG_clearSysmsgEvent(RECOG_HANDLE recog, int32_t eventClass, uint16_t node);

// Training: 0 started, 27 nothing to train, other values errors.
int32_t RECOG_trainWord(RECOG_HANDLE recog, RECOG_WORD_HANDLE word, RECOG_TRAINER_HANDLE trainer);
int32_t RECOG_trainAll(RECOG_HANDLE recog, RECOG_VOCAB_HANDLE vocab, RECOG_TRAINER_HANDLE trainer);
int32_t RECOG_trainSelected(RECOG_HANDLE recog, RECOG_VOCAB_HANDLE vocab, RECOG_TRAINER_HANDLE trainer,
                            bool (*select)(int32_t index, const char* word), bool oneShot);
int32_t RECOG_trainPromptDone(RECOG_HANDLE recog);
int32_t RECOG_abortTrain(RECOG_HANDLE recog);
int32_t RECOG_trainCommit(RECOG_HANDLE recog);

// Model-file kinds.
int32_t RECOGEXT_getEntryCount(void);
// "*" and the kind's suffix into a 64-byte buffer; 1 for an index out of range.
int32_t RECOGEXT_getListPattern(int32_t index, char* buffer);

// The recognizer's noise-sample thread (start routine for SYSTEM_createThread; the argument is
// the reply node): connects "V_NOISE_SAMPLE", samples, stops on 15001 and, unless the reply node
// is 0xFFFF, sends 15000 with the 4-byte result before it disconnects.
uint32_t RECOG_noiseSampleMain(void* replyNode);

// The recognizer's audio consumer (registered with SYSAUDIO_registerInputCallback): counts the
// records by kind (consumerRecords; too many to record one by one) and hands input packets
// straight back.
void RECOG_audioConsumer(const SYSAUDIO_CONSUMER_RECORD* record, void* context);

// Mode 0 absolute, 1 up, 2 down; the volume is clamped to 1..10, the output filter installed and
// the volume applied (SYSAUDIO_setVolumeLevel).
void OPERDAT_adjustOutputVolume(int32_t mode, int32_t* value);

} // extern "C"

namespace VextrelApplication::standin::recog {

struct Script {
    bool recognizerExists = true;
    bool vocabExists = true;
    bool userExists = true;
    bool trainerExists = true;
    int32_t trainStartResult = 0; // trainWord/trainAll/trainSelected
    int32_t abortTrainResult = 0;
    int32_t promptDoneResult = 0;
    int32_t noiseResult = 0; // the result 15000 carries
    // The noise sample runs until 15001 arrives or releaseNoiseSample is called.
    bool noiseWaitsForRelease = false;
    // The noise-sample thread does not stop on 15001 (only releaseNoiseSample ends it).
    bool noiseIgnoresAbort = false;
};

// Replaces the script and forgets registrations and recorded consumer records; the output volume
// (OperdatVolumeStandin.cpp) stays as last applied.
void setScript(const Script& script);
Script script();
// Ends a held noise sample with the scripted result.
void releaseNoiseSample();
// Waits up to bound until the noise-sample thread has ended.
bool waitForNoiseSampleEnd(std::chrono::milliseconds bound);
// The node that holds the class, 0xFFFF when none.
uint16_t eventNode(int32_t eventClass);
// Sends one engine event (20000: the type, then payload) to the node holding the class; the PMS
// status, 4 when no node holds it.
unsigned sendEvent(int32_t eventClass, int32_t type, const void* payload = nullptr, std::size_t length = 0);
// The operator's output volume as last applied (0 before any).
int32_t outputVolume();
// Consumer records seen, by kind.
std::size_t consumerRecords(int32_t kind);

} // namespace VextrelApplication::standin::recog
