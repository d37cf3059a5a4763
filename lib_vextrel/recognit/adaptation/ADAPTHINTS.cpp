// The adaptation's side of the decoder: the hints and recognized words of the current utterance, the
// evaluation that picks the best-matching hint and marks each word usable or do-not-use, and the
// checks after which the utterance becomes an example.
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/adaptation/AdaptInternal.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/decoder/DECODER.h"
#include "lib_vextrel/recognit/decoder/DECODERRESULTS.h"

#include <string.h>

#include <algorithm>
#include <new>

namespace OSIL = DidaruzuDovodoro::OSIL;

using adapt::SOURCE;

namespace {

constexpr int32_t HINT_FEWEST_START = 64;
constexpr int32_t HINT_MAXIMUM_DEPTH = 64;

const char* textOf(const ADAPT_RECOGNITION& rec) {
    return rec.word != nullptr && rec.word->text != nullptr ? rec.word->text : "";
}

// Appends as much of text as the buffer holds.
void appendText(char* buffer, const char* text) {
    const size_t used = strnlen(buffer, ADAPT_EVALUATION_TEXT_SIZE - 1);
    const size_t room = ADAPT_EVALUATION_TEXT_SIZE - 1 - used;
    const size_t length = std::min(strlen(text), room);
    memcpy(buffer + used, text, length);
    buffer[used + length] = '\0';
}

// One past the last recognition from firstUnevaluated on that starts before end.
size_t rangeEnd(const ADAPT_EVALUATION& ev, uint32_t end) {
    size_t i = size_t(std::max(ev.firstUnevaluated, 0));
    while (i < ev.recognitions.size() && ev.recognitions[i].startFrame < end)
        ++i;
    return i;
}

struct HintMatch {
    bool failed = false;
    bool usedUp = false;
    int32_t matched = 0;
};

// Follows the hint through the content recognitions from firstUnevaluated that start before end;
// '*' takes any one word without counting it.
HintMatch matchHint(const ADAPT_EVALUATION& ev, const std::string& hint, uint32_t end) {
    HintMatch result;
    size_t at = 0;
    const size_t stop = rangeEnd(ev, end);
    for (size_t i = size_t(std::max(ev.firstUnevaluated, 0)); i < stop; ++i) {
        const ADAPT_RECOGNITION& rec = ev.recognitions[i];
        if (!rec.content)
            continue;
        if (at >= hint.size()) {
            result.failed = true;
            return result;
        }
        if (hint[at] == '*') {
            ++at;
            continue;
        }
        const char* text = textOf(rec);
        const size_t length = strlen(text);
        if (hint.compare(at, length, text, length) != 0) {
            result.failed = true;
            return result;
        }
        at += length;
        result.matched += 1;
    }
    result.usedUp = at >= hint.size();
    return result;
}

std::string joinHints(const std::vector<std::string>& hints, int32_t chosen) {
    std::string text;
    for (size_t i = 0; i < hints.size(); ++i) {
        if (i > 0)
            text += '/';
        if (int32_t(i) == chosen)
            text += '[' + hints[i] + ']';
        else
            text += hints[i];
    }
    return text;
}

// The content words from firstUnevaluated that start before end, joined by " ".
std::string contentText(const ADAPT_EVALUATION& ev, uint32_t end) {
    std::string text;
    const size_t stop = rangeEnd(ev, end);
    for (size_t i = size_t(std::max(ev.firstUnevaluated, 0)); i < stop; ++i) {
        if (!ev.recognitions[i].content)
            continue;
        if (!text.empty())
            text += ' ';
        text += textOf(ev.recognitions[i]);
    }
    return text;
}

// Copies of the hints at indices appended to the current ones.
RECOG_STATUS appendHints(ADAPT_EVALUATION& ev, const std::vector<std::string>& hints,
                         const std::vector<size_t>& indices) {
    try {
        for (size_t index : indices)
            if (index < hints.size())
                ev.hints.push_back(hints[index]);
    } catch (const std::bad_alloc&) {
        return RECOG_FAILURE;
    }
    return RECOG_SUCCESS;
}

// While a hook ignores the utterance its recognitions and hints are dropped as they come.
void keepIgnoring(ADAPT_EVALUATION& ev) {
    if (!ev.ignoreUtterance)
        return;
    ADAPT_resetEvaluation(&ev);
    ev.ignoreUtterance = 1;
}

} // namespace

