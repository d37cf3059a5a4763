// The recognizer instance record: the state of every engine stage, in one record per process.
// Members of other stages are pointers to their owners' records, each allocated by that stage's
// initialisation and freed by its shutdown.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/VUTILS/LIST.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecogTypes.h"

#include <stdint.h>

#include <atomic>
#include <memory>

namespace Recognizer {
class RecognizerConfigurationInterface;
class RecognizerFileIOInterface;
} // namespace Recognizer

struct RECOG_VOCAB_STRUCT;   // vocab/RECOGDAT.h
struct RECOG_USER_STRUCT;    // vocab/RECOGDAT.h
struct MODEL_LIST;           // models/MODEL.h (a model pool)
struct MODEL_WORD_MODEL;     // models/MODEL.h
struct FRONTEND_SYSTEM;      // frontend/FRONTEND.h
struct RECOG_DECODER_SYSTEM; // decoder/DECODER.h: the online and offline decoder records
struct TRAIN_SYSTEM;         // training/TRAIN.h: the training record
struct NOISESAMP_SYSTEM;     // noisesample/NOISESAMP.h: the noise sampler's record
struct WER_TRACKER;          // wer/WER.h: the word-error-rate tracker
struct ADAPT_SYSTEM;         // adaptation/ADAPT.h: the adaptation record
struct COLLECT_SYSTEM;       // collector/COLLECT.h: the utterance collector

struct RECOG_INSTANCE {
    std::shared_ptr<Recognizer::RecognizerConfigurationInterface> hostInterfaces;
    RECOG_VOCAB_STRUCT* activeVocabulary = nullptr;
    // Every grammar created through the engine; deleting an entry frees its grammar.
    LIST grammarList{};
    RECOG_USER_STRUCT* user = nullptr;
    // $NSIL, &SIL and the garbage models.
    MODEL_LIST* nonContentModelPool = nullptr;
    MODEL_WORD_MODEL* silenceModel = nullptr;
    DidaruzuDovodoro::OSIL::Mutex instanceLock;
    // GreyFalcon_Frontend_ShortTermDeltaCepstraEnable, ..._LongTermDeltaCepstraEnable,
    // ..._DeltaDeltaCepstraEnable (read at creation).
    bool shortTermDeltaCepstraEnable = true;
    bool longTermDeltaCepstraEnable = true;
    bool deltaDeltaCepstraEnable = true;
    // Written by several threads without a common lock; readers take a snapshot.
    std::atomic<int32_t> mode{RECOG_MODE_IDLE};
    RECOG_EVENT_HUB eventHub;
    FRONTEND_SYSTEM* frontend = nullptr;
    RECOG_DECODER_SYSTEM* decoder = nullptr;
    TRAIN_SYSTEM* training = nullptr;
    NOISESAMP_SYSTEM* noisesamp = nullptr;
    WER_TRACKER* wordErrorRates = nullptr;
    ADAPT_SYSTEM* adaptation = nullptr;
    COLLECT_SYSTEM* collector = nullptr;
    // GreyFalcon_Recog_EnableTsiVocab (0..3).
    int32_t tsiVocabularyMode = 1;
    // The operator's word models used by weak vocabulary copies.
    MODEL_LIST* contentModelPool = nullptr;
    // GreyFalcon_System_BypassRecognizerEnable.
    bool bypassRecognizer = false;
};

// Records the one instance of the library (null: none); the instance record's construction and
// destruction call it.
void RECOG_setRecognizer(RECOG_HANDLE hRecog);

// The audio interface's confidence adjustment, which RECOG_notifyAudioInterfaceChanged sets and
// the decoder reads when a recognition starts (RECOG_getAudioInterfaceValue).
void RECOG_setAudioInterfaceValue(float value);

// The engine's file I/O: the one set here, else the instance's host file I/O (an assertion when
// there is neither).
void RECOG_setFileIO(std::shared_ptr<Recognizer::RecognizerFileIOInterface> fileIO);
void RECOG_clearFileIO(void);
std::shared_ptr<Recognizer::RecognizerFileIOInterface> RECOG_getFileIO(void);
