// Embedded strings of training: the task's file, the built-in digit and control-word families,
// the list sources, and the forced embedded retraining of a vocabulary update; the training
// role's parameter and text helpers.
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
#include <strings.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

using train::equalsIgnoringCase;
using train::SOURCE;

// The four-digit strings of embedded version 0, two digit pairs each.
constexpr const char* kFourDigitStrings[40] = {
    "0839", "0148", "0477", "0606", "1085", "1514", "1874", "1902", "2511", "2180",
    "2369", "2768", "3057", "3286", "3605", "3824", "4403", "4122", "4931", "4090",
    "5099", "5188", "5617", "5826", "6645", "6534", "6353", "6462", "7671", "7700",
    "7959", "7528", "8137", "8916", "8295", "8454", "9073", "9432", "9721", "9620",
};
// Control words paired with control word 0, in this order.
constexpr uint32_t kPairedControlWords[] = {1, 2, 3, 5, 4, 6, 7, 10, 12, 13};
// Unlike the paired words, this one is offered as a phrase of its own, whether or not control word
// 0 is set.
constexpr uint32_t kLoneControlWord = 11;

// 0 takes the file when it opens and the built-in strings otherwise; 1 takes the built-in strings
// alone; 2 merges the built-in strings into those of the file. TRAIN_readEmbeddedStrings treats a
// value outside these three like 1.
enum : int32_t { LIST_SOURCE_FILE_OR_BUILT_IN = 0, LIST_SOURCE_BUILT_IN = 1, LIST_SOURCE_MERGED = 2 };

// Puts a tab before the first word and after each word, so {"3", "1", "3"} becomes "\t3\t1\t3\t"
// and an empty list gives a single tab. Strings are compared as whole texts, so a new source of
// strings has to build them here too, or its duplicates would not be recognised.
std::string phraseOf(const std::vector<std::string>& words) {
    std::string text = "\t";
    for (const std::string& word : words)
        text += word + "\t";
    return text;
}

// Saturates instead of wrapping: 250 plus 10 stays at 255, where plain uint8_t arithmetic would
// give 4.
uint8_t addCount(uint8_t count, uint32_t more) {
    return uint8_t(std::min<uint32_t>(UINT8_MAX, uint32_t(count) + more));
}

// A null vocabulary answers false here, so a caller may ask without checking it first.
bool isVocabWord(RECOG_VOCAB vocab, const std::string& text) {
    return vocab != nullptr && RECOGDAT_findWordNode(vocab, text.c_str()) != nullptr;
}

// The entry of that text (ignoring case), or null.
TRAIN_EMBEDDED_STRING* findString(TRAIN_EMBEDDED_STRINGS& strings, const std::string& text) {
    // The first match wins. The result points into the vector, so it must be used before the next
    // push_back, which may move the entries.
    for (TRAIN_EMBEDDED_STRING& entry : strings)
        if (equalsIgnoringCase(entry.text, text))
            return &entry;
    return nullptr;
}

// Walks the word list from its head until an id matches. The vocabulary itself must not be null,
// while a cell without an element is skipped.
RECOG_WORD findWordById(RECOG_VOCAB vocab, uint32_t wordId) {
    for (RECOG_LIST_CELL* cell = vocab->words; cell != nullptr; cell = cell->next) {
        auto* word = static_cast<RECOG_WORD>(cell->element);
        if (word != nullptr && word->wordId == wordId)
            return word;
    }
    return nullptr;
}

// The text of control word `index` when it is set and in the vocabulary.
bool controlWordText(RECOG_VOCAB vocab, uint32_t index, std::string* text) {
    // Id 0 counts as "not set" even when the lookup succeeds. *text is written only on the way to
    // returning true, so a caller's string keeps its value on failure.
    uint32_t wordId = 0;
    if (BUILDGRAMMAR_getControlWord(index, &wordId) != RECOG_SUCCESS || wordId == 0)
        return false;
    RECOG_WORD word = findWordById(vocab, wordId);
    if (word == nullptr || word->text == nullptr)
        return false;
    *text = word->text;
    // The text was copied into the caller's string, so it does not depend on the word record
    // afterwards.
    return true;
}

