// The training dictionary: words and their phonetic transcriptions (the unit names of each word).
#pragma once

#include "lib_vextrel/recognit/base/RecogStatus.h"

#include <stdint.h>

// One word: an owned copy of its text and of each unit name.
struct TRVOCAB_ENTRY {
    char* pWord;
    uint32_t dwNumPhoneticUnits;
    char** ppPhoneticUnits;
};

// dwNumEntries entries, empty until added.
struct TRVOCAB_DICTIONARY {
    uint32_t dwNumEntries;
    TRVOCAB_ENTRY* paEntries;
};

// count empty entries into the caller's record; 5 on memory failure (the record left empty).
RECOG_STATUS TRVOCAB_allocDictionary(uint32_t count, TRVOCAB_DICTIONARY* dictionary);
// Fills one entry (freeing what it held) from the word and its transcription, the unit names
// separated by tab characters (empty names skipped); 5 on memory failure (the entry is emptied),
// 1 on a null argument.
RECOG_STATUS TRVOCAB_addEntry(TRVOCAB_ENTRY* entry, const char* word, const char* transcription);
// The entry whose word equals word ignoring case; 14 (with a log line) when there is none.
RECOG_STATUS TRVOCAB_findWord(const TRVOCAB_DICTIONARY* dictionary, const char* word, TRVOCAB_ENTRY** out);
// Frees every text and array; the record is left empty.
RECOG_STATUS TRVOCAB_freeDictionary(TRVOCAB_DICTIONARY* dictionary);
