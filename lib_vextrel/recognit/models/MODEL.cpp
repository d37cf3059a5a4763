// Word model records, distribution sets, references, model lists and the 4-bit quantised form.
#include "lib_vextrel/recognit/models/MODEL.h"

#include "lib_vextrel/recognit/models/ModelHost.h"
#include "lib_vextrel/recognit/models/ModelInternal.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/models/TRNORM.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

// The source name given with the assertions of this module; the two silence functions at the end
// that belong to the front end report under "frontend" instead.
constexpr const char* SOURCE = "model";

void assertion(const char* expression, int line) {
    DidaruzuDovodoro::OSIL::OSIL_Assert(expression, SOURCE, line);
}

using Vextrel::Recog::modelBaseTag;
using Vextrel::Recog::modelTotalCodewords;

// Copies exactly length bytes and adds the terminator, so the text may be cut short by passing a
// smaller length. Returns null when memory runs out; the caller owns the copy and releases it with
// SYSMEM_free.
char* copyText(const char* text, size_t length) {
    char* copy = static_cast<char*>(SYSMEM_malloc(length + 1));
    if (copy) {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// One log count per state, starting at the log of 0, meaning nothing counted yet. At least one
// element is requested even for no states, so that a null result can only mean that memory ran
// out.
LOGMATH_LOG_VALUE* allocLogCounts(uint32_t numStates) {
    auto* counts = static_cast<LOGMATH_LOG_VALUE*>(
        SYSMEM_malloc(sizeof(LOGMATH_LOG_VALUE) * (numStates ? numStates : 1)));
    if (counts)
        for (uint32_t i = 0; i < numStates; ++i)
            counts[i] = LOGMATH_MINUS_INFINITY;
    return counts;
}

// The blocks of a set (entries and costs), leaving its pointer array.
void freeSetBlocks(MODEL_DISTRIBUTION_SET set) {
    // Entry 0 heads the entry block and its stream 0 heads the cost block, so both allocations are
    // reachable from set[0]. The costs go first because their address is stored in the entries.
    if (set && set[0]) {
        SYSMEM_free(set[0]->apStream[0]);
        SYSMEM_free(set[0]);
    }
}

// Frees the parts of a set that the model owns and clears the pointer in either case. The blocks
// must go before the array, since they are found through its first element. A set with borrowed
// entries but an array of its own is freed with ownsBlocks false.
void freeOwnedSet(MODEL_DISTRIBUTION_SET* set, bool ownsBlocks, bool ownsArray) {
    if (!*set)
        return;
    if (ownsBlocks)
        freeSetBlocks(*set);
    if (ownsArray)
        SYSMEM_free(*set);
    *set = nullptr;
}

// A single state outside any set: one entry and one zeroed cost block that the streams divide
// between them. With streams of 4 and 2 codewords first, stream 1 starts at cost 4 and stream 2 at
// cost 6.
MODEL_STATE_ENTRY* allocStateEntry(const uint32_t counts[MODEL_NUM_STREAMS]) {
    const uint32_t total = modelTotalCodewords(counts);
    auto* entry = static_cast<MODEL_STATE_ENTRY*>(SYSMEM_calloc(1, sizeof(MODEL_STATE_ENTRY)));
    auto* costs = static_cast<uint16_t*>(SYSMEM_calloc(total ? total : 1, sizeof(uint16_t)));
    if (!entry || !costs) {
        SYSMEM_free(entry);
        SYSMEM_free(costs);
        return nullptr;
    }
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
        entry->apStream[s] = costs;
        costs += counts[s];
    }
    return entry;
}

// Relies on stream 0 pointing at the head of the cost block, as allocStateEntry leaves it.
void freeStateEntry(MODEL_STATE_ENTRY* entry) {
    if (entry) {
        SYSMEM_free(entry->apStream[0]);
        SYSMEM_free(entry);
    }
}

// Copies the costs, not the stream pointers, so the two entries stay independent. Both must have
// room for the given counts.
void copyStateEntry(MODEL_STATE_ENTRY* dest, const MODEL_STATE_ENTRY* src,
                    const uint32_t counts[MODEL_NUM_STREAMS]) {
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
        memcpy(dest->apStream[s], src->apStream[s], counts[s] * sizeof(uint16_t));
}

void copySet(MODEL_DISTRIBUTION_SET dest, const MODEL_DISTRIBUTION_SET src, uint32_t numStates,
             const uint32_t counts[MODEL_NUM_STREAMS]) {
    for (uint32_t i = 0; i < numStates; ++i)
        copyStateEntry(dest[i], src[i], counts);
}

// Bytes of packed indexes for one state, two codewords to a byte: 10 codewords need 5 bytes.
uint32_t quantizedBytes(const uint32_t counts[MODEL_NUM_STREAMS]) {
    return modelTotalCodewords(counts) / 2;
}

void copyIndexes(MODEL_QUANTIZED_INDEXES dest, const MODEL_QUANTIZED_INDEXES src, uint32_t numStates,
                 const uint32_t counts[MODEL_NUM_STREAMS]) {
    // One copy covers all states because MODEL_allocQuantizedIndexes lays them out in one block
    // headed by slot 0. Both sides must have been allocated that way with the same codeword
    // counts.
    memcpy(dest[0], src[0], static_cast<size_t>(numStates) * quantizedBytes(counts));
}

void clearStatistics(MODEL_WORD_MODEL* model) {
    memset(&model->sEmbeddedStatistics, 0, sizeof model->sEmbeddedStatistics);
    memset(&model->sDiscreteStatistics, 0, sizeof model->sDiscreteStatistics);
    memset(&model->sCombinedStatistics, 0, sizeof model->sCombinedStatistics);
    memset(&model->sEnergyStatistics, 0, sizeof model->sEnergyStatistics);
    model->fMeanSoftwareGain = 0.0f;
    model->u16ClippedSampleSum = 0;
}

// Names match without regard to case, and a missing model or name matches nothing. The tests for
// the silence name elsewhere use strcmp and do regard case.
bool nameIs(const MODEL_WORD_MODEL* model, const char* name) {
    return model && model->utf8PhoneticUnit && name && strcasecmp(model->utf8PhoneticUnit, name) == 0;
}

// The quantisation histogram: one counter per cost 0 ... 65,420.
uint16_t* g_scratchHistogram = nullptr;

} // namespace

// Starts a new life for a record whose content was derived from other models: no updates, no
// references, no extension and empty statistics. The reference count is overwritten rather than
// released, so the record must not be in use elsewhere.
void Vextrel::Recog::resetDerivedModel(MODEL_WORD_MODEL* model, uint32_t creationType) {
    model->eModelCreationType = creationType;
    model->dwUpdateCount = 0;
    model->bDerived = 1;
    model->dwReferenceCount = 0;
    SYSMEM_free(model->pExtension);
    model->pExtension = nullptr;
    model->u16ExtensionLen = 0;
    clearStatistics(model);
}

// ---- module state ----

RECOG_STATUS MODEL_allocScratchBuffer(void) {
    // Allocated once and then reused by later calls. The extra element makes MODEL_MAX_COST itself
    // a valid index.
    if (!g_scratchHistogram)
        g_scratchHistogram = static_cast<uint16_t*>(SYSMEM_calloc(MODEL_MAX_COST + 1, sizeof(uint16_t)));
    return g_scratchHistogram ? RECOG_SUCCESS : RECOG_OUT_OF_MEMORY;
}

void MODEL_freeScratchBuffer(void) {
    SYSMEM_free(g_scratchHistogram);
    // Cleared so that a later quantisation allocates the buffer again instead of using freed
    // memory.
    g_scratchHistogram = nullptr;
}

// ---- sets ----

RECOG_STATUS MODEL_allocDistributions(uint32_t numStates, const uint32_t numCodewords[MODEL_NUM_STREAMS],
                                      MODEL_DISTRIBUTION_SET* out) {
    // A set consists of three allocations: the pointer array, one block of entries and one block
    // of costs. Keeping all costs in one block is what lets freeSetBlocks release everything
    // through entry 0.
    if (!out || !numCodewords)
        return RECOG_FAILURE;
    *out = nullptr;
    // A set without states still gets one entry, because the release code looks at entry 0.
    const size_t states = numStates ? numStates : 1;
    const uint32_t total = modelTotalCodewords(numCodewords);
    auto set = static_cast<MODEL_DISTRIBUTION_SET>(SYSMEM_calloc(states, sizeof(MODEL_STATE_ENTRY*)));
    auto* entries = static_cast<MODEL_STATE_ENTRY*>(SYSMEM_calloc(states, sizeof(MODEL_STATE_ENTRY)));
    auto* costs = static_cast<uint16_t*>(SYSMEM_calloc(states * (total ? total : 1), sizeof(uint16_t)));
    // A partial set is never handed out: whichever of the three allocations failed, the others are
    // released and the output stays null.
    if (!set || !entries || !costs) {
        SYSMEM_free(set);
        SYSMEM_free(entries);
        SYSMEM_free(costs);
        return RECOG_OUT_OF_MEMORY;
    }
    // The costs run state by state and stream by stream. If the streams of a state total 10
    // codewords, stream 0 of state 1 starts at cost 10.
    uint16_t* next = costs;
    for (size_t i = 0; i < states; ++i) {
        set[i] = &entries[i];
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            entries[i].apStream[s] = next;
            next += numCodewords[s];
        }
    }
    // A zero-codeword set still keeps its cost block findable from entry 0.
    entries[0].apStream[0] = costs;
    *out = set;
    return RECOG_SUCCESS;
}