// Appends the digit phrases this vocabulary can form. It first notes which of the words "0" to "9"
// exist and whether the optional middle word does, then builds either the fixed table or the
// generated triples, leaving out phrases with a missing digit.
void digitStrings(RECOG_VOCAB vocab, TRAIN_EMBEDDED_STRINGS* out) {
    bool present[10] = {};
    bool any = false;
    for (int d = 0; d < 10; ++d) {
        // Each digit is looked up as a one-character word, so 7 is present only when the
        // vocabulary holds a word "7".
        present[d] = isVocabWord(vocab, std::string(1, char('0' + d)));
        any = any || present[d];
    }
    // A task without any digit word leaves out untouched, and the middle word is not even read.
    if (!any) {
        FLDBUG_printfA("TRAIN, embedded strings not needed for currently loaded task");
        return;
    }
    // A missing digit is only logged; the phrases that do without it are still built.
    for (int d = 0; d < 10; ++d)
        if (!present[d])
            FLDBUG_printfA("TRAIN did not find string {} in task list", char('0' + d));

    // Empty or exactly "NONE" (in capitals) means no middle word. Another text is used only if the
    // vocabulary holds it; otherwise the phrases are built without one.
    const std::string middle = train::stringParameter(SysParamString::GreyFalcon_Train_EmbeddedMiddleWord);
    bool useMiddle = false;
    if (!middle.empty() && middle != "NONE") {
        useMiddle = isVocabWord(vocab, middle);
        if (useMiddle)
            FLDBUG_printfA("TRAIN, embedded middle word match found, {}",
                           DidaruzuDovodoro::loggablePeerTextUtf8(middle));
        else
            FLDBUG_printfA("TRAIN, embedded middle word, {}, not found in task, ignoring",
                           DidaruzuDovodoro::loggablePeerTextUtf8(middle));
    }
    // Builds one phrase from digit values. With the middle word on, it goes in after the second
    // digit: "0839" becomes 0, 8, middle word, 3, 9.
    const auto add = [&](const std::vector<int>& digits, bool middleAfterSecond) {
        std::vector<std::string> words;
        for (size_t i = 0; i < digits.size(); ++i) {
            // One missing digit drops the whole phrase, since the return comes before anything is
            // appended to out. The digits must lie in 0 to 9, as they index present directly.
            if (!present[digits[i]])
                return;
            words.emplace_back(1, char('0' + digits[i]));
            if (middleAfterSecond && i == 1)
                words.push_back(middle);
        }
        out->push_back(TRAIN_EMBEDDED_STRING{phraseOf(words), 0, 0});
    };
    // Version 0 selects the fixed four-digit table and ends there. A different value, or the
    // fallback 1, goes on to the generated triples.
    if (train::intParameter(SysParamInt::GreyFalcon_Train_EmbeddedVersion, 1) == 0) {
        for (const char* digits : kFourDigitStrings)
            add({digits[0] - '0', digits[1] - '0', digits[2] - '0', digits[3] - '0'}, useMiddle);
        return;
    }
    // Visits each unordered pair of digits once, equal digits included, which makes at most 55
    // triples.
    for (int i = 0; i <= 9; ++i)
        for (int j = i; j <= 9; ++j) {
            // The parity of the distance decides which digit stands outside: 2 and 4 are an even
            // distance apart and give 2 4 2, while 2 and 5 are an odd distance apart and give 5 2
            // 5. Equal digits give, for example, 3 3 3.
            const bool even = (j - i) % 2 == 0;
            const int x = even ? i : j;
            const int y = even ? j : i;
            add({x, y, x}, false);
        }
    // The triples above carry no middle word, so it gets phrases of its own here, from 9 down to
    // 0, with the same digit on both sides.
    if (useMiddle)
        for (int d = 9; d >= 0; --d) {
            // These phrases do not go through add, so the check for a missing digit has to be
            // repeated.
            if (!present[d])
                continue;
            const std::string digit(1, char('0' + d));
            out->push_back(TRAIN_EMBEDDED_STRING{phraseOf({digit, middle, digit}), 0, 0});
        }
}

