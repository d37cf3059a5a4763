// Decoder set-up: parameters, special words, word-model pools, targets over the compiled grammar,
// the pools of model instances, DP cells and hypotheses, the per-utterance start, release, model
// switch and clean-up; the offline decode and its best path.
#include "lib_vextrel/recognit/decoder/DECODER.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/base/RecogTypes.h"
#include "lib_vextrel/recognit/collector/COLLECT.h"
#include "lib_vextrel/recognit/decoder/DEinternal.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <set>

using DidaruzuDovodoro::OSIL::OSIL_Assert;

namespace {

const char* const SOURCE = "DEsetup";
// Models of the silence and garbage words of an instance record made without RECOG_createInstance.
constexpr uint32_t NON_CONTENT_POOL_CAPACITY = 5;

// A grammar counts as compiled only with a table and at least one node in it, so
// DECODER_buildTargets compiles again when the table is there but empty.
bool isCompiled(const RECOG_GRAMMAR_STRUCT* grammar) {
    return grammar->compiled.entries != nullptr && grammar->compiled.nodeCount > 0;
}

// Calls f on each non-null word of the vocabulary and does nothing for a null vocabulary. The
// cell's next pointer is read after f returns, so f must not free or unlink the current cell.
template <class F> void forEachVocabWord(RECOG_VOCAB_STRUCT* vocab, F&& f) {
    if (vocab == nullptr)
        return;
    // The loop has no early exit. A callback that wants to stop has to keep a flag of its own and
    // return at once, as the pool building in DECODER_InitForRecog does with its status.
    for (RECOG_LIST_CELL* cell = vocab->words; cell != nullptr; cell = cell->next)
        if (cell->element != nullptr)
            f(static_cast<RECOG_WORD_STRUCT*>(cell->element));
}

// Pools are keyed by the address of the word record, not by its name. A null result means that no
// pool has been built for the word yet, which DECODER_InitForUtterance uses to choose between a
// light refresh and a full set-up.
MODEL_LIST* poolOf(RECOG_DECODER_STRUCT* pds, RECOG_WORD_STRUCT* word) {
    auto it = pds->decoderWordModelPools.find(word);
    return it == pds->decoderWordModelPools.end() ? nullptr : it->second;
}

// A wildcard word has no pool and no model. It is known either by identity with hWildcardWord or
// by its type bit, so hWildcardWord must be set before targets are built if the identity test is
// to count.
bool isWildcard(const RECOG_DECODER_STRUCT* pds, const RECOG_WORD_STRUCT* word) {
    return word == pds->hWildcardWord || (word->type & RECOG_WORD_TYPE_WILDCARD) != 0;
}

// Drops a holder's reference; destroys the model when nothing references it any more.
void releaseModel(MODEL_WORD_MODEL* model) {
    if (model == nullptr)
        return;
    // With the count already at zero there is no reference to give back, so the model is only
    // logged and left alone.
    if (!MODEL_isReferenced(model)) {
        FLDBUG_printfA("DECODER (cleanup): model {} has a reference count of 0", model->utf8PhoneticUnit);
        return;
    }
    // MODEL_releaseReference reports through this flag whether other holders remain. Only the
    // holder that drops the last reference destroys the model, which lets pools, targets and
    // pSilenceModel share one model.
    bool stillReferenced = true;
    MODEL_releaseReference(model, &stillReferenced);
    if (!stillReferenced)
        MODEL_destroyModel(model);
}

// Frees the three search arrays and sets the pointers and capacities back to empty, so calling it
// twice is harmless and a later null test on pasModelInfoArray tells whether the record is set up.
// Targets hold pointers into the instance array, so they must not be followed after this.
void freeSearchPools(RECOG_DECODER_STRUCT* pds) {
    free(pds->sHypothesisList.paItems);
    pds->sHypothesisList = DECODER_HYPOTHESIS_LIST{};
    free(pds->pasDPCells);
    pds->pasDPCells = nullptr;
    pds->pNextFreeDPCell = nullptr;
    pds->u32DPCellCapacity = 0;
    free(pds->pasModelInfoArray);
    pds->pasModelInfoArray = nullptr;
    pds->psFirstUnusedModelInfoStruct = nullptr;
    pds->u16WordCount = 0;
}

// Gives back the pools' own model references before destroying the lists. Targets and
// pSilenceModel hold separate references, so their models outlive this call; DECODER_cleanup
// relies on that when it releases the targets afterwards.
void releasePools(RECOG_DECODER_STRUCT* pds) {
    for (auto& [word, pool] : pds->decoderWordModelPools) {
        (void)word;
        MODEL_releaseListReferences(pool);
        MODEL_destroyList(pool);
    }
    pds->decoderWordModelPools.clear();
}

// Instance, DP-cell and hypothesis capacities from the pools.
RECOG_STATUS allocateSearchPools(RECOG_DECODER_STRUCT* pds) {
    // Drops arrays from an earlier call first, so DECODER_switchModels can call this again to
    // resize a record that is already set up.
    freeSearchPools(pds);
    // Both counts start at one, so empty pools still give non-empty arrays. Two models with 6 and
    // 8 states give 3 instances and 15 DP cells.
    uint64_t instances = 1, cells = 1;
    for (auto& [word, pool] : pds->decoderWordModelPools) {
        (void)word;
        instances += pool->u32Count;
        for (uint32_t i = 0; i < pool->u32Count; ++i)
            cells += pool->items[i]->dwNumStates;
    }
    // The instance count is stored in the 16-bit u16WordCount, so a larger total is refused here,
    // before anything is allocated, instead of being cut off by the cast below.
    if (instances > UINT16_MAX) {
        OSIL_Assert("u16WordCount <= 0xFFFF", SOURCE, __LINE__);
        return RECOG_OUT_OF_MEMORY;
    }
    // The product is formed in 64 bits so that two large settings can't overflow a 32-bit
    // multiplication. A zero or negative setting still leaves one item, which DECODER_bestPath
    // needs: 20 hypotheses with a multiplier of 3 give 60 items, 0 gives 1.
    const int64_t hypotheses = std::max<int64_t>(1, static_cast<int64_t>(pds->params.i32Hypotheses) *
                                                        pds->params.i32HypothesisMultiplier);
    // calloc matters here: a zeroed hypothesis item has bInUse at 0 and so counts as free, and a
    // zeroed instance has no DP cells attached.
    pds->pasModelInfoArray = static_cast<DECODER_MODEL_INFO*>(calloc(instances, sizeof(DECODER_MODEL_INFO)));
    pds->pasDPCells = static_cast<DECODER_DP_CELL*>(calloc(cells, sizeof(DECODER_DP_CELL)));
    pds->sHypothesisList.paItems = static_cast<DECODER_HYPOTHESIS_ITEM*>(
        calloc(static_cast<size_t>(hypotheses), sizeof(DECODER_HYPOTHESIS_ITEM)));
    // The three arrays stand or fall together. A partial success is undone, so callers see either
    // a full set or null pointers.
    if (pds->pasModelInfoArray == nullptr || pds->pasDPCells == nullptr ||
        pds->sHypothesisList.paItems == nullptr) {
        freeSearchPools(pds);
        return RECOG_OUT_OF_MEMORY;
    }
    pds->u16WordCount = static_cast<uint16_t>(instances);
    // Instances and DP cells are handed out by moving a pointer forward through their arrays.
    // Setting these pointers to the start marks both arrays as unused.
    pds->psFirstUnusedModelInfoStruct = pds->pasModelInfoArray;
    pds->u32DPCellCapacity = static_cast<uint32_t>(cells);
    pds->pNextFreeDPCell = pds->pasDPCells;
    pds->sHypothesisList.nTotalNumItems = static_cast<int32_t>(hypotheses);
    return RECOG_SUCCESS;
}

// Frees the targets, the activation stack and the instance lookup (no references are touched).
void freeTargets(RECOG_DECODER_STRUCT* pds) {
    // References held by the targets are lost if they haven't been given back before this point,
    // so releaseTargetReferences has to run while paTargets still exists.
    free(pds->papTargetStack);
    free(pds->paTargets);
    free(pds->papModelInfoBySlot);
    pds->papTargetStack = nullptr;
    pds->paTargets = nullptr;
    pds->papModelInfoBySlot = nullptr;
    pds->i32NumTargets = 0;
    pds->i32NumActiveTargets = 0;
    pds->i32NumModelSlots = 0;
}

// Gives back the one reference that DECODER_buildTargets took for each target with a model. With
// destroyUnreferenced false, another holder, normally the word's pool, is expected to keep the
// model alive, so it must run before the pools are released. With true, the last reference
// destroys the model.
void releaseTargetReferences(RECOG_DECODER_STRUCT* pds, bool destroyUnreferenced) {
    for (int32_t i = 0; i < pds->i32NumTargets; ++i) {
        MODEL_WORD_MODEL* model = pds->paTargets[i].pModel;
        // Wildcard targets carry no model and so took no reference.
        if (model == nullptr)
            continue;
        if (destroyUnreferenced) {
            releaseModel(model);
        } else {
            bool bReferenced = false;
            MODEL_releaseReference(model, &bReferenced);
            if (!bReferenced)
                OSIL_Assert("bReferenced", SOURCE, __LINE__);
        }
    }
}

// Puts the record back to "no instance in use" without freeing memory: targets lose their
// instances, the slot lookup is cleared and both allocation pointers go back to the start.
// Contents of old instances and DP cells are left in place.
void emptyInstances(RECOG_DECODER_STRUCT* pds) {
    for (int32_t i = 0; i < pds->i32NumTargets; ++i) {
        pds->paTargets[i].psModelInfo = nullptr;
        pds->paTargets[i].bActive = 0;
    }
    // The activation stack itself needs no clearing, because entries at or beyond this count are
    // not read.
    pds->i32NumActiveTargets = 0;
    for (int32_t i = 0; i < pds->i32NumModelSlots; ++i)
        pds->papModelInfoBySlot[i] = nullptr;
    // The check walks only the used part of the array, so it has to come before
    // psFirstUnusedModelInfoStruct is set back.
    for (DECODER_MODEL_INFO* info = pds->pasModelInfoArray; info < pds->psFirstUnusedModelInfoStruct; ++info)
        if (info->paDP == nullptr)
            OSIL_Assert("psModelInfo->paDP != NULL", SOURCE, __LINE__);
    pds->psFirstUnusedModelInfoStruct = pds->pasModelInfoArray;
    pds->pNextFreeDPCell = pds->pasDPCells;
}

// Gives the record reserved for offline decoding, or null when the instance has no decoder system,
// so the offline entry points can test both cases at once.
RECOG_DECODER_STRUCT* offlineRecord(RECOG_INSTANCE* pRecog) {
    if (pRecog == nullptr || pRecog->decoder == nullptr)
        return nullptr;
    return &pRecog->decoder->recogDecoderStruct[RECOGDAT_OFFLINE_DECODER];
}

// Converts seconds to frames, cutting off the fraction or rounding it to the nearest frame. A
// product of 7.6 gives 7 without rounding and 8 with it; adding 0.5 rounds properly for
// non-negative times only.
int32_t framesOf(float seconds, bool round) {
    return static_cast<int32_t>(seconds * DECODER_FRAMES_PER_SECOND + (round ? 0.5f : 0.0f));
}

std::atomic<const DECODER_LISTENER*> g_listener{nullptr};

} // namespace