// For sets made by MODEL_allocDistributions only. Entries that belong to another record, as in a
// state model, must not be released this way.
void MODEL_freeDistributions(MODEL_DISTRIBUTION_SET set) {
    if (!set)
        return;
    freeSetBlocks(set);
    SYSMEM_free(set);
}

RECOG_STATUS MODEL_allocQuantizedIndexes(uint32_t numStates, const uint32_t numCodewords[MODEL_NUM_STREAMS],
                                         MODEL_QUANTIZED_INDEXES* out) {
    if (!out || !numCodewords)
        return RECOG_FAILURE;
    *out = nullptr;
    const size_t states = numStates ? numStates : 1;
    const uint32_t bytes = quantizedBytes(numCodewords);
    // A flat array of pointers: stream s of state i is found at i * MODEL_NUM_STREAMS + s, and all
    // of them point into a single block of packed bytes.
    auto indexes =
        static_cast<MODEL_QUANTIZED_INDEXES>(SYSMEM_calloc(states * MODEL_NUM_STREAMS, sizeof(uint8_t*)));
    auto* block = static_cast<uint8_t*>(SYSMEM_calloc(states * (bytes ? bytes : 1), 1));
    if (!indexes || !block) {
        SYSMEM_free(indexes);
        SYSMEM_free(block);
        return RECOG_OUT_OF_MEMORY;
    }
    uint8_t* next = block;
    for (size_t i = 0; i < states; ++i)
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            indexes[i * MODEL_NUM_STREAMS + s] = next;
            // Half a byte per codeword. This needs an even count in each stream, which
            // MODEL_convertModel checks before it packs anything.
            next += numCodewords[s] / 2;
        }
    // Slot 0 is where the release and copy code find the whole block.
    indexes[0] = block;
    *out = indexes;
    return RECOG_SUCCESS;
}

// Takes the address of the pointer so that it can clear it. A null address is reported, while a
// pointer that is already null is accepted silently; MODEL_destroyModel relies on that for raw
// models.
void MODEL_freeQuantizedIndexes(MODEL_QUANTIZED_INDEXES* indexes) {
    if (!indexes) {
        assertion("ppaIndexToQuantizedValue != NULL", __LINE__);
        return;
    }
    if (*indexes) {
        SYSMEM_free((*indexes)[0]);
        SYSMEM_free(*indexes);
        *indexes = nullptr;
    }
}

// ---- model records ----

RECOG_STATUS MODEL_setNumStates(MODEL_WORD_MODEL* model, uint32_t numStates, bool allocate) {
    if (!model)
        return RECOG_FAILURE;
    // The old set must go while the ownership flags still describe it; both are rewritten below.
    freeOwnedSet(&model->paDistributions, model->bOwnsDistributionData, model->bOwnsDistributionArray);
    model->dwNumStates = numStates;
    // Without allocation the model has a state count but no set. It owns nothing, so a set lent to
    // it later is not freed with it; FRONTEND_setSilenceModelPdf depends on both flags being 0.
    if (!allocate) {
        model->bOwnsDistributionData = 0;
        model->bOwnsDistributionArray = 0;
        return RECOG_SUCCESS;
    }
    const RECOG_STATUS status =
        MODEL_allocDistributions(numStates, model->adwNumCodewords, &model->paDistributions);
    // After a failed allocation the flags are 0 and the set is null, so the record can still be
    // destroyed.
    const uint32_t owned = status == RECOG_SUCCESS ? 1 : 0;
    model->bOwnsDistributionData = owned;
    model->bOwnsDistributionArray = owned;
    return status;
}

// Gives a model smoothed costs, log counts and raw costs for a new number of states. The codeword
// counts must already be in the record, as they size both sets. When a later step fails, what was
// made so far stays with the model and is released by MODEL_destroyModel.
RECOG_STATUS MODEL_allocStateData(MODEL_WORD_MODEL* model, uint32_t numStates) {
    RECOG_STATUS status = MODEL_setNumStates(model, numStates, true);
    if (status != RECOG_SUCCESS)
        return status;
    SYSMEM_free(model->pas32StateLogCounts);
    model->pas32StateLogCounts = allocLogCounts(numStates);
    if (!model->pas32StateLogCounts)
        return RECOG_OUT_OF_MEMORY;
    freeOwnedSet(&model->paRawDistributions, model->bOwnsDistributionData, true);
    return MODEL_allocDistributions(numStates, model->adwNumCodewords, &model->paRawDistributions);
}

RECOG_STATUS MODEL_createModel(const char* name, const uint32_t numCodewords[MODEL_NUM_STREAMS],
                               uint32_t numStates, MODEL_WORD_MODEL** out, bool allocateDistributions) {
    // Produces a complete record or none: once the record exists, every failure destroys it, and
    // the output stays null until the last step. With numStates 0 the states can be added later
    // through MODEL_allocStateData.
    if (!out)
        return RECOG_FAILURE;
    *out = nullptr;
    if (!name || !numCodewords)
        return RECOG_FAILURE;
    // Zeroed memory is what allows MODEL_destroyModel to be called on a half-built record:
    // pointers not yet set are null and the reference count is 0.
    auto* model = static_cast<MODEL_WORD_MODEL*>(SYSMEM_calloc(1, sizeof(MODEL_WORD_MODEL)));
    if (!model)
        return RECOG_OUT_OF_MEMORY;
    const bool silence = strcmp(name, MODEL_SILENCE_NAME) == 0;
    // Silence is raw whatever the setting; the other models are marked quantised when the
    // parameter asks for it. This sets the type only, the packing itself is done by
    // MODEL_convertModel.
    model->dwFileType =
        !silence && SYSPARAM_boolValue(SysParamBool::GreyFalcon_Train_UseQuantizedModelsEnable)
            ? MODEL_FILE_TYPE_QUANTIZED
            : MODEL_FILE_TYPE_RAW;
    // 65001 is the UTF-8 code page. The mark is a bit added to the file type, so the type cannot
    // simply be compared for equality.
    if (Vextrel::Recog::modelCodePage() == 65001)
        model->dwFileType |= MODEL_FILE_TYPE_UTF8;

    RECOG_STATUS status = RECOG_OUT_OF_MEMORY;
    const size_t nameLength = strlen(name);
    model->utf8PhoneticUnit = copyText(name, nameLength);
    // The stored lengths of all texts count the terminator: a name of three characters has length
    // 4.
    model->dwPhoneticUnitLen = static_cast<uint32_t>(nameLength + 1);
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
        model->adwNumCodewords[s] = numCodewords[s];
        // Too many codewords are reported but do not stop the creation; MODEL_convertModel later
        // refuses to quantise such a model.
        if (numCodewords[s] > MODEL_MAX_NUM_CODEWORDS_IN_STREAM)
            assertion("pNewModel->adwNumCodewords[dwStreamIndex] <= MODEL_MAX_NUM_CODEWORDS_IN_STREAM",
                      __LINE__);
    }
    model->pSilenceDistribution = allocStateEntry(model->adwNumCodewords);
    // The record is raw zeroed memory in which no constructor runs, so the lock is a separate
    // object made with new and released with delete.
    model->pLock = new (std::nothrow) DidaruzuDovodoro::OSIL::Mutex();
    if (!model->utf8PhoneticUnit || !model->pSilenceDistribution || !model->pLock) {
        MODEL_destroyModel(model);
        return RECOG_OUT_OF_MEMORY;
    }
    if (numStates != 0) {
        // The log counts are made only once the set exists, with one per state; either failure
        // takes the whole record down.
        status = MODEL_setNumStates(model, numStates, allocateDistributions);
        if (status == RECOG_SUCCESS) {
            model->pas32StateLogCounts = allocLogCounts(numStates);
            if (!model->pas32StateLogCounts)
                status = RECOG_OUT_OF_MEMORY;
        }
        if (status != RECOG_SUCCESS) {
            MODEL_destroyModel(model);
            return status;
        }
    }

    const auto now = Vextrel::Recog::modelCreationTime();
    char timestamp[MODEL_TIMESTAMP_BUFFER_SIZE] = {};
    // The remainders bound the number of digits of each field. A four-digit year gives 19
    // characters, so the stored length is 20.
    snprintf(timestamp, sizeof timestamp, "%02d/%02d/%02d %02d:%02d:%02d", now.year % 10000, now.month % 100,
             now.day % 100, now.hour % 100, now.minute % 100, now.second % 100);
    model->pTimestamp = copyText(timestamp, strlen(timestamp));
    model->u8TimestampLen = static_cast<uint8_t>(strlen(timestamp) + 1);

    const char* device = Vextrel::Recog::modelDeviceType();
    if (!device || !*device)
        device = "DEVICE TYPE UNAVAILABLE";
    // Cut to one less than the buffer size, leaving room for the terminator within the format's
    // limit.
    const size_t deviceLength = strnlen(device, MODEL_DEVICE_TYPE_BUFFER_SIZE - 1);
    model->pDeviceType = copyText(device, deviceLength);
    model->u8DeviceTypeLen = static_cast<uint8_t>(deviceLength + 1);

    char version[MODEL_SOFTWARE_VERSION_BUFFER_SIZE] = {};
    // A failing query and an empty answer both lead to the placeholder, so the record has a
    // version text in any case.
    if (CONFIG_getSoftwareVersionStatus(version, sizeof version) != 0 || !version[0])
        snprintf(version, sizeof version, "%s", "SOFTWARE VERSION UNAVAILABLE");
    const size_t versionLength = strnlen(version, MODEL_SOFTWARE_VERSION_BUFFER_SIZE - 1);
    model->pSoftwareVersion = copyText(version, versionLength);
    model->u8SoftwareVersionLen = static_cast<uint8_t>(versionLength + 1);
    if (!model->pTimestamp || !model->pDeviceType || !model->pSoftwareVersion) {
        MODEL_destroyModel(model);
        return RECOG_OUT_OF_MEMORY;
    }
    *out = model;
    return RECOG_SUCCESS;
}

