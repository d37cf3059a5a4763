// Lattice traceback into hypotheses: the single best path or the N best, expanded best first by
// replacing a word's predecessor with another lattice cell the grammar allows; distinct
// hypotheses by their significant words; their per-word scores and diagnostic output.
#include "lib_vextrel/recognit/decoder/DECODER.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/decoder/DEinternal.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <string.h>

#include <algorithm>

using DidaruzuDovodoro::OSIL::OSIL_Assert;

namespace {

const char* const SOURCE = "DEtraceback";

// Wildcard stretches shorter than this are ignored when hypotheses are compared.
constexpr int32_t MIN_SIGNIFICANT_WILDCARD_FRAMES = 6;

const DECODER_TARGET* targetOf(const RECOG_DECODER_STRUCT* pds, const DECODER_LATTICE_CELL* cell) {
    if (cell == nullptr || cell->i16Target < 0 || cell->i16Target >= pds->i32NumTargets)
        return nullptr;
    return &pds->paTargets[cell->i16Target];
}

bool isSilence(const RECOG_DECODER_STRUCT* pds, const RECOG_WORD_STRUCT* word) {
    return word != nullptr && (word == pds->hSilenceWord || (word->type & RECOG_WORD_TYPE_SILENCE) != 0);
}
bool isWildcard(const RECOG_DECODER_STRUCT* pds, const RECOG_WORD_STRUCT* word) {
    return word != nullptr && (word == pds->hWildcardWord || (word->type & RECOG_WORD_TYPE_WILDCARD) != 0);
}
bool isGarbage(const RECOG_WORD_STRUCT* word) {
    return word != nullptr && (word->type & RECOG_WORD_TYPE_GARBAGE) != 0;
}

// The significant words of a hypothesis in stored order, as target indices.
int32_t significantWords(const RECOG_DECODER_STRUCT* pds, const DECODER_HYPOTHESIS_ITEM* h,
                         int16_t out[DECODER_MAX_HYPOTHESIS_WORDS]) {
    int32_t n = 0;
    for (int32_t k = 0; k < h->nNumberOfTargets && k < DECODER_MAX_HYPOTHESIS_WORDS; ++k) {
        const DECODER_BACKTRACE_ITEM& item = h->aItems[k];
        const DECODER_TARGET* target = targetOf(pds, item.pLatticeCell);
        if (target == nullptr)
            continue;
        const RECOG_WORD_STRUCT* word = target->hVocabWord;
        if (isSilence(pds, word))
            continue;
        const bool wildcard = isWildcard(pds, word);
        if (wildcard && item.ndxEndFrame + 1 - item.pLatticeCell->iFromFrm < MIN_SIGNIFICANT_WILDCARD_FRAMES)
            continue;
        if ((isGarbage(word) || wildcard) && n > 0 && out[n - 1] == item.pLatticeCell->i16Target)
            continue;
        out[n++] = item.pLatticeCell->i16Target;
    }
    return n;
}

bool isEmpty(const RECOG_DECODER_STRUCT* pds, const DECODER_HYPOTHESIS_ITEM* h) {
    int16_t words[DECODER_MAX_HYPOTHESIS_WORDS];
    return significantWords(pds, h, words) == 0;
}

bool isLinked(const DECODER_HYPOTHESIS_ITEM* item) {
    return item != nullptr && item->bInUse;
}

// The next linked hypothesis after an item that may have been unlinked meanwhile.
DECODER_HYPOTHESIS_ITEM* successorOf(DECODER_HYPOTHESIS_ITEM* item) {
    DECODER_HYPOTHESIS_ITEM* next = item != nullptr ? item->pNext : nullptr;
    while (next != nullptr && !isLinked(next))
        next = next->pNext;
    return next;
}

// Traces one hypothesis from a cell into a new item; null when the items run out.
DECODER_HYPOTHESIS_ITEM* traceNew(RECOG_DECODER_STRUCT* pds, DECODER_HYPOTHESIS_LIST* list,
                                  int32_t startFrame, int32_t endFrame, int32_t position) {
    DECODER_HYPOTHESIS_ITEM* h = DECODER_takeHypothesisItem(list);
    if (h == nullptr)
        return nullptr;
    h->nNumberOfTargets =
        DECODER_backtrace(pds, startFrame, endFrame, position, h->aItems, DECODER_MAX_HYPOTHESIS_WORDS);
    h->s32LogProbability = pds->aLattice[endFrame][position].s32LogProbability;
    h->nExpansionIndex = 0;
    return h;
}

bool cellEmpty(const DECODER_LATTICE_CELL& cell) {
    return cell.i16Target < 0;
}

} // namespace

