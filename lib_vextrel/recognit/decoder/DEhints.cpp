// Hints: the expected answers of a recognition request, checked against the grammar, followed word
// by word through the recognised words on a stack of levels (one per vocabulary word), rolled back
// to a frame for a continuation and concatenated across requests.
#include "lib_vextrel/recognit/decoder/DECODER.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/decoder/DEinternal.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <string.h>

#include <algorithm>
#include <new>

using DidaruzuDovodoro::OSIL::OSIL_Assert;

namespace {

const char* const SOURCE = "DEsearch";

// Word texts compared with a hint are at most this long.
constexpr size_t MAX_WORD_TEXT = 80;
// Word paths counted for one hint: '*' matches every arc, so a count over a loop grows with the
// vocabulary size to the power of the stars; counting stops here.
constexpr uint32_t MAX_HINT_MATCHES = 1000;

// Ids for DECODER_reportHostEvent: 0x40F goes out when new hints replace one still open, the other
// three when DECODER_checkHints finds fault with a hint.
enum : uint16_t {
    EVENT_HINT_OVERLAP = 0x40F,
    EVENT_HINT_NO_MATCH = 0x410,
    EVENT_HINT_FEW_COMBINATIONS = 0x412,
    EVENT_HINT_FEW_WORDS = 0x413,
};

// Length in bytes, 0 for a word without text. countMatches takes 0 as no match, since an empty
// text would fit anywhere without using up any of the hint.
size_t wordLength(const RECOG_WORD_STRUCT* word) {
    return word->text != nullptr ? strnlen(word->text, MAX_WORD_TEXT) : 0;
}

// Walks the grammar depth first and spends the hint text word by word; a path that uses up the
// text counts 1 and lowers *fewest to its number of words. With links "a" then "b" and a direct
// link "ab", the hint "ab" gives 2 and a *fewest of 1. The value is only lowered here, so the
// caller must seed it with an upper bound.
uint32_t countMatches(const RECOG_GRAMMAR_NODE* node, const char* text, int32_t depth, int32_t* fewest,
                      int32_t maximum, uint32_t limit) {
    if (*text == '\0') {
        // An empty hint at the start node is no match; otherwise it would count as a hint of 0
        // words.
        if (depth == 0)
            return 0;
        *fewest = std::min(*fewest, depth);
        return 1;
    }
    // A path of maximum words counts as a match even with text left over, and *fewest keeps its
    // value.
    if (depth >= maximum)
        return 1;
    if (node == nullptr)
        return 0;
    uint32_t count = 0;
    for (const RECOG_LIST_CELL* cell = node->outgoing; cell != nullptr && count < limit; cell = cell->next) {
        const auto* link = static_cast<const RECOG_GRAMMAR_LINK*>(cell->element);
        if (link == nullptr || link->word == nullptr)
            continue;
        size_t used = 0;
        if (*text == '*') {
            used = 1;
        } else {
            // Equality over the whole word means the hint has at least that many bytes left, so
            // text + used cannot pass its terminator.
            used = wordLength(link->word);
            if (used == 0 || strncmp(link->word->text, text, used) != 0)
                continue;
        }
        // Passing down what is left of the limit keeps the total within it. Once it is used up,
        // the remaining links are not walked and cannot lower *fewest.
        count += countMatches(link->to, text + used, depth + 1, fewest, maximum, limit - count);
    }
    return std::min(count, limit);
}

int32_t hintLength(const RECOG_DECODER_STRUCT* pds, size_t k) {
    return static_cast<int32_t>(pds->sHints.vputf8bufHints[k].size());
}

// Progress is the byte offset up to which hint k has been matched at that level. DECODER_HINT_NONE
// marks a hint that no longer fits; an index beyond the vector reads the same way.
int32_t progressAt(const RECOG_DECODER_STRUCT* pds, int32_t level, size_t k) {
    const std::vector<int32_t>& p = pds->sHints.aLevels[level].progress;
    return k < p.size() ? p[k] : DECODER_HINT_NONE;
}

// A hint with text still to match at the top level.
bool remainderAtTop(const RECOG_DECODER_STRUCT* pds, size_t k) {
    const int32_t p = progressAt(pds, pds->sHints.i32Top, k);
    return p != DECODER_HINT_NONE && p < hintLength(pds, k);
}

// Expects the stack to have been reset, because the new hint gets its start only at level 0. After
// a failed allocation the texts and levels can differ in size, so the caller has to reset them.
RECOG_STATUS addHint(RECOG_DECODER_STRUCT* pds, const std::string& text, uint32_t frame) {
    DECODER_HINT_STATE& h = pds->sHints;
    try {
        h.vputf8bufHints.push_back(text);
        for (int32_t l = 0; l < DECODER_HINT_LEVELS; ++l)
            h.aLevels[l].progress.resize(h.vputf8bufHints.size(), DECODER_HINT_NONE);
    } catch (const std::bad_alloc&) {
        return RECOG_OUT_OF_MEMORY;
    }
    h.aLevels[0].progress.back() = 0;
    h.aLevels[0].dwFrame = frame;
    return RECOG_SUCCESS;
}

// k followed by j, its progress at every level carried over from k.
RECOG_STATUS concatenateHint(RECOG_DECODER_STRUCT* pds, size_t k, const std::string& next) {
    DECODER_HINT_STATE& h = pds->sHints;
    try {
        // The joined text is a temporary finished before push_back can move the vector, so reading
        // element k here is not disturbed by growth.
        h.vputf8bufHints.push_back(h.vputf8bufHints[k] + next);
        for (int32_t l = 0; l < DECODER_HINT_LEVELS; ++l) {
            std::vector<int32_t>& p = h.aLevels[l].progress;
            p.resize(h.vputf8bufHints.size(), DECODER_HINT_NONE);
            // The offsets stay valid because the old text is a prefix of the new one. "yes" at
            // offset 3 joined with "no" becomes "yesno" at offset 3 with 2 bytes open, and a later
            // rollback finds the right offset at lower levels too.
            p.back() = l <= h.i32Top ? p[k] : DECODER_HINT_NONE;
        }
    } catch (const std::bad_alloc&) {
        return RECOG_OUT_OF_MEMORY;
    }
    return RECOG_SUCCESS;
}

// Texts and the progress vectors of all levels share one index, so the same position must go from
// each of them. Hints behind k move down by one.
void removeHint(RECOG_DECODER_STRUCT* pds, size_t k) {
    DECODER_HINT_STATE& h = pds->sHints;
    if (!(k < h.vputf8bufHints.size())) {
        OSIL_Assert("dwHintIdx < vputf8bufHints.size()", SOURCE, __LINE__);
        return;
    }
    h.vputf8bufHints.erase(h.vputf8bufHints.begin() + static_cast<ptrdiff_t>(k));
    for (DECODER_HINT_LEVEL& level : h.aLevels)
        if (k < level.progress.size())
            level.progress.erase(level.progress.begin() + static_cast<ptrdiff_t>(k));
}

// With leading set, "a" and "b" become "/a/b", otherwise "a/b". The overlap event uses the first
// form for the new hints, which sets them apart from the previous ones.
std::string joined(const std::vector<std::string>& texts, bool leading) {
    std::string s;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (leading || i > 0)
            s += '/';
        s += texts[i];
    }
    return s;
}