void MODEL_destroyModel(MODEL_WORD_MODEL* model) {
    if (!model)
        return;
    // A model still in use is reported and left whole, so every holder must release its reference
    // before the last one destroys it.
    if (model->dwReferenceCount != 0) {
        FLDBUG_printfA("MODEL_destroyModel: {} has a non-zero reference count\n",
                       model->utf8PhoneticUnit ? model->utf8PhoneticUnit : "");
        assertion("0", __LINE__);
        return;
    }
    // One flag decides for the cost blocks of all three sets. In a state model it is 0, because
    // the set entries are the model's own silence entry, which is freed once further down; the raw
    // array itself is freed regardless.
    const bool ownsData = model->bOwnsDistributionData != 0;
    freeOwnedSet(&model->paRawDistributions, ownsData, true);
    freeOwnedSet(&model->paDistributions, ownsData, model->bOwnsDistributionArray != 0);
    freeOwnedSet(&model->paBaseRawDistributions, ownsData, true);
    MODEL_freeQuantizedIndexes(&model->paIndexToQuantizedValue);
    MODEL_freeQuantizedIndexes(&model->paBaseIndexToQuantizedValue);
    freeStateEntry(model->pSilenceDistribution);
    SYSMEM_free(model->pas32StateLogCounts);
    SYSMEM_free(model->pas32BaseStateLogCounts);
    SYSMEM_free(model->utf8PhoneticUnit);
    // A transcribed model holds one reference on each of its phoneme models.
    MODEL_releaseListReferences(model->pPhonemeModels);
    // With those references gone, phoneme models that nobody else holds are destroyed along with
    // the list, and the others live on.
    MODEL_destroyList(model->pPhonemeModels);
    SYSMEM_free(model->pTimestamp);
    SYSMEM_free(model->pSoftwareVersion);
    SYSMEM_free(model->pDeviceType);
    SYSMEM_free(model->pExtension);
    delete model->pLock;
    SYSMEM_free(model);
}

// Drops the raw costs of a quantised model, which can be rebuilt from its levels and indexes;
// MODEL_copyModel does so on demand. For other types the raw set is kept.
void MODEL_freeQuantizedRaw(MODEL_WORD_MODEL* model) {
    if (model && MODEL_isQuantizedType(model->dwFileType))
        freeOwnedSet(&model->paRawDistributions, model->bOwnsDistributionData, true);
}

void MODEL_freeRawDistributions(MODEL_WORD_MODEL* model) {
    if (!model)
        return;
    // Current and base costs are judged separately, each by its own file type, since a quantised
    // model can have a raw base and the reverse.
    MODEL_freeQuantizedRaw(model);
    if (MODEL_isQuantizedType(model->dwBaseFileType))
        freeOwnedSet(&model->paBaseRawDistributions, model->bOwnsDistributionData, true);
}

// Turns packed indexes back into costs. The even codeword is in the high half of the byte and the
// odd one in the low half: 0x3A gives level 3 to codeword 0 and level 10 to codeword 1. The order
// must match the packing in MODEL_convertModel, and the cost set must already be allocated.
void MODEL_dequantize(uint32_t numStates, const uint32_t numCodewords[MODEL_NUM_STREAMS],
                      const uint16_t levels[MODEL_NUM_QUANTIZATION_LEVELS],
                      const MODEL_QUANTIZED_INDEXES indexes, MODEL_DISTRIBUTION_SET costs) {
    for (uint32_t i = 0; i < numStates; ++i)
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            const uint8_t* packed = indexes[i * MODEL_NUM_STREAMS + s];
            uint16_t* out = costs[i]->apStream[s];
            for (uint32_t k = 0; k < numCodewords[s]; ++k) {
                const uint8_t byte = packed[k / 2];
                out[k] = levels[(k % 2 == 0) ? (byte >> 4) : (byte & 0x0F)];
            }
        }
}

namespace {

// A base model's (or old model's) raw costs from its smoothed ones.
RECOG_STATUS removeUniform(MODEL_WORD_MODEL* model, MODEL_DISTRIBUTION_SET input,
                           MODEL_DISTRIBUTION_SET output) {
    return FEVQ_removeUniformPdfPart(model, input, output, MODEL_NORMALIZATION_FLOOR);
}

} // namespace