// ---- list operations ------------------------------------------------------------------------------------

void DECODER_insertHypothesis(DECODER_HYPOTHESIS_LIST* list, DECODER_HYPOTHESIS_ITEM* from,
                              DECODER_HYPOTHESIS_ITEM* item) {
    DECODER_HYPOTHESIS_ITEM* at = from;
    while (at != nullptr && at->s32LogProbability >= item->s32LogProbability)
        at = at->pNext;
    if (at == nullptr) {
        DECODER_appendHypothesis(list, item);
        return;
    }
    item->pNext = at;
    item->pPrev = at->pPrev;
    if (at->pPrev != nullptr)
        at->pPrev->pNext = item;
    else
        list->pHead = item;
    at->pPrev = item;
    ++list->nCount;
}

// The item keeps its own links, so a walk standing on it can still move on.
void DECODER_unlinkHypothesis(DECODER_HYPOTHESIS_LIST* list, DECODER_HYPOTHESIS_ITEM* item) {
    if (item->pPrev != nullptr)
        item->pPrev->pNext = item->pNext;
    else
        list->pHead = item->pNext;
    if (item->pNext != nullptr)
        item->pNext->pPrev = item->pPrev;
    else
        list->pTail = item->pPrev;
    --list->nCount;
}

void DECODER_releaseHypothesisItem(DECODER_HYPOTHESIS_LIST* list, DECODER_HYPOTHESIS_ITEM* item) {
    if (!item->bInUse)
        return;
    item->bInUse = 0;
    --list->nNumItemsAssigned;
}

// ---- alternatives and distinctness ----------------------------------------------------------------------

void DECODER_prepareAlternatives(RECOG_DECODER_STRUCT* pds) {
    const int32_t D = pds->i32DecoderLatticeDepth;
    for (int32_t t = 0; t < pds->iUttFrm && t < MAX_FRAMES_PER_UTTERANCE; ++t)
        for (int32_t p = 0; p < D; ++p) {
            DECODER_LATTICE_CELL& cell = pds->aLattice[t][p];
            cell.i16NumAlternatives = 0;
            cell.bRealWord = 0;
            const DECODER_TARGET* target = targetOf(pds, &cell);
            if (target == nullptr)
                continue;
            const RECOG_WORD_STRUCT* word = target->hVocabWord;
            cell.bRealWord = !isSilence(pds, word) && !isWildcard(pds, word) && !isGarbage(word);
            if (cell.iFromFrm <= 0)
                continue;
            const int32_t previous = cell.iFromFrm - 1;
            for (int32_t q = 0; q < D; ++q) {
                const DECODER_LATTICE_CELL& before = pds->aLattice[previous][q];
                if (cellEmpty(before))
                    continue;
                if (before.bRealWord || before.i16NumAlternatives > 0)
                    cell.ai32Alternatives[cell.i16NumAlternatives++] = q;
            }
        }
}

bool DECODER_sameHypothesis(const RECOG_DECODER_STRUCT* pds, const DECODER_HYPOTHESIS_ITEM* a,
                            const DECODER_HYPOTHESIS_ITEM* b) {
    int16_t wa[DECODER_MAX_HYPOTHESIS_WORDS], wb[DECODER_MAX_HYPOTHESIS_WORDS];
    const int32_t na = significantWords(pds, a, wa);
    const int32_t nb = significantWords(pds, b, wb);
    return na == nb && memcmp(wa, wb, sizeof(int16_t) * static_cast<size_t>(na)) == 0;
}

