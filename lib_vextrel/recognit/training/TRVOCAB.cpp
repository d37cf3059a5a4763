// The training dictionary: owned copies of each word and of its tab-separated unit names.
#include "lib_vextrel/recognit/training/TRVOCAB.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"

#include <string.h>
#include <strings.h>

namespace {

char* copyText(const char* text, size_t length) {
    auto* copy = static_cast<char*>(SYSMEM_malloc(length + 1));
    if (copy == nullptr)
        return nullptr;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void emptyEntry(TRVOCAB_ENTRY* entry) {
    SYSMEM_free(entry->pWord);
    for (uint32_t u = 0; u < entry->dwNumPhoneticUnits; ++u)
        SYSMEM_free(entry->ppPhoneticUnits[u]);
    SYSMEM_free(entry->ppPhoneticUnits);
    entry->pWord = nullptr;
    entry->dwNumPhoneticUnits = 0;
    entry->ppPhoneticUnits = nullptr;
}

} // namespace

RECOG_STATUS TRVOCAB_allocDictionary(uint32_t count, TRVOCAB_DICTIONARY* dictionary) {
    if (dictionary == nullptr)
        return RECOG_FAILURE;
    dictionary->dwNumEntries = 0;
    dictionary->paEntries = nullptr;
    if (count == 0)
        return RECOG_SUCCESS;
    dictionary->paEntries = static_cast<TRVOCAB_ENTRY*>(SYSMEM_calloc(count, sizeof(TRVOCAB_ENTRY)));
    if (dictionary->paEntries == nullptr)
        return RECOG_OUT_OF_MEMORY;
    dictionary->dwNumEntries = count;
    return RECOG_SUCCESS;
}

RECOG_STATUS TRVOCAB_addEntry(TRVOCAB_ENTRY* entry, const char* word, const char* transcription) {
    if (entry == nullptr || word == nullptr || transcription == nullptr)
        return RECOG_FAILURE;
    emptyEntry(entry);
    uint32_t units = 0;
    for (const char* p = transcription; *p != '\0';) {
        const size_t length = strcspn(p, "\t");
        units += length > 0 ? 1 : 0;
        p += length;
        if (*p == '\t')
            ++p;
    }
    entry->pWord = copyText(word, strlen(word));
    if (entry->pWord == nullptr)
        return RECOG_OUT_OF_MEMORY;
    if (units > 0) {
        entry->ppPhoneticUnits = static_cast<char**>(SYSMEM_calloc(units, sizeof(char*)));
        if (entry->ppPhoneticUnits == nullptr) {
            emptyEntry(entry);
            return RECOG_OUT_OF_MEMORY;
        }
    }
    for (const char* p = transcription; *p != '\0';) {
        const size_t length = strcspn(p, "\t");
        if (length > 0) {
            char* unit = copyText(p, length);
            if (unit == nullptr) {
                emptyEntry(entry);
                return RECOG_OUT_OF_MEMORY;
            }
            entry->ppPhoneticUnits[entry->dwNumPhoneticUnits++] = unit;
        }
        p += length;
        if (*p == '\t')
            ++p;
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS TRVOCAB_findWord(const TRVOCAB_DICTIONARY* dictionary, const char* word, TRVOCAB_ENTRY** out) {
    if (out != nullptr)
        *out = nullptr;
    if (dictionary != nullptr && word != nullptr) {
        for (uint32_t i = 0; i < dictionary->dwNumEntries; ++i) {
            TRVOCAB_ENTRY* entry = &dictionary->paEntries[i];
            if (entry->pWord != nullptr && strcasecmp(entry->pWord, word) == 0) {
                if (out != nullptr)
                    *out = entry;
                return RECOG_SUCCESS;
            }
        }
    }
    FLDBUG_printfA("ERROR: Word {} not found in dictionary.",
                   DidaruzuDovodoro::loggablePeerTextUtf8(word != nullptr ? word : ""));
    return RECOG_WORD_NOT_FOUND;
}

RECOG_STATUS TRVOCAB_freeDictionary(TRVOCAB_DICTIONARY* dictionary) {
    if (dictionary == nullptr)
        return RECOG_SUCCESS;
    for (uint32_t i = 0; i < dictionary->dwNumEntries; ++i)
        emptyEntry(&dictionary->paEntries[i]);
    SYSMEM_free(dictionary->paEntries);
    dictionary->paEntries = nullptr;
    dictionary->dwNumEntries = 0;
    return RECOG_SUCCESS;
}