bool isVocabWord(const RECOG_WORD_RESULT& w) {
    return w.hVocabWord != nullptr && w.hVocabWord->isContent;
}

} // namespace

// ---- counting -------------------------------------------------------------------------------------------

uint32_t DECODER_countHintMatches(const RECOG_GRAMMAR_NODE* node, const char* text, int32_t depth,
                                  int32_t* fewest, int32_t maximum) {
    return countMatches(node, text, depth, fewest, maximum, MAX_HINT_MATCHES);
}

// Counts paths of exactly n steps. The result can exceed limit, because each branch gets the full
// limit; it is meant for comparison with that limit. A limit of 0 returns 0 for n above 0 without
// visiting a link.
uint32_t DECODER_countWordSequences(const RECOG_GRAMMAR_NODE* node, int32_t depth, int32_t n,
                                    uint32_t limit) {
    if (depth == n)
        return 1;
    if (node == nullptr)
        return 0;
    uint32_t sum = 0;
    for (const RECOG_LIST_CELL* cell = node->outgoing; cell != nullptr && sum < limit; cell = cell->next) {
        const auto* link = static_cast<const RECOG_GRAMMAR_LINK*>(cell->element);
        if (link == nullptr)
            continue;
        // Control words are left out as they add no choice of vocabulary. A link without a word
        // still counts as a step.
        if (link->word != nullptr && BUILDGRAMMAR_isControlWord(link->word->wordId))
            continue;
        sum += DECODER_countWordSequences(link->to, depth + 1, n, limit);
    }
    return sum;
}