RECOG_STATUS MODEL_copyModel(MODEL_WORD_MODEL* dest, const MODEL_WORD_MODEL* src) {
    // Copies the current state of a model and also fills the base of the copy, the form it is
    // later compared with or adapted from. The target must have been created with the same
    // codeword counts, since its counts set the size of every copy.
    if (!dest || !src)
        return RECOG_FAILURE;
    if (dest->dwNumStates != src->dwNumStates)
        assertion("pDestModel->dwNumStates == pSrcModel->dwNumStates", __LINE__);
    // States beyond the smaller of the two numbers are left alone, so a mismatch is reported but
    // does not run past either set.
    const uint32_t states = dest->dwNumStates < src->dwNumStates ? dest->dwNumStates : src->dwNumStates;
    const uint32_t* counts = dest->adwNumCodewords;
    RECOG_STATUS status = RECOG_SUCCESS;
    // Base storage is made only where it is missing, so copying into the same record again reuses
    // it. Indexes are needed only for a quantised target.
    if (MODEL_isQuantizedType(dest->dwFileType) && !dest->paBaseIndexToQuantizedValue)
        status = MODEL_allocQuantizedIndexes(dest->dwNumStates, counts, &dest->paBaseIndexToQuantizedValue);
    if (status == RECOG_SUCCESS && !dest->pas32BaseStateLogCounts) {
        dest->pas32BaseStateLogCounts = allocLogCounts(dest->dwNumStates);
        if (!dest->pas32BaseStateLogCounts)
            status = RECOG_OUT_OF_MEMORY;
    }
    if (status == RECOG_SUCCESS && !dest->paBaseRawDistributions)
        status = MODEL_allocDistributions(dest->dwNumStates, counts, &dest->paBaseRawDistributions);
    if (status != RECOG_SUCCESS || !dest->paDistributions || !src->paDistributions)
        return status != RECOG_SUCCESS ? status : RECOG_FAILURE;

    // A source that has a base passes that base on, so it stays the same over repeated copies. A
    // source without one becomes the base itself.
    const bool srcHasBase = MODEL_hasBase(src);
    dest->dwBaseFileType = srcHasBase ? src->dwBaseFileType : src->dwFileType;
    // Counts generations: a copy of a model with update count 0 gets 1, and a copy of that copy
    // gets 2.
    dest->dwUpdateCount = src->dwUpdateCount + 1;
    dest->sEmbeddedStatistics = src->sEmbeddedStatistics;
    dest->sDiscreteStatistics = src->sDiscreteStatistics;
    dest->sCombinedStatistics = src->sCombinedStatistics;
    dest->sEnergyStatistics = src->sEnergyStatistics;
    copyStateEntry(dest->pSilenceDistribution, src->pSilenceDistribution, counts);
    dest->s32SilenceLogCount = src->s32SilenceLogCount;
    if (dest->pas32StateLogCounts && src->pas32StateLogCounts)
        memcpy(dest->pas32StateLogCounts, src->pas32StateLogCounts, states * sizeof(LOGMATH_LOG_VALUE));
    copySet(dest->paDistributions, src->paDistributions, states, counts);

    // The source's raw costs, made when it has none.
    auto* source = const_cast<MODEL_WORD_MODEL*>(src);
    if (!source->paRawDistributions) {
        status =
            MODEL_allocDistributions(src->dwNumStates, src->adwNumCodewords, &source->paRawDistributions);
        if (status != RECOG_SUCCESS)
            return status;
        const uint32_t tag = modelBaseTag(src->dwFileType);
        // Quantised sources rebuild the costs from their indexes, while user model files hold only
        // smoothed costs and have the uniform part taken out of them.
        if (tag == MODEL_FILE_TYPE_QUANTIZED && src->paIndexToQuantizedValue)
            MODEL_dequantize(src->dwNumStates, src->adwNumCodewords, src->au16QuantizationLevels,
                             src->paIndexToQuantizedValue, source->paRawDistributions);
        else if (MODEL_isUserModelFile(tag))
            removeUniform(source, source->paDistributions, source->paRawDistributions);
    }

    // At most one of the two forms is chosen below, packed indexes with their levels or a plain
    // cost set, together with the log counts that belong to it.
    const MODEL_DISTRIBUTION_SET* baseRaw = nullptr;
    const uint16_t* baseLevels = nullptr;
    const MODEL_QUANTIZED_INDEXES* baseIndexes = nullptr;
    const LOGMATH_LOG_VALUE* baseCounts = nullptr;
    if (srcHasBase) {
        if (MODEL_isQuantizedType(src->dwBaseFileType)) {
            baseLevels = src->au16BaseQuantizationLevels;
            baseIndexes = &src->paBaseIndexToQuantizedValue;
        } else {
            // For a user model file the smoothed costs are taken here; their uniform part is
            // removed at the end, once they are in the target.
            baseRaw = MODEL_isUserModelFile(src->dwBaseFileType) ? &src->paDistributions
                                                                 : &src->paBaseRawDistributions;
        }
        dest->u32NumOrigCombinedExTrainedWith = src->u32NumOrigCombinedExTrainedWith;
        baseCounts = src->pas32BaseStateLogCounts;
    } else {
        if (MODEL_isQuantizedType(src->dwFileType)) {
            baseLevels = src->au16QuantizationLevels;
            baseIndexes = &src->paIndexToQuantizedValue;
        } else {
            baseRaw =
                MODEL_isUserModelFile(src->dwFileType) ? &src->paDistributions : &src->paRawDistributions;
        }
        // The source is the original in this case, so its own combined example count is the number
        // to remember.
        dest->u32NumOrigCombinedExTrainedWith = src->sCombinedStatistics.u32Count;
        baseCounts = src->pas32StateLogCounts;
    }
    if (baseIndexes && *baseIndexes) {
        memcpy(dest->au16BaseQuantizationLevels, baseLevels, sizeof dest->au16BaseQuantizationLevels);
        if (dest->paBaseIndexToQuantizedValue)
            copyIndexes(dest->paBaseIndexToQuantizedValue, *baseIndexes, states, counts);
        // The plain base costs are filled from the same indexes, so both forms of the base agree
        // whether or not the target keeps the packed one.
        MODEL_dequantize(states, counts, baseLevels, *baseIndexes, dest->paBaseRawDistributions);
    } else if (baseRaw && *baseRaw) {
        copySet(dest->paBaseRawDistributions, *baseRaw, states, counts);
    }
    if (baseCounts)
        memcpy(dest->pas32BaseStateLogCounts, baseCounts, states * sizeof(LOGMATH_LOG_VALUE));
    // Works in place: the smallest probability of a state is found before anything is written, and
    // each cost is read before it is replaced.
    if (MODEL_isUserModelFile(dest->dwBaseFileType))
        removeUniform(dest, dest->paBaseRawDistributions, dest->paBaseRawDistributions);
    return RECOG_SUCCESS;
}

// The copy gets its own storage and the given name. Any failure, including lack of memory, comes
// back as RECOG_FAILURE with a null output.
RECOG_STATUS MODEL_duplicateModel(const MODEL_WORD_MODEL* src, MODEL_WORD_MODEL** out, const char* name) {
    if (!src || !out || !name)
        return RECOG_FAILURE;
    *out = nullptr;
    MODEL_WORD_MODEL* copy = nullptr;
    if (MODEL_createModel(name, src->adwNumCodewords, src->dwNumStates, &copy, true) != RECOG_SUCCESS)
        return RECOG_FAILURE;
    if (MODEL_copyModel(copy, src) != RECOG_SUCCESS) {
        MODEL_destroyModel(copy);
        return RECOG_FAILURE;
    }
    *out = copy;
    return RECOG_SUCCESS;
}

RECOG_STATUS MODEL_dropBase(MODEL_WORD_MODEL* model) {
    // Only a model updated exactly once, from 4 or 10 original examples, loses its base. For all
    // others the call succeeds without a change, so the result does not tell whether anything was
    // dropped.
    if (!model || model->dwUpdateCount != 1 ||
        (model->u32NumOrigCombinedExTrainedWith != 4 && model->u32NumOrigCombinedExTrainedWith != 10))
        return RECOG_SUCCESS;
    model->eModelCreationType = MODEL_CREATION_ESD;
    model->dwUpdateCount = 0;
    model->dwBaseFileType = 0;
    freeOwnedSet(&model->paBaseRawDistributions, model->bOwnsDistributionData, true);
    MODEL_freeQuantizedIndexes(&model->paBaseIndexToQuantizedValue);
    SYSMEM_free(model->pas32BaseStateLogCounts);
    model->pas32BaseStateLogCounts = nullptr;
    // With the base gone the model counts as an original again, and its own combined count takes
    // the place of the inherited one.
    model->u32NumOrigCombinedExTrainedWith = model->sCombinedStatistics.u32Count;
    return RECOG_SUCCESS;
}

RECOG_STATUS MODEL_makeStateModel(const MODEL_WORD_MODEL* src, MODEL_WORD_MODEL* dest) {
    // Makes a model whose only state is its silence distribution. The target must have been
    // created with codeword counts no smaller than the source's, because the counts are taken over
    // without resizing its silence entry.
    if (!src || !dest || !src->pSilenceDistribution || !dest->pSilenceDistribution)
        return RECOG_FAILURE;
    dest->dwFileType = src->dwFileType;
    dest->dwBaseFileType = src->dwBaseFileType;
    dest->u32NumOrigCombinedExTrainedWith = src->u32NumOrigCombinedExTrainedWith;
    Vextrel::Recog::resetDerivedModel(dest, MODEL_CREATION_ESD);
    memcpy(dest->adwNumCodewords, src->adwNumCodewords, sizeof dest->adwNumCodewords);
    // Both sets have to be released before the flags change below, as the flags still describe the
    // old storage.
    freeOwnedSet(&dest->paDistributions, dest->bOwnsDistributionData, dest->bOwnsDistributionArray);
    freeOwnedSet(&dest->paRawDistributions, dest->bOwnsDistributionData, true);
    dest->paDistributions = static_cast<MODEL_DISTRIBUTION_SET>(SYSMEM_calloc(1, sizeof(MODEL_STATE_ENTRY*)));
    dest->paRawDistributions =
        static_cast<MODEL_DISTRIBUTION_SET>(SYSMEM_calloc(1, sizeof(MODEL_STATE_ENTRY*)));
    if (!dest->paDistributions || !dest->paRawDistributions) {
        SYSMEM_free(dest->paDistributions);
        SYSMEM_free(dest->paRawDistributions);
        dest->paDistributions = dest->paRawDistributions = nullptr;
        return RECOG_OUT_OF_MEMORY;
    }
    // The two arrays belong to the model, but the entry they point to is its silence entry.
    // Marking the data as not owned keeps that entry from being freed twice.
    dest->bOwnsDistributionData = 0;
    dest->bOwnsDistributionArray = 1;
    copyStateEntry(dest->pSilenceDistribution, src->pSilenceDistribution, dest->adwNumCodewords);
    dest->s32SilenceLogCount = src->s32SilenceLogCount;
    if (!dest->pas32StateLogCounts)
        dest->pas32StateLogCounts = allocLogCounts(1);
    if (!dest->pas32StateLogCounts)
        return RECOG_OUT_OF_MEMORY;
    // The state is the silence distribution, so it carries the silence count too.
    dest->pas32StateLogCounts[0] = dest->s32SilenceLogCount;
    // Smoothed and raw costs are one and the same entry here; a change through either set shows in
    // both.
    dest->paDistributions[0] = dest->pSilenceDistribution;
    dest->paRawDistributions[0] = dest->pSilenceDistribution;
    return RECOG_SUCCESS;
}