// Only the pointer is stored, so the listener must stay alive for as long as it can be read.
// Passing null removes it.
void DECODER_setListener(const DECODER_LISTENER* listener) {
    // The release store pairs with the acquire load in DECODER_getListener: a thread that sees the
    // new pointer also sees the fields written before it was published.
    g_listener.store(listener, std::memory_order_release);
}

const DECODER_LISTENER* DECODER_getListener(void) {
    return g_listener.load(std::memory_order_acquire);
}

// ---- shared helpers ---------------------------------------------------------------------------------

void DECODER_emptyLatticeCell(DECODER_LATTICE_CELL* cell) {
    *cell = DECODER_LATTICE_CELL{};
    // Zero would be a valid frame, position and target index, so "none" has to be -1.
    // DECODER_backtrace stops at a cell whose i16Target is negative.
    cell->iFromFrm = -1;
    cell->i16FromPosition = -1;
    cell->i16Target = -1;
    // An empty cell must not look like a path with a perfect score of zero, so it gets the no-path
    // value.
    cell->s32LogProbability = DECODER_NO_PATH;
}

// Formats the message and passes it to the host's event interface. The result is false when there
// is no instance, no host or no event interface; otherwise it is whatever the host returns.
bool DECODER_reportHostEvent(RECOG_INSTANCE* pRecog, uint16_t eventId, const char* format, ...) {
    if (pRecog == nullptr || !pRecog->hostInterfaces)
        return false;
    const auto events = pRecog->hostInterfaces->getEventInterface();
    if (!events)
        return false;
    // vsnprintf cuts longer messages to 511 characters and still ends them with a zero.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes out as an argument of "%s", so a percent sign in it isn't read as a
    // format a second time.
    return events->reportEvent(eventId, "%s", text);
}

// ---- start-up and parameters --------------------------------------------------------------------------

void DECODER_initStruct(RECOG_DECODER_STRUCT* pds) {
    // Fields are overwritten without freeing anything, so this is for a record that owns nothing
    // yet. DECODER_cleanup is the way to empty one that has been used.
    pds->decoderState.store(DECODER_INACTIVE);
    pds->bInOfflineMode = 0;
    pds->pThread = nullptr;
    pds->bNewModelsAvailable = 0;
    pds->bSearchAdjustment = 0;
    pds->fSilenceEntropy = 0.0f;
    pds->currentFrame = FRONTEND_FRAME{};
    // Set from the start, so the first DECODER_InitForUtterance can't skip its grammar check
    // unless DECODER_buildTargets has cleared the flag by then.
    pds->bRefreshGrammar = 1;
    pds->hGrammar = nullptr;
    pds->hLastGrammar = nullptr;
    pds->pSilenceModel = nullptr;
    pds->pasDPCells = nullptr;
    pds->paTargets = nullptr;
    pds->i32NumTargets = 0;
    pds->papTargetStack = nullptr;
    pds->pasModelInfoArray = nullptr;
    pds->papModelInfoBySlot = nullptr;
    pds->i32NumModelSlots = 0;
    pds->sHypothesisList = DECODER_HYPOTHESIS_LIST{};
    pds->i32ResultCount = 0;
    pds->pendingHintLists.clear();
    pds->dwNumPendingHintLists = 0;
    pds->dwLastVQCompleteFrameOfFile = 0xFFFFFFFFu;
    // Tells whether this record holds a reference on its vocabulary; DECODER_cleanup drops that
    // reference only when the flag is set.
    pds->bInitialized = 0;
    int value = 0;
    SYSPARAM_getBool(SysParamBool::GreyFalcon_Decode_ProfileEnable, &value, false);
    pds->bProfileEnable = value;
    for (auto& column : pds->aLattice)
        for (auto& cell : column)
            DECODER_emptyLatticeCell(&cell);
}

RECOG_STATUS DECODER_createSystem(RECOG_INSTANCE* pRecog) {
    if (pRecog == nullptr)
        return RECOG_FAILURE;
    // A second system would lose the first one along with its pools and references, so an existing
    // one is left as it is and the call fails.
    if (pRecog->decoder != nullptr) {
        OSIL_Assert("pRecog->decoder == NULL", SOURCE, __LINE__);
        return RECOG_FAILURE;
    }
    // The pool for non-content models belongs to the instance and not to the decoder system. It is
    // made only when missing, and the garbage models are initialised only together with it.
    if (pRecog->nonContentModelPool == nullptr) {
        pRecog->nonContentModelPool = MODEL_createList(NON_CONTENT_POOL_CAPACITY);
        if (pRecog->nonContentModelPool == nullptr)
            return RECOG_OUT_OF_MEMORY;
        RECOG_initGarbageModels();
    }
    // Value-initialised: the N-best scoring may read histories an offline decode never filled.
    auto* system = new (std::nothrow) RECOG_DECODER_SYSTEM();
    if (system == nullptr)
        return RECOG_OUT_OF_MEMORY;
    for (RECOG_DECODER_STRUCT& record : system->recogDecoderStruct) {
        DECODER_initStruct(&record);
        // Each record keeps a pointer back to its instance, so code that is handed only the record
        // can still reach the recognizer.
        record.pRecog = pRecog;
    }
    // This has to follow DECODER_initStruct, which clears the flag. It is what keeps the offline
    // record from reporting to the collector and from switching models.
    system->recogDecoderStruct[RECOGDAT_OFFLINE_DECODER].bInOfflineMode = 1;
    pRecog->decoder = system;
    return RECOG_SUCCESS;
}