int32_t ADAPT_discardRecognitionsFrom(ADAPT_EVALUATION* evaluation, uint32_t frame) {
    if (evaluation == nullptr)
        return 0;
    std::vector<ADAPT_RECOGNITION>& list = evaluation->recognitions;
    const auto first = std::find_if(list.begin(), list.end(),
                                    [frame](const ADAPT_RECOGNITION& r) { return r.startFrame >= frame; });
    const int32_t removed = int32_t(list.end() - first);
    list.erase(first, list.end());
    if (evaluation->firstUnevaluated > int32_t(list.size()))
        evaluation->firstUnevaluated = int32_t(list.size());
    return removed;
}

bool ADAPT_selectQualifyingHints(const ADAPT_SYSTEM* pAdapt, const std::vector<std::string>& hints,
                                 const RECOG_GRAMMAR_NODE* node, std::vector<size_t>* indices) {
    if (indices == nullptr)
        return false;
    indices->clear();
    if (pAdapt == nullptr || node == nullptr)
        return false;
    std::vector<size_t> matching, qualifying;
    const uint32_t limit = uint32_t(std::max(pAdapt->minNumWordCombinations, 0));
    for (size_t i = 0; i < hints.size(); ++i) {
        if (hints[i].empty())
            continue;
        int32_t fewest = HINT_FEWEST_START;
        const uint32_t matches =
            DECODER_countHintMatches(node, hints[i].c_str(), 0, &fewest, HINT_MAXIMUM_DEPTH);
        if (matches == 0)
            continue;
        matching.push_back(i);
        const uint32_t sequences = DECODER_countWordSequences(node, 0, fewest, limit);
        if (int64_t(sequences) >= int64_t(pAdapt->minNumWordCombinations) &&
            fewest >= pAdapt->minNumWordsInHint)
            qualifying.push_back(i);
    }
    const bool qualified = !qualifying.empty();
    *indices = qualified ? std::move(qualifying) : std::move(matching);
    return qualified;
}

RECOG_STATUS ADAPT_pruneHints(ADAPT_SYSTEM* pAdapt, uint32_t frame, const std::vector<std::string>& hints,
                              const std::vector<size_t>& indices) {
    if (pAdapt == nullptr)
        return RECOG_FAILURE;
    ADAPT_EVALUATION& ev = pAdapt->evaluation;
    const size_t existing = ev.hints.size();
    std::vector<size_t> removals;
    for (size_t h = 0; h < existing; ++h) {
        const HintMatch match = matchHint(ev, ev.hints[h], frame);
        if (match.failed) {
            removals.push_back(h);
            continue;
        }
        if (!match.usedUp)
            continue;
        try {
            for (size_t index : indices)
                if (index < hints.size())
                    ev.hints.push_back(ev.hints[h] + hints[index]);
        } catch (const std::bad_alloc&) {
            return RECOG_FAILURE;
        }
    }
    for (auto it = removals.rbegin(); it != removals.rend(); ++it)
        ev.hints.erase(ev.hints.begin() + ptrdiff_t(*it));
    return RECOG_SUCCESS;
}