void MODEL_setUniformDistributionCounts(const uint32_t numCodewords[MODEL_NUM_STREAMS],
                                        MODEL_STATE_ENTRY* entry) {
    if (!numCodewords || !entry)
        return;
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
        const uint32_t n = numCodewords[s];
        // An empty stream has no costs to write, and the log of 0 would be reported.
        if (n == 0)
            continue;
        // A cost is a negated log probability, and that of 1/n is log n: with 2 codewords each one
        // costs 3939, with 3 it is 6243.
        int32_t cost = LOGMATH_fromFloat(static_cast<float>(n));
        // Takes effect from about 100,000 codewords and keeps the value within the cost range and
        // 16 bits.
        if (cost > MODEL_MAX_COST)
            cost = MODEL_MAX_COST;
        for (uint32_t k = 0; k < n; ++k)
            entry->apStream[s][k] = static_cast<uint16_t>(cost);
    }
}

void MODEL_setUniformDistribution(const FEVQ_STREAM* codebookStreams, MODEL_STATE_ENTRY* entry) {
    if (!codebookStreams)
        return;
    uint32_t counts[MODEL_NUM_STREAMS];
    // The array must describe all the streams, one codebook stream for each.
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
        counts[s] = codebookStreams[s].dwNumCodewords;
    MODEL_setUniformDistributionCounts(counts, entry);
}

// Scales the probabilities of each stream by its configured weight, directly in the smoothed
// costs. A second call weights them again, so it must run once per set of costs.
void MODEL_applyStreamWeights(MODEL_WORD_MODEL* model) {
    static const uint32_t WEIGHT_PARAMETERS[MODEL_NUM_STREAMS] = {
        SysParamFloat::GreyFalcon_Train_CepstraStreamWeight,
        SysParamFloat::GreyFalcon_Train_DeltaCepstraStreamWeight,
        SysParamFloat::GreyFalcon_Train_DeltaDeltaCepstraStreamWeight,
        SysParamFloat::GreyFalcon_Train_PowerStreamWeight,
    };
    if (model == nullptr)
        return;
    float weights[MODEL_NUM_STREAMS];
    double sum = 0.0;
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
        // The starting value handed to the lookup is a neutral weight of 1.
        weights[s] = 1.0f;
        SYSPARAM_getFloat(WEIGHT_PARAMETERS[s], &weights[s], false);
        sum += weights[s];
    }
    if (sum == 0.0) {
        assertion("dSum != 0", __LINE__);
        return;
    }
    // Brings the weights to a sum of 4, so only their proportions matter: four weights of 2 become
    // four of 1, whose log is 0, and leave the costs as they are.
    const double factor = 4.0 / sum;
    int32_t logWeights[MODEL_NUM_STREAMS];
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
        logWeights[s] = LOGMATH_fromFloat(static_cast<float>(weights[s] * factor));
    if (model->paDistributions == nullptr)
        return;
    // Multiplying a probability means adding logs, and a cost is a negated log. With a scaled
    // weight of 2, whose log is 3939, a cost of 10000 becomes 6061.
    for (uint32_t state = 0; state < model->dwNumStates; ++state) {
        MODEL_STATE_ENTRY* entry = model->paDistributions[state];
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            uint16_t* costs = entry->apStream[s];
            for (uint32_t c = 0; c < model->adwNumCodewords[s]; ++c)
                costs[c] =
                    static_cast<uint16_t>(-LOGMATH_add(-static_cast<int32_t>(costs[c]), logWeights[s]));
        }
    }
}

RECOG_STATUS MODEL_createSilenceList(const FEVQ_CODEBOOK* codebook, MODEL_LIST** out) {
    if (!out)
        return RECOG_FAILURE;
    *out = nullptr;
    if (!codebook)
        return RECOG_FAILURE;
    uint32_t counts[MODEL_NUM_STREAMS];
    for (uint32_t s = 0; s < MODEL_NUM_STREAMS; ++s)
        counts[s] = FEVQ_getCodewordCount(codebook, s);
    MODEL_WORD_MODEL* silence = nullptr;
    // One state but no distributions: the front end lends them later through
    // FRONTEND_setSilenceModelPdf.
    RECOG_STATUS status = MODEL_createModel(MODEL_SILENCE_NAME, counts, 1, &silence, false);
    if (status != RECOG_SUCCESS)
        return status;
    clearStatistics(silence);
    MODEL_LIST* list = MODEL_createList(1);
    if (!list || MODEL_appendToArray(list, silence) != RECOG_SUCCESS) {
        // MODEL_freeList releases just the list storage, never the models in it, so the silence
        // model has to be destroyed on its own.
        MODEL_freeList(list);
        MODEL_destroyModel(silence);
        return RECOG_OUT_OF_MEMORY;
    }
    *out = list;
    return RECOG_SUCCESS;
}

// ---- statistics and queries ----

uint32_t MODEL_computeStdFrames(uint32_t count, uint32_t sum, uint32_t sumSq) {
    // The sample deviation needs at least two values, as it divides by count - 1.
    if (count < 2)
        return 0;
    // Works from the running sums alone. For the values 2, 4 and 6 the sums are 12 and 56: 3 * 56
    // - 144 = 24, divided by 3 * 2 is 4, and the deviation is 2. The 0.5 added below rounds to the
    // nearest frame.
    const uint32_t numerator = count * sumSq - sum * sum;
    if (numerator == 0)
        return 0;
    const double variance = static_cast<double>(numerator) / (static_cast<double>(count) * (count - 1));
    return static_cast<uint32_t>(sqrt(variance) + 0.5);
}

float MODEL_computeStdScore(uint32_t count, float sum, float sumSq) {
    if (count < 2)
        return 0.0f;
    const double numerator = static_cast<double>(count) * sumSq - static_cast<double>(sum) * sum;
    // Rounding in the float sums can push the difference slightly below 0, where the square root
    // would not be a number.
    if (numerator <= 0.0)
        return 0.0f;
    return static_cast<float>(sqrt(numerator / (static_cast<double>(count) * (count - 1))));
}

// A missing model, or one without a lock, counts as not referenced. The answer holds only for the
// moment the lock was held.
bool MODEL_isReferenced(const MODEL_WORD_MODEL* model) {
    if (!model || !model->pLock)
        return false;
    DidaruzuDovodoro::OSIL::Guard guard(*model->pLock);
    return model->dwReferenceCount != 0;
}

bool MODEL_hasBase(const MODEL_WORD_MODEL* model) {
    if (!model) {
        assertion("pModel != NULL", __LINE__);
        return false;
    }
    // The base is a single bit of the creation type, which can stand alone or be combined with
    // another type.
    return (model->eModelCreationType & MODEL_CREATION_HAS_BASE) != 0;
}

bool MODEL_isEmbeddedTrained(const MODEL_WORD_MODEL* model) {
    return model && model->sEmbeddedStatistics.u32Count > 0;
}

bool MODEL_isAdaptable(const MODEL_WORD_MODEL* model) {
    if (!model)
        return false;
    // One of three conditions is enough: the model was already updated, the restriction to
    // embedded-trained models is off, or it has embedded training examples.
    return model->dwUpdateCount != 0 ||
           !SYSPARAM_boolValue(SysParamBool::GreyFalcon_Adapt_AdaptOnlyEmbeddedTrained) ||
           model->sEmbeddedStatistics.u32Count != 0;
}

const char* MODEL_getCreationTypeName(const MODEL_WORD_MODEL* model) {
    if (!model)
        return nullptr;
    const uint32_t type = model->eModelCreationType;
    // The base bit on its own has a name. In combination with another type it is masked out below,
    // and the other type gives the name.
    if (type == MODEL_CREATION_HAS_BASE)
        return "SD";
    switch (type & ~MODEL_CREATION_HAS_BASE) {
    case MODEL_CREATION_ESD_INITIAL:
    case MODEL_CREATION_ESD:
        return "ESD";
    case MODEL_CREATION_USD:
        return "USD";
    case MODEL_CREATION_WSI:
        return "WSI";
    case MODEL_CREATION_PSI:
        return "PSI";
    case MODEL_CREATION_INVALID:
        return "INV";
    default:
        // An unknown type is reported and has no name, so callers must be ready for null as they
        // are for a missing model.
        assertion("FALSE", __LINE__);
        return nullptr;
    }
}