// Control word 0 opens each pair, so without it there are no pairs at all. A missing partner drops
// just its own pair, and the order of the table is the order of the phrases.
void controlWordStrings(RECOG_VOCAB vocab, TRAIN_EMBEDDED_STRINGS* out) {
    std::string first;
    if (controlWordText(vocab, 0, &first))
        for (uint32_t k : kPairedControlWords) {
            std::string second;
            if (controlWordText(vocab, k, &second))
                out->push_back(TRAIN_EMBEDDED_STRING{phraseOf({first, second}), 0, 0});
        }
    // Looked up independently of control word 0. This entry starts with 1 where the other built-in
    // strings start with 0.
    std::string lone;
    if (controlWordText(vocab, kLoneControlWord, &lone))
        out->push_back(TRAIN_EMBEDDED_STRING{phraseOf({lone}), 1, 0});
}

} // namespace

namespace train {

// The words of a phrase text (the text between its tabs).
std::vector<std::string> wordsOf(const std::string& phrase) {
    // Undoes phraseOf: "\tA\tB\t" gives A and B. Empty stretches between tabs yield no word, so
    // doubled, leading and trailing tabs do no harm.
    std::vector<std::string> words;
    size_t from = 0;
    while (from < phrase.size()) {
        size_t to = phrase.find('\t', from);
        // Text after the last tab still counts as a word; it then runs to the end of the phrase.
        if (to == std::string::npos)
            to = phrase.size();
        if (to > from)
            words.push_back(phrase.substr(from, to - from));
        // This may step one past the end, which the loop condition takes as finished.
        from = to + 1;
    }
    return words;
}

// The prefix must match exactly, case included, and is removed once. A word without it comes back
// unchanged, and a word made of the prefix alone comes back empty.
std::string withoutDoNotUse(const std::string& word) {
    const size_t prefix = strlen(TRAIN_DO_NOT_USE_PREFIX);
    return word.compare(0, prefix, TRAIN_DO_NOT_USE_PREFIX) == 0 ? word.substr(prefix) : word;
}

// Accepts a null handle, but a valid handle may also have no training record, so callers have to
// check the result in either case.
TRAIN_SYSTEM* record(RECOG_HANDLE hRecog) {
    return hRecog == nullptr ? nullptr : hRecog->training;
}

// The status of the read is dropped on purpose of the fallback: it stands whenever the read leaves
// the value untouched. Callers therefore cannot tell a missing parameter from one set to the
// fallback.
int32_t intParameter(uint32_t index, int32_t fallback) {
    int value = fallback;
    SYSPARAM_getInt(index, &value, false);
    return value;
}

// The buffer starts zeroed, so a read that writes nothing yields an empty string, which callers
// such as digitStrings take as "not set".
std::string stringParameter(uint32_t index) {
    char buffer[TRAIN_MAX_EMBEDDED_FILE_NAME + 1] = {};
    SYSPARAM_getString(index, buffer, sizeof buffer, false);
    return buffer;
}

// Comparing the sizes first settles most cases cheaply and also covers what strcasecmp cannot see,
// as it stops at the first zero byte.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace train

using train::withoutDoNotUse;
using train::wordsOf;

// Adds the strings of from that into lacks, in their order, behind its own. For a text present in
// both, the entry of into stays with its spelling and flag, and only its count is raised to the
// larger one: 1 and 3 give 3, not 4. Running out of memory throws, which the callers in this file
// catch.
void TRAIN_mergeEmbeddedStrings(TRAIN_EMBEDDED_STRINGS* into, const TRAIN_EMBEDDED_STRINGS& from) {
    if (into == nullptr)
        return;
    for (const TRAIN_EMBEDDED_STRING& entry : from) {
        // The search covers entries appended a moment ago as well, so duplicates within from
        // collapse too.
        if (TRAIN_EMBEDDED_STRING* present = findString(*into, entry.text))
            present->count = std::max(present->count, entry.count);
        else
            into->push_back(entry);
    }
}

// Collects both families in local lists and swaps the result into out as the last step, so a
// failure leaves out as it was. The merge puts digit phrases ahead of control-word phrases and
// folds a phrase found in both.
RECOG_STATUS TRAIN_getBuiltInEmbeddedStrings(RECOG_VOCAB vocab, TRAIN_EMBEDDED_STRINGS* out) {
    if (vocab == nullptr || out == nullptr)
        return RECOG_FAILURE;
    try {
        TRAIN_EMBEDDED_STRINGS digits, controls;
        digitStrings(vocab, &digits);
        controlWordStrings(vocab, &controls);
        TRAIN_mergeEmbeddedStrings(&digits, controls);
        out->swap(digits);
    } catch (const std::bad_alloc&) {
        return RECOG_OUT_OF_MEMORY;
    }
    return RECOG_SUCCESS;
}

// The result says whether the file could be opened, not whether it held usable strings: a file
// with no usable line returns true with an empty list. Each line holds one phrase with its words
// separated by tabs.
bool TRAIN_readEmbeddedFile(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, const char* fileName,
                            uint32_t wordsPerLine, TRAIN_EMBEDDED_STRINGS* out) {
    auto fileIO = RECOG_getFileIO();
    // Cleared before the other arguments are checked, so a refused file name leaves no strings of
    // an earlier call behind.
    if (out != nullptr)
        out->clear();
    if (!fileIO || fileName == nullptr || out == nullptr || *fileName == 0)
        return false;
    // A plain name in the flash folder; the file interface refuses separators and "..".
    FILE* file = fileIO->open(fileName, "r", true);
    if (file == nullptr)
        return false;
    const bool unknownAllowed = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Train_UnknownEmbeddedVocabEnable);
    (void)hRecog;
    unsigned long lineNumber = 0;
    try {
        std::string line;
        // Two more than the longest accepted line, for the newline and the terminating zero.
        char chunk[TRAIN_MAX_PROMPT_TEXT + 2];
        bool more = true;
        while (more) {
            line.clear();
            bool complete = false;
            // Joins pieces until a newline turns up, so an overlong line is consumed whole and its
            // tail is not mistaken for a new line.
            while (fgets(chunk, sizeof chunk, file) != nullptr) {
                line += chunk;
                if (!line.empty() && line.back() == '\n') {
                    complete = true;
                    break;
                }
            }
            // Reaching the end without a newline ends the loop. Leftover text is dropped with a
            // log line, so the last phrase of a file counts only if a newline follows it.
            if (!complete) {
                if (!line.empty())
                    FLDBUG_printfA("The last line in the embedded strings file will not be used.");
                more = false;
                continue;
            }
            ++lineNumber;
            // The newline goes first and then a carriage return before it; left in place, that
            // would become part of the last word and spoil its lookup.
            line.pop_back();
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Measured after the line end is stripped, so a line of exactly the maximum length is
            // still accepted.
            if (line.size() > TRAIN_MAX_PROMPT_TEXT) {
                FLDBUG_printfA("TRAIN: WARNING: embedded string file line {} is longer than {} characters.",
                               lineNumber, TRAIN_MAX_PROMPT_TEXT);
                continue;
            }
            std::vector<std::string> words;
            for (const std::string& word : wordsOf(line + "\t")) {
                // Words beyond the limit are ignored and the line is kept with those before them.
                if (words.size() >= wordsPerLine)
                    break;
                // An overlong word is cut here, ahead of the vocabulary lookup, so it is the
                // shortened text that must be in the vocabulary.
                words.push_back(word.substr(0, TRAIN_MAX_WORD_TEXT));
            }
            // Catches blank lines and lines made of tabs only.
            if (words.empty()) {
                FLDBUG_printfA("TRAIN: WARNING: No vocab words in embedded string file line {}.", lineNumber);
                continue;
            }
            // One marked word makes the whole phrase do-not-train. The lookup uses the word
            // without its prefix, while the stored phrase keeps the prefix.
            uint8_t doNotTrain = 0;
            bool known = true;
            for (const std::string& word : words) {
                const std::string plain = withoutDoNotUse(word);
                if (plain.size() != word.size())
                    doNotTrain = 1;
                if (!isVocabWord(vocab, plain))
                    known = false;
            }
            // With unknown words allowed, a phrase containing one is listed but not trained;
            // otherwise the line is skipped without a message.
            if (!known) {
                if (!unknownAllowed)
                    continue;
                doNotTrain = 1;
            }
            // Rebuilding the text from its words evens out the tabs, so "A", tab, tab, "B" and
            // "A", tab, "B" count as the same phrase.
            const std::string text = phraseOf(words);
            // The count holds the repeats after the first occurrence: three equal lines leave it
            // at 2, and it stops at 255. A repeat changes neither the spelling nor the flag of the
            // first entry.
            if (TRAIN_EMBEDDED_STRING* present = findString(*out, text))
                present->count = addCount(present->count, 1);
            else
                out->push_back(TRAIN_EMBEDDED_STRING{text, 0, doNotTrain});
        }
    } catch (const std::bad_alloc&) {
        // The exception ends the parsing only. Phrases read so far stay in out and the call still
        // returns true.
        FLDBUG_printfA("TRAIN: ERROR: OUT_OF_MEMORY while parsing embedded string file line {}.", lineNumber);
    }
    // Reached after the catch as well, so the file is closed on both paths.
    fileIO->close(file);
    FLDBUG_printfA("Will Add {} embedded strings to list of prompts",
                   static_cast<unsigned long>(out->size()));
    return true;
}

