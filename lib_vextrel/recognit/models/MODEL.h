// Word models: left-to-right HMM states holding four discrete cost distributions (one per VQ
// stream), their 4-bit quantised form, reference counts, model lists (pools), model files and
// models built from phonetic transcriptions.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <memory>

#include "lib_vextrel/recognit/base/RecogStatus.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/vq/FEVQ.h"

struct RECOG_INSTANCE;
namespace Recognizer {
class RecognizerConfigurationInterface;
class RecognizerFileIOInterface;
} // namespace Recognizer
namespace DidaruzuDovodoro::OSIL {
struct SystemTime;
}

// Streams of a VQ observation and the codewords a stream may have.
#define MODEL_NUM_STREAMS FEVQ_NUM_STREAMS
#define MODEL_MAX_NUM_CODEWORDS_IN_STREAM FEVQ_MAX_CODEWORDS
#define MODEL_NUM_QUANTIZATION_LEVELS 16
// Costs run from 0 (probability 1) to 65,420 (the normalisation floor, probability 1e-5).
#define MODEL_MAX_COST 65420
#define MODEL_NORMALIZATION_FLOOR (-65420)

// Model-file type tags; bits 0xE000 are flags, 0x2000 marks UTF-8 texts.
#define MODEL_FILE_TYPE_OLD_RAW 0xBEEF0013u
#define MODEL_FILE_TYPE_OLD_QUANTIZED 0xBEEF0014u
#define MODEL_FILE_TYPE_RAW 0xBEEF001Bu
#define MODEL_FILE_TYPE_QUANTIZED 0xBEEF001Cu
#define MODEL_FILE_TYPE_FLAGS 0xE000u
#define MODEL_FILE_TYPE_UTF8 0x2000u
#define MODEL_FILE_HEADER_SIZE 12

// eModelCreationType values; bit 1 (MODEL_CREATION_HAS_BASE) says the model carries a base model.
#define MODEL_CREATION_ESD_INITIAL 0x0u
#define MODEL_CREATION_USD 0x1u
#define MODEL_CREATION_HAS_BASE 0x2u
#define MODEL_CREATION_ESD 0x4u
#define MODEL_CREATION_WSI 0x8u
#define MODEL_CREATION_PSI 0x10u
#define MODEL_CREATION_INVALID 0x8000u

// Text buffers of a new model (terminator included).
#define MODEL_TIMESTAMP_BUFFER_SIZE 20
#define MODEL_SOFTWARE_VERSION_BUFFER_SIZE 129
#define MODEL_DEVICE_TYPE_BUFFER_SIZE 52
// Longest model name, terminator excluded.
#define MODEL_MAX_NAME_LENGTH 148
// Readers refuse more states than this.
#define MODEL_MAX_NUM_STATES 32767

// The name of the silence word and the marker of garbage and wildcard words.
#define MODEL_SILENCE_NAME "&SIL"
#define MODEL_GARBAGE_MARKER "&GARBAGE"
#define MODEL_WILDCARD_MARKER "&WC"

// A distribution set: dwNumStates pointers to state entries. The entries of all states lie in one
// block (set[0]) and the cost arrays in another (set[0]->apStream[0]); the pointer array is
// freed apart from them.
typedef MODEL_STATE_ENTRY** MODEL_DISTRIBUTION_SET;

// Quantised indexes: dwNumStates x 4 pointers ([state * 4 + stream]) into one zero-filled block
// (set[0]) of adwNumCodewords[s] / 2 bytes per state and stream, two 4-bit level indexes a byte,
// the first codeword in the high nibble.
typedef uint8_t** MODEL_QUANTIZED_INDEXES;

// Durations (frames) and per-frame scores of training examples; 40 bytes, also the file form.
struct MODEL_STATISTICS {
    uint32_t u32Count;
    uint32_t u32SumFrames;
    uint32_t u32MeanFrames;
    uint32_t u32MinFrames;
    uint32_t u32SumSqFrames;
    uint32_t u32StdFrames;
    float fSumScore;
    float fMeanScore;
    float fSumSqScore;
    float fStdScore;
};

// Noise and speech levels (dB) of training examples; 20 bytes, also the file form.
struct MODEL_ENERGY_STATISTICS {
    uint32_t u32Count;
    float fSumNoise;
    float fMeanNoise;
    float fSumSpeech;
    float fMeanSpeech;
};

struct MODEL_LIST;

