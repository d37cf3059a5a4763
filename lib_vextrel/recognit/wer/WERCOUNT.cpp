// The tracker's utterance flow on the decoder thread: recognized words and hint sets collected,
// the finished utterance evaluated against its best hint and counted into the word statistics
// when it can be trusted.
#include "lib_vextrel/recognit/wer/WER.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/adaptation/ADAPT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/decoder/DECODERRESULTS.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "lib_vextrel/recognit/wer/WerInternal.h"

using DidaruzuDovodoro::OSIL::OSIL_Assert;
namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

// Collects the decoder's word results and hint requests into the current utterance and turns a
// finished one into per-word counts. WER_onReportRecognition keeps the recognitions in frame
// order; WER_onInitHint decides whether new hints start, continue or close the utterance. Closing
// runs evaluateUpTo, then countUtterance, which aligns the words and passes the result to
// wer::countAlignment. The two entry points take the tracker's lock and the inner functions rely
// on it being held. An error found on the way is carried back as a bool, so that the adaptation is
// called after the lock is released.
const char* const SOURCE = "WERCOUNT";

const char* textOf(const RECOG_WORD_STRUCT* word) {
    return word != nullptr && word->text != nullptr ? word->text : "";
}

// Alternative sequences are separated by '/' and their words run together, as in a hint text:
// "onetwo/onethree".
std::string hintsText(const WER_TRACKER* tracker) {
    std::string text;
    for (size_t s = 0; s < tracker->hintSequences.size(); ++s) {
        if (s > 0)
            text += '/';
        for (const RECOG_WER_HINT_INFO& hint : tracker->hintSequences[s])
            text += textOf(hint.word);
    }
    return text;
}

std::string recognitionsText(const WER_TRACKER* tracker) {
    std::string text;
    for (size_t i = 0; i < tracker->recognitions.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += textOf(tracker->recognitions[i].word);
    }
    return text;
}

// Counts the utterance when it has hint sequences and recognitions; true for an error utterance.
bool countUtterance(WER_TRACKER* tracker) {
    if (tracker->hintSequences.empty() || tracker->recognitions.empty())
        return false;
    if (WER_alignBestHint(tracker) != RECOG_SUCCESS)
        return false;
    const WER_ALIGNMENT_RESULT& a = tracker->alignment;
    if (a.hintLength == 0)
        return false;
    // Garbage or other non-content words alone say nothing about a vocabulary word, so nothing is
    // counted and the frame is not marked as processed.
    if (a.content == 0) {
        if (tracker->printDebugLevel >= 1)
            FLDBUG_printfA("WER: no content words\n");
        return false;
    }
    // An utterance is identified by its start frame and has to begin later than the last one
    // counted. After one at frame 500, a start at 500 or 480 is turned away and 501 is counted.
    if (tracker->lastCountedFrame >= tracker->utteranceStartFrame) {
        if (tracker->printDebugLevel >= 1)
            FLDBUG_printfA("WER: utt already processed\n");
        return false;
    }
    // Marked before the counting, so an utterance that countAlignment turns down is also taken as
    // processed and still raises utterancesCounted.
    tracker->lastCountedFrame = tracker->utteranceStartFrame;
    const bool error = wer::countAlignment(tracker);
    ++tracker->utterancesCounted;
    // An interval of 0 switches the periodic print off and must be tested first, as it would be
    // the divisor of the modulo. With 10 the statistics are printed after utterances 10, 20 and so
    // on.
    if (tracker->gradePrintInterval != 0 &&
        tracker->utterancesCounted % static_cast<uint32_t>(tracker->gradePrintInterval) == 0)
        wer::printStatistics(tracker, 0);
    return error;
}