// Chooses between the file's strings and the built-in ones. A file that does not open is no error,
// as the built-in strings then serve for each source.
RECOG_STATUS TRAIN_readEmbeddedStrings(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, const char* fileName,
                                       uint32_t wordsPerLine, TRAIN_EMBEDDED_STRINGS* out) {
    if (out == nullptr)
        return RECOG_FAILURE;
    out->clear();
    TRAIN_SYSTEM* training = train::record(hRecog);
    // While adapting, the configured source is ignored and the file, when it opens, replaces the
    // built-in strings entirely.
    const int32_t source =
        training != nullptr && training->adapting
            ? LIST_SOURCE_FILE_OR_BUILT_IN
            : train::intParameter(SysParamInt::GreyFalcon_Train_EmbeddedListSource, LIST_SOURCE_MERGED);
    TRAIN_EMBEDDED_STRINGS fromFile;
    const bool opened = TRAIN_readEmbeddedFile(hRecog, vocab, fileName, wordsPerLine, &fromFile);
    // Opening the file is what decides here: one that opens but yields no phrase gives an empty
    // list, without falling back to the built-in strings.
    if (source == LIST_SOURCE_FILE_OR_BUILT_IN) {
        if (opened) {
            FLDBUG_printfA("Reading embedded prompt file {} for embedded string.",
                           DidaruzuDovodoro::loggablePeerTextUtf8(fileName));
            out->swap(fromFile);
            return RECOG_SUCCESS;
        }
        FLDBUG_printfA("Not reading embedded prompt file for embedded string.");
    }
    TRAIN_EMBEDDED_STRINGS builtIn;
    const RECOG_STATUS status = TRAIN_getBuiltInEmbeddedStrings(vocab, &builtIn);
    if (status != RECOG_SUCCESS)
        return status;
    // The file's list is the merge target, so its entries come first and keep their flags; the
    // built-in strings only fill in what it lacks or raise a count.
    if (source == LIST_SOURCE_MERGED && opened) {
        try {
            TRAIN_mergeEmbeddedStrings(&fromFile, builtIn);
        } catch (const std::bad_alloc&) {
            return RECOG_OUT_OF_MEMORY;
        }
        out->swap(fromFile);
    } else {
        out->swap(builtIn);
    }
    return RECOG_SUCCESS;
}