// The word model record.
struct MODEL_WORD_MODEL {
    uint32_t dwPhoneticUnitLen; // name length including the terminator
    char* utf8PhoneticUnit;     // owned
    uint32_t dwNumStates;
    uint32_t eModelCreationType; // MODEL_CREATION_*, plus MODEL_CREATION_HAS_BASE
    uint32_t dwUpdateCount;
    uint8_t u8TimestampLen;
    char* pTimestamp; // owned, "YYYY/MM/DD hh:mm:ss"
    uint8_t u8SoftwareVersionLen;
    char* pSoftwareVersion; // owned
    uint8_t u8DeviceTypeLen;
    char* pDeviceType; // owned
    float fMeanSoftwareGain;
    uint16_t u16ClippedSampleSum;
    void* pPhoneticUnitNode; // the trainer's node while training; not owned
    uint32_t adwNumCodewords[MODEL_NUM_STREAMS];
    MODEL_DISTRIBUTION_SET paDistributions;    // smoothed costs the search scores with
    MODEL_DISTRIBUTION_SET paRawDistributions; // trained costs before smoothing; may be null
    MODEL_STATE_ENTRY* pSilenceDistribution;   // one state entry, its cost arrays in one block
    LOGMATH_LOG_VALUE s32SilenceLogCount;
    uint16_t au16QuantizationLevels[MODEL_NUM_QUANTIZATION_LEVELS];
    LOGMATH_LOG_VALUE* pas32StateLogCounts;          // owned; minus infinity when unknown
    MODEL_QUANTIZED_INDEXES paIndexToQuantizedValue; // quantised raw costs; may be null
    MODEL_STATISTICS sEmbeddedStatistics;
    MODEL_STATISTICS sDiscreteStatistics;
    MODEL_STATISTICS sCombinedStatistics;
    MODEL_ENERGY_STATISTICS sEnergyStatistics;
    uint32_t dwFileType;             // model-file tag governing storage, flags included
    uint32_t bDerived;               // 1 for transcribed and one-state models built in memory
    MODEL_LIST* pPhonemeModels;      // owned: the phoneme models of a transcribed model
    uint32_t bOwnsDistributionData;  // the entry and cost blocks of the sets are this record's
    uint32_t bOwnsDistributionArray; // the pointer array of paDistributions is this record's
    uint32_t bNormalized;
    DidaruzuDovodoro::OSIL::Mutex* pLock; // owned; guards dwReferenceCount
    uint32_t dwReferenceCount;
    uint32_t dwBaseFileType;
    MODEL_DISTRIBUTION_SET paBaseRawDistributions;
    uint16_t au16BaseQuantizationLevels[MODEL_NUM_QUANTIZATION_LEVELS];
    LOGMATH_LOG_VALUE* pas32BaseStateLogCounts;
    MODEL_QUANTIZED_INDEXES paBaseIndexToQuantizedValue;
    uint32_t u32NumOrigCombinedExTrainedWith;
    uint16_t u16ExtensionLen;
    uint8_t* pExtension; // owned, opaque, never produced here
    uint16_t u16StoredCrc;
};

// A model list (pool): pointers, never copies; references only where an operation says so.
struct MODEL_LIST {
    uint32_t u32Count;
    uint32_t u32Capacity;
    MODEL_WORD_MODEL** items;
};
typedef MODEL_LIST MODEL_POOL;

// ---- module state ----
// Stores the file-I/O interface of model files and whether quantised indexes of models that are
// not adaptable are freed after loading.
RECOG_STATUS MODEL_setFileIO(const std::shared_ptr<Recognizer::RecognizerFileIOInterface>& fileIO,
                             bool freeIndexes);
void MODEL_clearFileIO(void);
std::shared_ptr<Recognizer::RecognizerFileIOInterface> MODEL_getFileIO(void);
// The host configuration (device type, extensions, diagnostic events) used while no recognizer
// instance exists, as in tools and tests; an instance's own host interfaces come first.
void MODEL_setHostInterfaces(std::shared_ptr<Recognizer::RecognizerConfigurationInterface> host);
// The creation time new models carry: the system's local time, or this one while it is set (a tool
// that must write the same model files from the same inputs); null goes back to the clock.
void MODEL_setCreationTime(const DidaruzuDovodoro::OSIL::SystemTime* time);
RECOG_STATUS MODEL_allocScratchBuffer(void);
void MODEL_freeScratchBuffer(void);