DECODER_HYPOTHESIS_ITEM* DECODER_nextDistinctHypothesis(DECODER_HYPOTHESIS_LIST* list,
                                                        DECODER_HYPOTHESIS_ITEM* current,
                                                        const RECOG_DECODER_STRUCT* pds) {
    if (current == nullptr) {
        if (list->pHead != nullptr)
            list->pHead->bMark = 1;
        return list->pHead;
    }
    DECODER_HYPOTHESIS_ITEM* released = nullptr;
    for (DECODER_HYPOTHESIS_ITEM* h = successorOf(current); h != nullptr;) {
        DECODER_HYPOTHESIS_ITEM* next = h->pNext;
        bool distinct = !isEmpty(pds, h);
        for (DECODER_HYPOTHESIS_ITEM* m = list->pHead; distinct && m != nullptr && m != h; m = m->pNext)
            if (m->bMark && DECODER_sameHypothesis(pds, m, h))
                distinct = false;
        if (distinct) {
            h->bMark = 1;
            return h;
        }
        if (released == nullptr && h->bDone) {
            released = h;
            DECODER_unlinkHypothesis(list, h);
            DECODER_releaseHypothesisItem(list, h);
        }
        h = next;
    }
    return nullptr;
}

int32_t DECODER_countDistinctDone(DECODER_HYPOTHESIS_LIST* list, const RECOG_DECODER_STRUCT* pds) {
    int32_t count = 0;
    for (DECODER_HYPOTHESIS_ITEM* h = DECODER_nextDistinctHypothesis(list, nullptr, pds); h != nullptr;
         h = DECODER_nextDistinctHypothesis(list, h, pds))
        if (h->bDone)
            ++count;
    for (DECODER_HYPOTHESIS_ITEM* h = list->pHead; h != nullptr; h = h->pNext)
        h->bMark = 0;
    list->nNumDistinctDone = count;
    return count;
}

// ---- N-best
// ------------------------------------------------------------------------------------------------