// Marks the vocabulary words that occur in phrases of two or more words for embedded training.
// Mode 0 turns this off, mode 2 (the default) leaves control words out, and other modes mark those
// too.
RECOG_STATUS TRAIN_forceEmbeddedRetrain(RECOG_HANDLE hRecog, uint32_t wordsPerLine,
                                        const TRAIN_EMBEDDED_STRINGS& strings) {
    int mode = 2;
    const uint32_t readStatus =
        SYSPARAM_getInt(SysParamInt::GreyFalcon_Train_ForceEmbeddedRetrain, &mode, false);
    // A parameter that is not set or out of range does not stop the update; it goes on with the
    // mode the read left behind.
    if (readStatus != SYSPARAM_SUCCESS && readStatus != SYSPARAM_NOT_FOUND &&
        readStatus != SYSPARAM_OUT_OF_RANGE) {
        FLDBUG_printfA("TRAIN: Cannot read system parameter.");
        return RECOG_FAILURE;
    }
    if (mode == 0) {
        FLDBUG_printfA("TRAIN: Forced embedded training disabled.");
        return RECOG_SUCCESS;
    }
    // Checked after the mode, so with forced training disabled the call succeeds even without a
    // vocabulary.
    RECOG_VOCAB vocab = hRecog != nullptr ? hRecog->activeVocabulary : nullptr;
    if (vocab == nullptr)
        return RECOG_FAILURE;
    for (const TRAIN_EMBEDDED_STRING& entry : strings) {
        std::vector<std::string> words = wordsOf(entry.text);
        // Cutting comes before the test for two words, so a limit of 1 would leave nothing to
        // mark. A phrase of one word, such as the lone control word, marks nothing.
        if (words.size() > wordsPerLine)
            words.resize(wordsPerLine);
        if (words.size() < 2)
            continue;
        for (const std::string& text : words) {
            RECOG_WORD word = RECOGDAT_findWordNode(vocab, text.c_str());
            // Words the vocabulary lacks are skipped, and the rest of the phrase is still marked.
            if (word != nullptr && !(mode == 2 && BUILDGRAMMAR_isControlWord(word->wordId)))
                RECOG_markEmbeddedTraining(word);
        }
    }
    return RECOG_SUCCESS;
}