void adapt::evaluate(ADAPT_SYSTEM* pAdapt, uint32_t end) {
    if (pAdapt == nullptr)
        return;
    ADAPT_EVALUATION& ev = pAdapt->evaluation;
    if (ev.recognitions.empty())
        return;
    if (end == 0)
        end = ev.recognitions.back().startFrame + 1;
    if (ev.firstUnevaluated < 0)
        ev.firstUnevaluated = 0;
    const size_t first = size_t(ev.firstUnevaluated);
    const size_t stop = rangeEnd(ev, end);

    if (pAdapt->printDebugLevel >= 1)
        FLDBUG_printfA("ADAPT: evaluate - hint: '{}'  utt: '{}'\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(joinHints(ev.hints, -1)),
                       DidaruzuDovodoro::loggablePeerTextUtf8(contentText(ev, end)));

    // The candidates: hints that the words use up, with the most matched words.
    std::vector<int32_t> candidates;
    int32_t best = 0;
    for (size_t h = 0; h < ev.hints.size(); ++h) {
        if (ev.hints[h].empty())
            OSIL::OSIL_Assert("strlen(putf8bufHint) > 0", SOURCE, __LINE__);
        const HintMatch match = matchHint(ev, ev.hints[h], end);
        if (match.failed || !match.usedUp)
            continue;
        if (candidates.empty() || match.matched > best) {
            candidates.clear();
            best = match.matched;
        }
        if (match.matched == best)
            candidates.push_back(int32_t(h));
    }
    int32_t chosen = -1;
    if (!candidates.empty()) {
        const uint32_t startFrame = first < ev.recognitions.size() ? ev.recognitions[first].startFrame : 0;
        const size_t pick = startFrame % candidates.size();
        chosen = candidates[pick];
        std::string list;
        for (size_t c = 0; c < candidates.size(); ++c) {
            if (c > 0)
                list += ' ';
            list += (c == pick ? "[" + std::to_string(candidates[c]) + "]" : std::to_string(candidates[c]));
        }
        FLDBUG_printfA("ADAPT: best hints - {} - adaptable: {}\n", list, best);
    }

    if (ev.firstUnevaluated > 0) {
        appendText(ev.hintText, "|");
        appendText(ev.uttText, "|");
    }
    appendText(ev.hintText, joinHints(ev.hints, chosen).c_str());

    const std::string* hint = chosen >= 0 ? &ev.hints[size_t(chosen)] : nullptr;
    size_t at = 0;
    bool firstWord = true;
    for (size_t i = first; i < stop; ++i) {
        ADAPT_RECOGNITION& rec = ev.recognitions[i];
        if (rec.content) {
            if (!firstWord)
                appendText(ev.uttText, " ");
            appendText(ev.uttText, textOf(rec));
            firstWord = false;
        }
        if (hint == nullptr || !rec.content) {
            rec.doNotUse = 1;
        } else if (at >= hint->size()) {
            rec.doNotUse = 1;
        } else if ((*hint)[at] == '*') {
            rec.doNotUse = 1;
            ++at;
        } else {
            rec.doNotUse = 0;
            at += strlen(textOf(rec));
        }
    }
    ev.firstUnevaluated += int32_t(stop - first);
}

