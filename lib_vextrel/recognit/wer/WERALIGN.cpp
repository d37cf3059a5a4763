// Hint alignment of the word-error-rate tracker: hints expanded into word sequences over the
// grammar, selected and continued, the recognitions of the utterance aligned with each sequence,
// the pairs classified into sixteen categories, and the alignment printed.
#include "lib_vextrel/recognit/wer/WER.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/decoder/DECODERRESULTS.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "lib_vextrel/recognit/wer/WERAligner.h"
#include "lib_vextrel/recognit/wer/WerInternal.h"

#include <string.h>

#include <algorithm>

using DidaruzuDovodoro::OSIL::OSIL_Assert;

namespace {

// Expands hint texts into word sequences by walking the grammar, extends them when a later hint is
// given at another node, and scores the utterance's recognitions against each sequence.
// WER_selectHints builds its list through WER_expandHint; the caller stores that list in the
// tracker or hands it to WER_continueHints. WER_alignBestHint later reads the stored sequences and
// recognitions and leaves the classified result in tracker->alignment, from which the statistics
// are counted. Nothing here takes the tracker's lock, so the caller has to hold it across the
// calls that read or change the tracker.
const char* const SOURCE = "WERALIGN";

// Word texts compared with a hint are at most this long.
constexpr size_t MAX_WORD_TEXT = 80;
// The expansion of one hint stops after WER_MAX_HINT_SEQUENCES complete paths, and after this many
// links looked at.
constexpr size_t MAX_HINT_LINK_VISITS = 100000;

// A word without text has length 0, which walk must treat as no match.
size_t wordLength(const RECOG_WORD_STRUCT* word) {
    return word->text != nullptr ? strnlen(word->text, MAX_WORD_TEXT) : 0;
}

// Compares words by pointer and leaves the nodes out, unlike operator== of the hint info: two
// grammar paths with the same words but different nodes count as one sequence here.
bool sameWords(const WER_HINT_SEQUENCE& a, const WER_HINT_SEQUENCE& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].word != b[i].word || a[i].isWildcard != b[i].isWildcard)
            return false;
    return true;
}

// State of one depth-first search over the grammar. path holds the words chosen between the start
// node and the current one, and the two counters are shared by the whole recursion, so the limits
// apply to the hint and not to a branch.
struct Expansion {
    RECOG_WORD_STRUCT* wildcardWord;
    std::vector<WER_HINT_SEQUENCE>* out;
    WER_HINT_SEQUENCE path;
    size_t paths = 0;
    size_t visits = 0;

    // paths also counts completed paths that were merged into an earlier sequence, so out can hold
    // far fewer than WER_MAX_HINT_SEQUENCES entries when the search stops.
    bool exhausted() const { return paths >= WER_MAX_HINT_SEQUENCES || visits >= MAX_HINT_LINK_VISITS; }

    // Adds the finished path, or merges its nodes into an equal sequence. A hint "*" at a node
    // with 500 usable links to different nodes thus gives one sequence whose only word has 500
    // nodes, not 500 sequences.
    void complete() {
        ++paths;
        for (WER_HINT_SEQUENCE& found : *out) {
            if (sameWords(found, path)) {
                for (size_t i = 0; i < path.size(); ++i)
                    found[i].nodes.insert(path[i].nodes.begin(), path[i].nodes.end());
                return;
            }
        }
        out->push_back(path);
    }

    void walk(RECOG_GRAMMAR_NODE* node, const char* text) {
        // The end of the text is tested before the node, so a path whose last link leads to no
        // node still completes. Such a path has a null in its node set, which WER_continueHints
        // checks for.
        if (*text == '\0') {
            complete();
            return;
        }
        if (node == nullptr)
            return;
        // The limits are tested before each link, so once one is reached every level of the
        // recursion unwinds and what was found so far stays in out.
        for (RECOG_LIST_CELL* cell = node->outgoing; cell != nullptr && !exhausted(); cell = cell->next) {
            ++visits;
            auto* link = static_cast<RECOG_GRAMMAR_LINK*>(cell->element);
            if (link == nullptr || link->word == nullptr)
                continue;
            RECOG_WER_HINT_INFO hint;
            size_t used = 0;
            // One '*' consumes one link, whatever word it carries. The tracker's wildcard word is
            // recorded instead of the link's word, which is what lets these paths merge in
            // complete().
            if (*text == '*') {
                used = 1;
                hint.word = wildcardWord;
                hint.isWildcard = 1;
            } else {
                // The word has to be a prefix of the remaining text. For "onetwo" a link with
                // "one" uses 3 characters and the walk goes on with "two" at the link's target.
                // Where one word begins another, both links are tried and the rest of the text
                // decides.
                used = wordLength(link->word);
                // A word without text would spell nothing and loop for ever.
                if (used == 0 || strncmp(link->word->text, text, used) != 0)
                    continue;
                hint.word = link->word;
            }
            hint.nodes.insert(link->to);
            path.push_back(std::move(hint));
            walk(link->to, text + used);
            // Restores the prefix shared by the links of this node; without it the next link would
            // be appended behind the word just tried.
            path.pop_back();
        }
    }
};