RECOG_STATUS DECODER_calcNBest(RECOG_DECODER_STRUCT* pds, int32_t startFrame, int32_t endFrame,
                               int32_t position, DECODER_HYPOTHESIS_LIST* list, int32_t wanted) {
    if (!(startFrame <= endFrame))
        OSIL_Assert("ndxStartFrame <= ndxEndFrame", SOURCE, __LINE__);
    if (position != 0 && wanted != 1)
        OSIL_Assert("nDesiredNumberOfHypos == 1", SOURCE, __LINE__);
    if (endFrame < 0 || endFrame >= MAX_FRAMES_PER_UTTERANCE)
        return RECOG_SUCCESS;
    const int32_t D = pds->i32DecoderLatticeDepth;

    if (wanted <= 1) {
        DECODER_HYPOTHESIS_ITEM* h = DECODER_takeHypothesisItem(list);
        if (h == nullptr)
            return RECOG_OUT_OF_MEMORY;
        if (cellEmpty(pds->aLattice[endFrame][position])) {
            DECODER_releaseHypothesisItem(list, h);
            return RECOG_SUCCESS;
        }
        h->nNumberOfTargets =
            DECODER_backtrace(pds, startFrame, endFrame, position, h->aItems, DECODER_MAX_HYPOTHESIS_WORDS);
        h->s32LogProbability = pds->aLattice[endFrame][position].s32LogProbability;
        h->bDone = 1;
        DECODER_appendHypothesis(list, h);
        return RECOG_SUCCESS;
    }

    DECODER_prepareAlternatives(pds);
    for (int32_t p = position;
         p < D && !cellEmpty(pds->aLattice[endFrame][p]) && list->nNumItemsAssigned < list->nTotalNumItems;
         ++p) {
        DECODER_HYPOTHESIS_ITEM* h = traceNew(pds, list, startFrame, endFrame, p);
        if (h == nullptr)
            return RECOG_OUT_OF_MEMORY;
        if (h->aItems[0].pLatticeCell->iFromFrm <= startFrame) {
            h->bDone = 1;
            if (!(h->nNumberOfTargets == 1))
                OSIL_Assert("pHypothesis->nNumberOfTargets == 1", SOURCE, __LINE__);
        } else if (!(h->nNumberOfTargets > 1)) {
            OSIL_Assert("pHypothesis->nNumberOfTargets > 1", SOURCE, __LINE__);
        }
        DECODER_appendHypothesis(list, h);
    }

    DECODER_HYPOTHESIS_ITEM* current = list->pHead;
    int32_t found = 0;
    const auto finishCurrent = [&]() {
        current->bDone = 1;
        DECODER_HYPOTHESIS_ITEM* was = current;
        found = DECODER_countDistinctDone(list, pds);
        current = isLinked(was) ? was->pNext : successorOf(was);
    };
    while (found < wanted) {
        if (list->nNumItemsAssigned >= list->nTotalNumItems || current == nullptr)
            break;
        if (current->bDone) {
            DECODER_HYPOTHESIS_ITEM* was = current;
            found = DECODER_countDistinctDone(list, pds);
            current = isLinked(was) ? was->pNext : successorOf(was);
            continue;
        }
        const int32_t i = current->nExpansionIndex + 1;
        if (i >= DECODER_MAX_HYPOTHESIS_WORDS) {
            FLDBUG_printfA("DECODER: Too many targets recognized to fit into a hypothesis.  Discarding.");
            finishCurrent();
            continue;
        }
        const DECODER_BACKTRACE_ITEM T = current->aItems[current->nExpansionIndex];
        const DECODER_LATTICE_CELL* own = T.pLatticeCell;
        if (own->iFromFrm <= 0) {
            finishCurrent();
            continue;
        }
        current->nExpansionIndex = i;
        const int32_t previous = own->iFromFrm - 1;
        const DECODER_TARGET* leaving = targetOf(pds, own);
        const int32_t ownPredecessorScore =
            own->i16FromPosition >= 0 ? pds->aLattice[previous][own->i16FromPosition].s32LogProbability : 0;
        bool outOfItems = false;
        for (int32_t a = 0; a < own->i16NumAlternatives && !outOfItems; ++a) {
            const int32_t q = own->ai32Alternatives[a];
            if (q >= D || cellEmpty(pds->aLattice[previous][q]))
                break;
            if (q == own->i16FromPosition)
                continue;
            const DECODER_TARGET* before = targetOf(pds, &pds->aLattice[previous][q]);
            if (before == nullptr || before->pExit == nullptr || leaving == nullptr)
                continue;
            for (uint32_t s = 0; s < before->pExit->successorCount; ++s) {
                if (before->pExit->successors[s] == nullptr ||
                    before->pExit->successors[s]->node != leaving->hNode)
                    continue;
                if (list->nNumItemsAssigned >= list->nTotalNumItems) {
                    outOfItems = true;
                    break;
                }
                DECODER_HYPOTHESIS_ITEM* h = DECODER_takeHypothesisItem(list);
                if (h == nullptr) {
                    outOfItems = true;
                    break;
                }
                memcpy(h, current, sizeof *h);
                h->bMark = 0;
                h->bInUse = 1;
                h->pPrev = h->pNext = nullptr;
                const int32_t added = DECODER_backtrace(pds, startFrame, previous, q, &h->aItems[i],
                                                        DECODER_MAX_HYPOTHESIS_WORDS - i);
                if (!(added > 0))
                    OSIL_Assert("nNumTargetsAdded > 0", SOURCE, __LINE__);
                h->nNumberOfTargets = i + added;
                h->s32LogProbability = static_cast<int32_t>(
                    static_cast<int64_t>(pds->aLattice[previous][q].s32LogProbability) +
                    (static_cast<int64_t>(current->s32LogProbability) - ownPredecessorScore));
                h->bDone = added == 1;
                DECODER_insertHypothesis(list, current->pNext, h);
            }
        }
        if (i + 1 < current->nNumberOfTargets)
            continue;
        finishCurrent();
    }
    return RECOG_SUCCESS;
}