void adapt::submit(RECOG_HANDLE hRecog) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (pAdapt == nullptr)
        return;
    OSIL::Guard guard(pAdapt->lock);
    ADAPT_EVALUATION& ev = pAdapt->evaluation;
    if (ev.hints.empty()) {
        FLDBUG_printfA("ADAPT:submit: zero length hint: utt='{}'\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(ev.uttText));
        return;
    }
    bool anyContent = false;
    for (const ADAPT_RECOGNITION& rec : ev.recognitions)
        anyContent = anyContent || rec.content != 0;
    if (!anyContent) {
        FLDBUG_printfA("ADAPT:submit: zero length utterance: hint='{}'\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(ev.hintText));
        return;
    }

    bool allDoNotUse = true, rejected = false, garbage = false, notEmbedded = false;
    unsigned long length = 1;
    for (const ADAPT_RECOGNITION& rec : ev.recognitions) {
        if (!rec.content) {
            if (rec.word != nullptr &&
                (rec.word->type & (RECOG_WORD_TYPE_GARBAGE | RECOG_WORD_TYPE_WILDCARD)) != 0)
                garbage = true;
            continue;
        }
        allDoNotUse = allDoNotUse && rec.doNotUse != 0;
        rejected = rejected || rec.resultStatus == uint32_t(RECOG_WORD_STATUS_REJECT);
        if (pAdapt->adaptOnlyEmbeddedTrained && !rec.embeddedTrained) {
            FLDBUG_printfA("ADAPT:submit: '{}' is not embedded trained\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(textOf(rec)));
            notEmbedded = true;
        }
        length += strlen(textOf(rec)) + 1 + (rec.doNotUse ? strlen(ADAPT_DO_NOT_USE_PREFIX) : 0);
    }
    if (allDoNotUse) {
        FLDBUG_printfA("ADAPT:submit: utterance does not match hint: hint='{}'  utt='{}'\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(ev.hintText),
                       DidaruzuDovodoro::loggablePeerTextUtf8(ev.uttText));
        return;
    }
    if (rejected) {
        FLDBUG_printfA("ADAPT:submit: utt has rejected word(s)\n");
        return;
    }
    if (garbage) {
        FLDBUG_printfA("ADAPT:submit: utt has garbage or wc word(s)\n");
        return;
    }
    if (notEmbedded)
        return;
    if (length > ADAPT_MAX_PHRASE_NAME) {
        FLDBUG_printfA("ADAPT:submit: prompt too long: length={} max={}\n", length,
                       static_cast<unsigned long>(ADAPT_MAX_PHRASE_NAME));
        return;
    }
    if (ev.recognitions.front().startFrame <= pAdapt->lastUtteranceEndFrame) {
        FLDBUG_printfA("ADAPT:submit: already got utterance\n");
        return;
    }
    if (pAdapt->state != ADAPT_STATE_COLLECTING)
        return;

    ADAPT_UTTERANCE* pUtt = nullptr;
    if (ADAPT_addExample(&pUtt, hRecog, pAdapt) != RECOG_SUCCESS || pUtt == nullptr)
        return;
    char name[ADAPT_MAX_PHRASE_NAME + 1];
    const char* prefix = hRecog->user != nullptr ? hRecog->user->name : nullptr;
    if (ADAPT_buildPhraseName(pUtt, 0, name, sizeof name) != RECOG_SUCCESS ||
        ADAPT_writeExampleFile(pAdapt, prefix, name, 0) != RECOG_SUCCESS) {
        // The example goes again (a name too long for a file had no file); an utterance left
        // without examples goes whole.
        ADAPT_deleteExample(pUtt, pAdapt, 0, true);
        if (pUtt->numExamples == 0)
            ADAPT_removeUtterance(pAdapt, pUtt);
        return;
    }
    adapt::enforceWordLimits(&pUtt, pAdapt);
    ADAPT_initiate(hRecog);
    if (pUtt == nullptr)
        return;
    std::string flags;
    for (const ADAPT_RECOGNITION& rec : ev.recognitions)
        if (rec.content && flags.size() < size_t(ADAPT_MAX_WORDS))
            flags += rec.doNotUse ? '1' : '0';
    FLDBUG_printfA("ADAPT:submit: utterance accepted for adaptation: hint='{}'  utt='{}'  donotuse={}\n",
                   DidaruzuDovodoro::loggablePeerTextUtf8(ev.hintText),
                   DidaruzuDovodoro::loggablePeerTextUtf8(ev.uttText), flags);
}

RECOG_STATUS adapt::onInitHint(RECOG_HANDLE hRecog, const std::vector<std::string>* hints,
                               RECOG_GRAMMAR_NODE* node, uint32_t frame, bool restart) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (pAdapt == nullptr || node == nullptr)
        return RECOG_FAILURE;
    OSIL::Guard guard(pAdapt->lock);
    ADAPT_EVALUATION& ev = pAdapt->evaluation;
    const std::vector<std::string> none;
    const std::vector<std::string>& given = hints != nullptr ? *hints : none;
    const bool debug = pAdapt->printDebugLevel >= 1;
    RECOG_STATUS status = RECOG_SUCCESS;

    if (pAdapt->state != ADAPT_STATE_COLLECTING) {
        if (!ev.ignoreUtterance && debug)
            FLDBUG_printfA("ADAPT: onInitHint: ignoring next utterance: state={} status={}\n", pAdapt->state,
                           0);
        ev.ignoreUtterance = 1;
    } else {
        if (debug)
            FLDBUG_printfA("ADAPT: onInitHint: numhints={} frame={} restart={} node={}\n", given.size(),
                           frame, restart ? 1 : 0, static_cast<unsigned long>(node->id));
        std::vector<size_t> selected;
        if (frame == 0) {
            if (!ev.ignoreUtterance) {
                evaluate(pAdapt, 0);
                submit(hRecog);
            }
            ADAPT_resetEvaluation(&ev);
            if (ADAPT_selectQualifyingHints(pAdapt, given, node, &selected))
                status = appendHints(ev, given, selected);
        } else if (!ev.ignoreUtterance && (!ev.hints.empty() || ev.recognitions.empty() ||
                                           frame <= ev.recognitions.front().startFrame)) {
            if (restart) {
                const int32_t discarded = ADAPT_discardRecognitionsFrom(&ev, frame);
                if (debug)
                    FLDBUG_printfA("ADAPT: discarding {} recognitions on restart frame={}\n", discarded,
                                   frame);
            }
            if (!given.empty()) {
                if (!ADAPT_selectQualifyingHints(pAdapt, given, node, &selected)) {
                    status = ADAPT_pruneHints(pAdapt, frame, given, selected);
                } else {
                    evaluate(pAdapt, frame);
                    ev.hints.clear();
                    status = appendHints(ev, given, selected);
                }
            }
        }
        if (status != RECOG_SUCCESS) {
            if (!ev.ignoreUtterance && debug)
                FLDBUG_printfA("ADAPT: onInitHint: ignoring next utterance: state={} status={}\n",
                               pAdapt->state, status);
            ev.ignoreUtterance = 1;
        }
    }
    keepIgnoring(ev);
    return status;
}

RECOG_STATUS adapt::onReportRecognition(RECOG_HANDLE hRecog, const RECOG_WORD_RESULT* result,
                                        const RECOG_DECODER_STRUCT* pds) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (pAdapt == nullptr || result == nullptr || pds == nullptr)
        return RECOG_FAILURE;
    OSIL::Guard guard(pAdapt->lock);
    ADAPT_EVALUATION& ev = pAdapt->evaluation;
    const bool debug = pAdapt->printDebugLevel >= 1;
    RECOG_STATUS status = RECOG_SUCCESS;

    if (pAdapt->state != ADAPT_STATE_COLLECTING) {
        if (!ev.ignoreUtterance && debug)
            FLDBUG_printfA("ADAPT: onReportRecognition: ignoring next utterance: state={} status={}\n",
                           pAdapt->state, 0);
        ev.ignoreUtterance = 1;
    } else if (!ev.ignoreUtterance) {
        const uint32_t start = result->u32AbsoluteStartFrame;
        if (debug) {
            const char* text = result->hVocabWord != nullptr && result->hVocabWord->text != nullptr
                                   ? result->hVocabWord->text
                                   : "";
            FLDBUG_printfA("ADAPT: onReportRecognition: recog='{}' frame={}\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(text), start);
        }
        const int32_t discarded = ADAPT_discardRecognitionsFrom(&ev, start);
        if (discarded > 0 && debug)
            FLDBUG_printfA("ADAPT: discarding {} recognitions after frame={}\n", discarded, start);

        ADAPT_RECOGNITION rec;
        rec.word = result->hVocabWord;
        rec.startFrame = start;
        rec.frameCount = result->u32Length;
        rec.embeddedTrained = result->bEmbeddedTrained != 0 ? 1 : 0;
        rec.content = result->bRealWord != 0 ? 1 : 0;
        rec.resultStatus = uint32_t(result->i32Status);
        rec.backgroundLevel = result->fBackgroundLevel;
        // The word's frames lie in the decoder's history of this utterance; a word reaching outside
        // it cannot be copied.
        const int64_t offset = int64_t(start) - int64_t(pds->iUttFrameOffset);
        const bool inHistory =
            offset >= 0 && offset + int64_t(rec.frameCount) <= int64_t(MAX_FRAMES_PER_UTTERANCE);
        if (inHistory) {
            try {
                rec.frames.resize(size_t(rec.frameCount) * ADAPT_FRAME_BYTES);
            } catch (const std::bad_alloc&) {
                status = RECOG_FAILURE;
            }
        } else {
            status = RECOG_FAILURE;
        }
        if (status == RECOG_SUCCESS) {
            for (uint32_t f = 0; f < rec.frameCount; ++f) {
                const size_t index = size_t(offset) + f;
                memcpy(rec.frames.data() + size_t(f) * ADAPT_FRAME_BYTES, &pds->aObservationHistory[index],
                       ADAPT_FRAME_BYTES);
                rec.maxEnergy = std::max(rec.maxEnergy, pds->afEnergyHistory[index]);
            }
            try {
                ev.recognitions.push_back(std::move(rec));
            } catch (const std::bad_alloc&) {
                status = RECOG_FAILURE;
            }
        }
        if (status != RECOG_SUCCESS) {
            if (debug)
                FLDBUG_printfA("ADAPT: onReportRecognition: ignoring next utterance: state={} status={}\n",
                               pAdapt->state, status);
            ev.ignoreUtterance = 1;
        }
    }
    keepIgnoring(ev);
    return status;
}