void DECODER_destroySystem(RECOG_INSTANCE* pRecog) {
    if (pRecog == nullptr || pRecog->decoder == nullptr)
        return;
    // Each record gives back its model and vocabulary references while the instance still points
    // to the system; only then is the memory freed.
    for (RECOG_DECODER_STRUCT& record : pRecog->decoder->recogDecoderStruct)
        DECODER_cleanup(pRecog, &record);
    delete pRecog->decoder;
    pRecog->decoder = nullptr;
}

// Reads the settings into the record and brings them into the ranges that the search arrays and
// the scoring expect. It must run before allocateSearchPools, which sizes the hypothesis list from
// i32Hypotheses and i32HypothesisMultiplier.
void DECODER_loadParameters(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    DECODER_PARAMETERS& p = pds->params;
    // The three readers start from zero and ignore the status, so a setting for which the call
    // writes nothing reads as 0. Booleans are brought to exactly 0 or 1.
    auto getBool = [](uint32_t index) {
        int v = 0;
        SYSPARAM_getBool(index, &v, false);
        return static_cast<int32_t>(v != 0);
    };
    auto getInt = [](uint32_t index) {
        int v = 0;
        SYSPARAM_getInt(index, &v, false);
        return static_cast<int32_t>(v);
    };
    auto getFloat = [](uint32_t index) {
        float v = 0.0f;
        SYSPARAM_getFloat(index, &v, false);
        return v;
    };
    auto getLog = [&](uint32_t index) { return DECODER_toLogValue(getFloat(index)); };
    using namespace SysParamBool;
    using namespace SysParamInt;
    using namespace SysParamFloat;

    p.fAdjustOffset = getFloat(SysParamFloat::GreyFalcon_Decode_AdjustOffset);
    p.fAdjustSlope = getFloat(SysParamFloat::GreyFalcon_Decode_AdjustSlope);
    p.fSilenceAdjustOffset = getFloat(SysParamFloat::GreyFalcon_Decode_SilenceAdjustOffset);
    p.fSilenceAdjustSlope = getFloat(SysParamFloat::GreyFalcon_Decode_SilenceAdjustSlope);
    p.fLowConfidenceSensitivityThreshForAgc =
        getFloat(SysParamFloat::GreyFalcon_Decode_LowConfidenceSensitivityThreshForAgc);
    p.bAcousticTest = getBool(SysParamBool::GreyFalcon_Decode_AcousticTestEnable);
    p.bSdRejection = getBool(SysParamBool::GreyFalcon_Decode_SdRejectionEnable);
    p.bSiRejection = getBool(SysParamBool::GreyFalcon_Decode_SiRejectionEnable);
    p.bExtendedData = getBool(SysParamBool::GreyFalcon_Decode_ExtendedDataEnable);
    const int32_t framePenalty = getBool(SysParamBool::GreyFalcon_Decode_FramePenaltyEnable);
    // Search adjustment is for the online record only. Offline decoding leaves it off even when
    // the setting is on.
    pds->bSearchAdjustment = framePenalty && !pds->bInOfflineMode;
    if (pds->bSearchAdjustment)
        FLDBUG_printfA("DECODER: Using search adjustment");
    else if (!pds->bInOfflineMode)
        FLDBUG_printfA("DECODER: Not using search adjustment");
    p.bVocabPairs = getBool(SysParamBool::GreyFalcon_Decode_VocabPairsEnable);
    // Vocabulary pairs belong to the instance's active vocabulary, so loading the parameters for
    // either record adds or clears them there.
    if (pRecog != nullptr && pRecog->activeVocabulary != nullptr) {
        if (p.bVocabPairs)
            RECOG_addVocabPairs(pRecog);
        else
            RECOG_clearVocabPairs(pRecog);
    }

    const float insertion = getFloat(SysParamFloat::GreyFalcon_Decode_InsertionPenalty);
    p.s32InsertionPenalty = DECODER_toLogValue(insertion);
    int32_t pair = getLog(SysParamFloat::GreyFalcon_Decode_VocabPairInsertionPenaltyOffset);
    // The pair offset may only lower the insertion penalty, so a positive value becomes 0.
    if (pair >= 1)
        pair = 0;
    // With a non-negative insertion penalty this keeps penalty plus offset from going below zero.
    // For a penalty of 500, an offset of -800 becomes -500 and the sum is 0, while -200 stays and
    // leaves 300.
    if (pair < -p.s32InsertionPenalty)
        pair = -p.s32InsertionPenalty;
    p.s32VocabPairOffset = pair;
    p.s32TsiInsertionPenalty = getLog(SysParamFloat::GreyFalcon_Decode_TsiInsertionPenalty);
    p.s32SilenceInsertionPenalty = getLog(SysParamFloat::GreyFalcon_Decode_SilenceInsertionPenalty);
    p.as32GarbageInsertionPenalty[0] = getLog(SysParamFloat::GreyFalcon_Decode_Garbage00InsertionPenalty);
    p.as32GarbageInsertionPenalty[1] = getLog(SysParamFloat::GreyFalcon_Decode_Garbage01InsertionPenalty);
    p.as32GarbageInsertionPenalty[2] = getLog(SysParamFloat::GreyFalcon_Decode_Garbage02InsertionPenalty);
    {
        // This is the one penalty whose read status is checked: when the setting can't be read,
        // the wildcard takes the ordinary insertion penalty instead of zero.
        float wildcard = 0.0f;
        const uint32_t status =
            SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Decode_WildcardInsertionPenalty, &wildcard, false);
        p.s32WildcardInsertionPenalty =
            status == SYSPARAM_SUCCESS ? DECODER_toLogValue(wildcard) : p.s32InsertionPenalty;
    }
    p.s32LoopTransitionPenalty = getLog(SysParamFloat::GreyFalcon_Decode_LoopTransitionPenalty);
    p.s32StepTransitionPenalty = getLog(SysParamFloat::GreyFalcon_Decode_StepTransitionPenalty);
    p.s32SkipTransitionPenalty = getLog(SysParamFloat::GreyFalcon_Decode_SkipTransitionPenalty);
    p.i32MaxStateRepeats = getInt(SysParamInt::GreyFalcon_Decode_MaxStateRepeats);
    p.i32FrequencyFeaturePenaltyState = getInt(SysParamInt::GreyFalcon_Decode_FrequencyFeaturePenaltyState);
    p.s32LongStayPenalty = getLog(SysParamFloat::GreyFalcon_Decode_LongStayPenalty);
    p.s32PruningThreshold = getLog(SysParamFloat::GreyFalcon_Decode_PruningThreshold);
    p.bPrintTiming = getBool(SysParamBool::GreyFalcon_Decode_PrintTimingEnable);
    p.bPrintModelsUsed = getBool(SysParamBool::GreyFalcon_Decode_PrintModelsUsedEnable);
    p.i32PrintDebugLevel = getInt(SysParamInt::GreyFalcon_Decode_PrintDebugLevel);
    p.i32RejectPrintDebugLevel = getInt(SysParamInt::GreyFalcon_Decode_RejectPrintDebugLevel);
    p.i32PrintHintDebugLevel = getInt(SysParamInt::GreyFalcon_Decode_PrintHintDebugLevel);
    p.bHintEnable = getBool(SysParamBool::GreyFalcon_Decode_HintEnable);
    p.fHintThresholdAdjustment = getFloat(SysParamFloat::GreyFalcon_Decode_HintThresholdAdjustment);
    p.i32MinNumWordCombinations = getInt(SysParamInt::GreyFalcon_Decode_MinNumWordCombinations);
    p.i32MinNumWordsInHint = getInt(SysParamInt::GreyFalcon_Decode_MinNumWordsInHint);
    {
        const int32_t threshold = getLog(SysParamFloat::GreyFalcon_Decode_WildcardThreshold);
        // The threshold is kept at or below zero whichever sign was configured: 300 and -300 both
        // end up as -300.
        p.s32WildcardThreshold = threshold > 0 ? -threshold : threshold;
    }
    int32_t depth = getInt(SysParamInt::GreyFalcon_Decode_LatticeDepth);
    if (depth > DECODER_MAX_LATTICE_DEPTH) {
        FLDBUG_printfA(
            "RECOG_DECODER: Warning: Illegal decoder lattice depth to use config param ({}).  Using {}",
            depth, DECODER_MAX_LATTICE_DEPTH);
        depth = DECODER_MAX_LATTICE_DEPTH;
    }
    // The depth ends up between 1 and DECODER_MAX_LATTICE_DEPTH. The upper bound is also the limit
    // on positions in DECODER_backtrace, and the lower bound keeps position 0, from which the
    // offline best path starts.
    pds->i32DecoderLatticeDepth = std::max(depth, 1);
    p.s32LatticePruneThreshold = getLog(SysParamFloat::GreyFalcon_Decode_LatticePruneThreshold);
    p.i32Hypotheses = getInt(SysParamInt::GreyFalcon_Decode_Hypotheses);
    p.i32PrintNBestHypotheses = getInt(SysParamInt::GreyFalcon_Decode_PrintNBestHypotheses);
    p.i32HypothesisMultiplier = getInt(SysParamInt::GreyFalcon_Decode_HypothesisMultiplier);
    p.bDebugPrintNBest = getInt(SysParamInt::GreyFalcon_Decode_DebugPrintNBest);
    int32_t codewords = getInt(SysParamInt::GreyFalcon_Decode_CodewordsPerObservation);
    if (codewords > DECODER_MAX_CODEWORDS_PER_OBSERVATION) {
        FLDBUG_printfA(
            "RECOG_DECODER: Warning: Illegal decoder number of codewords to use config param ({}).  "
            "Using max ({})",
            codewords, DECODER_MAX_CODEWORDS_PER_OBSERVATION);
        codewords = DECODER_MAX_CODEWORDS_PER_OBSERVATION;
    }
    // As with the depth, at least one codeword is used per observation, even if the setting is
    // zero or negative.
    pds->iCodewordsToUse = std::max(codewords, 1);
    p.bRejectOnlySingleWord = getBool(SysParamBool::GreyFalcon_Decode_RejectOnlySingleWordEnable);
    p.bDiscardEntirePhraseOnRejection =
        getBool(SysParamBool::GreyFalcon_Decode_DiscardEntirePhraseOnRejectionEnable);
    p.bDiscardEntirePhraseOnGarbage =
        getBool(SysParamBool::GreyFalcon_Decode_DiscardEntirePhraseOnGarbageEnable);
    // Rejecting single words and discarding the whole phrase exclude each other. The single-word
    // setting wins, so this test must come after both phrase settings have been read.
    if (p.bRejectOnlySingleWord) {
        p.bDiscardEntirePhraseOnRejection = 0;
        p.bDiscardEntirePhraseOnGarbage = 0;
    }
    // The interval is cut off, not rounded, so a time shorter than one frame gives 0, which turns
    // the backtrace checks off.
    p.i32BacktraceInterval =
        framesOf(getFloat(SysParamFloat::GreyFalcon_Decode_SecsBetweenBacktraceCheck), false);
    if (p.i32BacktraceInterval == 0)
        FLDBUG_printfA("RECOG_DECODER: Backtrace checks disabled.");
    // The three tolerances are rounded to the nearest frame, while the minimum length further down
    // is cut off to whole frames.
    p.i32RejectLengthEmbeddedLowerTol =
        framesOf(getFloat(SysParamFloat::GreyFalcon_Decode_RejectLengthEmbeddedLowerTol), true);
    p.i32RejectLengthDiscreteLowerTol =
        framesOf(getFloat(SysParamFloat::GreyFalcon_Decode_RejectLengthDiscreteLowerTol), true);
    p.i32RejectLengthDiscreteUpperTol =
        framesOf(getFloat(SysParamFloat::GreyFalcon_Decode_RejectLengthDiscreteUpperTol), true);
    p.i32RejectLengthMinimumLength =
        framesOf(getFloat(SysParamFloat::GreyFalcon_Decode_RejectLengthMinimumLength), false);
    p.i32NumEmbSamplesToUseEmbLowerLimit =
        getInt(SysParamInt::GreyFalcon_Decode_NumEmbSamplesToUseEmbLowerLimit);
    p.fSensitivity = getFloat(SysParamFloat::GreyFalcon_Decode_Sensitivity);
    p.fVextrelR7SensitivityOffset = getFloat(SysParamFloat::GreyFalcon_Decode_VextrelR7SensitivityOffset);
    p.fTsiSensitivityOffset = getFloat(SysParamFloat::GreyFalcon_Decode_TsiSensitivityOffset);
    // This value comes from the audio interface in use and not from the system parameters read
    // around it.
    p.fConfidenceAdjustment = RECOG_getAudioInterfaceValue();
    FLDBUG_printfA("RECOG_DECODER: Confidence Adjustment = {:f}", p.fConfidenceAdjustment);
    p.fNoiseEventThreshold = getFloat(SysParamFloat::GreyFalcon_Decoder_NoiseEventThreshold);
    p.fNoiseEventPenalty = getFloat(SysParamFloat::GreyFalcon_Decoder_NoiseEventPenalty);

    // The acoustic test overrides penalties that were loaded above, so it has to stay after them.
    // With the insertion penalties at zero and the wildcard threshold at minus infinity, the
    // scores are left to the acoustic models.
    if (p.bAcousticTest) {
        p.s32InsertionPenalty = 0;
        p.s32TsiInsertionPenalty = 0;
        p.s32VocabPairOffset = 0;
        p.s32WildcardInsertionPenalty = 0;
        p.s32SilenceInsertionPenalty = 0;
        for (int32_t& g : p.as32GarbageInsertionPenalty)
            g = 0;
        p.s32WildcardThreshold = LOGMATH_MINUS_INFINITY;
        FLDBUG_printfA("RECOG: DECODER: Acoustic test enabled.");
    }
    if (!pds->bInOfflineMode && (p.i32PrintDebugLevel >= 1 || p.bPrintTiming)) {
        FLDBUG_printfA("RECOG: DECODER: VocabPairInsertionPenaltyOffset set to: {}.", p.s32VocabPairOffset);
        FLDBUG_printfA("RECOG: DECODER: PruningBeamsize set to: {}.", p.s32PruningThreshold / 5682);
        FLDBUG_printfA("RECOG: DECODER: InsertionPenalty set to: {:g}.", insertion);
    }
}