// Evaluates the utterance up to frame (0: all of it); the recognitions from frame on start the
// next one. True for an error utterance.
bool evaluateUpTo(WER_TRACKER* tracker, uint32_t frame) {
    WER_RECOGNITIONS aside;
    // Frame 0 must not reach the discard, which would move the whole list aside and leave nothing
    // to evaluate.
    if (frame > 0)
        WER_discardRecognitionsFrom(tracker, frame, &aside);
    if (tracker->printDebugLevel >= 1 && !tracker->hintSequences.empty() && !tracker->recognitions.empty())
        FLDBUG_printfA("WER: evaluate - hint: '{}'  utt: '{}'\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(hintsText(tracker)),
                       DidaruzuDovodoro::loggablePeerTextUtf8(recognitionsText(tracker)));
    // Has to run before the lists and the start frame are replaced, since it reads all three.
    const bool error = countUtterance(tracker);
    tracker->hintSequences.clear();
    // The recognitions set aside open the next utterance. With words at 100, 150 and 220 and frame
    // 200, the first two are evaluated, the third stays and the start frame becomes 220. For frame
    // 0 the list ends empty and the start frame 0.
    tracker->recognitions = std::move(aside);
    tracker->utteranceStartFrame =
        tracker->recognitions.empty() ? 0 : tracker->recognitions.front().startFrame;
    return error;
}

} // namespace

namespace wer {

// Charges the alignment to the word records, but only when the utterance shows at most one kind of
// error. It reads tracker->alignment, so WER_alignBestHint must have succeeded first. The result
// tells whether there was an error worth a new adaptation check.
bool countAlignment(WER_TRACKER* tracker) {
    const WER_ALIGNMENT_RESULT& a = tracker->alignment;
    const int32_t* c = a.categoryCounts;
    // Categories 5, 6, 7, 9 and 10 enter none of these sums, so unpaired garbage or wildcard words
    // and words beyond the ends of the other side do not disqualify an utterance.
    const int32_t M = c[0] + c[1] + c[11];
    const int32_t FR = c[1] + c[11];
    const int32_t S = c[14] + c[15];
    const int32_t D = c[8] + c[12] + c[13];
    const int32_t I = c[2] + c[3] + c[4];
    const int32_t debug = tracker->printDebugLevel;
    if (debug >= 1)
        FLDBUG_printfA(
            "WER: counts - length: {}  content: {}  accepted: {}  dialog accepted: {}  match: {}[{}]  false "
            "rejects: {}  substitutions: {}  deletions: {}  insertions: {}\n",
            a.length, a.content, a.accepted, a.dialogAccepted, a.match, M, FR, S, D, I);
    // Without a match, or with a single aligned recognition, the function leaves before a word
    // record is made or changed.
    if (M < 1 || a.length < 2)
        return false;
    // False rejects may occur in any number, a deletion or an insertion once, substitutions up to
    // twice, and no two kinds together. Three false rejects pass, and so does an utterance without
    // errors; one false reject with one deletion, or three substitutions, does not.
    const bool onlyFalseRejects = S == 0 && D == 0 && I == 0;
    const bool oneDeletion = D == 1 && FR == 0 && S == 0 && I == 0;
    const bool oneInsertion = I == 1 && FR == 0 && S == 0 && D == 0;
    const bool fewSubstitutions = S <= 2 && FR == 0 && D == 0 && I == 0;
    if (!onlyFalseRejects && !oneDeletion && !oneInsertion && !fewSubstitutions)
        return false;
    // Two substitutions are counted below but do not make an error utterance, so they do not lead
    // to ADAPT_initiate.
    const bool errorUtterance = FR >= 1 || D == 1 || I == 1 || S == 1;

    // Reads item.recognition without a test, so it may be used only for the matched categories 0,
    // 1 and 11, where both sides are present. hintLengthSum grows by the length of the whole hint:
    // a word matched within a four-word hint adds 4.
    const auto observe = [&](WER_WORD_STATS* t, const WER_ALIGNMENT_ITEM& item) {
        ++t->observations;
        ++t->matchCount;
        t->energyMarginSum += item.recognition->energyMargin;
        t->hintLengthSum += a.hintLength;
        if (debug >= 1)
            FLDBUG_printfA("WER:Count: Observation {} of '{}'\n", t->observations,
                           DidaruzuDovodoro::loggablePeerTextUtf8(t->text));
    };
    for (const WER_ALIGNMENT_ITEM& item : a.items) {
        const int32_t k = item.category;
        // Records are found or made before either is touched: a new one may move the others.
        if (item.recognition)
            findOrAddWordStats(tracker, item.recognition->word);
        if (item.hint)
            findOrAddWordStats(tracker, item.hint->word);
        WER_WORD_STATS* R = item.recognition ? WER_findWordStats(tracker, item.recognition->word) : nullptr;
        WER_WORD_STATS* H = item.hint ? WER_findWordStats(tracker, item.hint->word) : nullptr;
        const bool W = item.hint && item.hint->isWildcard;
        // At a wildcard position the category goes to the wildcard word's record alone, not to
        // that of the recognized word.
        if (R != nullptr && !W)
            ++R->categories[k];
        // For an ordinary match both pointers are the same record, and the test keeps it from
        // being counted twice. An accepted "one" against a hinted "two" raises category 15 in both
        // records.
        if (H != nullptr && H != R)
            ++H->categories[k];
        // The record that receives the match: the wildcard word's at a '*' position, otherwise the
        // recognized word's.
        WER_WORD_STATS* T = W ? H : R;
        switch (k) {
        case 0:
            if (T != nullptr)
                observe(T, item);
            break;
        case 1:
        case 11:
            if (T != nullptr) {
                observe(T, item);
                ++T->falseRejects;
                if (debug >= 1)
                    FLDBUG_printfA("WER:Count: FalseReject {} of '{}'\n", T->falseRejects,
                                   DidaruzuDovodoro::loggablePeerTextUtf8(T->text));
            }
            break;
        case 2:
        case 3:
        case 4:
            // An inserted word has no hint side to charge. It becomes an observation without a
            // match, so matchCount and the sums for energy and hint length stay as they are.
            if (R != nullptr) {
                ++R->observations;
                ++R->insertions;
                if (debug >= 1)
                    FLDBUG_printfA("WER:Count: Insertion {} of '{}'\n", R->insertions,
                                   DidaruzuDovodoro::loggablePeerTextUtf8(R->text));
            }
            break;
        case 8:
        case 12:
        case 13:
            // The hinted word is charged, also when a garbage or wildcard word was paired with it
            // (12 and 13); the record of that other word gets only its category count.
            if (H != nullptr) {
                ++H->deletions;
                ++H->observations;
                if (debug >= 1)
                    FLDBUG_printfA("WER:Count: Deletion {} of '{}'\n", H->deletions,
                                   DidaruzuDovodoro::loggablePeerTextUtf8(H->text));
            }
            break;
        case 14:
        case 15:
            // Both the recognized and the hinted word are charged. The check above leaves S at 1
            // or 2 here, and the two cases go to separate counters.
            for (WER_WORD_STATS* s : {R, H}) {
                if (s == nullptr)
                    continue;
                ++s->observations;
                if (S == 1) {
                    ++s->substitutions;
                    if (debug >= 1)
                        FLDBUG_printfA("WER:Count: Sub {} of '{}'\n", s->substitutions,
                                       DidaruzuDovodoro::loggablePeerTextUtf8(s->text));
                } else {
                    ++s->doubleSubstitutions;
                    if (debug >= 1)
                        FLDBUG_printfA("WER:Count: Sub2Dig {} of '{}'\n", s->doubleSubstitutions,
                                       DidaruzuDovodoro::loggablePeerTextUtf8(s->text));
                }
            }
            break;
        // Categories 5, 6, 7, 9 and 10 leave their trace in the category counts alone.
        default:
            break;
        }
    }
    return errorUtterance;
}

} // namespace wer