// ---- checks and set-up
// --------------------------------------------------------------------------------------

bool DECODER_checkHints(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds,
                        const std::vector<std::string>& hints, const RECOG_GRAMMAR_NODE* startNode,
                        bool report, std::vector<std::string>* candidates) {
    const DECODER_PARAMETERS& p = pds->params;
    // A negative setting becomes 0, which any count satisfies.
    const uint32_t minimum = static_cast<uint32_t>(std::max(p.i32MinNumWordCombinations, 0));
    std::vector<std::string> usable, matched;
    for (const std::string& hint : hints) {
        if (hint.empty())
            continue;
        // Seeding with the stack depth keeps the value usable when paths were cut off at that
        // depth.
        int32_t fewest = DECODER_HINT_LEVELS;
        const uint32_t m = DECODER_countHintMatches(startNode, hint.c_str(), 0, &fewest, DECODER_HINT_LEVELS);
        if (m == 0) {
            FLDBUG_printfA(
                "DECODER: Warning hint not used - hint does not match available vocabulary (task design or "
                "data error), hint =\"{}\"",
                hint);
            DECODER_reportHostEvent(pRecog, EVENT_HINT_NO_MATCH, "%s", hint.c_str());
            continue;
        }
        // Asks how many word sequences as long as the hint's shortest reading could be spoken
        // here. With a minimum of 50 and 10 words each followed by 10, the sum reaches 50 after
        // five links and the count stops there.
        const uint32_t c = DECODER_countWordSequences(startNode, 0, fewest, minimum);
        matched.push_back(hint);
        if (report) {
            if (c < minimum) {
                FLDBUG_printfA(
                    "DECODER: Warning hint not used - not enough possible word combinations (task design or "
                    "data error), hint = \"{}\"",
                    hint);
                DECODER_reportHostEvent(pRecog, EVENT_HINT_FEW_COMBINATIONS, "%s %lu %d", hint.c_str(),
                                        static_cast<unsigned long>(c), p.i32MinNumWordCombinations);
                if (p.i32PrintHintDebugLevel > 0)
                    FLDBUG_printfA(
                        "DECODER: Actual number of word combinations: {}, Minimum number required: {}", c,
                        p.i32MinNumWordCombinations);
            }
            if (fewest < p.i32MinNumWordsInHint) {
                FLDBUG_printfA(
                    "DECODER: Warning hint not used - not enough words in hint (task design or data error), "
                    "hint = \"{}\"",
                    hint);
                DECODER_reportHostEvent(pRecog, EVENT_HINT_FEW_WORDS, "%s %d %d", hint.c_str(), fewest,
                                        p.i32MinNumWordsInHint);
                if (p.i32PrintHintDebugLevel > 0)
                    FLDBUG_printfA("DECODER: Actual number of words in hint: {}, Minimum number required: {}",
                                   fewest, p.i32MinNumWordsInHint);
            }
        }
        if (fewest >= p.i32MinNumWordsInHint && c >= minimum)
            usable.push_back(hint);
    }
    // When no hint passes the minimums, the ones that at least match the grammar are handed out
    // although the result is false. DECODER_initHints appends these to hints already followed.
    if (candidates != nullptr)
        *candidates = usable.empty() ? matched : usable;
    return !usable.empty();
}