// ---- grammar set-up --------------------------------------------------------------------------------------

RECOG_STATUS DECODER_buildTargets(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds,
                                  RECOG_GRAMMAR_STRUCT* hGrammar) {
    (void)pRecog;
    // Compiles the grammar on demand. A failure leaves the targets built earlier in place, since
    // nothing has been freed yet.
    if (!isCompiled(hGrammar) && RECOG_compileGrammar(hGrammar, false) != RECOG_SUCCESS)
        return RECOG_FAILURE;
    RECOG_GRAMMAR_TABLE& table = hGrammar->compiled;
    // The first pass only counts, because the exits will point into one array that can't move
    // later. It must choose models exactly as the second pass does: one target for a wildcard, one
    // per pool model for other words.
    int64_t count = 0;
    for (uint32_t n = 0; n < table.nodeCount; ++n)
        for (uint32_t e = 0; e < table.entries[n].exitCount; ++e) {
            RECOG_WORD_STRUCT* word = table.entries[n].exits[e].word;
            if (isWildcard(pds, word)) {
                count += 1;
                continue;
            }
            MODEL_LIST* decoderWordModelPool = poolOf(pds, word);
            if (decoderWordModelPool == nullptr)
                OSIL_Assert("decoderWordModelPool != NULL", SOURCE, __LINE__);
            else
                count += decoderWordModelPool->u32Count;
        }
    // Lattice cells name their target by the index i16Target, with negative values meaning none,
    // so the array may not hold more than 32767 targets.
    if (count > INT16_MAX) {
        OSIL_Assert("numTargets <= 32767", SOURCE, __LINE__);
        return RECOG_FAILURE;
    }
    // Only memory is freed here. Callers that refresh an existing set must have given back the
    // targets' references first, as DECODER_InitForUtterance does.
    freeTargets(pds);
    // At least one element is requested, because calloc may return null for a size of zero and
    // that would look like a failed allocation.
    const size_t items = static_cast<size_t>(std::max<int64_t>(count, 1));
    pds->paTargets = static_cast<DECODER_TARGET*>(calloc(items, sizeof(DECODER_TARGET)));
    if (pds->paTargets == nullptr) {
        FLDBUG_printfA("Out of memory on malloc of paTargets, items = {}", count);
        return RECOG_OUT_OF_MEMORY;
    }
    pds->papTargetStack = static_cast<DECODER_TARGET**>(calloc(items, sizeof(DECODER_TARGET*)));
    if (pds->papTargetStack == nullptr) {
        FLDBUG_printfA("Out of memory on malloc of papTargetStack, items = {}", count);
        free(pds->paTargets);
        pds->paTargets = nullptr;
        return RECOG_OUT_OF_MEMORY;
    }
    // Gives each distinct model one slot number, so targets that share a model also share an entry
    // in papModelInfoBySlot. Wildcard targets all use the slot of the null model.
    std::map<MODEL_WORD_MODEL*, int32_t> slots;
    int32_t next = 0;
    for (uint32_t n = 0; n < table.nodeCount; ++n) {
        RECOG_GRAMMAR_NODE_ENTRY* entry = &table.entries[n];
        for (uint32_t e = 0; e < entry->exitCount; ++e) {
            RECOG_GRAMMAR_EXIT* exit = &entry->exits[e];
            RECOG_WORD_STRUCT* word = exit->word;
            const bool wildcard = isWildcard(pds, word);
            MODEL_LIST* pool = wildcard ? nullptr : poolOf(pds, word);
            const uint32_t models = wildcard ? 1 : (pool != nullptr ? pool->u32Count : 0);
            // An exit's targets lie next to each other, so a first pointer and a count describe
            // them. The pointer refers to this record's array, and a rebuild sets it anew.
            exit->firstTarget = &pds->paTargets[next];
            exit->targetCount = static_cast<uint16_t>(models);
            for (uint32_t m = 0; m < models; ++m) {
                DECODER_TARGET* pTarget = &pds->paTargets[next++];
                pTarget->hVocabWord = word;
                pTarget->pModel = wildcard ? nullptr : pool->items[m];
                pTarget->hNode = entry->node;
                pTarget->pNodeEntry = entry;
                pTarget->pExit = exit;
                pTarget->psModelInfo = nullptr;
                pTarget->bActive = 0;
                if (!wildcard && pTarget->pModel == nullptr)
                    OSIL_Assert("pTarget->pModel != NULL", SOURCE, __LINE__);
                // Each target holds its own reference, even when several share a model, so
                // releasing them later has to be done target by target.
                if (pTarget->pModel != nullptr)
                    MODEL_addReference(pTarget->pModel);
                // The map's size is taken before the insertion, so a new model gets the next free
                // number and a known one keeps its own. Models A, B, A get slots 0, 1, 0.
                auto [it, added] = slots.emplace(pTarget->pModel, static_cast<int32_t>(slots.size()));
                (void)added;
                pTarget->i32ModelSlot = it->second;
            }
        }
    }
    pds->i32NumTargets = next;
    pds->i32NumModelSlots = static_cast<int32_t>(slots.size());
    pds->papModelInfoBySlot = static_cast<DECODER_MODEL_INFO**>(
        calloc(std::max<size_t>(slots.size(), 1), sizeof(DECODER_MODEL_INFO*)));
    // With no lookup array the slot count must be zero, because emptyInstances and the start of an
    // utterance use it as the bound for access.
    if (pds->papModelInfoBySlot == nullptr) {
        pds->i32NumModelSlots = 0;
        return RECOG_OUT_OF_MEMORY;
    }
    // Only a complete build clears the flag and records the grammar. After a failure the next
    // utterance tries again.
    pds->bRefreshGrammar = 0;
    pds->hLastGrammar = hGrammar;
    return RECOG_SUCCESS;
}

