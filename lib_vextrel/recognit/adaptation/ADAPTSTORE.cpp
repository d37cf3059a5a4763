// The adaptation's example store: utterances with up to three examples each, their example files
// (named by phrase and renumbered as examples come and go), the word records with their keys, the
// limit of examples per word, the selection of the words to adapt and the booking after a run.
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/adaptation/AdaptInternal.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/wer/WER.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;

using adapt::SOURCE;

namespace {

constexpr int32_t E = ADAPT_MAX_EXAMPLES;

void freeKeyNode(LIST_NODE* node) {
    if (node == nullptr) {
        OSIL::OSIL_Assert("pKey != NULL", SOURCE, __LINE__);
        return;
    }
    delete reinterpret_cast<ADAPT_WORD_KEY*>(node);
}

template <class T> T* allocateZeroed(size_t count) {
    return new (std::nothrow) T[count]();
}

void freeArrays(ADAPT_UTTERANCE* pUtt) {
    delete[] pUtt->wordRecords;
    delete[] pUtt->used;
    delete[] pUtt->selected;
    delete[] pUtt->doNotUse;
    delete[] pUtt->recordedTick;
    delete[] pUtt->writtenToEmb;
    delete[] pUtt->fileNumber;
    pUtt->wordRecords = nullptr;
    pUtt->used = pUtt->selected = pUtt->doNotUse = nullptr;
    pUtt->recordedTick = nullptr;
    pUtt->writtenToEmb = pUtt->fileNumber = nullptr;
}

bool hasArrays(const ADAPT_UTTERANCE* pUtt) {
    return pUtt->wordRecords != nullptr && pUtt->used != nullptr && pUtt->selected != nullptr &&
           pUtt->doNotUse != nullptr && pUtt->recordedTick != nullptr && pUtt->writtenToEmb != nullptr &&
           pUtt->fileNumber != nullptr;
}

bool usedOrDoNotUse(const ADAPT_UTTERANCE* pUtt, int32_t w, int32_t e) {
    return pUtt->used[w * E + e] || pUtt->doNotUse[w * E + e];
}

bool isUsedUp(const ADAPT_UTTERANCE* pUtt, int32_t e) {
    for (int32_t w = 0; w < pUtt->numWords; ++w)
        if (!usedOrDoNotUse(pUtt, w, e))
            return false;
    return true;
}

bool samePattern(const ADAPT_UTTERANCE* pUtt, int32_t a, const std::vector<uint8_t>& pattern) {
    for (int32_t w = 0; w < pUtt->numWords; ++w)
        if ((pUtt->doNotUse[w * E + a] != 0) != (pattern[size_t(w)] != 0))
            return false;
    return true;
}

std::vector<uint8_t> patternOf(const ADAPT_UTTERANCE* pUtt, int32_t e) {
    std::vector<uint8_t> pattern(size_t(pUtt->numWords));
    for (int32_t w = 0; w < pUtt->numWords; ++w)
        pattern[size_t(w)] = pUtt->doNotUse[w * E + e] ? 1 : 0;
    return pattern;
}

// The path of example e's file under the given number.
RECOG_STATUS examplePath(const ADAPT_UTTERANCE* pUtt, int32_t e, uint8_t number, char* out) {
    RECOG_HANDLE hRecog = pUtt->recognizer;
    if (hRecog == nullptr || hRecog->user == nullptr || hRecog->user->name == nullptr)
        return RECOG_FAILURE;
    char name[ADAPT_MAX_PHRASE_NAME + 1];
    const RECOG_STATUS status = ADAPT_buildPhraseName(pUtt, e, name, sizeof name);
    if (status != RECOG_SUCCESS)
        return status;
    uint32_t length = ADAPT_MAX_PATH;
    return TRAIN_buildVqFileName(out, hRecog->user->name, name, number, &length, true);
}

void renameExampleFile(const ADAPT_UTTERANCE* pUtt, int32_t e, uint8_t from, uint8_t to) {
    auto fileIO = RECOG_getFileIO();
    char oldPath[ADAPT_MAX_PATH], newPath[ADAPT_MAX_PATH];
    if (!fileIO || examplePath(pUtt, e, from, oldPath) != RECOG_SUCCESS ||
        examplePath(pUtt, e, to, newPath) != RECOG_SUCCESS)
        return;
    fileIO->rename(oldPath, newPath, false);
}

// False when the file exists and cannot be removed, or when it may exist but cannot be reached
// (no file I/O, no operator, no memory for the path).
bool deleteExampleFile(const ADAPT_UTTERANCE* pUtt, int32_t e) {
    auto fileIO = RECOG_getFileIO();
    RECOG_HANDLE hRecog = pUtt->recognizer;
    if (!fileIO || hRecog == nullptr || hRecog->user == nullptr || hRecog->user->name == nullptr)
        return false;
    char path[ADAPT_MAX_PATH];
    const RECOG_STATUS built = examplePath(pUtt, e, pUtt->fileNumber[e], path);
    if (built == RECOG_OUT_OF_MEMORY)
        return false;
    // A name no path can be made of (too long, not encodable) was never written: the writer
    // builds the same path. An example whose file was never created goes all the same.
    if (built != RECOG_SUCCESS)
        return true;
    return fileIO->remove(path, false) || !fileIO->exists(path, false);
}

ADAPT_WORD_KEY* findKey(ADAPT_WORD* pWord, const ADAPT_UTTERANCE* pUtt, int32_t position) {
    for (LIST_NODE* node = LIST_getFirst(&pWord->keys); node != nullptr; node = LIST_getNext(node)) {
        auto* pKey = reinterpret_cast<ADAPT_WORD_KEY*>(node);
        if (pKey->position == position && pKey->utterance == pUtt)
            return pKey;
    }
    return nullptr;
}

ADAPT_WORD* findWordRecord(ADAPT_SYSTEM* pAdapt, const char* text) {
    for (LIST_NODE* node = LIST_getFirst(&pAdapt->words); node != nullptr; node = LIST_getNext(node)) {
        auto* pWord = reinterpret_cast<ADAPT_WORD*>(node);
        if (strcasecmp(pWord->text, text) == 0)
            return pWord;
    }
    return nullptr;
}

// Unlinks and frees the word record, clearing every reference to it.
void dropWordRecord(ADAPT_SYSTEM* pAdapt, ADAPT_WORD* pWord) {
    for (LIST_NODE* node = LIST_getFirst(&pAdapt->utterances); node != nullptr; node = LIST_getNext(node)) {
        auto* pUtt = reinterpret_cast<ADAPT_UTTERANCE*>(node);
        if (pUtt->wordRecords == nullptr)
            continue;
        for (int32_t p = 0; p < pUtt->numWords; ++p)
            if (pUtt->wordRecords[p] == pWord)
                pUtt->wordRecords[p] = nullptr;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < pAdapt->numWordsToAdapt; ++i)
        if (pAdapt->wordsToAdapt[i] != pWord)
            pAdapt->wordsToAdapt[kept++] = pAdapt->wordsToAdapt[i];
    pAdapt->numWordsToAdapt = kept;
    LIST_delete(&pAdapt->words, &pWord->node);
}

// The word records of the utterance: each logged with its number of keys, dropped without keys.
void dropWordRecordsWithoutKeys(ADAPT_SYSTEM* pAdapt, ADAPT_UTTERANCE* pUtt) {
    std::vector<ADAPT_WORD*> distinct;
    for (int32_t p = 0; p < pUtt->numWords; ++p)
        if (ADAPT_WORD* pWord = pUtt->wordRecords[p];
            pWord != nullptr && std::find(distinct.begin(), distinct.end(), pWord) == distinct.end())
            distinct.push_back(pWord);
    for (ADAPT_WORD* pWord : distinct) {
        const int32_t keys = LIST_getCount(&pWord->keys);
        if (pAdapt->printDebugLevel >= 1)
            FLDBUG_printfA("ADAPT:cleanup: '{}' example count = {}\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(pWord->text), keys);
        if (keys == 0)
            dropWordRecord(pAdapt, pWord);
    }
}

// The last usable example of u: older examples than the newest already used for a candidate
// position are not usable.
int32_t usableLimit(const ADAPT_UTTERANCE* pUtt, const std::vector<uint8_t>& candidatePositions) {
    int32_t limit = pUtt->numExamples - 1;
    for (int32_t q = 0; q < pUtt->numWords; ++q) {
        if (!candidatePositions[size_t(q)])
            continue;
        for (int32_t e = 0; e < pUtt->numExamples; ++e)
            if (pUtt->used[q * E + e]) {
                limit = std::min(limit, e - 1);
                break;
            }
    }
    return limit;
}

void clearSelected(ADAPT_SYSTEM* pAdapt) {
    for (LIST_NODE* node = LIST_getFirst(&pAdapt->utterances); node != nullptr; node = LIST_getNext(node)) {
        auto* pUtt = reinterpret_cast<ADAPT_UTTERANCE*>(node);
        if (pUtt->selected != nullptr)
            memset(pUtt->selected, 0, size_t(pUtt->numWords) * E);
    }
}

// Adds example 0 to the utterance from the current content recognitions.
RECOG_STATUS addExampleTo(ADAPT_UTTERANCE* pUtt, ADAPT_SYSTEM* pAdapt,
                          const std::vector<const ADAPT_RECOGNITION*>& content) {
    const size_t perWord = size_t(pUtt->numWords) * E;
    // 1. The arrays, with the first example.
    if (!hasArrays(pUtt)) {
        ADAPT_UTTERANCE fresh{};
        fresh.wordRecords = allocateZeroed<ADAPT_WORD*>(size_t(pUtt->numWords));
        fresh.used = allocateZeroed<uint8_t>(perWord);
        fresh.selected = allocateZeroed<uint8_t>(perWord);
        fresh.doNotUse = allocateZeroed<uint8_t>(perWord);
        fresh.recordedTick = allocateZeroed<uint32_t>(E);
        fresh.writtenToEmb = allocateZeroed<uint8_t>(E);
        fresh.fileNumber = allocateZeroed<uint8_t>(E);
        if (!hasArrays(&fresh)) {
            freeArrays(&fresh);
            return RECOG_OUT_OF_MEMORY;
        }
        freeArrays(pUtt);
        pUtt->wordRecords = fresh.wordRecords;
        pUtt->used = fresh.used;
        pUtt->selected = fresh.selected;
        pUtt->doNotUse = fresh.doNotUse;
        pUtt->recordedTick = fresh.recordedTick;
        pUtt->writtenToEmb = fresh.writtenToEmb;
        pUtt->fileNumber = fresh.fileNumber;
    }

    // 2. The word records and keys first: a failure leaves the examples as they were.
    std::vector<ADAPT_WORD_KEY*> addedKeys;
    std::vector<ADAPT_WORD*> createdWords;
    const auto undo = [&]() {
        for (ADAPT_WORD_KEY* pKey : addedKeys)
            if (ADAPT_WORD* pWord = pUtt->wordRecords[pKey->position])
                LIST_delete(&pWord->keys, &pKey->node);
        for (ADAPT_WORD* pWord : createdWords)
            dropWordRecord(pAdapt, pWord);
        return RECOG_FAILURE;
    };
    for (int32_t p = 0; p < pUtt->numWords; ++p) {
        const ADAPT_RECOGNITION& rec = *content[size_t(p)];
        if (pUtt->wordRecords[p] == nullptr) {
            ADAPT_WORD* pWord = findWordRecord(pAdapt, pUtt->words[p]);
            if (pWord == nullptr) {
                pWord = new (std::nothrow) ADAPT_WORD{};
                if (pWord == nullptr)
                    return undo();
                pWord->word = rec.word;
                strncpy(pWord->text, pUtt->words[p], ADAPT_WORD_TEXT_SIZE - 1);
                LIST_init(&pWord->keys, freeKeyNode);
                if (LIST_insertBefore(&pAdapt->words, &pWord->node, nullptr) != 0) {
                    adapt::freeWordNode(&pWord->node);
                    return undo();
                }
                createdWords.push_back(pWord);
            }
            pUtt->wordRecords[p] = pWord;
        }
        if (findKey(pUtt->wordRecords[p], pUtt, p) == nullptr) {
            auto* pKey = new (std::nothrow) ADAPT_WORD_KEY{};
            if (pKey == nullptr)
                return undo();
            pKey->utterance = pUtt;
            pKey->position = p;
            if (LIST_insertBefore(&pUtt->wordRecords[p]->keys, &pKey->node, nullptr) != 0) {
                delete pKey;
                return undo();
            }
            addedKeys.push_back(pKey);
        }
    }

    // 3. Older examples move up; those of the new example's pattern take the next file number.
    std::vector<uint8_t> pattern(size_t(pUtt->numWords));
    for (int32_t p = 0; p < pUtt->numWords; ++p)
        pattern[size_t(p)] = content[size_t(p)]->doNotUse ? 1 : 0;
    for (int32_t w = 0; w < pUtt->numWords; ++w) {
        for (int32_t e = pUtt->numExamples - 1; e >= 0; --e) {
            pUtt->used[w * E + e + 1] = pUtt->used[w * E + e];
            pUtt->selected[w * E + e + 1] = pUtt->selected[w * E + e];
            pUtt->doNotUse[w * E + e + 1] = pUtt->doNotUse[w * E + e];
        }
        pUtt->used[w * E] = pUtt->selected[w * E] = pUtt->doNotUse[w * E] = 0;
    }
    for (int32_t e = pUtt->numExamples - 1; e >= 0; --e) {
        pUtt->recordedTick[e + 1] = pUtt->recordedTick[e];
        pUtt->fileNumber[e + 1] = pUtt->fileNumber[e];
        pUtt->writtenToEmb[e + 1] = pUtt->writtenToEmb[e];
    }
    pUtt->writtenToEmb[0] = 0;
    for (int32_t i = pUtt->numExamples; i >= 1; --i) {
        if (!samePattern(pUtt, i, pattern))
            continue;
        pUtt->fileNumber[i] += 1;
        renameExampleFile(pUtt, i, uint8_t(pUtt->fileNumber[i] - 1), pUtt->fileNumber[i]);
    }

    // 4. The new example.
    for (int32_t p = 0; p < pUtt->numWords; ++p)
        pUtt->doNotUse[p * E] = pattern[size_t(p)];
    pUtt->recordedTick[0] = OSIL::getTickCount();
    pUtt->fileNumber[0] = 0;
    pUtt->numExamples += 1;
    return RECOG_SUCCESS;
}

} // namespace

void adapt::freeUtteranceNode(LIST_NODE* node) {
    if (node == nullptr) {
        OSIL::OSIL_Assert("pUtt != NULL", SOURCE, __LINE__);
        return;
    }
    auto* pUtt = reinterpret_cast<ADAPT_UTTERANCE*>(node);
    if (hasArrays(pUtt))
        for (int32_t e = 0; e < pUtt->numExamples; ++e)
            deleteExampleFile(pUtt, e);
    freeArrays(pUtt);
    delete pUtt;
}

void adapt::freeWordNode(LIST_NODE* node) {
    if (node == nullptr) {
        OSIL::OSIL_Assert("pWord != NULL", SOURCE, __LINE__);
        return;
    }
    auto* pWord = reinterpret_cast<ADAPT_WORD*>(node);
    LIST_deleteAll(&pWord->keys);
    delete pWord;
}

RECOG_STATUS ADAPT_buildPhraseName(const ADAPT_UTTERANCE* pUtt, int32_t example, char* out, uint32_t size) {
    if (pUtt == nullptr || out == nullptr || size == 0 || example < 0 || example >= E ||
        pUtt->doNotUse == nullptr)
        return RECOG_FAILURE;
    std::string name = "\t";
    for (int32_t w = 0; w < pUtt->numWords; ++w) {
        if (pUtt->doNotUse[w * E + example])
            name += ADAPT_DO_NOT_USE_PREFIX;
        name += pUtt->words[w];
        name += '\t';
    }
    if (name.size() > ADAPT_MAX_PHRASE_NAME || name.size() >= size)
        return RECOG_NAME_TOO_LONG;
    memcpy(out, name.c_str(), name.size() + 1);
    return RECOG_SUCCESS;
}

RECOG_STATUS ADAPT_buildExamplePath(const ADAPT_UTTERANCE* pUtt, int32_t example, std::string* path) {
    if (pUtt == nullptr || path == nullptr || example < 0 || example >= pUtt->numExamples || !hasArrays(pUtt))
        return RECOG_FAILURE;
    char buffer[ADAPT_MAX_PATH];
    const RECOG_STATUS status = examplePath(pUtt, example, pUtt->fileNumber[example], buffer);
    if (status == RECOG_SUCCESS)
        *path = buffer;
    return status;
}

void ADAPT_removeUtterance(ADAPT_SYSTEM* pAdapt, ADAPT_UTTERANCE* pUtt) {
    if (pAdapt == nullptr || pUtt == nullptr)
        return;
    if (pUtt->wordRecords != nullptr) {
        for (int32_t p = 0; p < pUtt->numWords; ++p)
            if (ADAPT_WORD* pWord = pUtt->wordRecords[p])
                if (ADAPT_WORD_KEY* pKey = findKey(pWord, pUtt, p))
                    LIST_delete(&pWord->keys, &pKey->node);
        dropWordRecordsWithoutKeys(pAdapt, pUtt);
    }
    LIST_delete(&pAdapt->utterances, &pUtt->node);
}

RECOG_STATUS ADAPT_addExample(ADAPT_UTTERANCE** out, RECOG_HANDLE hRecog, ADAPT_SYSTEM* pAdapt) {
    if (out == nullptr || hRecog == RECOG_INVALID_HANDLE || pAdapt == nullptr)
        return RECOG_FAILURE;
    *out = nullptr;
    // 1. The content words, in order.
    std::vector<const ADAPT_RECOGNITION*> content;
    for (const ADAPT_RECOGNITION& rec : pAdapt->evaluation.recognitions)
        if (rec.content && rec.word != nullptr && rec.word->text != nullptr)
            content.push_back(&rec);
    if (content.empty())
        return RECOG_SUCCESS;
    if (content.size() > size_t(ADAPT_MAX_WORDS)) {
        FLDBUG_printfA("ADAPT: utterance of {} words is longer than {} words\n", content.size(),
                       ADAPT_MAX_WORDS);
        return RECOG_FAILURE;
    }
    const int32_t numWords = int32_t(content.size());
    char names[ADAPT_MAX_WORDS][ADAPT_WORD_TEXT_SIZE] = {};
    for (int32_t p = 0; p < numWords; ++p) {
        const char* text = content[size_t(p)]->word->text;
        const size_t length = strlen(text);
        if (length >= ADAPT_WORD_TEXT_SIZE)
            OSIL::OSIL_Assert("*destLastCharPtr == '\\0'", SOURCE, __LINE__);
        memcpy(names[p], text, std::min(length, size_t(ADAPT_WORD_TEXT_SIZE - 1)));
    }

    // 2. The utterance of these words, ignoring case.
    ADAPT_UTTERANCE* pUtt = nullptr;
    for (LIST_NODE* node = LIST_getFirst(&pAdapt->utterances); node != nullptr && pUtt == nullptr;
         node = LIST_getNext(node)) {
        auto* candidate = reinterpret_cast<ADAPT_UTTERANCE*>(node);
        if (candidate->numWords != numWords)
            continue;
        bool same = true;
        for (int32_t p = 0; p < numWords && same; ++p)
            same = strcasecmp(candidate->words[p], names[p]) == 0;
        if (same)
            pUtt = candidate;
    }

    bool created = false;
    if (pUtt != nullptr && pUtt->numExamples < E && hasArrays(pUtt)) {
        // 3. Room is made by the used-up example holding the first used word.
        for (int32_t p = 0; p < numWords; ++p) {
            int32_t e = 0;
            while (e < pUtt->numExamples && !pUtt->used[p * E + e])
                ++e;
            if (e < pUtt->numExamples) {
                if (ADAPT_deleteExample(pUtt, pAdapt, e, false) != RECOG_SUCCESS)
                    return RECOG_FAILURE;
                break;
            }
        }
    } else if (pUtt != nullptr && pUtt->numExamples >= E) {
        if (ADAPT_deleteExample(pUtt, pAdapt, E - 1, true) != RECOG_SUCCESS)
            return RECOG_FAILURE;
    } else if (pUtt == nullptr) {
        // 4. A new utterance.
        pUtt = new (std::nothrow) ADAPT_UTTERANCE{};
        if (pUtt == nullptr)
            return RECOG_OUT_OF_MEMORY;
        pUtt->numWords = numWords;
        memcpy(pUtt->words, names, sizeof names);
        std::string phrase = "\t";
        for (int32_t p = 0; p < numWords; ++p)
            phrase += std::string(names[p]) + "\t";
        if (phrase.size() >= ADAPT_PHRASE_TEXT_SIZE) {
            delete pUtt;
            return RECOG_NAME_TOO_LONG;
        }
        memcpy(pUtt->phraseText, phrase.c_str(), phrase.size() + 1);
        pUtt->recognizer = hRecog;
        if (LIST_insertBefore(&pAdapt->utterances, &pUtt->node, nullptr) != 0) {
            delete pUtt;
            return RECOG_FAILURE;
        }
        created = true;
    }

    // 5. The example.
    const RECOG_STATUS status = addExampleTo(pUtt, pAdapt, content);
    if (status != RECOG_SUCCESS) {
        if (created)
            ADAPT_removeUtterance(pAdapt, pUtt);
        return status;
    }
    *out = pUtt;
    return RECOG_SUCCESS;
}

RECOG_STATUS ADAPT_writeExampleFile(ADAPT_SYSTEM* pAdapt, const char* operatorPrefix, const char* phraseName,
                                    uint8_t fileNumber) {
    auto fileIO = RECOG_getFileIO();
    if (pAdapt == nullptr || operatorPrefix == nullptr || phraseName == nullptr || !fileIO)
        return RECOG_FAILURE;
    char path[ADAPT_MAX_PATH];
    uint32_t length = sizeof path;
    if (TRAIN_buildVqFileName(path, operatorPrefix, phraseName, fileNumber, &length, true) != RECOG_SUCCESS)
        return RECOG_FAILURE;
    std::unique_ptr<Recognizer::RecognizerIncomingFile> file;
    if (TRAIN_createVqUtteranceFile(path, &file) != RECOG_SUCCESS)
        return RECOG_FAILURE;

    const std::vector<ADAPT_RECOGNITION>& recognitions = pAdapt->evaluation.recognitions;
    pAdapt->lastUtteranceEndFrame = recognitions.empty() ? 0 : recognitions.front().startFrame;
    float peak = 0.0f;
    for (const ADAPT_RECOGNITION& rec : recognitions) {
        const size_t bytes = size_t(rec.frameCount) * ADAPT_FRAME_BYTES;
        // The frame count must describe the frames held.
        if (rec.frames.size() != bytes || (bytes != 0 && !file->write(rec.frames.data(), uint32_t(bytes))))
            return RECOG_FAILURE;
        peak = std::max(peak, rec.maxEnergy);
        pAdapt->lastUtteranceEndFrame += rec.frameCount;
    }
    UTTERANCE_TRAILER_STRUCT trailer{};
    trailer.fPeak = peak;
    trailer.fBackground = recognitions.empty() ? 0.0f : recognitions.back().backgroundLevel;
    trailer.fSoftwareGain = 0.0f;
    trailer.u16ClippedSum = 0;
    if (TRAIN_writeVqUtteranceTrailer(file.get(), &trailer) != RECOG_SUCCESS)
        return RECOG_FAILURE;
    return file->commit() ? RECOG_SUCCESS : RECOG_FAILURE;
}

int adapt::countWordExamples(ADAPT_SYSTEM* pAdapt, ADAPT_WORD* pWord) {
    if (pAdapt == nullptr || pWord == nullptr)
        return 0;
    int count = 0;
    for (LIST_NODE* node = LIST_getFirst(&pWord->keys); node != nullptr; node = LIST_getNext(node)) {
        auto* pKey = reinterpret_cast<ADAPT_WORD_KEY*>(node);
        const ADAPT_UTTERANCE* pUtt = pKey->utterance;
        for (int32_t e = 0; e < pUtt->numExamples; ++e)
            if (!pUtt->doNotUse[pKey->position * E + e])
                ++count;
    }
    if (pAdapt->printDebugLevel >= 1)
        FLDBUG_printfA("ADAPT: countWordExamples: word '{}' has {} examples.\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(pWord->text), count);
    return count;
}

RECOG_STATUS adapt::enforceWordLimits(ADAPT_UTTERANCE** ppUtt, ADAPT_SYSTEM* pAdapt) {
    if (ppUtt == nullptr || *ppUtt == nullptr || pAdapt == nullptr)
        return RECOG_FAILURE;
    ADAPT_UTTERANCE* pUtt = *ppUtt;
    const bool debug = pAdapt->printDebugLevel >= 1;
    if (debug)
        FLDBUG_printfA("ADAPT: enforceWordLimits: utt has words={} examples={}\n", pUtt->numWords,
                       pUtt->numExamples);
    for (int32_t p = 0; p < pUtt->numWords; ++p) {
        ADAPT_WORD* pWord = pUtt->wordRecords[p];
        if (pWord == nullptr)
            continue;
        const int n = countWordExamples(pAdapt, pWord);
        if (n <= pAdapt->maxNumExamplesPerWord)
            continue;
        if (debug)
            FLDBUG_printfA("ADAPT: enforceWordLimits: {} has {} (> {}) examples.\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(pWord->text), n,
                           pAdapt->maxNumExamplesPerWord);
        // The utterance holding most usable examples of the word; the earlier oldest on a tie.
        ADAPT_UTTERANCE* target = nullptr;
        int32_t targetCount = 0;
        for (LIST_NODE* node = LIST_getFirst(&pWord->keys); node != nullptr; node = LIST_getNext(node)) {
            auto* pKey = reinterpret_cast<ADAPT_WORD_KEY*>(node);
            ADAPT_UTTERANCE* candidate = pKey->utterance;
            int32_t count = 0;
            for (int32_t e = 0; e < candidate->numExamples; ++e)
                if (!candidate->doNotUse[pKey->position * E + e])
                    ++count;
            if (count == 0)
                continue;
            if (target == nullptr || count > targetCount ||
                (count == targetCount && candidate->numExamples > 0 && target->numExamples > 0 &&
                 candidate->recordedTick[candidate->numExamples - 1] <
                     target->recordedTick[target->numExamples - 1])) {
                target = candidate;
                targetCount = count;
            }
        }
        if (target == nullptr) {
            if (debug)
                FLDBUG_printfA("ADAPT: enforceWordLimits: failed to find example for deletion\n");
            return RECOG_FAILURE;
        }
        if (debug)
            FLDBUG_printfA("ADAPT: enforceWordLimits: deleting 1 of {} examples from utterance {}.\n",
                           target->numExamples, DidaruzuDovodoro::loggablePeerTextUtf8(target->phraseText));
        if (target->numExamples == 0) {
            if (debug)
                FLDBUG_printfA("ADAPT: enforceWordLimits: utterance has no examples to delete\n");
            return RECOG_FAILURE;
        }
        ADAPT_deleteExample(target, pAdapt, target->numExamples - 1, true);
        if (target->numExamples == 0)
            ADAPT_removeUtterance(pAdapt, target);
        if (target == pUtt) {
            *ppUtt = nullptr;
            return RECOG_SUCCESS;
        }
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS ADAPT_deleteExample(ADAPT_UTTERANCE* pUtt, ADAPT_SYSTEM* pAdapt, int32_t e, bool force) {
    if (pUtt == nullptr || pAdapt == nullptr || !hasArrays(pUtt) || e < 0 || e >= pUtt->numExamples)
        return RECOG_FAILURE;
    // 1. A key stays while an example that stays still has its word unused and usable.
    const bool going = force || isUsedUp(pUtt, e);
    for (int32_t p = 0; p < pUtt->numWords; ++p) {
        ADAPT_WORD* pWord = pUtt->wordRecords[p];
        if (pWord == nullptr)
            continue;
        ADAPT_WORD_KEY* pKey = findKey(pWord, pUtt, p);
        if (pKey == nullptr)
            continue;
        if (pKey->utterance != pUtt)
            OSIL::OSIL_Assert("pKey->pUtterance == pUtt", SOURCE, __LINE__);
        bool keep = false;
        for (int32_t x = 0; x < pUtt->numExamples && !keep; ++x)
            keep = !(going && x == e) && !usedOrDoNotUse(pUtt, p, x);
        if (!keep && LIST_delete(&pWord->keys, &pKey->node) != 0)
            return RECOG_FAILURE;
    }

    // 2. The example with its file, the files of its pattern renumbered.
    RECOG_STATUS status = RECOG_SUCCESS;
    if (going) {
        if (!deleteExampleFile(pUtt, e)) {
            status = RECOG_FAILURE;
        } else {
            const std::vector<uint8_t> pattern = patternOf(pUtt, e);
            const int32_t last = pUtt->numExamples - 1;
            for (int32_t w = 0; w < pUtt->numWords; ++w) {
                for (int32_t x = e; x < last; ++x) {
                    pUtt->used[w * E + x] = pUtt->used[w * E + x + 1];
                    pUtt->selected[w * E + x] = pUtt->selected[w * E + x + 1];
                    pUtt->doNotUse[w * E + x] = pUtt->doNotUse[w * E + x + 1];
                }
                pUtt->used[w * E + last] = pUtt->selected[w * E + last] = pUtt->doNotUse[w * E + last] = 0;
            }
            for (int32_t x = e; x < last; ++x) {
                pUtt->recordedTick[x] = pUtt->recordedTick[x + 1];
                pUtt->fileNumber[x] = pUtt->fileNumber[x + 1];
                pUtt->writtenToEmb[x] = pUtt->writtenToEmb[x + 1];
            }
            pUtt->recordedTick[last] = 0;
            pUtt->fileNumber[last] = 0;
            pUtt->writtenToEmb[last] = 0;
            for (int32_t i = e; i < last; ++i) {
                if (!samePattern(pUtt, i, pattern) || pUtt->fileNumber[i] == 0)
                    continue;
                pUtt->fileNumber[i] -= 1;
                renameExampleFile(pUtt, i, uint8_t(pUtt->fileNumber[i] + 1), pUtt->fileNumber[i]);
            }
            pUtt->numExamples -= 1;
        }
    }

    // 3. Word records left without keys go.
    dropWordRecordsWithoutKeys(pAdapt, pUtt);
    return status;
}

RECOG_STATUS ADAPT_selectWordsToAdapt(RECOG_HANDLE hRecog) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (pAdapt == nullptr)
        return RECOG_FAILURE;
    OSIL::Guard guard(pAdapt->lock);
    pAdapt->numWordsToAdapt = 0;
    const bool debug = pAdapt->printDebugLevel >= 1;

    // 1. Candidates: words the error-rate tracker wants adapted, with their positions.
    std::vector<ADAPT_WORD*> candidates;
    for (LIST_NODE* node = LIST_getFirst(&pAdapt->words); node != nullptr; node = LIST_getNext(node)) {
        auto* pWord = reinterpret_cast<ADAPT_WORD*>(node);
        if (LIST_getCount(&pWord->keys) <= 0 || !WER_isWordAdaptable(hRecog, pWord->word))
            continue;
        if (candidates.size() == size_t(ADAPT_MAX_WORDS))
            break;
        candidates.push_back(pWord);
    }
    clearSelected(pAdapt);
    // Candidate positions per utterance, kept apart from the selection the steps below change.
    std::vector<std::pair<ADAPT_UTTERANCE*, std::vector<uint8_t>>> positions;
    const auto candidatePositions = [&](ADAPT_UTTERANCE* pUtt) -> std::vector<uint8_t>& {
        for (auto& entry : positions)
            if (entry.first == pUtt)
                return entry.second;
        positions.emplace_back(pUtt, std::vector<uint8_t>(size_t(pUtt->numWords), 0));
        return positions.back().second;
    };
    for (ADAPT_WORD* pWord : candidates)
        for (LIST_NODE* node = LIST_getFirst(&pWord->keys); node != nullptr; node = LIST_getNext(node)) {
            auto* pKey = reinterpret_cast<ADAPT_WORD_KEY*>(node);
            candidatePositions(pKey->utterance)[size_t(pKey->position)] = 1;
        }

    // 2.-3. Usable examples of a candidate: in each utterance those newer than every example
    // already used for a candidate position.
    const auto countUsable = [&](ADAPT_WORD* pWord, int32_t* dnu) {
        int32_t count = 0;
        *dnu = 0;
        for (LIST_NODE* node = LIST_getFirst(&pWord->keys); node != nullptr; node = LIST_getNext(node)) {
            auto* pKey = reinterpret_cast<ADAPT_WORD_KEY*>(node);
            ADAPT_UTTERANCE* pUtt = pKey->utterance;
            const int32_t limit = usableLimit(pUtt, candidatePositions(pUtt));
            for (int32_t e = 0; e <= limit; ++e) {
                if (pUtt->doNotUse[pKey->position * E + e])
                    ++*dnu;
                else
                    ++count;
            }
        }
        return count;
    };
    bool triggered = false;
    for (ADAPT_WORD* pWord : candidates) {
        int32_t dnu = 0;
        const int32_t count = countUsable(pWord, &dnu);
        if (count >= pAdapt->numExamplesToTrigger) {
            if (debug)
                FLDBUG_printfA("ADAPT: triggered: word='{}'  count={}  dnu={}\n",
                               DidaruzuDovodoro::loggablePeerTextUtf8(pWord->text), count, dnu);
            triggered = true;
            break;
        }
    }
    if (!triggered)
        return RECOG_SUCCESS;

    // 4. Every candidate with enough usable examples is adapted (at most 64), and exactly the
    // usable examples of its positions are selected.
    for (ADAPT_WORD* pWord : candidates) {
        int32_t dnu = 0;
        const int32_t count = countUsable(pWord, &dnu);
        if (debug)
            FLDBUG_printfA("ADAPT: found examples: word='{}'  count={}  dnu={}\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(pWord->text), count, dnu);
        if (count < pAdapt->minNumExamplesToAdapt || pAdapt->numWordsToAdapt >= ADAPT_MAX_WORDS)
            continue;
        pAdapt->wordsToAdapt[pAdapt->numWordsToAdapt++] = pWord;
        for (LIST_NODE* node = LIST_getFirst(&pWord->keys); node != nullptr; node = LIST_getNext(node)) {
            auto* pKey = reinterpret_cast<ADAPT_WORD_KEY*>(node);
            ADAPT_UTTERANCE* pUtt = pKey->utterance;
            const int32_t limit = usableLimit(pUtt, candidatePositions(pUtt));
            for (int32_t e = 0; e <= limit; ++e)
                pUtt->selected[pKey->position * E + e] = pUtt->doNotUse[pKey->position * E + e] ? 0 : 1;
        }
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS ADAPT_bookUsedExamples(ADAPT_SYSTEM* pAdapt) {
    if (pAdapt == nullptr)
        return RECOG_FAILURE;
    OSIL::Guard guard(pAdapt->lock);
    LIST_NODE* node = LIST_getFirst(&pAdapt->utterances);
    while (node != nullptr) {
        LIST_NODE* next = LIST_getNext(node);
        auto* pUtt = reinterpret_cast<ADAPT_UTTERANCE*>(node);
        if (hasArrays(pUtt)) {
            memset(pUtt->writtenToEmb, 0, E);
            for (int32_t e = pUtt->numExamples - 1; e >= 0; --e) {
                for (int32_t w = 0; w < pUtt->numWords; ++w) {
                    if (pUtt->selected[w * E + e] == 1)
                        pUtt->used[w * E + e] = 1;
                    pUtt->selected[w * E + e] = 0;
                }
                if (isUsedUp(pUtt, e))
                    ADAPT_deleteExample(pUtt, pAdapt, e, false);
            }
        }
        if (pUtt->numExamples == 0)
            ADAPT_removeUtterance(pAdapt, pUtt);
        node = next;
    }
    return RECOG_SUCCESS;
}
