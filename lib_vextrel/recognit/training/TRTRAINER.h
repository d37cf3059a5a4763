// The word-model trainer: estimates the word models of a run of prompts from their stored
// utterances and scores them.
#pragma once

#include "lib_vextrel/recognit/training/TRAIN.h"
#include "lib_vextrel/recognit/training/TRESTIMATE.h"
#include "lib_vextrel/recognit/training/TRVOCAB.h"

#include <stdint.h>

// 0; 1 bad arguments or a failed step without a status of its own; 5 memory; 14 a prompt word
// missing from the dictionary; 33 when an abort was requested; else the failing step's status.
RECOG_STATUS TRTRAINER_trainModels(RECOG_HANDLE hRecog, const char* operatorDirectory, TRAIN_PROMPT* first,
                                   uint16_t count, MODEL_WORD_MODEL* silenceModel);
// 33 when the next message waiting in the queue is abortType (left in the queue), else 0; 1 when
// the queue cannot be looked at.
RECOG_STATUS TRTRAINER_checkAbort(uint16_t queueId, uint16_t abortType);

// ---- Units being trained --------------------------------------------------------------------------

// The frames and per-frame score of one decoded training example.
struct TRTRAINER_DECODER_RESULT {
    uint32_t u32Frames;
    float fScorePerFrame;
};

// The noise and speech levels (dB) of one training utterance.
struct TRTRAINER_TRAINING_ENERGY {
    float fNoise;
    float fSpeech;
};

// One unit to train (a word, the silence or a garbage word), in a doubly linked list whose head is
// the newest node. The two arrays hold dwDiscreteOccurrences + dwEmbeddedOccurrences entries.
struct TRTRAINER_PHONETIC_UNIT_NODE {
    TRTRAINER_PHONETIC_UNIT_NODE* pNextPhoneticUnitNode;
    TRTRAINER_PHONETIC_UNIT_NODE* pPrevPhoneticUnitNode;
    char* utf8PhoneticUnit; // owned, equal to its model's name
    MODEL_WORD_MODEL* pModel;
    uint8_t u8RepetitionClass;
    uint8_t u8Attribute;
    uint32_t dwDiscreteOccurrences;
    uint32_t dwEmbeddedOccurrences;
    uint32_t dwNumberOfDiscreteDecoderScores;
    uint32_t dwNumberOfEmbeddedDecoderScores;
    TRTRAINER_DECODER_RESULT* paDecoderResults;
    TRTRAINER_TRAINING_ENERGY* paTrainingEnergies;
    uint8_t u8FilterAnswer;
};

// A new node at the head of the list; 6 for a name of 80 characters or more, 5 on memory failure.
RECOG_STATUS TRTRAINER_addPhoneticUnit(TRTRAINER_PHONETIC_UNIT_NODE** head, const char* name,
                                       uint8_t attribute, TRTRAINER_PHONETIC_UNIT_NODE** out);
// The node of that name, ignoring case; null when there is none.
TRTRAINER_PHONETIC_UNIT_NODE* TRTRAINER_findPhoneticUnit(TRTRAINER_PHONETIC_UNIT_NODE* head,
                                                         const char* name);
// Frees every node with its arrays; the head is cleared.
void TRTRAINER_freePhoneticUnits(TRTRAINER_PHONETIC_UNIT_NODE** head);

// A word of a do-not-train phrase that the trainer vocabulary lacks, with the one model it is
// decoded and trained around with (one reference held).
struct TRTRAINER_UNKNOWN_WORD {
    char* text; // owned
    uint8_t u8Attribute;
    MODEL_LIST models;
};

// The number of states of a new unit model.
struct TRTRAINER_STATE_COUNT {
    char* name; // owned
    uint32_t dwNumStates;
};
struct TRTRAINER_STATE_COUNT_TABLE {
    uint32_t dwCount;
    TRTRAINER_STATE_COUNT* paEntries;
};
// The state count of a name without an entry.
inline constexpr uint32_t TRTRAINER_DEFAULT_STATES = 20;

// ---- Set-up steps of a training call --------------------------------------------------------------

// Records for the unknown words of the do-not-train embedded prompts from first to the end of the
// list; on any failure none are handed back (*records null, *count 0).
RECOG_STATUS TRTRAINER_buildUnknownWordLists(RECOG_HANDLE hRecog, TRAIN_PROMPT* first,
                                             RECOG_VOCAB trainerVocab, TRTRAINER_UNKNOWN_WORD** records,
                                             uint32_t* count);
void TRTRAINER_freeUnknownWordLists(TRTRAINER_UNKNOWN_WORD* records, uint32_t count);
// A fresh model of no states for each unit, put into the pool in place of any of that name.
RECOG_STATUS TRTRAINER_createUnitModels(TRTRAINER_PHONETIC_UNIT_NODE* units,
                                        const uint32_t numCodewords[MODEL_NUM_STREAMS], MODEL_LIST* pool);
// Each of count prompts from first gets its transcription (silence, the units of each word,
// silence after each word), its model slots and its repetitions counted in the units' occurrences.
// 14 for a prompt word without a dictionary entry, 5 on memory failure.
RECOG_STATUS TRTRAINER_setupPromptNetworks(TRTRAINER_PHONETIC_UNIT_NODE* units, TRAIN_PROMPT* first,
                                           uint16_t count, MODEL_LIST* pool,
                                           const TRVOCAB_DICTIONARY* dictionary, RECOG_VOCAB trainerVocab);
// The states of every unit's new model into table (freed with TRTRAINER_freeStateCounts).
RECOG_STATUS TRTRAINER_computeStateCounts(TRAIN_SYSTEM* training, const MODEL_LIST* pool,
                                          const MODEL_LIST* operatorModels,
                                          const TRAIN_UPDATE_TYPE* updateTypes,
                                          TRTRAINER_PHONETIC_UNIT_NODE* units, const char* directory,
                                          TRTRAINER_STATE_COUNT_TABLE* table);
void TRTRAINER_freeStateCounts(TRTRAINER_STATE_COUNT_TABLE* table);
// State data of every unit model (from the operator's model when merging), its creation type,
// then normalisation.
RECOG_STATUS TRTRAINER_prepareModels(TRAIN_SYSTEM* training, MODEL_LIST* pool,
                                     const MODEL_LIST* operatorModels, const TRAIN_UPDATE_TYPE* updateTypes,
                                     TRTRAINER_PHONETIC_UNIT_NODE* units, const char* directory,
                                     uint32_t creationType, int32_t floor);