// Prepares a record for a grammar in a fixed order: parameters, word pools, special words, search
// arrays, then targets. Each step reads what the ones before it produced. It returns nothing, so a
// caller sees a failure by the arrays still being null, as DECODER_InitForUtterance tests.
void DECODER_InitForRecog(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, RECOG_GRAMMAR_STRUCT* hGrammar) {
    if (hGrammar == nullptr) {
        OSIL_Assert("hGrammar != NULL", SOURCE, __LINE__);
        return;
    }
    pds->hGrammar = hGrammar;
    DECODER_loadParameters(pRecog, pds);
    // The listener is called after the parameters are loaded, so settings it changes aren't
    // overwritten by that load. Offline records don't call it.
    if (const DECODER_LISTENER* listener = DECODER_getListener();
        !pds->bInOfflineMode && listener && listener->reloadSettings)
        listener->reloadSettings(pRecog);
    RECOG_VOCAB_STRUCT* vocab = hGrammar->vocabulary;
    // The vocabulary is referenced once per set-up, however often this runs, and DECODER_cleanup
    // gives that reference back.
    if (!pds->bInitialized && vocab != nullptr) {
        RECOGDAT_takeReference(vocab);
        pds->bInitialized = 1;
    }

    RECOG_STATUS status = RECOG_SUCCESS;
    // Words that already have a pool are skipped, so their pool references are taken once. After
    // the first failure the remaining words fall through without any work.
    forEachVocabWord(vocab, [&](RECOG_WORD_STRUCT* word) {
        if (status != RECOG_SUCCESS || poolOf(pds, word) != nullptr)
            return;
        // The word's lock keeps its model list from changing while it is copied.
        // DECODER_switchModels takes the same lock before reading the list.
        std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> lock(*word->lock);
        MODEL_LIST* pool = MODEL_createList(0);
        if (pool == nullptr || MODEL_mergeLists(pool, &word->models) != RECOG_SUCCESS) {
            if (pool != nullptr)
                MODEL_freeList(pool);
            status = RECOG_OUT_OF_MEMORY;
            return;
        }
        // The pool takes references of its own, so a model that is later replaced in the
        // vocabulary stays alive until DECODER_switchModels lets go of it.
        MODEL_addListReferences(pool);
        pds->decoderWordModelPools[word] = pool;
    });

    pds->hWildcardWord = RECOGDAT_findWordNode(vocab, RECOG_WILDCARD_WORD);
    if (pds->hWildcardWord == nullptr)
        FLDBUG_printfA("RECOG_DECODER: Warning: Wildcard word not found - it will not be recognized.");

    int configured = 0;
    // Only the presence of the training setting counts; its value isn't used. When it exists, no
    // garbage words are loaded, just as when the configured number is below one.
    const bool garbageTraining = SYSPARAM_getInt(SysParamInt::GreyFalcon_Train_GarbageModelNum, &configured,
                                                 false) != SYSPARAM_NOT_FOUND;
    const int32_t garbage = RECOG_getNumGarbageModelsToUse();
    pds->s32NumGarbageModels = 0;
    // Clearing the whole array first means that entries beyond s32NumGarbageModels hold null and
    // not words of an earlier grammar.
    for (auto& word : pds->ahGarbageWords)
        word = nullptr;
    if (garbage < 1 || garbageTraining) {
        for (int32_t i = 0; i < DECODER_MAX_GARBAGE_MODELS; ++i)
            FLDBUG_printfA("RECOG_DECODER: Warning: Garbage word {} not loaded - it will not be recognized.",
                           i);
    } else {
        pds->s32NumGarbageModels = std::min(garbage, DECODER_MAX_GARBAGE_MODELS);
        for (int32_t i = 0; i < pds->s32NumGarbageModels; ++i) {
            char name[16];
            // Garbage words are found by prefix and a two-digit number: index 3 looks for the
            // prefix followed by "03". A missing one leaves null in its place and the others keep
            // their index.
            snprintf(name, sizeof name, "%s%02d", RECOG_GARBAGE_WORD_PREFIX, i);
            pds->ahGarbageWords[i] = RECOGDAT_findWordNode(vocab, name);
            if (pds->ahGarbageWords[i] == nullptr)
                FLDBUG_printfA(
                    "RECOG_DECODER: Warning: Garbage word {} not found - it will not be recognized.", i);
        }
    }

    pds->hSilenceWord = RECOGDAT_findWordNode(vocab, RECOG_SILENCE_WORD);
    if (pds->hSilenceWord != nullptr) {
        MODEL_LIST* decoderSilenceModelPool = poolOf(pds, pds->hSilenceWord);
        // Silence needs exactly one model, since a single pSilenceModel is kept for the whole
        // record.
        if (decoderSilenceModelPool == nullptr || !(decoderSilenceModelPool->u32Count == 1)) {
            OSIL_Assert("decoderSilenceModelPool->dwNumModels == 1", SOURCE, __LINE__);
        } else if (pds->pSilenceModel == nullptr) {
            pds->pSilenceModel = decoderSilenceModelPool->items[0];
            MODEL_addReference(pds->pSilenceModel);
            // The recognizer's silence model scores with the front end's current silence PDF; the
            // decoder thread gives it each frame's before the frame is decoded. A silence model of
            // the vocabulary's own keeps its distributions.
            if (!pds->bInOfflineMode && pRecog != nullptr && pRecog->frontend != nullptr &&
                pds->pSilenceModel == pRecog->silenceModel)
                FRONTEND_setSilenceModelPdf(
                    pRecog, static_cast<const FEVQ_SILENCE_PDF*>(FRONTEND_getChannelSlot(pRecog->frontend)));
        }
    } else {
        FLDBUG_printfA("RECOG_DECODER: Warning: Silence word not found - it will not be recognized.");
    }

    if (pds->pasModelInfoArray != nullptr || pds->pasDPCells != nullptr ||
        pds->sHypothesisList.paItems != nullptr)
        OSIL_Assert("pds->pasModelInfoArray == NULL && pds->pasDPCells == NULL && paItems == NULL", SOURCE,
                    __LINE__);
    // The arrays are sized from the finished pools, so this can't move above the pool building. It
    // is skipped when a pool could not be made.
    if (status == RECOG_SUCCESS)
        status = allocateSearchPools(pds);
    if (status == RECOG_SUCCESS) {
        FLDBUG_printfA("InitForRecog: Refreshing grammar");
        status = DECODER_buildTargets(pRecog, pds, hGrammar);
    }
    if (status == RECOG_SUCCESS && !pds->bInOfflineMode && pds->params.bPrintModelsUsed)
        for (auto& [word, pool] : pds->decoderWordModelPools) {
            (void)word;
            MODEL_printPool(pool);
        }
    // The references go back while the targets still exist and before the pools are released,
    // because releaseTargetReferences expects the pools to be keeping the models alive. The record
    // then has null arrays and no pools.
    if (status == RECOG_OUT_OF_MEMORY) {
        releaseTargetReferences(pds, false);
        freeTargets(pds);
        freeSearchPools(pds);
        releasePools(pds);
    }
}