// ---- model records ----
RECOG_STATUS MODEL_createModel(const char* name, const uint32_t numCodewords[MODEL_NUM_STREAMS],
                               uint32_t numStates, MODEL_WORD_MODEL** out, bool allocateDistributions);
void MODEL_destroyModel(MODEL_WORD_MODEL* model);
RECOG_STATUS MODEL_setNumStates(MODEL_WORD_MODEL* model, uint32_t numStates, bool allocate);
RECOG_STATUS MODEL_allocStateData(MODEL_WORD_MODEL* model, uint32_t numStates);
RECOG_STATUS MODEL_allocDistributions(uint32_t numStates, const uint32_t numCodewords[MODEL_NUM_STREAMS],
                                      MODEL_DISTRIBUTION_SET* out);
// Frees the two blocks and the pointer array.
void MODEL_freeDistributions(MODEL_DISTRIBUTION_SET set);
RECOG_STATUS MODEL_allocQuantizedIndexes(uint32_t numStates, const uint32_t numCodewords[MODEL_NUM_STREAMS],
                                         MODEL_QUANTIZED_INDEXES* out);
void MODEL_freeQuantizedIndexes(MODEL_QUANTIZED_INDEXES* indexes);
void MODEL_freeRawDistributions(MODEL_WORD_MODEL* model);
void MODEL_freeQuantizedRaw(MODEL_WORD_MODEL* model);
RECOG_STATUS MODEL_copyModel(MODEL_WORD_MODEL* dest, const MODEL_WORD_MODEL* src);
RECOG_STATUS MODEL_duplicateModel(const MODEL_WORD_MODEL* src, MODEL_WORD_MODEL** out, const char* name);
RECOG_STATUS MODEL_dropBase(MODEL_WORD_MODEL* model);
RECOG_STATUS MODEL_makeStateModel(const MODEL_WORD_MODEL* src, MODEL_WORD_MODEL* dest);
// Every cost of each stream = min(65,420, LOGMATH_fromFloat(n)) for the stream's n codewords
// (codebookStreams: the codebook's four stream records).
void MODEL_setUniformDistribution(const FEVQ_STREAM* codebookStreams, MODEL_STATE_ENTRY* entry);
// Undoes a uniform floor added to every codeword probability (the VQ's operation on a model's
// PDFs): for each state, with p_min the probability of its least likely codeword,
// p' = (p - p_min) / (1 - N p_min), floored and renormalised, from input into output (distribution
// sets of the model's state count).
RECOG_STATUS FEVQ_removeUniformPdfPart(const MODEL_WORD_MODEL* model, MODEL_STATE_ENTRY* const* input,
                                       MODEL_STATE_ENTRY* const* output, int32_t floor);

// The recognizer's silence model and the front end's silence-PDF ring.
// Under the silence-PDF lock, makes pdf (an entry of the ring, see FRONTEND_getChannelSlot) the
// distribution of the recognizer's one-state silence model; the model does not own it.
void FRONTEND_setSilenceModelPdf(RECOG_INSTANCE* pRecog, const FEVQ_SILENCE_PDF* pdf);
// Detaches the silence model from the front end's record, before the front end shuts down.
void MODEL_detachSilenceModelPdf(RECOG_INSTANCE* pRecog);
void MODEL_setUniformDistributionCounts(const uint32_t numCodewords[MODEL_NUM_STREAMS],
                                        MODEL_STATE_ENTRY* entry);
// Scales each stream's codeword costs of the model by its stream weight
// (GreyFalcon_Train_*StreamWeight), the four weights normalised to average 1.
void MODEL_applyStreamWeights(MODEL_WORD_MODEL* model);
RECOG_STATUS MODEL_convertModel(MODEL_WORD_MODEL* model);
// The 16 levels of the quantised form over the raw costs (p the fraction, m the first-pass levels).
RECOG_STATUS MODEL_computeQuantizationLevels(float p, uint32_t m, const MODEL_WORD_MODEL* model,
                                             uint16_t levels[MODEL_NUM_QUANTIZATION_LEVELS]);
// Costs from levels and packed indexes, high nibble first, for every state and stream.
void MODEL_dequantize(uint32_t numStates, const uint32_t numCodewords[MODEL_NUM_STREAMS],
                      const uint16_t levels[MODEL_NUM_QUANTIZATION_LEVELS],
                      const MODEL_QUANTIZED_INDEXES indexes, MODEL_DISTRIBUTION_SET costs);