// Leaves bHintsActive and the saved matched flag alone; callers set those themselves.
void DECODER_resetHints(RECOG_DECODER_STRUCT* pds) {
    DECODER_HINT_STATE& h = pds->sHints;
    h.vputf8bufHints.clear();
    for (DECODER_HINT_LEVEL& level : h.aLevels) {
        level.progress.clear();
        level.dwFrame = 0;
    }
    h.i32Top = 0;
}

// Texts and levels stay, so a later continuation can still roll back and activate them again.
void DECODER_deactivateHints(RECOG_DECODER_STRUCT* pds) {
    pds->sHints.bHintsActive = 0;
}

void DECODER_warnHintOverlap(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds,
                             const std::vector<std::string>& hints) {
    const DECODER_HINT_STATE& h = pds->sHints;
    // At level 0 no word has been followed yet, so replacing the hints loses nothing worth a
    // warning.
    if (h.i32Top <= 0)
        return;
    bool open = false;
    for (size_t k = 0; k < h.vputf8bufHints.size(); ++k)
        open = open || remainderAtTop(pds, k);
    if (!open)
        return;
    const std::string previous = joined(h.vputf8bufHints, false);
    const std::string next = joined(hints, true);
    FLDBUG_printfA(
        "DECODER: Warning hint overlap detected, previous hint discarded (task design or data error), "
        "previous hint = \"{}\", new hint = \"{}\"",
        previous, next);
    DECODER_reportHostEvent(pRecog, EVENT_HINT_OVERLAP, "%s %s", previous.c_str(), next.c_str());
}

