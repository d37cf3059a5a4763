// Scripted stand-in of the recognizer engine's calls that the terminal library makes and the engine
// does not provide yet (training, the current vocabulary/user/trainer, the noise-sample thread,
// the audio consumer). The recognizer, its event classes and subscriptions, the model-file kinds
// and the output volume are the engine's own (declared by the engine headers included here).
// Every stand-in call is recorded (standin::calls()); tests script the answers.
#pragma once

#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"
#include "lib_vextrel/recognit/recogapi/RECOGEVENT.h"
#include "lib_vextrel/recognit/recogapi/RecogStatus.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <chrono>
#include <cstddef>
#include <stdint.h>
#include <string>

// The trainer of a recognizer; its record belongs to the training engine, not built yet.
struct RECOG_TRAINER_STRUCT;
typedef RECOG_TRAINER_STRUCT* RECOG_TRAINER_HANDLE;

// Offsets in an engine event's data (the 20000 message: the event number, then its data): a
// 32-bit field, a 32-bit value or the start of a text, the delete flag of a new user-data file.
enum {
    RECOG_EVENT_FIELD_OFFSET = 4,
    RECOG_EVENT_VALUE_OFFSET = 8,
    RECOG_EVENT_TEXT_OFFSET = 8,
    RECOG_EVENT_DELETE_FLAG_OFFSET = 136,
};
// Messages to the trainer's queue.
enum { RECOG_TRAINER_PROMPT_DONE = 22001, RECOG_TRAINER_ABORT = 22005 };

extern "C" {

// The voice client's current vocabulary, user and trainer of the recognizer; null when missing.
RECOG_VOCAB RECOG_getCurrentVocab(RECOG_HANDLE recog);
RECOG_USER RECOG_getCurrentUser(RECOG_HANDLE recog);
RECOG_TRAINER_HANDLE RECOG_getTrainer(RECOG_HANDLE recog);

// Training: 0 started, 27 nothing to train, other values errors. The word is the index of a
// vocabulary word.
int32_t RECOG_trainWord(RECOG_HANDLE recog, uint32_t word, RECOG_TRAINER_HANDLE trainer);
int32_t RECOG_trainAll(RECOG_HANDLE recog, RECOG_VOCAB vocab, RECOG_TRAINER_HANDLE trainer);
int32_t RECOG_trainSelected(RECOG_HANDLE recog, RECOG_VOCAB vocab, RECOG_TRAINER_HANDLE trainer,
                            bool (*select)(int32_t index, const char* word), bool oneShot);
int32_t RECOG_trainPromptDone(RECOG_HANDLE recog);
int32_t RECOG_abortTrain(RECOG_HANDLE recog);
int32_t RECOG_trainCommit(RECOG_HANDLE recog);

// The recognizer's noise-sample thread (start routine for SYSTEM_createThread; the argument is
// the reply node): connects "V_NOISE_SAMPLE", samples, stops on 15001 and, unless the reply node
// is 0xFFFF, sends 15000 with the 4-byte result before it disconnects.
uint32_t RECOG_noiseSampleMain(void* replyNode);

// The recognizer's audio consumer (registered with SYSAUDIO_registerInputCallback): counts the
// records by kind (consumerRecords; too many to record one by one) and hands input packets
// straight back.
void RECOG_audioConsumer(const SYSAUDIO_CONSUMER_RECORD* record, void* context);

} // extern "C"

namespace VextrelApplication::standin::recog {

struct Script {
    // A recognizer record (the engine's instance record with its event hub, no engine threads)
    // exists while set; setScript creates or destroys it. Never set while the engine's own
    // instance exists.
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

// Replaces the script, creates or destroys the recognizer record as it says, and forgets event
// subscriptions and recorded consumer records.
void setScript(const Script& script);
Script script();
// Ends a held noise sample with the scripted result.
void releaseNoiseSample();
// Waits up to bound until the noise-sample thread has ended.
bool waitForNoiseSampleEnd(std::chrono::milliseconds bound);
// The node subscribed to the class in the recognizer's event hub, 0xFFFF when none (or no
// recognizer).
uint16_t eventNode(uint32_t eventClass);
// Posts one engine event (the type, then payload zero-filled to the event's data size) through
// the engine to the node subscribed to the class; the PMS status, 4 when no node holds the class.
unsigned sendEvent(uint32_t eventClass, uint32_t type, const void* payload = nullptr, std::size_t length = 0);
// Consumer records seen, by kind.
std::size_t consumerRecords(int32_t kind);

} // namespace VextrelApplication::standin::recog
