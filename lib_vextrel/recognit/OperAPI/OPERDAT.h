// The operator: its record and spoken language, loading its model files into its pool, the names
// of the models still to load, the trained-word checks; the operator data kept in the
// configuration (name, path, output volume) and the loading of the operator's garbage models.
#pragma once

#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <stdint.h>

// Operator names are shorter than this many bytes.
#define RECOG_MAX_USER_NAME_LENGTH 64
// Buffers of OperName and OperPath.
#define OPR_MAX_PATH_AND_NAME_LENGTH 514
#define SYSAUDIO_MIN_VOLUME 1
#define SYSAUDIO_MAX_VOLUME 10
// Spoken-language indexes 0 .. RECOG_LANGUAGE_COUNT - 1.
#define RECOG_LANGUAGE_COUNT 38
// Model names in a name list hold at most this many bytes before the terminator.
#define RECOG_MODEL_NAME_CELL_LENGTH 148

struct RECOG_MODEL_NAME_CELL {
    RECOG_MODEL_NAME_CELL* next;
    char name[RECOG_MODEL_NAME_CELL_LENGTH + 1];
};

// Names of models to load; new cells go to the head.
struct RECOG_MODEL_NAME_LIST_STRUCT {
    RECOG_USER user;
    RECOG_MODEL_NAME_CELL* head;
    RECOG_MODEL_NAME_CELL* cursor;
};
typedef RECOG_MODEL_NAME_LIST_STRUCT* RECOG_MODEL_NAME_LIST;

// ---- Operator record and language --------------------------------------------------------------

// The table lookup (exact, case included); -1 when absent.
int32_t RECOG_getLanguageIndex(const char* name);
// The name of an index ("en_us" form); null outside the table.
const char* RECOG_getLanguageName(int32_t index);
int32_t RECOG_getSpokenLanguageIndex(int32_t defaultIndex);
RECOG_STATUS RECOG_createUser(RECOG_HANDLE recog, RECOG_USER* out, const char* name, int32_t languageIndex);
RECOG_STATUS RECOG_destroyUser(RECOG_USER user);
RECOG_USER RECOG_getUser(RECOG_HANDLE recog);

// ---- Loading models ----------------------------------------------------------------------------

RECOG_STATUS RECOG_loadUserModel(RECOG_USER user, const char* fileName);
RECOG_STATUS RECOG_loadUserModelFromBuffer(RECOG_USER user, const char* name, const uint8_t* buffer,
                                           uint32_t size);
// Loads only the models the vocabulary needs (and "&SIL").
RECOG_STATUS RECOG_loadUserModelFile(RECOG_USER user, RECOG_VOCAB vocab, const char* fileName, bool normalize,
                                     bool* loadedAny);
// True when every word of the grammar then has its models.
bool RECOG_loadUserModelsForGrammar(RECOG_USER user, RECOG_GRAMMAR grammar);
// The models of the vocabulary's words that have none yet, each from the operator's template file
// of the word (".bt2", else ".bt1"; a word without a file stays untrained), then bound to the words.
RECOG_STATUS RECOG_loadUserModels(RECOG_VOCAB vocab, RECOG_USER user);
// Deletes the operator's template files of the vocabulary's content words; the number deleted,
// -1 without user, vocabulary or file access.
int32_t RECOG_deleteUserModelFiles(RECOG_USER user, RECOG_VOCAB vocab);

// ---- Model-name lists --------------------------------------------------------------------------

RECOG_STATUS RECOG_getModelNameList(RECOG_USER user, RECOG_VOCAB vocab, RECOG_MODEL_NAME_LIST* out,
                                    bool includeTrained);
RECOG_STATUS RECOG_getUntrainedGrammarWordList(RECOG_USER user, RECOG_GRAMMAR grammar,
                                               RECOG_MODEL_NAME_LIST* out);
RECOG_STATUS RECOG_getFirstModelName(RECOG_MODEL_NAME_LIST list, char* buffer, uint32_t size);
RECOG_STATUS RECOG_getNextModelName(RECOG_MODEL_NAME_LIST list, char* buffer, uint32_t size);
void RECOG_freeModelNameList(RECOG_MODEL_NAME_LIST* list);

// ---- Trained-word checks -----------------------------------------------------------------------

bool RECOG_areAllWordsTrained(RECOG_USER user, RECOG_VOCAB vocab);
// Prunes the operator's model pool to the vocabulary; RECOG_UNTRAINED_WORDS when a word of it has
// no trained model.
RECOG_STATUS RECOG_updateVocab(RECOG_USER user, RECOG_VOCAB vocab);
RECOG_STATUS RECOG_addTranscribedVocabModels(RECOG_USER user, RECOG_VOCAB vocab);
RECOG_STATUS RECOG_addTranscribedWordModel(RECOG_USER user, RECOG_WORD word);

// ---- Operator data (terminal side) -------------------------------------------------------------

extern "C" {

void OPERDAT_getOperName(char* name);
void OPERDAT_getOperPath(char* pathAndName);
void OPERDAT_getOutputVolume(int8_t* volume);
void OPERDAT_setOperName(const char* name);
void OPERDAT_setOutputVolume(int8_t volume);
// 0 done, 6 no instance, -100 not enough garbage model files or one failed.
int32_t OPERLOAD_addGarbageModels(void);

} // extern "C"

// The speech output gain of a volume: (volume - 1) x 3.3 + 71.8 dB.
float OPERDAT_volumeGainDb(int32_t volume);
// The volume OPERDAT_adjustOutputVolume (lib_vextrel/SYSAUDIO/OPERDATVOLUME.h) sets from the stored one,
// clamped to 1..10.
int32_t OPERDAT_nextVolume(int32_t current, int32_t mode, int32_t amount);