// ---- utterance set-up and release
// ---------------------------------------------------------------------------

RECOG_STATUS DECODER_InitForUtterance(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds,
                                      RECOG_GRAMMAR_STRUCT* hGrammar, RECOG_GRAMMAR_NODE* hStartNode,
                                      RECOG_GRAMMAR_NODE* hStopNode) {
    if (pRecog == nullptr || pds == nullptr || hGrammar == nullptr)
        return RECOG_FAILURE;
    // Targets are kept from one utterance to the next while the grammar stays the same and no
    // refresh was asked for.
    if (pds->bRefreshGrammar || hGrammar != pds->hLastGrammar) {
        pds->hGrammar = hGrammar;
        uint32_t words = 0;
        bool everyWordHasPool = true;
        forEachVocabWord(hGrammar->vocabulary, [&](RECOG_WORD_STRUCT* word) {
            ++words;
            if (poolOf(pds, word) == nullptr)
                everyWordHasPool = false;
        });
        // The light refresh rebuilds only the targets. It needs a pool for each word and existing
        // search arrays, since it makes neither; one new word in the vocabulary is enough to need
        // the full clean-up and set-up instead.
        if (everyWordHasPool && pds->pasModelInfoArray != nullptr) {
            // The old targets must give up their references before DECODER_buildTargets frees
            // them. The pools still hold the models, so none should reach zero here.
            releaseTargetReferences(pds, false);
            FLDBUG_printfA("InitForUtt: Refreshing grammar");
            const RECOG_STATUS status = DECODER_buildTargets(pRecog, pds, hGrammar);
            if (status != RECOG_SUCCESS)
                return status;
        } else {
            FLDBUG_printfA(
                "DECODER_InitForUtterance must cleanup/init. Num of words in vocab: {}, decoder pool size: "
                "{}.",
                words, pds->decoderWordModelPools.size());
            DECODER_cleanup(pRecog, pds);
            DECODER_InitForRecog(pRecog, pds, hGrammar);
        }
    }
    // This catches a failed set-up, which DECODER_InitForRecog can report only through missing
    // arrays.
    if (pds->paTargets == nullptr || pds->pasModelInfoArray == nullptr)
        return RECOG_FAILURE;

    pds->i32EvaluatedStates = 0;
    pds->i32PrunedStates = 0;
    for (int i = 0; i < DECODER_TIMING_STEPS; ++i) {
        pds->ai64ClockNanos[i] = 0;
        pds->ai64ThreadNanos[i] = 0;
    }
    pds->i32HeapWordsUsed = 0;
    pds->i32BacktraceCounter = 0;
    pds->iUttFrm = 0;
    pds->bEndOfUtterance = 0;
    pds->i32ResultCount = 0;
    // Opens the utterance for one hand-over to the collector in DECODER_releaseInstances.
    pds->bCollectorTold = 0;
    pds->i32ReportedCount = 0;
    pds->bPhraseRejected = 0;
    pds->i32RejectedCount = 0;
    pds->i32VocabWordCount = 0;
    pds->i32GarbageWordCount = 0;
    // The value -1 makes DECODER_bestPath trace back to frame 0, because it starts one frame after
    // the last reported one.
    pds->iLastReportedResultFrame = -1;
    pds->s32PreviousBest = DECODER_NO_PATH;
    pds->bSoundSourceValid = 0;

    pds->hStartNode = hStartNode;
    pds->hStopNode = hStopNode;
    if (hStopNode != nullptr && pds->params.i32PrintDebugLevel > 0)
        FLDBUG_printfA("DECODER: Phrase based mode.  StartNode: {:3d} StopNode={:3d}",
                       hStartNode != nullptr ? hStartNode->id : 0, hStopNode->id);

    // Cells left from the previous utterance would still name targets and earlier frames, and a
    // backtrace could follow them, so the whole lattice is emptied.
    for (auto& column : pds->aLattice)
        for (auto& cell : column)
            DECODER_emptyLatticeCell(&cell);
    // This must come before the activation loop, which fills the activation stack and takes
    // instances from the start of the array.
    emptyInstances(pds);

    for (int32_t i = pds->i32NumTargets - 1; i >= 0; --i) {
        DECODER_TARGET* pTarget = &pds->paTargets[i];
        // The search starts with just those targets that leave the start node; targets of other
        // nodes stay inactive.
        if (pTarget->hNode != hStartNode)
            continue;
        // Start targets are expected to have distinct models, and this checks the new one against
        // those already on the activation stack.
        for (int32_t j = 0; j < pds->i32NumActiveTargets; ++j)
            if (!(pds->papTargetStack[j]->psModelInfo->pModel != pTarget->pModel))
                OSIL_Assert("psModelInfoIterator->pModel != pTarget->pModel", SOURCE, __LINE__);
        if (pTarget->i32ModelSlot >= 0 && pTarget->i32ModelSlot < pds->i32NumModelSlots)
            pds->papModelInfoBySlot[pTarget->i32ModelSlot] = nullptr;
        bool newly = false;
        const RECOG_STATUS status =
            DECODER_activateTarget(pds, pTarget, &newly, DECODER_NO_PATH, 0, nullptr, 0);
        if (status != RECOG_SUCCESS)
            break;
    }
    const int32_t activated = pds->i32NumActiveTargets;
    if (!(activated != 0))
        OSIL_Assert("uNumActiveTargets != 0", SOURCE, __LINE__);
    if (pds->params.i32PrintDebugLevel > 1 || activated == 0) {
        FLDBUG_printfA("DECODER: Initializing for utterance.  Start node: {:3d}",
                       hStartNode != nullptr ? hStartNode->id : 0);
        FLDBUG_printfA("DECODER: Number of activated targets: {}.", activated);
    }
    // The activity statistics begin with the start count, so a minimum of zero isn't reported
    // merely because of an initial value.
    pds->i32ActiveInstanceSum = activated;
    pds->i32ActiveInstanceMax = activated;
    pds->i32ActiveInstanceMin = activated;
    return RECOG_SUCCESS;
}

// Ends an utterance: the online results go to the collector, instances and hints are let go, and a
// waiting model change is carried out.
void DECODER_releaseInstances(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    // The online record hands the utterance's results to the collector once; a later release of the
    // same utterance (a stop in idle, the end of the run) would submit them again.
    if (!pds->bInOfflineMode && !pds->bCollectorTold) {
        pds->bCollectorTold = 1;
        COLLECT_onUtteranceDone(pRecog, pds);
    }
    // Emptying the instances first is what lets DECODER_switchModels see that none is in use and
    // resize the slots and arrays.
    emptyInstances(pds);
    DECODER_deactivateHints(pds);
    // New models are taken up only here, between utterances, and the flag is cleared whatever
    // status the switch returns.
    if (pds->bNewModelsAvailable) {
        DECODER_switchModels(pRecog, pds);
        pds->bNewModelsAvailable = 0;
    }
}