void MODEL_getExampleCounts(const MODEL_WORD_MODEL* model, uint32_t* discrete, uint32_t* embedded,
                            uint32_t* baseCombined) {
    // Each missing argument is reported before the call gives up, and none of the outputs is
    // written unless all of them are present.
    bool ok = true;
    if (!model) {
        assertion("pModel != NULL", __LINE__);
        ok = false;
    }
    if (!discrete) {
        assertion("pu32NumDiscreteExTrainedWith != NULL", __LINE__);
        ok = false;
    }
    if (!embedded) {
        assertion("pu32NumEmbeddedExTrainedWith != NULL", __LINE__);
        ok = false;
    }
    if (!baseCombined) {
        assertion("pu32NumOrigCombinedExTrainedWith != NULL", __LINE__);
        ok = false;
    }
    if (!ok)
        return;
    *discrete = model->sDiscreteStatistics.u32Count;
    *embedded = model->sEmbeddedStatistics.u32Count;
    *baseCombined = model->u32NumOrigCombinedExTrainedWith;
}

RECOG_STATUS MODEL_getNumCodewords(const MODEL_WORD_MODEL* model, uint32_t out[MODEL_NUM_STREAMS]) {
    if (!model || !out)
        return RECOG_FAILURE;
    memcpy(out, model->adwNumCodewords, sizeof model->adwNumCodewords);
    return RECOG_SUCCESS;
}

// ---- references ----

RECOG_STATUS MODEL_addReference(MODEL_WORD_MODEL* model) {
    // The count is changed only under the model's lock, so that several holders can take and
    // release references at once.
    if (!model || !model->pLock)
        return RECOG_FAILURE;
    DidaruzuDovodoro::OSIL::Guard guard(*model->pLock);
    ++model->dwReferenceCount;
    return RECOG_SUCCESS;
}

// Gives back one reference but never destroys the model; the caller decides that from
// stillReferenced, as MODEL_replaceModels does.
RECOG_STATUS MODEL_releaseReference(MODEL_WORD_MODEL* model, bool* stillReferenced) {
    if (stillReferenced)
        *stillReferenced = false;
    if (!model || !model->pLock)
        return RECOG_FAILURE;
    DidaruzuDovodoro::OSIL::Guard guard(*model->pLock);
    // A release too many is reported and the count stays at 0; an unsigned count would otherwise
    // wrap to a huge value and the model could never be destroyed.
    if (model->dwReferenceCount == 0)
        assertion("0", __LINE__);
    else
        --model->dwReferenceCount;
    // Read under the same lock as the decrement, so of several threads releasing at once just one
    // sees the count reach 0.
    if (stillReferenced)
        *stillReferenced = model->dwReferenceCount != 0;
    return RECOG_SUCCESS;
}

// ---- lists ----

MODEL_LIST* MODEL_createList(uint32_t capacity) {
    auto* list = static_cast<MODEL_LIST*>(SYSMEM_calloc(1, sizeof(MODEL_LIST)));
    if (list && MODEL_initList(list, capacity) != RECOG_SUCCESS) {
        SYSMEM_free(list);
        return nullptr;
    }
    return list;
}

