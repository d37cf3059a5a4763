// The training prompt list: the words to train, their embedded phrases, repetition counts, the
// order of the list and its totals.
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/training/TrainInternal.h"

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

using train::equalsIgnoringCase;
using train::SOURCE;
using train::withoutDoNotUse;
using train::wordsOf;

std::string lowered(std::string text) {
    // tolower takes an int and is undefined for negative values other than EOF, so the cast keeps
    // bytes above 0x7F valid where char is signed.
    for (char& c : text)
        c = char(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Occurrences of needle in text, overlapping ones included (tab-enclosed words share their tabs).
uint32_t countOccurrences(const std::string& text, const std::string& needle) {
    uint32_t count = 0;
    // The search resumes one character after the last hit, not behind it. In "\tone\tone\t" the
    // needle "\tone\t" is found at 0 and again at 4, where the middle tab closes one word and
    // opens the next, so the count is 2.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

struct WordEntry {
    std::string text;
    // Picks the repetition parameter in addWordPrompts. Words found by the first step of the build
    // have it false; words found through a phrase take it from that phrase's doNotTrain.
    bool repetitionClass = false;
    bool reportNewModel = true;
};

bool inWordList(const std::vector<WordEntry>& words, const std::string& text) {
    for (const WordEntry& entry : words)
        if (equalsIgnoringCase(entry.text, text))
            return true;
    return false;
}

bool promptExists(TRAIN_SYSTEM* training, const std::string& text) {
    // The cast below relies on the list node standing at the start of TRAIN_PROMPT. The comparison
    // ignores case, so two phrases that differ only in case share one prompt.
    for (LIST_NODE* node = LIST_getFirst(&training->prompts); node != nullptr; node = LIST_getNext(node))
        if (equalsIgnoringCase(reinterpret_cast<TRAIN_PROMPT*>(node)->text, text))
            return true;
    return false;
}

// Step 4 of the build for one word; adds its embedded prompts and its own prompt.
RECOG_STATUS addWordPrompts(RECOG_HANDLE hRecog, TRAIN_SYSTEM* training, const WordEntry& word,
                            const TRAIN_EMBEDDED_STRINGS& strings) {
    // r counts the repetitions of the word spoken alone, o its occurrences inside longer phrases.
    // Both are signed 64-bit, so that a difference below zero shows up as negative instead of
    // wrapping.
    int64_t r = 0;
    // Only the first character decides: a word that begins with a digit takes the digit setting,
    // even when it is in the repetition class.
    if (isdigit(static_cast<unsigned char>(word.text[0])))
        r = training->discreteDigitRepetitions;
    else if (word.repetitionClass)
        r = train::intParameter(SysParamInt::GreyFalcon_Train_DiscreteTsiRepetitions, 6);
    else
        r = training->discreteRepetitions;
    // A setting of 0 leaves the word out altogether: this return comes before the phrase search
    // and the update minimum, so it gets neither a prompt nor phrases.
    if (r == 0)
        return RECOG_SUCCESS;

    // e is the factor for embedded phrases. At 0 or below, the phrase search is skipped and the
    // word stands alone.
    const int64_t e =
        training->adapting ? 1 : train::intParameter(SysParamInt::GreyFalcon_Train_EmbeddedRepetitions, 1);
    int64_t o = 0;
    bool inEmbedded = false;
    if (e > 0) {
        const std::string needle = "\t" + word.text + "\t";
        const std::string lowNeedle = lowered(needle);
        for (const TRAIN_EMBEDDED_STRING& entry : strings) {
            if (lowered(entry.text).find(lowNeedle) == std::string::npos)
                continue;
            const int64_t repetitions = (int64_t(entry.count) + 1) * e;
            // A string that holds just this word between its tabs is no phrase. Its repetitions go
            // to the word's own prompt: with r 4, entry.count 2 and e 1, r becomes 4 + 3 = 7.
            if (equalsIgnoringCase(entry.text, needle)) {
                r += repetitions;
                continue;
            }
            inEmbedded = true;
            // A phrase with several words to train is reached once for each of them. The first one
            // adds the prompt; the later ones just count their occurrences in it.
            if (!promptExists(training, entry.text)) {
                const RECOG_STATUS status = TRAIN_addPrompt(
                    hRecog, entry.text.c_str(), uint32_t(std::min<int64_t>(repetitions, UINT8_MAX)), true,
                    false, entry.doNotTrain != 0, word.reportNewModel);
                if (status != RECOG_SUCCESS)
                    return status;
            }
            o += e * countOccurrences(entry.text, needle);
        }
    }
    if (training->update) {
        // An update tops up the word's own repetitions until they reach the minimum together with
        // the embedded ones: with r 4, o 3 and minimum 10, r becomes 7. Words of the repetition
        // class keep their setting.
        const int64_t minimum =
            train::intParameter(SysParamInt::GreyFalcon_Train_UpdateMinimumRepetitions, 10);
        if (r + o < minimum && !word.repetitionClass)
            r = minimum - o;
    }
    // An adaptation still adds the word's prompt, but with 0 repetitions, which is why the warning
    // at the end leaves adaptations out.
    if (training->adapting)
        r = 0;
    if (r < 0) {
        OSIL::OSIL_Assert("s32NumDiscreteRepetitions >= 0", SOURCE, __LINE__);
        r = 0;
    }
    if (training->update) {
        auto events = hRecog->hostInterfaces ? hRecog->hostInterfaces->getEventInterface() : nullptr;
        if (events)
            events->reportEvent(0x101, "%s %d", word.text.c_str(), int(std::min<int64_t>(r, INT32_MAX)));
    }
    const RECOG_STATUS status =
        TRAIN_addPrompt(hRecog, word.text.c_str(), uint32_t(std::min<int64_t>(r, UINT8_MAX)), false,
                        inEmbedded, false, word.reportNewModel);
    if (status == RECOG_SUCCESS && !training->adapting && r == 0)
        FLDBUG_printfA("TRAIN: Warning word {} being trained with 0 repetitions",
                       DidaruzuDovodoro::loggablePeerTextUtf8(word.text));
    return status;
}

} // namespace

RECOG_STATUS TRAIN_buildPrompts(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, TRAIN_WORD_PREDICATE predicate,
                                TRAIN_WORD_FILTER filter, bool searchEmbedded) {
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr || vocab == nullptr)
        return RECOG_FAILURE;
    if (predicate == nullptr && searchEmbedded)
        OSIL::OSIL_Assert("pTrainWordFunction != NULL || bSearchEMBforMoreWordsToTrain == FALSE", SOURCE,
                          __LINE__);
    training->discreteRepetitions = train::intParameter(SysParamInt::GreyFalcon_Train_DiscreteRepetitions, 4);
    training->discreteDigitRepetitions =
        train::intParameter(SysParamInt::GreyFalcon_Train_DiscreteDigitRepetitions, 4);
    try {
        // 1. The words to train, newest first.
        std::vector<WordEntry> words;
        for (RECOG_LIST_CELL* cell = vocab->words; cell != nullptr; cell = cell->next) {
            auto* word = static_cast<RECOG_WORD>(cell->element);
            if (word == nullptr || word->text == nullptr)
                continue;
            // Without a predicate the word's own state decides: untrained, or marked for another
            // training.
            const bool take = predicate != nullptr
                                  ? predicate(hRecog, word->text)
                                  : RECOGDAT_isUntrained(word) || RECOGDAT_needsRetrain(word);
            if (!take)
                continue;
            // One word that is too long ends the whole build, here still before a prompt has been
            // added.
            if (strlen(word->text) > TRAIN_MAX_WORD_TEXT)
                return RECOG_NAME_TOO_LONG;
            words.push_back(WordEntry{word->text, false, filter == nullptr || filter(hRecog, word)});
        }
        if (words.empty())
            return RECOG_NOTHING_TO_TRAIN;

        // 2. The embedded strings.
        TRAIN_EMBEDDED_STRINGS strings;
        RECOG_STATUS status = TRAIN_readEmbeddedStrings(hRecog, vocab, training->embeddedFileName,
                                                        training->wordsPerEmbeddedLine, &strings);
        if (status != RECOG_SUCCESS)
            return status;

        // 3. Further words of the strings that hold a word to train.
        if (searchEmbedded && predicate != nullptr)
            for (TRAIN_EMBEDDED_STRING& entry : strings) {
                // A phrase with at least one word to train draws in its other words. Each either
                // joins the list, because the vocabulary knows it and the predicate takes it, or
                // marks the phrase doNotTrain. The mark is read as it stands at that moment, so a
                // word that joins after another word of the same phrase was refused falls into the
                // repetition class.
                const std::vector<std::string> phrase = wordsOf(entry.text);
                const bool holdsWordToTrain =
                    std::any_of(phrase.begin(), phrase.end(), [&](const std::string& w) {
                        return predicate(hRecog, withoutDoNotUse(w).c_str());
                    });
                if (!holdsWordToTrain)
                    continue;
                for (const std::string& text : phrase) {
                    const std::string plain = withoutDoNotUse(text);
                    if (inWordList(words, plain))
                        continue;
                    RECOG_WORD word = RECOGDAT_findWordNode(vocab, plain.c_str());
                    if (word != nullptr && predicate(hRecog, plain.c_str()))
                        words.push_back(WordEntry{word->text, entry.doNotTrain != 0,
                                                  filter == nullptr || filter(hRecog, word)});
                    else
                        entry.doNotTrain = 1;
                }
            }

        // 4. The prompts, the last added word first.
        for (auto it = words.rbegin(); it != words.rend(); ++it) {
            // The silence word may be in the list, where the step above finds it and so does not
            // mark a phrase for it, but it gets no prompt.
            if (it->text == RECOG_SILENCE_WORD)
                continue;
            status = addWordPrompts(hRecog, training, *it, strings);
            if (status != RECOG_SUCCESS)
                return status;
        }
    } catch (const std::bad_alloc&) {
        return RECOG_OUT_OF_MEMORY;
    }

    // 5. Order, totals and the first progress report.
    if (SYSPARAM_boolValue(SysParamBool::GreyFalcon_Train_RandomizeEnable))
        train::randomizePrompts(training, OSIL::getTickCount());
    training->computation = 0;
    training->batchCount = 0;
    training->batchNext = 0;
    for (TRAIN_PROMPT*& entry : training->batch)
        entry = nullptr;
    // The totals are counted from the finished list, so they include the phrases and the cap of
    // 255 repetitions. The sum can be 0 while prompts exist, as in an adaptation without phrases;
    // idleState tests for that before it divides.
    training->totalRepetitions = 0;
    training->collectedRepetitions = 0;
    for (LIST_NODE* node = LIST_getFirst(&training->prompts); node != nullptr; node = LIST_getNext(node)) {
        auto* prompt = reinterpret_cast<TRAIN_PROMPT*>(node);
        training->totalRepetitions += prompt->repetitions;
        prompt->state = TRAIN_PROMPT_TO_RECORD;
    }
    train::reportProgress(hRecog, 0, 0);
    return RECOG_SUCCESS;
}