RECOG_STATUS DECODER_switchModels(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    // Offline records keep the models they were set up with. A call for one changes nothing and
    // still returns success.
    if (!(pds->bInOfflineMode == 0)) {
        OSIL_Assert("pds->bInOfflineMode == FALSE", SOURCE, __LINE__);
        return RECOG_SUCCESS;
    }
    // Both are sets because many targets can share a model or a word. A model replaced in three
    // targets is then reported and destroyed once, not three times.
    std::set<MODEL_WORD_MODEL*> replaced;
    std::set<RECOG_WORD_STRUCT*> switchedWords;
    for (int32_t i = pds->i32NumTargets - 1; i >= 0; --i) {
        DECODER_TARGET* pTarget = &pds->paTargets[i];
        RECOG_WORD_STRUCT* pVocabWord = pTarget->hVocabWord;
        // Wildcards have no model, and the silence model is tied to pSilenceModel, so neither is
        // switched.
        if (isWildcard(pds, pVocabWord) || pVocabWord == pds->hSilenceWord ||
            (pVocabWord->type & RECOG_WORD_TYPE_SILENCE))
            continue;
        std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> lock(*pVocabWord->lock);
        MODEL_WORD_MODEL* current = pVocabWord->models.u32Count > 0 ? pVocabWord->models.items[0] : nullptr;
        // A word without models keeps its old one, so a target isn't left empty; a target that
        // already uses the current model needs no change.
        if (current == nullptr || pTarget->pModel == current)
            continue;
        if (!(pVocabWord->models.u32Count == 1))
            OSIL_Assert("pVocabWord->recogModelPool.dwNumModels == 1", SOURCE, __LINE__);
        if (!MODEL_isReferenced(pTarget->pModel))
            FLDBUG_printfA("DECODER (switch): model {} has a reference count of 0",
                           pTarget->pModel->utf8PhoneticUnit);
        else
            MODEL_releaseReference(pTarget->pModel, nullptr);
        // The old model is only noted here and not destroyed, because the word's pool may still
        // hold a reference to it until the next loop has run.
        replaced.insert(pTarget->pModel);
        pTarget->pModel = current;
        MODEL_addReference(current);
        switchedWords.insert(pVocabWord);
    }
    // The word's decoder pool follows, so the pool capacities cover the new models.
    for (RECOG_WORD_STRUCT* word : switchedWords) {
        MODEL_LIST* pool = poolOf(pds, word);
        if (pool == nullptr)
            continue;
        std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> lock(*word->lock);
        // The pool gives up its references while it still lists the old models. After the count is
        // set to zero and the new list merged in, references are taken for the new content.
        MODEL_releaseListReferences(pool);
        pool->u32Count = 0;
        MODEL_mergeLists(pool, &word->models);
        MODEL_addListReferences(pool);
    }
    // Both targets and pools have let go by now, so a model that is still referenced has another
    // holder and is left to it.
    for (MODEL_WORD_MODEL* model : replaced) {
        if (MODEL_isReferenced(model))
            continue;
        uint8_t data[RECOG_EVENT_DATA_SIZE] = {};
        // The event data holds the name in bytes 0 to 79, at most 79 characters and a zero, and
        // the frame number from byte 80 on. The name is copied before the model is destroyed.
        snprintf(reinterpret_cast<char*>(data), 80, "%.79s", model->utf8PhoneticUnit);
        // Gives the last decoded frame counted from the start of the stream: an offset of 1000 and
        // 50 frames in the utterance give 1049.
        const uint32_t frame = static_cast<uint32_t>(pds->iUttFrameOffset + pds->iUttFrm - 1);
        memcpy(data + 80, &frame, sizeof frame);
        RECOGEVENT_reportEvent(pRecog, RECOG_EVENT_MODEL_SWITCHED, data);
        MODEL_destroyModel(model);
    }
    // Between utterances (no instance in use): slots and capacities follow the new models.
    if (!replaced.empty() && pds->psFirstUnusedModelInfoStruct == pds->pasModelInfoArray) {
        std::map<MODEL_WORD_MODEL*, int32_t> slots;
        // Slot numbers are given out afresh as in DECODER_buildTargets, because two words that
        // shared a model may now have different ones, or the reverse.
        for (int32_t i = 0; i < pds->i32NumTargets; ++i)
            pds->paTargets[i].i32ModelSlot =
                slots.emplace(pds->paTargets[i].pModel, static_cast<int32_t>(slots.size())).first->second;
        free(pds->papModelInfoBySlot);
        pds->i32NumModelSlots = static_cast<int32_t>(slots.size());
        pds->papModelInfoBySlot = static_cast<DECODER_MODEL_INFO**>(
            calloc(std::max<size_t>(slots.size(), 1), sizeof(DECODER_MODEL_INFO*)));
        if (pds->papModelInfoBySlot == nullptr || allocateSearchPools(pds) != RECOG_SUCCESS) {
            pds->i32NumModelSlots = pds->papModelInfoBySlot == nullptr ? 0 : pds->i32NumModelSlots;
            return RECOG_OUT_OF_MEMORY;
        }
    }
    return RECOG_SUCCESS;
}

// Returns a record to its state before set-up by giving back pools, arrays, targets, the
// vocabulary reference and the silence model. The record itself stays and can be set up again.
void DECODER_cleanup(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    // Instances are released first, because that step still reads the targets and pools, and may
    // hand results to the collector or switch models. Without search arrays there is nothing to
    // release.
    if (pds->pasModelInfoArray != nullptr)
        DECODER_releaseInstances(pRecog, pds);
    releasePools(pds);
    freeSearchPools(pds);
    // The pools have let go before this, so a target may hold the last reference; that is why
    // unreferenced models are destroyed here instead of causing an assert.
    releaseTargetReferences(pds, true);
    if (pds->bInitialized && pds->hGrammar != nullptr && pds->hGrammar->vocabulary != nullptr)
        RECOGDAT_dropReference(pds->hGrammar->vocabulary);
    pds->bInitialized = 0;
    // The record's own silence reference is given back last among the model references, so the
    // model lives until this point even when the pools and targets are gone.
    releaseModel(pds->pSilenceModel);
    pds->pSilenceModel = nullptr;
    freeTargets(pds);
    pds->hLastGrammar = nullptr;
    // Makes the next DECODER_InitForUtterance go through its grammar check even if it is given the
    // same grammar.
    pds->bRefreshGrammar = 1;
}

// ---- offline decoding
// ----------------------------------------------------------------------------------------

void DECODER_initOffline(RECOG_INSTANCE* pRecog, RECOG_GRAMMAR_STRUCT* hGrammar) {
    RECOG_DECODER_STRUCT* pds = offlineRecord(pRecog);
    if (pds == nullptr)
        return;
    if (!(pds->decoderState.load() == DECODER_INACTIVE))
        OSIL_Assert("pds->decoderState == DECODER_INACTIVE", SOURCE, __LINE__);
    DECODER_InitForRecog(pRecog, pds, hGrammar);
}

// Runs a stored list of observations through the same frame step as live decoding and fills
// results with the words of the best path. DECODER_initOffline must have set a grammar before.
RECOG_STATUS DECODER_decodeOffline(RECOG_INSTANCE* pRecog, const DECODER_OBSERVATION_LIST* observations,
                                   DECODER_RESULT_LIST* results) {
    RECOG_DECODER_STRUCT* pds = offlineRecord(pRecog);
    if (pds == nullptr || observations == nullptr || results == nullptr)
        return RECOG_FAILURE;
    if (!(pds->decoderState.load() == DECODER_INACTIVE && pds->hGrammar != nullptr)) {
        OSIL_Assert("pds->decoderState == DECODER_INACTIVE && pds->hGrammar != NULL", SOURCE, __LINE__);
        return RECOG_FAILURE;
    }
    // Starts at the grammar's first node and passes no stop node, so the search isn't phrase
    // based.
    if (DECODER_InitForUtterance(pRecog, pds, pds->hGrammar, pds->hGrammar->firstNode, nullptr) !=
        RECOG_SUCCESS)
        return RECOG_FAILURE;
    pds->currentFrame = FRONTEND_FRAME{};
    for (uint16_t i = 0; i < observations->u16Count; ++i) {
        pds->currentFrame.vqFrame = *observations->papObservations[i];
        if (DECODER_stepFrame(pds) != RECOG_SUCCESS) {
            // A failed frame still releases the instances, so the record is ready for another
            // decode.
            DECODER_releaseInstances(pRecog, pds);
            return RECOG_FAILURE;
        }
    }
    // An empty observation list decodes no frame, so there is no lattice column to read. The
    // result list is emptied and the call still succeeds.
    if (!(pds->iUttFrm > 0)) {
        OSIL_Assert("pds->iUttFrm > 0", SOURCE, __LINE__);
        results->u32Count = 0;
    } else {
        // Reads the path that ends at position 0 of the last frame. It must come before the
        // release, since that may not run until the words have been taken.
        DECODER_bestPath(pRecog, pds, pds->iUttFrm - 1, 0, results);
    }
    DECODER_releaseInstances(pRecog, pds);
    return RECOG_SUCCESS;
}