// ---- queries ----
bool MODEL_isReferenced(const MODEL_WORD_MODEL* model);
bool MODEL_hasBase(const MODEL_WORD_MODEL* model);
bool MODEL_isEmbeddedTrained(const MODEL_WORD_MODEL* model);
bool MODEL_isAdaptable(const MODEL_WORD_MODEL* model);
// "ESD", "USD", "SD", "WSI", "PSI", "INV"; null for an unknown type.
const char* MODEL_getCreationTypeName(const MODEL_WORD_MODEL* model);
void MODEL_getExampleCounts(const MODEL_WORD_MODEL* model, uint32_t* discrete, uint32_t* embedded,
                            uint32_t* baseCombined);
RECOG_STATUS MODEL_getNumCodewords(const MODEL_WORD_MODEL* model, uint32_t out[MODEL_NUM_STREAMS]);
// The rounded standard deviation of durations and the float one of scores (0 below two values).
uint32_t MODEL_computeStdFrames(uint32_t count, uint32_t sum, uint32_t sumSq);
float MODEL_computeStdScore(uint32_t count, float sum, float sumSq);

// ---- references (under the model's lock) ----
RECOG_STATUS MODEL_addReference(MODEL_WORD_MODEL* model);
RECOG_STATUS MODEL_releaseReference(MODEL_WORD_MODEL* model, bool* stillReferenced);

// ---- lists ----
MODEL_LIST* MODEL_createList(uint32_t capacity);
RECOG_STATUS MODEL_initList(MODEL_LIST* list, uint32_t capacity);
RECOG_STATUS MODEL_reserveList(MODEL_LIST* list, uint32_t capacity);
RECOG_STATUS MODEL_appendToArray(MODEL_LIST* list, MODEL_WORD_MODEL* model);
uint32_t MODEL_getListCount(const MODEL_LIST* list);
RECOG_STATUS MODEL_countDerived(const MODEL_LIST* list, uint32_t* count);
void MODEL_removeListEntry(uint32_t index, MODEL_LIST* list);
void MODEL_removeListModels(MODEL_LIST* list, const MODEL_LIST* other);
RECOG_STATUS MODEL_putModel(MODEL_LIST* list, MODEL_WORD_MODEL* model);
RECOG_STATUS MODEL_replaceModels(const MODEL_LIST* models, MODEL_LIST* list);
RECOG_STATUS MODEL_mergeLists(MODEL_LIST* list, const MODEL_LIST* more);
RECOG_STATUS MODEL_addListReferences(MODEL_LIST* list);
RECOG_STATUS MODEL_releaseListReferences(MODEL_LIST* list);
void MODEL_releaseListModels(MODEL_LIST* list);
void MODEL_destroyList(MODEL_LIST* list);
void MODEL_clearList(MODEL_LIST* list);
void MODEL_freeList(MODEL_LIST* list);
void MODEL_discardListStorage(MODEL_LIST* list);

// ---- lookup (names compare case-insensitively) ----
MODEL_WORD_MODEL* MODEL_pFindModel(const MODEL_LIST* list, const char* name, uint32_t skip);
MODEL_WORD_MODEL* MODEL_findModel(const MODEL_LIST* list, const char* name);
RECOG_STATUS MODEL_findModelIndex(const MODEL_LIST* list, const char* name, uint32_t* index);
RECOG_STATUS MODEL_getModelIndex(const MODEL_LIST* list, const MODEL_WORD_MODEL* model, uint32_t* index);
void MODEL_printPool(const MODEL_LIST* list);

// The silence model "&SIL" (one state, no distributions) alone in a new list; null on failure.
RECOG_STATUS MODEL_createSilenceList(const FEVQ_CODEBOOK* codebook, MODEL_LIST** out);

// ---- model files ----
bool MODEL_isUserModelFile(uint32_t tag);
bool MODEL_isCurrentFormat(uint32_t tag);
bool MODEL_isQuantizedType(uint32_t tag);
bool MODEL_isValidType(uint32_t tag);

// Streams are those of the file-I/O interface.
// Model files are read from and written to the persistent location.
RECOG_STATUS MODEL_loadModelFile(const char* fileName, const uint32_t* codebookTimestamp, MODEL_LIST** out,
                                 bool normalize);
RECOG_STATUS MODEL_loadModelFileStream(FILE* stream, const uint32_t* codebookTimestamp, MODEL_LIST** out,
                                       bool normalize);