// Frame 0 starts afresh with the given hints. A later frame first rolls the stack back; then
// usable new hints replace the old ones, merely matching ones are appended to completed old ones,
// and with none given the old ones carry on.
RECOG_STATUS DECODER_initHints(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds,
                               RECOG_GRAMMAR_NODE* startNode, uint32_t frame,
                               const std::vector<std::string>* hints, bool restart) {
    DECODER_HINT_STATE& h = pds->sHints;
    const std::vector<std::string> none;
    const std::vector<std::string>& given = hints != nullptr ? *hints : none;
    // Equal to the result count, this means no record has to be matched again; only a rollback
    // lowers it.
    int32_t first = pds->i32ResultCount;
    h.bHintsActive = 0;
    RECOG_STATUS status = RECOG_SUCCESS;
    // A partly added hint would leave the vectors out of step, so each failure empties the whole
    // state.
    const auto fail = [&](RECOG_STATUS s) {
        DECODER_resetHints(pds);
        h.bHintsActive = 0;
        return s;
    };

    if (!pds->params.bHintEnable) {
        pds->bHintMatched = 0;
        h.bSavedHintMatched = 0;
    } else if (frame == 0) {
        pds->bHintMatched = 0;
        h.bSavedHintMatched = 0;
        DECODER_resetHints(pds);
        std::vector<std::string> candidates;
        if (DECODER_checkHints(pRecog, pds, given, startNode, true, &candidates))
            for (const std::string& hint : candidates)
                if ((status = addHint(pds, hint, 0)) != RECOG_SUCCESS)
                    return fail(status);
    } else {
        first = DECODER_rollbackHints(pds, frame, restart);
        if (!given.empty()) {
            std::vector<std::string> candidates;
            if (DECODER_checkHints(pRecog, pds, given, startNode, false, &candidates)) {
                // Saved after the rollback and before the new hints are followed, so that a
                // restart can return to the flag as it stood here.
                h.bSavedHintMatched = pds->bHintMatched;
                DECODER_warnHintOverlap(pRecog, pds, given);
                DECODER_resetHints(pds);
                for (const std::string& hint : candidates)
                    if ((status = addHint(pds, hint, frame)) != RECOG_SUCCESS)
                        return fail(status);
            } else {
                // Taken before joined hints are appended, so that the loop does not visit them and
                // join them again.
                const size_t existing = h.vputf8bufHints.size();
                const int32_t node = startNode != nullptr ? startNode->id : 0;
                std::vector<size_t> discard;
                for (size_t k = 0; k < existing; ++k) {
                    const int32_t p = progressAt(pds, h.i32Top, k);
                    // A hint that was complete loses its progress as soon as another vocabulary
                    // word follows, so it also ends up here and is not extended across the gap.
                    if (p == DECODER_HINT_NONE) {
                        FLDBUG_printfA(
                            "DECODER: hint gap or mismatch at node {}, discarding original hint '{}'", node,
                            DidaruzuDovodoro::loggablePeerTextUtf8(h.vputf8bufHints[k]));
                        discard.push_back(k);
                    } else if (p < hintLength(pds, k)) {
                        FLDBUG_printfA("DECODER: hint overlap at node {}, will not concatenate to hint '{}'",
                                       node, DidaruzuDovodoro::loggablePeerTextUtf8(h.vputf8bufHints[k]));
                    } else {
                        for (const std::string& next : candidates)
                            if ((status = concatenateHint(pds, k, next)) != RECOG_SUCCESS)
                                return fail(status);
                    }
                }
                // Going from the highest index down keeps the remaining indexes valid.
                for (auto it = discard.rbegin(); it != discard.rend(); ++it)
                    removeHint(pds, *it);
            }
        }
    }

    if (pds->params.bHintEnable)
        for (size_t k = 0; k < h.vputf8bufHints.size(); ++k)
            if (remainderAtTop(pds, k))
                h.bHintsActive = 1;
    if (!h.bHintsActive) {
        DECODER_resetHints(pds);
    } else if (first < pds->i32ResultCount) {
        // Records from the rollback frame on lost their hint flags, so they are followed again
        // from the restored level, and then their statuses are judged again.
        DECODER_matchHints(pds, first, pds->i32ResultCount);
        DECODER_applyHintAcceptance(pds, first, pds->i32ResultCount);
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS DECODER_onInitHint(RECOG_DECODER_STRUCT* pds, RECOG_GRAMMAR_NODE* startNode, uint32_t frame,
                                const std::vector<std::string>* hints, bool restart) {
    // DECODER_initHints copes with a null node, but the trace line below reads its id.
    if (pds == nullptr || startNode == nullptr)
        return RECOG_FAILURE;
    if (pds->params.i32PrintDebugLevel > 0)
        FLDBUG_printfA("DECODER: onInitHint: state={} numhints={} frame={} restart={} node={}",
                       pds->decoderState.load(), hints != nullptr ? hints->size() : 0, frame, restart ? 1 : 0,
                       startNode->id);
    return DECODER_initHints(pds->pRecog, pds, startNode, frame, hints, restart);
}

// ---- matching and rollback
// -----------------------------------------------------------------------------------

void DECODER_matchHints(RECOG_DECODER_STRUCT* pds, int32_t first, int32_t end) {
    DECODER_HINT_STATE& h = pds->sHints;
    if (!h.bHintsActive)
        return;
    const size_t hints = h.vputf8bufHints.size();
    for (int32_t i = first; i < end; ++i) {
        RECOG_WORD_RESULT& w = pds->aWordResults[i];
        if (!isVocabWord(w))
            continue;
        // Each vocabulary word pushes one level; silence and other words leave the stack as it is.
        // For the hint "go*" and the words "go" and "7", level 1 holds offset 2 and level 2 offset
        // 3, the full length, which is a match.
        const int32_t previous = h.i32Top;
        // The stack is full: the top level is advanced in place.
        const int32_t level = std::min(previous + 1, DECODER_HINT_LEVELS - 1);
        // Built apart from the stack because with a full stack the level read and the level
        // written are the same. Hints that are not advanced below end as DECODER_HINT_NONE.
        std::vector<int32_t> progress(hints, DECODER_HINT_NONE);
        const char* word = w.hVocabWord->text != nullptr ? w.hVocabWord->text : "";
        const size_t length = strnlen(word, MAX_WORD_TEXT);
        bool matched = false;
        for (size_t k = 0; k < hints; ++k) {
            const std::string& text = h.vputf8bufHints[k];
            const int32_t p = progressAt(pds, previous, k);
            if (p == DECODER_HINT_NONE || p >= static_cast<int32_t>(text.size()))
                continue;
            // A star takes one byte of the hint and a whole spoken word, whatever its text.
            if (text[static_cast<size_t>(p)] == '*') {
                progress[k] = p + 1;
            } else if (length > 0 && text.compare(static_cast<size_t>(p), length, word, length) == 0) {
                progress[k] = p + static_cast<int32_t>(length);
            } else {
                continue;
            }
            w.bHintConsistent = 1;
            if (progress[k] == static_cast<int32_t>(text.size()))
                matched = true;
        }
        h.aLevels[level].progress = std::move(progress);
        // First frame after the word, which DECODER_rollbackHints compares with the continuation
        // frame.
        h.aLevels[level].dwFrame = w.u32AbsoluteStartFrame + w.u32Length;
        h.i32Top = level;
        if (matched) {
            pds->bHintMatched = 1;
            // The word completing a hint also marks the consistent words before it, including
            // records from earlier calls that may still be waiting for their report.
            for (int32_t j = i; j >= 0; --j) {
                RECOG_WORD_RESULT& back = pds->aWordResults[j];
                if (!isVocabWord(back))
                    continue;
                if (!back.bHintConsistent || back.bHintMatched)
                    break;
                back.bHintMatched = 1;
            }
        }
    }
}

int32_t DECODER_rollbackHints(RECOG_DECODER_STRUCT* pds, uint32_t frame, bool restart) {
    DECODER_HINT_STATE& h = pds->sHints;
    // A level goes when the word below it already ended at or after the frame. With end frames 0,
    // 40 and 75, frame 40 drops level 2 and keeps level 1; frame 60 keeps all, as the last word
    // began before it.
    while (h.i32Top > 0 && h.aLevels[h.i32Top - 1].dwFrame >= frame) {
        std::fill(h.aLevels[h.i32Top].progress.begin(), h.aLevels[h.i32Top].progress.end(),
                  DECODER_HINT_NONE);
        h.aLevels[h.i32Top].dwFrame = 0;
        --h.i32Top;
    }
    int32_t first = pds->i32ResultCount;
    for (int32_t i = pds->i32ResultCount - 1; i >= 0; --i) {
        RECOG_WORD_RESULT& w = pds->aWordResults[i];
        if (w.u32AbsoluteStartFrame < frame)
            continue;
        // The scan runs backwards, so the last value is the lowest index. Clearing bReported makes
        // the record eligible for another report.
        first = i;
        w.bReported = 0;
        w.bReady = 0;
        w.bHintConsistent = 0;
        w.bHintMatched = 0;
        // Returns the status to what DECODER_assignStatus gave it. Only a plain reject is part of
        // i32RejectedCount, so only that one is added back.
        if (w.i32Status == RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT) {
            if (w.i32RejectCode == DECODER_REJECT_THRESHOLD) {
                w.i32Status = RECOG_WORD_STATUS_REJECT_AT_THRESHOLD;
            } else {
                w.i32Status = RECOG_WORD_STATUS_REJECT;
                ++pds->i32RejectedCount;
            }
        }
    }
    if (restart)
        pds->bHintMatched = h.bSavedHintMatched;
    return first;
}