// ---- diagnostics
// ----------------------------------------------------------------------------------------------

void DECODER_printNBest(RECOG_INSTANCE* pRecog, DECODER_HYPOTHESIS_LIST* list, RECOG_DECODER_STRUCT* pds,
                        int32_t count, int32_t frames, int32_t frameOffset) {
    const bool print = pds->params.bDebugPrintNBest != 0;
    count = std::min(count, DECODER_countDistinctDone(list, pds));
    DECODER_reportHostEvent(pRecog, 0x414, "%d ", count);
    if (print)
        FLDBUG_printfA("DECODER: NBest: Found {}", count);
    int32_t n = 0;
    for (DECODER_HYPOTHESIS_ITEM* h = DECODER_nextDistinctHypothesis(list, nullptr, pds);
         h != nullptr && n < count; h = DECODER_nextDistinctHypothesis(list, h, pds), ++n) {
        const float score = frames > 0 ? static_cast<float>(h->s32LogProbability) /
                                             (static_cast<float>(frames) * DECODER_LOG_FACTOR)
                                       : 0.0f;
        DECODER_reportHostEvent(pRecog, 0x415, "%d %f %f %d ", n, score, -99.0, h->nNumberOfTargets);
        if (print)
            FLDBUG_printfA("DECODER: NBest: Hypothesis {}: score={:g}, words={}", n, score,
                           h->nNumberOfTargets);
        for (int32_t k = h->nNumberOfTargets - 1, index = 0; k >= 0; --k, ++index) {
            const DECODER_BACKTRACE_ITEM& item = h->aItems[k];
            const DECODER_TARGET* target = targetOf(pds, item.pLatticeCell);
            const char* text =
                target != nullptr && target->hVocabWord != nullptr && target->hVocabWord->text != nullptr
                    ? target->hVocabWord->text
                    : "";
            const int32_t length = item.ndxEndFrame + 1 - item.pLatticeCell->iFromFrm;
            const int32_t start = frameOffset + item.pLatticeCell->iFromFrm;
            const int32_t end = start + length - 1;
            const int32_t node = target != nullptr && target->hNode != nullptr ? target->hNode->id : 0;
            DECODER_reportHostEvent(pRecog, 0x416, "%s %d %d %d %f %f %d %d %d", text, start, end, node,
                                    item.fScorePerFrame, item.fConfidence, item.bRejected,
                                    item.i32LengthLimit, item.i32Reserved);
            if (print)
                FLDBUG_printfA("DECODER: NBest:{}|{}|{}|{}|{}|{:.2f}|{:.2f}|{}|{}|{}", index,
                               DidaruzuDovodoro::loggablePeerTextUtf8(text), start, end, node,
                               item.fScorePerFrame, item.fConfidence, item.bRejected, item.i32LengthLimit,
                               item.i32Reserved);
        }
    }
    for (DECODER_HYPOTHESIS_ITEM* h = list->pHead; h != nullptr; h = h->pNext)
        h->bMark = 0;
}

// The words are not scored on this path: their confidence, per-frame score, length limit and
// rejected flag print as 0.
void DECODER_nbestWithoutResults(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    if (pds->iUttFrm <= 0)
        return;
    DECODER_HYPOTHESIS_LIST* list = &pds->sHypothesisList;
    DECODER_resetHypothesisList(list);
    const int32_t last = std::min(pds->iUttFrm, MAX_FRAMES_PER_UTTERANCE) - 1;
    if (DECODER_calcNBest(pds, 0, last, 0, list, std::max(pds->params.i32Hypotheses, 1)) != RECOG_SUCCESS) {
        FLDBUG_printfA("RECOG: DECODER: out of memory in Calculate N-Best hypotheses");
        return;
    }
    if (pds->params.i32PrintNBestHypotheses != 0)
        DECODER_printNBest(pRecog, list, pds, pds->params.i32PrintNBestHypotheses, last + 1,
                           pds->iUttFrameOffset);
}