// ---- best path
// -----------------------------------------------------------------------------------------------

int32_t DECODER_backtrace(const RECOG_DECODER_STRUCT* pds, int32_t startFrame, int32_t endFrame,
                          int32_t position, DECODER_BACKTRACE_ITEM* items, int32_t maximum) {
    int32_t k = 0;
    while (k < maximum && endFrame >= 0 && endFrame < MAX_FRAMES_PER_UTTERANCE && position >= 0 &&
           position < DECODER_MAX_LATTICE_DEPTH) {
        const DECODER_LATTICE_CELL* cell = &pds->aLattice[endFrame][position];
        if (cell->i16Target < 0)
            break;
        DECODER_BACKTRACE_ITEM& item = items[k++];
        item = DECODER_BACKTRACE_ITEM{};
        item.ndxEndFrame = endFrame;
        item.i32LatticePosition = position;
        // Items point into the lattice and hold no copy, so they are valid only until the cells
        // are overwritten or emptied for the next utterance.
        item.pLatticeCell = const_cast<DECODER_LATTICE_CELL*>(cell);
        // iFromFrm is the word's first frame, so the word before it ends one frame earlier. A word
        // over frames 10 to 19 leads to frame 9; if startFrame is 10, the walk ends there.
        endFrame = cell->iFromFrm - 1;
        if (endFrame < startFrame)
            break;
        position = cell->i16FromPosition;
    }
    return k;
}

// Works out the score of one word from the cumulative scores in the lattice. Index 0 is the last
// word of the hypothesis, as DECODER_backtrace stores them.
int32_t DECODER_targetScore(const RECOG_DECODER_STRUCT* pds, const DECODER_HYPOTHESIS_ITEM* hypothesis,
                            int32_t wordIndex) {
    const DECODER_BACKTRACE_ITEM& item = hypothesis->aItems[wordIndex];
    const DECODER_LATTICE_CELL* c = item.pLatticeCell;
    if (!(c->iFromFrm >= 0))
        OSIL_Assert("pLatticeCell->iFromFrm >= 0", SOURCE, __LINE__);
    int64_t score = c->s32LogProbability;
    // Subtracting the score at the end of the preceding word leaves this word's share. With -900
    // here, -600 before it and a penalty sum of 50, the result is -300 + 50 = -250. A word
    // starting at frame 0 has nothing to subtract.
    if (c->iFromFrm > 0 && c->i16FromPosition >= 0)
        score -= pds->aLattice[c->iFromFrm - 1][c->i16FromPosition].s32LogProbability;
    score += c->s32PenaltySum;
    if (!(score <= 0))
        OSIL_Assert("s32TargetProb <= 0", SOURCE, __LINE__);
    // Applies when the following word was reached in the lattice from another position than this
    // item's, as in a hypothesis that departs from the stored path. The difference between the two
    // cells is added. On a plain backtrace the positions agree and nothing changes.
    if (wordIndex > 0) {
        const DECODER_LATTICE_CELL* later = hypothesis->aItems[wordIndex - 1].pLatticeCell;
        if (later->i16FromPosition != item.i32LatticePosition && later->i16FromPosition >= 0)
            score += static_cast<int64_t>(c->s32LogProbability) -
                     pds->aLattice[item.ndxEndFrame][later->i16FromPosition].s32LogProbability;
    }
    // The sum is kept in 64 bits so that extreme log values can't overflow, and is limited to the
    // 32-bit range only at the end.
    return static_cast<int32_t>(std::clamp<int64_t>(score, INT32_MIN, INT32_MAX));
}

// Makes the items available again without freeing them. Item pointers from before the reset must
// no longer be used, since the same items will be handed out anew.
void DECODER_resetHypothesisList(DECODER_HYPOTHESIS_LIST* list) {
    list->pHead = nullptr;
    list->pTail = nullptr;
    list->nCount = 0;
    list->nNumItemsAssigned = 0;
    list->nNumDistinctDone = 0;
    for (int32_t i = 0; list->paItems != nullptr && i < list->nTotalNumItems; ++i) {
        list->paItems[i].bInUse = 0;
        list->paItems[i].pPrev = nullptr;
        list->paItems[i].pNext = nullptr;
    }
}

// Hands out the first free item, zeroed and marked as in use. The item isn't linked into the list
// yet; DECODER_appendHypothesis does that, so nCount and nNumItemsAssigned can differ.
DECODER_HYPOTHESIS_ITEM* DECODER_takeHypothesisItem(DECODER_HYPOTHESIS_LIST* list) {
    if (list->paItems == nullptr || list->nNumItemsAssigned >= list->nTotalNumItems) {
        OSIL_Assert("pList->nNumItemsAssigned < pList->nTotalNumItems", SOURCE, __LINE__);
        return nullptr;
    }
    for (int32_t i = 0; i < list->nTotalNumItems; ++i) {
        DECODER_HYPOTHESIS_ITEM* item = &list->paItems[i];
        if (!item->bInUse) {
            memset(item, 0, sizeof *item);
            item->bInUse = 1;
            ++list->nNumItemsAssigned;
            return item;
        }
    }
    OSIL_Assert("pItem != NULL", SOURCE, __LINE__);
    return nullptr;
}

// Adds the item at the tail, so the list keeps the order of the calls. The item must not be in the
// list already, as its links are overwritten.
void DECODER_appendHypothesis(DECODER_HYPOTHESIS_LIST* list, DECODER_HYPOTHESIS_ITEM* item) {
    item->pNext = nullptr;
    item->pPrev = list->pTail;
    if (list->pTail != nullptr)
        list->pTail->pNext = item;
    else
        list->pHead = item;
    list->pTail = item;
    ++list->nCount;
}

void DECODER_bestPath(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, int32_t endFrame, int32_t position,
                      DECODER_RESULT_LIST* results) {
    (void)pRecog;
    // The count is cleared before anything can fail, so the early returns below leave an empty
    // result and not the words of an earlier call.
    results->u32Count = 0;
    DECODER_HYPOTHESIS_LIST* list = &pds->sHypothesisList;
    DECODER_resetHypothesisList(list);
    DECODER_HYPOTHESIS_ITEM* pHypothesis = DECODER_takeHypothesisItem(list);
    if (pHypothesis == nullptr) {
        FLDBUG_printfA("RECOG: DECODER: out of memory in Calculate N-Best hypotheses");
        return;
    }
    // The trace stops at the first frame not yet reported, so words already given out aren't
    // repeated.
    pHypothesis->nNumberOfTargets =
        DECODER_backtrace(pds, pds->iLastReportedResultFrame + 1, endFrame, position, pHypothesis->aItems,
                          DECODER_MAX_HYPOTHESIS_WORDS);
    if (pHypothesis->nNumberOfTargets == 0) {
        FLDBUG_printfA("RECOG: DECODER: No hypothesis found (pruned).  Ignoring utterance.");
        return;
    }
    pHypothesis->s32LogProbability = pds->aLattice[endFrame][position].s32LogProbability;
    pHypothesis->bDone = 1;
    DECODER_appendHypothesis(list, pHypothesis);
    if (!pHypothesis->bDone)
        OSIL_Assert("pHypothesis->bDone", SOURCE, __LINE__);
    // The backtrace lists the last word first, so counting down puts the results in spoken order.
    for (int32_t k = pHypothesis->nNumberOfTargets - 1; k >= 0; --k) {
        const DECODER_BACKTRACE_ITEM& item = pHypothesis->aItems[k];
        const DECODER_LATTICE_CELL* cell = item.pLatticeCell;
        const DECODER_TARGET& target = pds->paTargets[cell->i16Target];
        DECODER_RESULT_WORD& word = results->aWords[results->u32Count++];
        word.pModel = target.pModel;
        // Both ends belong to the word: frames 10 to 19 give 19 + 1 - 10 = 10 frames.
        word.u32Length = static_cast<uint32_t>(item.ndxEndFrame + 1 - cell->iFromFrm);
        // Dividing by the length makes long and short words comparable, and dividing by
        // DECODER_LOG_FACTOR takes the score out of the integer log scale.
        word.fScorePerFrame = static_cast<float>(DECODER_targetScore(pds, pHypothesis, k)) /
                              (static_cast<float>(word.u32Length) * DECODER_LOG_FACTOR);
        word.hVocabWord = target.hVocabWord;
    }
}