RECOG_STATUS MODEL_loadModelFileBuffer(const void* buffer, uint32_t size, const uint32_t* codebookTimestamp,
                                       MODEL_LIST** out, bool normalize);
// The records after a header, from the stream when one is given, else from the buffer.
RECOG_STATUS MODEL_readModels(FILE* stream, const void* buffer, uint32_t size, uint32_t numModels,
                              MODEL_LIST** out, uint32_t tag, bool normalize);
// An image holding exactly one model (phoneme models); no codebook check, normalize on.
RECOG_STATUS MODEL_readModelImage(const void* image, uint32_t size, MODEL_WORD_MODEL** out);
// One record and its checksum; 0 or 1.
RECOG_STATUS MODEL_writeModel(const MODEL_WORD_MODEL* model, FILE* stream, uint32_t tag);
// The bytes MODEL_writeModel writes (record and checksum) in a new block (SYSMEM_free); 0, 1 or 5.
RECOG_STATUS MODEL_serializeModel(const MODEL_WORD_MODEL* model, uint32_t tag, uint8_t** out, uint32_t* size);
RECOG_STATUS MODEL_writeModelFile(const char* fileName, const uint32_t* codebookTimestamp,
                                  MODEL_WORD_MODEL* model, bool freeIndexes);
RECOG_STATUS MODEL_normalizePool(MODEL_LIST* list);
// The checksum of model records: CRC-16/0x8005 over byte-swapped pairs (an odd last byte left out).
uint16_t MODEL_recordChecksum(const uint8_t* bytes, uint32_t size);

// ---- transcribed models ----
// The text-to-phoneme calls the transcribed models use; the default forwards to the platform's
// service (TTP_), which answers "missing" when no service is there.
// A phonetic transcription: u32Count unit identifiers.
struct MODEL_TRANSCRIPTION {
    uint32_t u32Count;
    uint32_t* pUnits;
};

struct MODEL_PHONEME_SERVICE {
    // Up to maxCount transcriptions into *out (count of them in *count); true on success.
    bool (*getTranscriptions)(void* context, const char* word, uint32_t maxCount, MODEL_TRANSCRIPTION** out,
                              uint32_t* count);
    void (*freeTranscriptions)(void* context, MODEL_TRANSCRIPTION* transcriptions, uint32_t count);
    bool (*isSilenceUnit)(void* context, uint32_t unit);
    // The UTF-8 name of the phoneme model of unit between left and right, cut to size bytes.
    bool (*getModelName)(void* context, uint32_t left, uint32_t unit, uint32_t right, char* name,
                         uint32_t size);
    bool (*getDataSize)(void* context, uint32_t left, uint32_t unit, uint32_t right, uint32_t* size);
    // Fills buffer (size bytes) with the model file image of one phoneme model.
    bool (*getData)(void* context, uint32_t left, uint32_t unit, uint32_t right, void* buffer, uint32_t size);
    void* context;
};
#define MODEL_NO_UNIT 0xFFFFFFFFu
#define MODEL_SILENCE_PHONEME_NAME "_"

// A null service restores the platform's.
void MODEL_setPhonemeService(const MODEL_PHONEME_SERVICE* service);

RECOG_STATUS MODEL_transcribeWord(MODEL_LIST* phonemeModels, const char* word, MODEL_LIST** out);
RECOG_STATUS MODEL_transcribeWordSingle(MODEL_LIST* phonemeModels, const char* word, MODEL_WORD_MODEL** out);
RECOG_STATUS MODEL_buildTranscribedModel(MODEL_LIST* phonemeModels, const MODEL_TRANSCRIPTION* transcription,
                                         const char* name, const uint32_t numCodewords[MODEL_NUM_STREAMS],
                                         MODEL_WORD_MODEL** out);
RECOG_STATUS MODEL_getPhonemeModel(MODEL_LIST* phonemeModels, uint32_t left, uint32_t unit, uint32_t right,
                                   MODEL_WORD_MODEL** out);
RECOG_STATUS MODEL_loadPhonemeModel(uint32_t left, uint32_t unit, uint32_t right, MODEL_WORD_MODEL** out);
RECOG_STATUS MODEL_getPhonemeCodewordCounts(MODEL_LIST* phonemeModels, uint32_t out[MODEL_NUM_STREAMS]);
RECOG_STATUS MODEL_concatenatePhonemeModels(MODEL_LIST* phonemes, MODEL_WORD_MODEL* word);