RECOG_STATUS WER_onReportRecognition(RECOG_HANDLE recog, const RECOG_WORD_RESULT* result) {
    WER_TRACKER* tracker = wer::trackerOf(recog);
    if (tracker == nullptr || result == nullptr)
        return RECOG_INVALID_PARAMETER;
    OSIL::Guard guard(tracker->lock);
    RECOG_WORD_STRUCT* word = result->hVocabWord;
    const uint32_t frame = result->u32AbsoluteStartFrame;
    if (tracker->printDebugLevel >= 1)
        FLDBUG_printfA("WER: onReportRecognition: recog='{}' frame={}\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(textOf(word)), frame);
    // A new result replaces whatever started at its frame or later, which also keeps the list
    // ordered for the searches by frame. With words at 100 and 180, a result at 150 removes the
    // one at 180.
    const uint32_t discarded = WER_discardRecognitionsFrom(tracker, frame, nullptr);
    if (discarded > 0 && tracker->printDebugLevel >= 1)
        FLDBUG_printfA("WER: discarding {} recognitions after frame={}\n", discarded, frame);
    // Tested after the discard on purpose of order: silence or a result without a word is not
    // stored, yet it still removes the words it supersedes.
    if (word == nullptr || (word->type & RECOG_WORD_TYPE_SILENCE) != 0)
        return RECOG_SUCCESS;
    RECOG_WER_RECOGNITION_INFO info;
    info.word = word;
    info.accepted = result->bRejected == 0;
    info.dialogAccepted = result->i32Status == RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT;
    const float margin = result->fMaxEnergy - result->fBackgroundLevel;
    info.energyMargin = margin > 0.0f ? margin : 0.0f;
    info.startFrame = frame;
    // Tested after the discard, so a result that replaces the first word also moves the start of
    // the utterance.
    if (tracker->recognitions.empty())
        tracker->utteranceStartFrame = frame;
    tracker->recognitions.push_back(info);
    return RECOG_SUCCESS;
}

RECOG_STATUS WER_onInitHint(RECOG_HANDLE recog, const std::vector<std::string>* hints,
                            RECOG_GRAMMAR_NODE* node, uint32_t frame, bool restart) {
    WER_TRACKER* tracker = wer::trackerOf(recog);
    if (tracker == nullptr || node == nullptr)
        return RECOG_INVALID_PARAMETER;
    // Null hints are handled as an empty list, so the code below needs no separate case.
    const std::vector<std::string> none;
    const std::vector<std::string>& given = hints != nullptr ? *hints : none;
    bool errorUtterance = false;
    {
        OSIL::Guard guard(tracker->lock);
        if (tracker->printDebugLevel >= 1)
            FLDBUG_printfA("WER: onInitHint: numhints={} frame={} restart={} node={}\n", given.size(), frame,
                           restart ? 1 : 0, node->id);
        if (frame == 0) {
            if (restart)
                OSIL_Assert("!bRestart", SOURCE, __LINE__);
            // Evaluated while the old hint sequences are still in place; the new ones are stored
            // only afterwards.
            errorUtterance = evaluateUpTo(tracker, 0);
            std::vector<WER_HINT_SEQUENCE> selected;
            // At the start of an utterance only qualifying hints are kept. Without them the
            // sequence list stays empty, and countUtterance leaves such an utterance uncounted.
            if (WER_selectHints(tracker, node, given, &selected))
                tracker->hintSequences = std::move(selected);
            else
                tracker->hintSequences.clear();
        } else {
            if (!restart && given.empty())
                OSIL_Assert("bRestart || !vutf8HintStrings.empty()", SOURCE, __LINE__);
            // True when words were recognized before this frame without hints to compare them
            // with. The request is then ignored, restart included, as its hints would be aligned
            // with words they do not cover. With no sequences and a first word at 300, a request
            // at 500 is ignored; with a first word at 500 it is not.
            const bool unhinted = tracker->hintSequences.empty() && !tracker->recognitions.empty() &&
                                  tracker->recognitions.front().startFrame < frame;
            if (!unhinted) {
                if (restart) {
                    const uint32_t discarded = WER_discardRecognitionsFrom(tracker, frame, nullptr);
                    if (tracker->printDebugLevel >= 1)
                        FLDBUG_printfA("WER: discarding {} recognitions on restart frame={}\n", discarded,
                                       frame);
                }
                if (!given.empty()) {
                    std::vector<WER_HINT_SEQUENCE> selected;
                    // Hints that do not qualify alone can still extend the current sequences; with
                    // none present, WER_continueHints has nothing to extend. Qualifying hints
                    // instead close the utterance at this frame and begin a new one.
                    if (!WER_selectHints(tracker, node, given, &selected)) {
                        WER_continueHints(tracker, node, selected);
                    } else {
                        // evaluateUpTo clears the hint sequences, so the selected ones must be
                        // stored after it. On a restart the words from frame on are already gone,
                        // and none are carried over.
                        errorUtterance = evaluateUpTo(tracker, frame);
                        tracker->hintSequences = std::move(selected);
                    }
                }
            }
        }
    }
    // An error utterance may complete a word's examples: the adaptation checks its trigger again.
    // Outside the tracker lock, which comes after the adaptation lock.
    if (errorUtterance)
        ADAPT_initiate(recog);
    return RECOG_SUCCESS;
}