// Sets capacity and storage but not u32Count, so the list must come in with a count of 0, as
// MODEL_createList provides. Capacity 0 allocates nothing; the first append then creates the
// array.
RECOG_STATUS MODEL_initList(MODEL_LIST* list, uint32_t capacity) {
    if (!list)
        return RECOG_FAILURE;
    list->u32Capacity = capacity;
    list->items = nullptr;
    if (capacity == 0)
        return RECOG_SUCCESS;
    list->items = static_cast<MODEL_WORD_MODEL**>(SYSMEM_calloc(capacity, sizeof(MODEL_WORD_MODEL*)));
    if (!list->items) {
        list->u32Capacity = 0;
        return RECOG_OUT_OF_MEMORY;
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS MODEL_reserveList(MODEL_LIST* list, uint32_t capacity) {
    if (!list)
        return RECOG_FAILURE;
    if (list->u32Capacity >= capacity)
        return RECOG_SUCCESS;
    auto** items =
        static_cast<MODEL_WORD_MODEL**>(SYSMEM_realloc(list->items, capacity * sizeof(MODEL_WORD_MODEL*)));
    // The list still holds its old array and capacity at this point, so a failed growth leaves it
    // usable.
    if (!items)
        return RECOG_OUT_OF_MEMORY;
    // The added slots are cleared, because realloc leaves their content undefined.
    memset(items + list->u32Capacity, 0, (capacity - list->u32Capacity) * sizeof(MODEL_WORD_MODEL*));
    list->items = items;
    list->u32Capacity = capacity;
    return RECOG_SUCCESS;
}

// Stores the pointer without taking a reference. A full list grows by a single slot, so it pays to
// reserve room before appending many models.
RECOG_STATUS MODEL_appendToArray(MODEL_LIST* list, MODEL_WORD_MODEL* model) {
    if (!list || !model)
        return RECOG_FAILURE;
    if (list->u32Count >= list->u32Capacity) {
        const RECOG_STATUS status = MODEL_reserveList(list, list->u32Count + 1);
        if (status != RECOG_SUCCESS)
            return status;
    }
    list->items[list->u32Count++] = model;
    return RECOG_SUCCESS;
}

uint32_t MODEL_getListCount(const MODEL_LIST* list) {
    return list ? list->u32Count : 0;
}

// Counts the models marked by resetDerivedModel; empty slots are passed over.
RECOG_STATUS MODEL_countDerived(const MODEL_LIST* list, uint32_t* count) {
    if (!list || !count)
        return RECOG_FAILURE;
    *count = 0;
    for (uint32_t i = 0; i < list->u32Count; ++i)
        if (list->items[i] && list->items[i]->bDerived)
            ++*count;
    return RECOG_SUCCESS;
}

void MODEL_removeListEntry(uint32_t index, MODEL_LIST* list) {
    if (!list || index >= list->u32Count)
        return;
    // Closes the gap and keeps the order: removing index 1 of 4 moves two pointers down. The model
    // itself is neither released nor destroyed.
    memmove(&list->items[index], &list->items[index + 1],
            (list->u32Count - index - 1) * sizeof(MODEL_WORD_MODEL*));
    --list->u32Count;
    list->items[list->u32Count] = nullptr;
}

// Takes out the models that are also in the other list, compared by address and not by name. The
// survivors move forward in order: A, B, C without B becomes A, C and an empty slot. References
// are left alone.
void MODEL_removeListModels(MODEL_LIST* list, const MODEL_LIST* other) {
    if (!list || !other)
        return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list->u32Count; ++i) {
        uint32_t where = 0;
        if (MODEL_getModelIndex(other, list->items[i], &where) != RECOG_SUCCESS)
            list->items[kept++] = list->items[i];
    }
    for (uint32_t i = kept; i < list->u32Count; ++i)
        list->items[i] = nullptr;
    list->u32Count = kept;
}

// Keeps one model per name: the first one with the same name, regardless of case, is overwritten
// in its place. The displaced model is neither released nor destroyed, in contrast to
// MODEL_replaceModels, so someone else must still hold it.
RECOG_STATUS MODEL_putModel(MODEL_LIST* list, MODEL_WORD_MODEL* model) {
    if (!list || !model)
        return RECOG_FAILURE;
    for (uint32_t i = 0; i < list->u32Count; ++i)
        if (nameIs(list->items[i], model->utf8PhoneticUnit)) {
            list->items[i] = model;
            return RECOG_SUCCESS;
        }
    return MODEL_appendToArray(list, model);
}

RECOG_STATUS MODEL_replaceModels(const MODEL_LIST* models, MODEL_LIST* list) {
    if (!models || !list)
        return RECOG_FAILURE;
    for (uint32_t i = 0; i < models->u32Count; ++i) {
        MODEL_WORD_MODEL* model = models->items[i];
        if (!model)
            continue;
        uint32_t index = 0;
        // Only the first model of that name is replaced, and the new one goes to the end of the
        // list, so positions can change.
        if (MODEL_findModelIndex(list, model->utf8PhoneticUnit, &index) == RECOG_SUCCESS) {
            MODEL_WORD_MODEL* old = list->items[index];
            MODEL_removeListEntry(index, list);
            bool stillReferenced = false;
            // Gives back the reference held for the old list entry; a model in this list is
            // therefore expected to have one. No reference is taken for the new model, which
            // leaves that to the caller.
            MODEL_releaseReference(old, &stillReferenced);
            // When the list already held this very model, it must survive, since it is appended
            // again right below.
            if (!stillReferenced && old != model)
                MODEL_destroyModel(old);
        }
        const RECOG_STATUS status = MODEL_appendToArray(list, model);
        if (status != RECOG_SUCCESS)
            return status;
    }
    return RECOG_SUCCESS;
}

// Adds the models not yet present, judged by address: two different models of the same name both
// end up in the list. After a failure the models already added stay.
RECOG_STATUS MODEL_mergeLists(MODEL_LIST* list, const MODEL_LIST* more) {
    if (!list || !more)
        return RECOG_FAILURE;
    for (uint32_t i = 0; i < more->u32Count; ++i) {
        uint32_t where = 0;
        if (MODEL_getModelIndex(list, more->items[i], &where) == RECOG_SUCCESS)
            continue;
        const RECOG_STATUS status = MODEL_appendToArray(list, more->items[i]);
        if (status != RECOG_SUCCESS)
            return status;
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS MODEL_addListReferences(MODEL_LIST* list) {
    if (!list)
        return RECOG_FAILURE;
    // A failure does not stop the loop, so the remaining models still get their reference; the
    // last failing status is returned and nothing is undone.
    RECOG_STATUS result = RECOG_SUCCESS;
    for (uint32_t i = 0; i < list->u32Count; ++i) {
        const RECOG_STATUS status = MODEL_addReference(list->items[i]);
        if (status != RECOG_SUCCESS)
            result = status;
    }
    return result;
}

// Gives back one reference per entry and goes on past failures. Models whose count reaches 0
// remain in memory until a call such as MODEL_destroyList removes them.
RECOG_STATUS MODEL_releaseListReferences(MODEL_LIST* list) {
    if (!list)
        return RECOG_FAILURE;
    RECOG_STATUS result = RECOG_SUCCESS;
    for (uint32_t i = 0; i < list->u32Count; ++i) {
        const RECOG_STATUS status = MODEL_releaseReference(list->items[i], nullptr);
        if (status != RECOG_SUCCESS)
            result = status;
    }
    return result;
}

// Destroys the models nobody references and forgets the rest, which now depend on their other
// holders. The list structure remains and is empty, so it also suits a list embedded in another
// object.
void MODEL_releaseListModels(MODEL_LIST* list) {
    if (!list)
        return;
    for (uint32_t i = 0; i < list->u32Count; ++i)
        if (list->items[i] && !MODEL_isReferenced(list->items[i]))
            MODEL_destroyModel(list->items[i]);
    SYSMEM_free(list->items);
    memset(list, 0, sizeof *list);
}

// For a list that owns its models. MODEL_freeList is the counterpart for a list that merely points
// to them.
void MODEL_destroyList(MODEL_LIST* list) {
    if (!list)
        return;
    MODEL_releaseListModels(list);
    SYSMEM_free(list);
}

// Forgets the models without touching them; the list can be filled again afterwards.
void MODEL_clearList(MODEL_LIST* list) {
    if (!list)
        return;
    SYSMEM_free(list->items);
    list->items = nullptr;
    list->u32Count = 0;
    list->u32Capacity = 0;
}

void MODEL_freeList(MODEL_LIST* list) {
    if (!list)
        return;
    MODEL_clearList(list);
    SYSMEM_free(list);
}

// Frees the array but keeps u32Count, so the number of entries can still be asked for, while the
// entries themselves must no longer be read.
void MODEL_discardListStorage(MODEL_LIST* list) {
    if (!list)
        return;
    SYSMEM_free(list->items);
    list->items = nullptr;
    list->u32Capacity = 0;
}

// ---- lookup ----

MODEL_WORD_MODEL* MODEL_pFindModel(const MODEL_LIST* list, const char* name, uint32_t skip) {
    if (!list || !name)
        return nullptr;
    // The skip counter goes down only on a name match, thanks to the order of the conditions: skip
    // 0 returns the first model of that name and skip 1 the second.
    for (uint32_t i = 0; i < list->u32Count; ++i)
        if (nameIs(list->items[i], name) && skip-- == 0)
            return list->items[i];
    return nullptr;
}

MODEL_WORD_MODEL* MODEL_findModel(const MODEL_LIST* list, const char* name) {
    return MODEL_pFindModel(list, name, 0);
}

// Searches by name, regardless of case. Bad arguments and a name that is not there have different
// status values, and the index is written only on success.
RECOG_STATUS MODEL_findModelIndex(const MODEL_LIST* list, const char* name, uint32_t* index) {
    if (!list || !name || !index) {
        assertion("0", __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    for (uint32_t i = 0; i < list->u32Count; ++i)
        if (nameIs(list->items[i], name)) {
            *index = i;
            return RECOG_SUCCESS;
        }
    return RECOG_FAILURE;
}

// Searches for this very object, not for its name. Each null argument is reported separately, and
// the index stays as it was when the model is not in the list.
RECOG_STATUS MODEL_getModelIndex(const MODEL_LIST* list, const MODEL_WORD_MODEL* model, uint32_t* index) {
    if (!list)
        assertion("pPool != NULL", __LINE__);
    if (!model)
        assertion("pModel != NULL", __LINE__);
    if (!index)
        assertion("pdwIndex != NULL", __LINE__);
    if (!list || !model || !index)
        return RECOG_FAILURE;
    for (uint32_t i = 0; i < list->u32Count; ++i)
        if (list->items[i] == model) {
            *index = i;
            return RECOG_SUCCESS;
        }
    return RECOG_FAILURE;
}

void MODEL_printPool(const MODEL_LIST* list) {
    if (!list) {
        FLDBUG_printfA("RECOG: cannot print models, pool is empty.\n");
        return;
    }
    for (uint32_t i = 0; i < list->u32Count; ++i) {
        const MODEL_WORD_MODEL* model = list->items[i];
        if (!model)
            continue;
        char type[RECOGEXT_BUFFER_SIZE] = {};
        if (RECOGEXT_getExtensionForType(model->dwFileType, type) != RECOG_SUCCESS)
            snprintf(type, sizeof type, "%s", "unknown");
        uint32_t references = 0;
        {
            // The count is copied under the lock and printed after it is released, so other
            // threads do not wait for the output.
            DidaruzuDovodoro::OSIL::Guard guard(*model->pLock);
            references = model->dwReferenceCount;
        }
        FLDBUG_printfA("RECOG: using word={} type={} referenced {} times", model->utf8PhoneticUnit, type,
                       static_cast<int>(references));
    }
}

// ---- quantisation ----

RECOG_STATUS MODEL_computeQuantizationLevels(float p, uint32_t m, const MODEL_WORD_MODEL* model,
                                             uint16_t levels[MODEL_NUM_QUANTIZATION_LEVELS]) {
    // Chooses the cost levels from the distribution of the raw costs: the cheapest share p, the
    // most probable codewords, gets about m of them and the rest share what remains.
    // MODEL_convertModel asks for 12 levels on the cheapest quarter.
    if (!model || !levels || !model->paRawDistributions || m < 2 || m > MODEL_NUM_QUANTIZATION_LEVELS)
        return RECOG_FAILURE;
    const RECOG_STATUS status = MODEL_allocScratchBuffer();
    if (status != RECOG_SUCCESS)
        return status;
    // The histogram is shared by the whole process and has no lock here, so two quantisations must
    // not run at the same time.
    uint16_t* histogram = g_scratchHistogram;
    memset(histogram, 0, (MODEL_MAX_COST + 1) * sizeof(uint16_t));
    uint32_t lo = MODEL_MAX_COST, hi = 0, distinct = 0;
    for (uint32_t i = 0; i < model->dwNumStates; ++i)
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            for (uint32_t k = 0; k < model->adwNumCodewords[s]; ++k) {
                uint32_t cost = model->paRawDistributions[i]->apStream[s][k];
                // Keeps the cost inside the histogram, whose last index is MODEL_MAX_COST.
                if (cost > MODEL_MAX_COST)
                    cost = MODEL_MAX_COST;
                if (histogram[cost]++ == 0)
                    ++distinct;
                if (cost < lo)
                    lo = cost;
                if (cost > hi)
                    hi = cost;
            }
    if (distinct == 0)
        return RECOG_FAILURE;
    // With exactly as many different costs as levels, the costs themselves become the levels, in
    // rising order, and nothing is lost.
    if (distinct == MODEL_NUM_QUANTIZATION_LEVELS) {
        uint32_t k = 0;
        for (uint32_t v = lo; v <= hi && k < MODEL_NUM_QUANTIZATION_LEVELS; ++v)
            if (histogram[v])
                levels[k++] = static_cast<uint16_t>(v);
        return RECOG_SUCCESS;
    }
    float total = 0.0f;
    // The highest cost is left out of the total, as it gets the last level in any case.
    for (uint32_t v = 0; v < hi; ++v)
        total += static_cast<float>(histogram[v]);
    const float below = p * total;
    // Shares of the total per level. With p 0.25, m 12 and 4400 costs, the lower part holds 1100
    // costs with a level about every 100, and above it a level follows about every 825.
    const float firstStep = p / static_cast<float>(m - 1);
    const float secondStep = (1.0f - p) / static_cast<float>(MODEL_NUM_QUANTIZATION_LEVELS - m);
    constexpr uint32_t LAST = MODEL_NUM_QUANTIZATION_LEVELS - 1;

    // The lowest cost is the first level, and LAST stays reserved for the highest one, which is
    // why both loops stop assigning at k == LAST.
    levels[0] = static_cast<uint16_t>(lo);
    uint32_t k = 1;
    float c = static_cast<float>(histogram[lo]);
    uint32_t v = lo + 1;
    for (; v <= hi; ++v) {
        c += static_cast<float>(histogram[v]);
        if (k < LAST && c >= static_cast<float>(k) * firstStep * total)
            levels[k++] = static_cast<uint16_t>(v);
        if (c > below) {
            // This value is already in the running count c; stepping past it keeps the second loop
            // from counting it twice.
            ++v;
            break;
        }
    }
    // Continues with the same count and level index but wider steps. In the example above, levels
    // 12, 13 and 14 fall where the count passes 1925, 2750 and 3575.
    for (; v < hi; ++v) {
        c += static_cast<float>(histogram[v]);
        const uint32_t j = k - m + 1;
        if (k < LAST && c > static_cast<float>(j) * secondStep * total + below)
            levels[k++] = static_cast<uint16_t>(v);
    }
    levels[k] = static_cast<uint16_t>(hi);
    return RECOG_SUCCESS;
}

RECOG_STATUS MODEL_convertModel(MODEL_WORD_MODEL* model) {
    if (!model || !model->utf8PhoneticUnit)
        return RECOG_FAILURE;
    // Silence, garbage and wildcard models are not quantised; the call reports success and leaves
    // them untouched.
    const char* name = model->utf8PhoneticUnit;
    if (strcmp(name, MODEL_SILENCE_NAME) == 0 || strstr(name, MODEL_GARBAGE_MARKER) ||
        strstr(name, MODEL_WILDCARD_MARKER))
        return RECOG_SUCCESS;
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
        if (model->adwNumCodewords[s] > MODEL_MAX_NUM_CODEWORDS_IN_STREAM) {
            assertion("0", __LINE__);
            return RECOG_FAILURE;
        }
    // Two indexes share a byte: an odd codeword count has no quantised form.
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
        if (model->adwNumCodewords[s] % 2 != 0)
            return RECOG_FAILURE;
    // The levels are computed from the raw costs, so these must be present; a model whose raw set
    // was freed has to get it back first.
    if (!model->paRawDistributions)
        return RECOG_FAILURE;
    RECOG_STATUS status = MODEL_computeQuantizationLevels(0.25f, 12, model, model->au16QuantizationLevels);
    if (status != RECOG_SUCCESS)
        return status;
    // Indexes from an earlier conversion are overwritten in place.
    if (!model->paIndexToQuantizedValue) {
        status = MODEL_allocQuantizedIndexes(model->dwNumStates, model->adwNumCodewords,
                                             &model->paIndexToQuantizedValue);
        if (status != RECOG_SUCCESS)
            return status;
    }
    const uint16_t* levels = model->au16QuantizationLevels;
    for (uint32_t i = 0; i < model->dwNumStates; ++i)
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            uint16_t* costs = model->paRawDistributions[i]->apStream[s];
            uint8_t* packed = model->paIndexToQuantizedValue[i * MODEL_NUM_STREAMS + s];
            for (uint32_t k = 0; k < model->adwNumCodewords[s]; ++k) {
                uint32_t best = 0;
                int32_t bestDistance = INT32_MAX;
                for (uint32_t l = 0; l < MODEL_NUM_QUANTIZATION_LEVELS; ++l) {
                    const int32_t distance =
                        abs(static_cast<int32_t>(costs[k]) - static_cast<int32_t>(levels[l]));
                    // The strict comparison gives a tie to the lower index: a cost of 100 between
                    // levels 90 and 110 becomes 90.
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = l;
                    }
                }
                // The raw cost takes the rounded value, so the raw set holds exactly what
                // MODEL_dequantize would rebuild from the indexes.
                costs[k] = levels[best];
                // The even codeword writes the whole byte and so clears what was there, then the
                // odd one adds its half: indexes 3 and 10 give 0x30 and then 0x3A. The codewords
                // must therefore be handled in rising order.
                if (k % 2 == 0)
                    packed[k / 2] = static_cast<uint8_t>(best << 4);
                else
                    packed[k / 2] = static_cast<uint8_t>(packed[k / 2] | best);
            }
        }
    // The raw costs have just changed, so an earlier normalisation no longer holds and has to be
    // redone from them.
    model->bNormalized = 0;
    return TRNORM_normalizeStream(model, MODEL_NORMALIZATION_FLOOR);
}

RECOG_STATUS FEVQ_removeUniformPdfPart(const MODEL_WORD_MODEL* model, MODEL_STATE_ENTRY* const* input,
                                       MODEL_STATE_ENTRY* const* output, int32_t floor) {
    // Undoes smoothing with a uniform distribution: the smallest probability of the state is taken
    // as the uniform share, subtracted from every codeword, and the rest is scaled back to a sum
    // of 1. Input and output may be the same set. The floor is a negative log whose magnitude must
    // fit 16 bits.
    if (!model || !input || !output)
        return RECOG_FAILURE;
    for (uint32_t state = 0; state < model->dwNumStates; ++state) {
        const MODEL_STATE_ENTRY* in = input[state];
        MODEL_STATE_ENTRY* out = output[state];
        if (!in || !out)
            return RECOG_FAILURE;
        // The largest cost is the smallest probability. It is taken over all streams of the state
        // together, not per stream.
        uint32_t largest = 0;
        for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
            for (uint32_t k = 0; k < model->adwNumCodewords[s]; ++k) {
                if (in->apStream[s][k] > largest)
                    largest = in->apStream[s][k];
            }
        }
        const double minimum = LOGMATH_toLinear(-(int32_t)largest);
        for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
            const uint32_t count = model->adwNumCodewords[s];
            // What is left of the stream after the subtraction. With probabilities 0.7, 0.2 and
            // 0.1 and a minimum of 0.1 the scale is 0.7, and the results are about 0.857, 0.143
            // and 0.
            const double scale = 1.0 - (double)count * minimum;
            for (uint32_t k = 0; k < count; ++k) {
                const double x = ((double)LOGMATH_toLinear(-(int32_t)in->apStream[s][k]) - minimum) / scale;
                int32_t value = floor;
                // The smallest probability itself becomes 0 and takes the floor. A fully uniform
                // stream has scale 0, and the quotient that is then not a number is caught here as
                // well.
                if (x != 0.0 && isfinite(x) && x > 0.0) {
                    value = LOGMATH_fromFloat((float)x);
                    if (value < floor)
                        value = floor;
                }
                // A log above 0 would give a negative cost, which the unsigned 16-bit field cannot
                // hold.
                if (value > 0)
                    value = 0;
                out->apStream[s][k] = (uint16_t)(-value);
            }
            // Raising values to the floor and rounding them disturb the sum, so each stream is
            // normalised again once all its costs are written.
            FEVQ_normalizePdf(out->apStream[s], count, floor);
        }
    }
    return RECOG_SUCCESS;
}

void FRONTEND_setSilenceModelPdf(RECOG_INSTANCE* pRecog, const FEVQ_SILENCE_PDF* pdf) {
    FRONTEND_SYSTEM* fe = pRecog ? pRecog->frontend : nullptr;
    MODEL_WORD_MODEL* model = pRecog ? pRecog->silenceModel : nullptr;
    if (!model) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("pRecog->pSilenceModel != NULL", "frontend", __LINE__);
        return;
    }
    if (!pdf) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("pNewPDF != NULL", "frontend", __LINE__);
        return;
    }
    // A model with distributions of its own would lose them: it is left as it is.
    if (!fe || model->dwNumStates != 1 || model->bOwnsDistributionData || model->bOwnsDistributionArray) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("pRecog->pSilenceModel->dwNumStates == 1", "frontend", __LINE__);
        return;
    }
    // The four stream pointers change together under the ring buffer's lock, so code that holds
    // this lock cannot see a mixture of two distributions.
    DidaruzuDovodoro::OSIL::Guard guard(fe->sSilencePDFRingBuffer.lock);
    for (int k = 0; k < MODEL_NUM_STREAMS; ++k)
        fe->silenceModelState.apStream[k] = const_cast<uint16_t*>(pdf->au16Cost[k]);
    fe->apSilenceModelStates[0] = &fe->silenceModelState;
    // The set lives in the front end. The model's ownership flags stay 0, so destroying the model
    // does not free it.
    model->paDistributions = fe->apSilenceModelStates;
}

// Has to run before the front end's storage goes away, as the silence model would otherwise keep a
// pointer into it. A set that is not the front end's own is left in place.
void MODEL_detachSilenceModelPdf(RECOG_INSTANCE* pRecog) {
    FRONTEND_SYSTEM* fe = pRecog ? pRecog->frontend : nullptr;
    if (fe && pRecog->silenceModel && pRecog->silenceModel->paDistributions == fe->apSilenceModelStates)
        pRecog->silenceModel->paDistributions = nullptr;
}