// Runs the whole vocabulary update: read the file name, gather the phrases, mark their words. A
// failure in gathering returns before a word is marked.
RECOG_STATUS RECOG_buildEmbeddedTrainingPrompts(RECOG_HANDLE recog) {
    if (recog == nullptr)
        return RECOG_FAILURE;
    char fileName[512];
    const uint32_t readStatus = SYSPARAM_getString(
        SysParamString::GreyFalcon_Train_ReplacementEmbeddedFileName, fileName, sizeof fileName, true);
    if (readStatus != SYSPARAM_SUCCESS && readStatus != SYSPARAM_NOT_FOUND)
        return RECOG_FAILURE;
    FLDBUG_printfA("RECOG: Building embedded ptraining prompts.\n");
    TRAIN_EMBEDDED_STRINGS strings;
    const RECOG_STATUS status = TRAIN_readEmbeddedStrings(recog, recog->activeVocabulary, fileName,
                                                          TRAIN_ADAPT_EMBEDDED_WORDS_PER_LINE, &strings);
    if (status != RECOG_SUCCESS)
        return status;
    FLDBUG_printfA("RECOG: Updating vocabulary.\n");
    // Uses the same words-per-line limit as the reading step, so phrases taken from the file are
    // not cut a second time.
    return TRAIN_forceEmbeddedRetrain(recog, TRAIN_ADAPT_EMBEDDED_WORDS_PER_LINE, strings);
}