std::string sequenceText(const WER_HINT_SEQUENCE& sequence) {
    std::string text;
    for (const RECOG_WER_HINT_INFO& hint : sequence)
        if (hint.word != nullptr && hint.word->text != nullptr)
            text += hint.word->text;
    return text;
}

const char* textOf(const RECOG_WORD_STRUCT* word) {
    return word != nullptr && word->text != nullptr ? word->text : "";
}

bool isContent(const RECOG_WORD_STRUCT* word) {
    return word != nullptr && word->isContent;
}

bool hasType(const RECOG_WORD_STRUCT* word, uint32_t type) {
    return word != nullptr && (word->type & type) != 0;
}

// A recognition paired with the same word or with a wildcard position.
bool matches(const RECOG_WER_RECOGNITION_INFO& r, const RECOG_WER_HINT_INFO& h) {
    // A recognized word that is not a content word does not match even at a wildcard position.
    // Words are compared by pointer, so equal texts in different word records do not match.
    return isContent(r.word) && (h.isWildcard || r.word == h.word);
}

} // namespace

// ---- the aligner's scores -----------------------------------------------------------------------

namespace Recognizer {

// Higher scores are better, as WER_alignBestHint keeps the largest. Leaving a '*' position
// unpaired costs one point less than leaving out a spelled word.
float WERAligner::deletionScore(const RECOG_WER_HINT_INFO& hint) {
    return hint.isWildcard ? -4.0f : -5.0f;
}

float WERAligner::insertionScore(const RECOG_WER_RECOGNITION_INFO& recognition) {
    return isContent(recognition.word) ? -5.0f : -4.0f;
}

// Two different content words pair at 0, while leaving them unpaired costs 5 on either side, so a
// wrong word tends to show up as a substitution rather than as an insertion beside a deletion. A
// spelled word earns 10 against 7 for a wildcard, so a sequence that names the recognized word
// beats one with '*' in that place.
float WERAligner::pairScore(const RECOG_WER_RECOGNITION_INFO& recognition, const RECOG_WER_HINT_INFO& hint) {
    if (!isContent(recognition.word))
        return hint.isWildcard ? -3.0f : -2.0f;
    if (hint.isWildcard)
        return 7.0f;
    return recognition.word == hint.word ? 10.0f : 0.0f;
}

} // namespace Recognizer

// ---- hint sequences -----------------------------------------------------------------------------

RECOG_STATUS WER_expandHint(RECOG_WORD_STRUCT* wildcardWord, RECOG_GRAMMAR_NODE* node, const char* text,
                            std::vector<WER_HINT_SEQUENCE>* out) {
    if (out == nullptr)
        return RECOG_INVALID_PARAMETER;
    // Cleared before the other arguments are checked, so a failure leaves an empty list and no
    // earlier result.
    out->clear();
    if (text == nullptr || *text == '\0' || node == nullptr)
        return RECOG_FAILURE;
    Expansion expansion{wildcardWord, out, {}};
    expansion.walk(node, text);
    // Reaching a search limit is not a failure: whatever sequences were completed by then are
    // returned as a success.
    return out->empty() ? RECOG_FAILURE : RECOG_SUCCESS;
}

bool WER_selectHints(WER_TRACKER* tracker, RECOG_GRAMMAR_NODE* node, const std::vector<std::string>& hints,
                     std::vector<WER_HINT_SEQUENCE>* out) {
    out->clear();
    // A negative setting becomes 0 before the unsigned conversion, where it would turn into a huge
    // limit that practically nothing reaches.
    const uint32_t limit = static_cast<uint32_t>(std::max(tracker->minNumWordCombinations, 0));
    bool qualified = false;
    for (const std::string& hint : hints) {
        std::vector<WER_HINT_SEQUENCE> sequences;
        if (WER_expandHint(tracker->wildcardWord, node, hint.c_str(), &sequences) != RECOG_SUCCESS) {
            FLDBUG_printfA("WER: warning: hint '{}' does not match grammar at node {}\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(hint), node != nullptr ? node->id : 0);
            // A hint the grammar cannot spell is passed over; the other hints are still used.
            continue;
        }
        for (WER_HINT_SEQUENCE& sequence : sequences) {
            const int32_t length = static_cast<int32_t>(sequence.size());
            const uint32_t perplexity = DECODER_countWordSequences(node, 0, length, limit);
            if (tracker->printDebugLevel >= 2)
                FLDBUG_printfA("WER: hint='{}' length={} perplexity={}\n",
                               DidaruzuDovodoro::loggablePeerTextUtf8(sequenceText(sequence)), length,
                               perplexity);
            // Both conditions are needed. With the defaults of 10 and 2, a one-word sequence does
            // not qualify whatever its perplexity, nor does a three-word one with a perplexity of
            // 9.
            const bool qualifies = perplexity >= limit && length >= tracker->minNumWordsInHint;
            // The first qualifying sequence throws out what was collected before it, and from then
            // on only qualifying ones are added. If B and D of A, B, C, D qualify, out ends as B,
            // D and the result is true; if none does, out holds all four and the result is false.
            if (qualifies && !qualified) {
                out->clear();
                qualified = true;
            }
            if (qualifies || !qualified)
                out->push_back(std::move(sequence));
        }
    }
    return qualified;
}

void WER_continueHints(WER_TRACKER* tracker, RECOG_GRAMMAR_NODE* node,
                       const std::vector<WER_HINT_SEQUENCE>& sequences) {
    std::vector<WER_HINT_SEQUENCE>& current = tracker->hintSequences;
    // Joined sequences are appended to the same list, so the loop is bounded by the old size;
    // otherwise they would be examined again as if they had been there before.
    const size_t existing = current.size();
    std::vector<size_t> gaps;
    bool full = false;
    const unsigned long nodeId = node != nullptr ? static_cast<unsigned long>(node->id) : 0;
    for (size_t s = 0; s < existing; ++s) {
        bool continues = false;
        if (!current[s].empty()) {
            // A sequence continues when one link leads from a node of its last word straight to
            // the new node. The word on that link is not checked and is not added to the sequence.
            for (RECOG_GRAMMAR_NODE* from : current[s].back().nodes) {
                for (RECOG_LIST_CELL* cell = from != nullptr ? from->outgoing : nullptr;
                     cell != nullptr && !continues; cell = cell->next) {
                    const auto* link = static_cast<const RECOG_GRAMMAR_LINK*>(cell->element);
                    continues = link != nullptr && link->to == node;
                }
                if (continues)
                    break;
            }
        }
        if (continues) {
            // The original stays in the list beside its continuations: A continued with X and Y
            // leaves A, AX and AY. The alignment can therefore still choose the shorter hint.
            for (const WER_HINT_SEQUENCE& next : sequences) {
                // Reaching the limit stops the joining but not the outer loop, which still has to
                // find the gaps. With 600 sequences that all continue and two new ones, the first
                // 200 get both continuations and the list ends at 1000.
                if (current.size() >= WER_MAX_HINT_SEQUENCES) {
                    full = true;
                    break;
                }
                // Copied before the push_back, which may reallocate the list and invalidate
                // references to its elements.
                WER_HINT_SEQUENCE joined = current[s];
                joined.insert(joined.end(), next.begin(), next.end());
                current.push_back(std::move(joined));
            }
            continue;
        }
        // A sequence that does not lead to the node but already passes through it is kept
        // unchanged. One that does neither, or has no words, is a gap and is marked for removal.
        bool overlaps = false;
        for (const RECOG_WER_HINT_INFO& hint : current[s])
            overlaps = overlaps || hint.nodes.count(node) != 0;
        if (overlaps) {
            if (tracker->printDebugLevel >= 1)
                FLDBUG_printfA("WER: warning: hint overlap detected at node {}\n", nodeId);
        } else {
            if (tracker->printDebugLevel >= 1)
                FLDBUG_printfA("WER: warning: hint gap detected at node {}\n", nodeId);
            gaps.push_back(s);
        }
    }
    // Erased from the back, so the remaining indices stay valid: with gaps 1 and 3, removing 3
    // first leaves 1 where it was. The joined sequences lie behind the old ones, so the indices do
    // not refer to them.
    for (auto it = gaps.rbegin(); it != gaps.rend(); ++it)
        current.erase(current.begin() + static_cast<ptrdiff_t>(*it));
    if (full)
        FLDBUG_printfA("WER: warning: more than {} hint sequences at node {} - the rest not continued\n",
                       WER_MAX_HINT_SEQUENCES, nodeId);
}

uint32_t WER_discardRecognitionsFrom(WER_TRACKER* tracker, uint32_t frame, WER_RECOGNITIONS* out) {
    WER_RECOGNITIONS& list = tracker->recognitions;
    // Relies on the list being ordered by start frame: everything behind the first hit goes too.
    // Frame 0 takes the whole list.
    auto first = std::find_if(list.begin(), list.end(),
                              [frame](const RECOG_WER_RECOGNITION_INFO& r) { return r.startFrame >= frame; });
    const uint32_t count = static_cast<uint32_t>(list.end() - first);
    // Copied out before the erase, which destroys the elements.
    if (out != nullptr)
        out->assign(first, list.end());
    list.erase(first, list.end());
    return count;
}

// ---- classification -----------------------------------------------------------------------------

WER_ALIGNMENT_RESULT WER_classify(const WER_ALIGNMENT& alignment) {
    WER_ALIGNMENT_RESULT result;
    int32_t totalRecognitions = 0;
    int32_t totalHints = 0;
    // The totals are needed before the second pass, which tells from them whether an unpaired word
    // lies before, between or behind the words of the other side.
    for (const auto& [r, h] : alignment) {
        totalRecognitions += r != nullptr;
        totalHints += h != nullptr;
    }
    int32_t r = 0;
    int32_t h = 0;
    for (const auto& [pUttWord, pHintWord] : alignment) {
        // A pair with both sides missing is reported and left out; it has no category and would
        // add an empty item.
        if (pUttWord == nullptr && pHintWord == nullptr) {
            OSIL_Assert("pUttWord != NULL || pHintWord != NULL", SOURCE, __LINE__);
            continue;
        }
        int32_t category = 0;
        if (pUttWord != nullptr && pHintWord != nullptr) {
            const RECOG_WORD_STRUCT* word = pUttWord->word;
            // A match is category 0 when accepted, 1 when accepted only through the dialogue and
            // 11 otherwise. Without a match the word's type decides first (12 garbage, 13
            // wildcard), then acceptance (15 accepted, 14 rejected).
            if (matches(*pUttWord, *pHintWord))
                category = pUttWord->accepted ? 0 : pUttWord->dialogAccepted ? 1 : 11;
            else if (hasType(word, RECOG_WORD_TYPE_GARBAGE))
                category = 12;
            else if (hasType(word, RECOG_WORD_TYPE_WILDCARD))
                category = 13;
            else
                category = pUttWord->accepted ? 15 : 14;
        } else if (pUttWord != nullptr) {
            const RECOG_WORD_STRUCT* word = pUttWord->word;
            // The type goes before the position. For the hint A B and the recognitions X A Y B Z,
            // with ordinary words, X gets 4, Y gets 2 or 3 by its acceptance and Z gets 5. Without
            // hint words the test for h == 0 comes first and gives 4.
            if (hasType(word, RECOG_WORD_TYPE_GARBAGE))
                category = 6;
            else if (hasType(word, RECOG_WORD_TYPE_WILDCARD))
                category = 7;
            else if (h == 0)
                category = 4;
            else if (h == totalHints)
                category = 5;
            else
                category = pUttWord->accepted ? 2 : 3;
        } else {
            // Hint words before the first recognition get 9 and those behind the last one 10, so
            // only a word missing in between gets 8 and later counts as a deletion. With A B C D
            // hinted and B C recognized, A is 9 and D is 10.
            category = r == 0 ? 9 : r == totalRecognitions ? 10 : 8;
        }

        // The positions advance only after the category is set, since the tests above ask how many
        // words came before this pair.
        if (pUttWord != nullptr) {
            ++r;
            ++result.length;
            if (isContent(pUttWord->word)) {
                ++result.content;
                result.accepted += pUttWord->accepted != 0;
                result.dialogAccepted += pUttWord->accepted != 0 || pUttWord->dialogAccepted != 0;
                result.match += pHintWord != nullptr && matches(*pUttWord, *pHintWord);
            }
        }
        if (pHintWord != nullptr) {
            ++h;
            ++result.hintLength;
            result.wildcards += pHintWord->isWildcard != 0;
        }
        ++result.categoryCounts[category];
        // The item copies both sides instead of keeping the pointers: the result stays in the
        // tracker after the lists it was aligned from are cleared.
        WER_ALIGNMENT_ITEM item;
        if (pUttWord != nullptr)
            item.recognition = *pUttWord;
        if (pHintWord != nullptr)
            item.hint = *pHintWord;
        item.category = category;
        result.items.push_back(std::move(item));
    }
    return result;
}

// ---- the best hint ------------------------------------------------------------------------------

RECOG_STATUS WER_alignBestHint(WER_TRACKER* tracker) {
    const std::vector<WER_HINT_SEQUENCE>& sequences = tracker->hintSequences;
    if (sequences.empty())
        return RECOG_FAILURE;
    Recognizer::WERAligner aligner;
    std::vector<size_t> best;
    float bestScore = 0.0f;
    for (size_t s = 0; s < sequences.size(); ++s) {
        WER_ALIGNMENT alignment;
        const float score = aligner.align(tracker->recognitions, sequences[s], &alignment);
        WER_printAlignment(WER_classify(alignment), tracker, 1);
        // The test for an empty list takes the first score even when it is negative; the starting
        // value 0 is not a real score. Equal scores are collected for the tie-break below.
        if (best.empty() || score > bestScore) {
            best.assign(1, s);
            bestScore = score;
        } else if (score == bestScore) {
            best.push_back(s);
        }
    }
    // The same start frame gives the same choice. With sequences 0, 2 and 5 tied and a start frame
    // of 1000, 1000 % 3 is 1, so sequence 2 is chosen and the log shows "0 [2] 5".
    const size_t chosen = tracker->utteranceStartFrame % best.size();
    std::string candidates;
    for (size_t k = 0; k < best.size(); ++k) {
        if (k > 0)
            candidates += ' ';
        candidates += k == chosen ? fmt::format("[{}]", best[k]) : fmt::format("{}", best[k]);
    }
    FLDBUG_printfA("WER: best hints - {} - score: {:f}\n", candidates, bestScore);
    // The loop kept only indices and scores, so the chosen sequence is aligned once more to get
    // its pairs.
    WER_ALIGNMENT alignment;
    aligner.align(tracker->recognitions, sequences[best[chosen]], &alignment);
    tracker->alignment = WER_classify(alignment);
    WER_printAlignment(tracker->alignment, tracker, 0);
    return RECOG_SUCCESS;
}

void WER_printAlignment(const WER_ALIGNMENT_RESULT& result, const WER_TRACKER* tracker, int32_t level) {
    if (level > tracker->printDebugLevel)
        return;
    std::string utt;
    std::string hint;
    for (const WER_ALIGNMENT_ITEM& item : result.items) {
        // Null stands for a missing side, printed as "-"; a word without text gives an empty
        // string and is printed as blanks.
        const char* uttText = item.recognition ? textOf(item.recognition->word) : nullptr;
        const char* hintText = item.hint ? textOf(item.hint->word) : nullptr;
        // Both lines use one width per pair, so the columns stay under each other: "one" over
        // "three" gives 6 for both. The extra 1 leaves room for "-" opposite a word without text.
        const size_t width = 1 + std::max(uttText != nullptr ? strlen(uttText) : 0,
                                          hintText != nullptr ? strlen(hintText) : 0);
        utt += fmt::format(" {:>{}}", uttText != nullptr ? uttText : "-", width);
        hint += fmt::format(" {:>{}}", hintText != nullptr ? hintText : "-", width);
    }
    FLDBUG_printfA("WER: alignment: utt:  {}\n", utt);
    FLDBUG_printfA("WER: alignment: hint: {}\n", hint);
}
