// The vocabulary API: the active vocabulary with its speaker-independent words, word lookup and
// properties, and the vocabulary pairs configured per spoken language.
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "lib_vextrel/recognit/vocab/RecogDatInternal.h"

#include <string>

namespace {

// Keeps the handles of the built-in silence, wildcard and garbage words for one recognizer
// instance at a time, and wraps the RECOGDAT word store with parameter checks and status codes.
// Setting up a vocabulary runs from creation through RECOG_initVocab, which restarts the shared
// handle list and enters the built-in words by the same RECOG_addVocabWord used for other words.
// Words are looked up by text, and the handles found give access to ID, text and training flag.
// Pairs come last: the configured string of the user's language is split and parsed, and both
// words of a pair must already be in the active vocabulary.
constexpr const char* SOURCE = "recogvocab";

// The speaker-independent word handles entered by RECOG_initVocab (and the operator garbage
// words added later), for the instance they were entered for.
struct SIHandles {
    // Owner of the list; null until a list is first started for an instance.
    RECOG_HANDLE recognizer = nullptr;
    // Only the first count entries are in use. They stay packed and in the order of entry.
    RECOG_WORD handles[RECOG_MAX_NUM_SI_MODELS] = {};
    int32_t count = 0;
};
// There is one record for the whole process, so starting or appending to a list for another
// instance discards the handles held before.
SIHandles g_si;

// The pair parameter of each spoken-language index.
constexpr uint32_t kPairParameters[] = {
    SysParamString::VocabPair_enUS,  SysParamString::VocabPair_esES,  SysParamString::VocabPair_frFR,
    SysParamString::VocabPair_nlBE,  SysParamString::VocabPair_deDE,  SysParamString::VocabPair_enGB,
    SysParamString::VocabPair_frCA,  SysParamString::VocabPair_itIT,  SysParamString::VocabPair_ptBR,
    SysParamString::VocabPair_fiFI,  SysParamString::VocabPair_esMX,  SysParamString::VocabPair_jaJP,
    SysParamString::VocabPair_svSE,  SysParamString::VocabPair_daDK,  SysParamString::VocabPair_nlNL,
    SysParamString::VocabPair_noNO,  SysParamString::VocabPair_ptPT,  SysParamString::VocabPair_enAU,
    SysParamString::VocabPair_plPL,  SysParamString::VocabPair_elGR,  SysParamString::VocabPair_zhCN,
    SysParamString::VocabPair_csCZ,  SysParamString::VocabPair_ruRU,  SysParamString::VocabPair_koKR,
    SysParamString::VocabPair_zhTW,  SysParamString::VocabPair_trTR,  SysParamString::VocabPair_enIN,
    SysParamString::VocabPair_hiIN,  SysParamString::VocabPair_hr_HR, SysParamString::VocabPair_huHU,
    SysParamString::VocabPair_idID,  SysParamString::VocabPair_roRO,  SysParamString::VocabPair_skSK,
    SysParamString::VocabPair_thTH,  SysParamString::VocabPair_zhHK,  SysParamString::VocabPair_slSI,
    SysParamString::VocabPair_sr_RS, SysParamString::VocabPair_ar_WW,
};
// The language index selects the entry directly, so the order matters as much as the number. This
// catches an entry added or dropped, but not two that are swapped.
static_assert(sizeof kPairParameters / sizeof kPairParameters[0] == 38);

// Reads the sensitivity qualified by the word's text and falls back to the unqualified parameter
// when that read fails.
float wordSensitivity(const char* text) {
    float sensitivity = 0.0f;
    const uint32_t status =
        SYSPARAM_getQualifiedFloat(SysParamFloat::GreyFalcon_Decode_Sensitivity, text, &sensitivity, true);
    // An out-of-range status still counts as an answer: the value delivered with it is kept and
    // the general setting is not consulted.
    if (status != SYSPARAM_SUCCESS && status != SYSPARAM_OUT_OF_RANGE) {
        // Reset first, so that nothing the failed read may have stored survives if the general
        // read stores nothing.
        sensitivity = 0.0f;
        SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Decode_Sensitivity, &sensitivity, true);
    }
    return sensitivity;
}

} // namespace

// ---- Speaker-independent handles ---------------------------------------------------------------

int32_t RECOG_getSIHandles(RECOG_HANDLE recog, const RECOG_WORD** handles) {
    // The null test is needed because the record's owner is itself null at first, and a null
    // instance would otherwise match it.
    const bool current = recog != nullptr && g_si.recognizer == recog;
    // The caller gets a pointer into the shared record, not a copy, so later appends, removals and
    // clears show through it.
    if (handles != nullptr)
        *handles = current ? g_si.handles : nullptr;
    return current ? g_si.count : 0;
}

// Empties the list and makes recog its owner, even when the list already belonged to it.
void RECOG_clearSIHandles(RECOG_HANDLE recog) {
    g_si = SIHandles{};
    g_si.recognizer = recog;
}

// Appending for an instance that does not own the list starts a new one for it. A full list is
// reported and left unchanged, with false returned.
bool RECOG_appendSIHandle(RECOG_HANDLE recog, RECOG_WORD word) {
    if (g_si.recognizer != recog)
        RECOG_clearSIHandles(recog);
    const bool room = recogdat::check(
        g_si.count < RECOG_MAX_NUM_SI_MODELS,
        "pRecog->recogNonContentGrammarStruct.s32NumSIHandles <= RECOG_MAX_NUM_SI_MODELS", SOURCE, __LINE__);
    if (!room)
        return false;
    g_si.handles[g_si.count++] = word;
    return true;
}

// Compacts the list in place and keeps the order: removing B from A, B, C leaves A, C and a count
// of 2, with the third slot set to null. It drops only the handle; the word stays in its
// vocabulary.
void RECOG_removeSIHandle(RECOG_HANDLE recog, RECOG_WORD word) {
    if (g_si.recognizer != recog)
        return;
    int32_t kept = 0;
    for (int32_t i = 0; i < g_si.count; ++i)
        if (g_si.handles[i] != word)
            g_si.handles[kept++] = g_si.handles[i];
    for (int32_t i = kept; i < g_si.count; ++i)
        g_si.handles[i] = nullptr;
    g_si.count = kept;
}

// ---- Vocabulary API ----------------------------------------------------------------------------

RECOG_STATUS RECOG_createVocab(RECOG_HANDLE recog, RECOG_VOCAB* out) {
    // Only the current recognizer is accepted.
    if (recog == nullptr || recog != RECOG_getRecognizer() || out == nullptr)
        return RECOG_FAILURE;
    // An instance has one active vocabulary at a time. A second request gets the same status as a
    // failed allocation, so callers cannot tell the two apart.
    if (recog->activeVocabulary != nullptr)
        return RECOG_OUT_OF_MEMORY;
    *out = RECOGDAT_createVocab(recog);
    return *out != nullptr ? RECOG_SUCCESS : RECOG_OUT_OF_MEMORY;
}

// Enters silence first, wildcard second and then the garbage words, so the first two handles have
// fixed positions. A failure of either of those two ends the call, and words entered before it
// stay in the vocabulary.
RECOG_STATUS RECOG_initVocab(RECOG_HANDLE recog, RECOG_VOCAB vocab) {
    if (vocab == nullptr)
        return RECOG_INVALID_PARAMETER;
    if (!recogdat::check(recog != nullptr && recog == RECOG_getRecognizer(), "pRecog == gpRecog", SOURCE,
                         __LINE__))
        return RECOG_INVALID_PARAMETER;
    RECOG_clearSIHandles(recog);
    RECOG_countGarbageModelsAvailable();

    RECOG_WORD word = nullptr;
    RECOG_STATUS status = RECOG_addVocabWord(vocab, RECOG_SILENCE_WORD, RECOG_WORD_TYPE_SILENCE, false,
                                             RECOG_WORD_ID_SILENCE, &word);
    if (!recogdat::check(status == RECOG_SUCCESS, "returnVal == RECOG_SUCCESS", SOURCE, __LINE__)) {
        FLDBUG_printfA("RECOG_initVocab:: Failed to add {} to vocab\n", RECOG_SILENCE_WORD);
        return status;
    }
    RECOG_appendSIHandle(recog, word);
    status = RECOG_addVocabWord(vocab, RECOG_WILDCARD_WORD, RECOG_WORD_TYPE_WILDCARD, false,
                                RECOG_WORD_ID_WILDCARD, &word);
    if (!recogdat::check(status == RECOG_SUCCESS, "returnVal == RECOG_SUCCESS", SOURCE, __LINE__)) {
        FLDBUG_printfA("RECOG_initVocab:: Failed to add {} to vocab\n", RECOG_WILDCARD_WORD);
        return status;
    }
    RECOG_appendSIHandle(recog, word);
    const int32_t garbage = RECOG_getNumGarbageModelsToLoad();
    // Garbage words are optional: one that cannot be added is skipped and the returned status is
    // still that of the wildcard word. Name and ID both follow i, not the number added, so i = 3
    // gives the suffix "03" and RECOG_WORD_ID_GARBAGE + 3 even if an earlier one failed.
    for (int32_t i = 0; i < garbage; ++i) {
        char name[RECOG_MAX_WORD_LENGTH];
        snprintf(name, sizeof name, "%s%02d", RECOG_GARBAGE_WORD_PREFIX, int(i));
        RECOG_WORD garbageWord = nullptr;
        if (RECOG_addVocabWord(vocab, name, RECOG_WORD_TYPE_GARBAGE, false,
                               RECOG_WORD_ID_GARBAGE + uint32_t(i), &garbageWord) == RECOG_SUCCESS)
            RECOG_appendSIHandle(recog, garbageWord);
    }
    return status;
}

// No capacity is passed for siHandles, so the array must have room for RECOG_MAX_NUM_SI_MODELS
// entries.
RECOG_STATUS RECOG_createAndInitVocab(RECOG_HANDLE recog, RECOG_VOCAB* out, RECOG_WORD* siHandles,
                                      int32_t* numSIHandles) {
    if (out == nullptr || siHandles == nullptr || numSIHandles == nullptr)
        return RECOG_INVALID_PARAMETER;
    // A count that is not zero on entry is reported and reset, but does not stop the call.
    if (!recogdat::check(*numSIHandles == 0, "*ps32NumSIHandles == 0", SOURCE, __LINE__))
        *numSIHandles = 0;
    RECOG_STATUS status = RECOG_createVocab(recog, out);
    if (!recogdat::check(status == RECOG_SUCCESS, "returnVal == RECOG_SUCCESS", SOURCE, __LINE__)) {
        FLDBUG_printfA("RECOG_createAndInitVocab:: RECOG_createVocab returned non-success\n");
        return status;
    }
    status = RECOG_initVocab(recog, *out);
    // The vocabulary already exists here and *out still refers to it, so releasing it is left to
    // the caller.
    if (status != RECOG_SUCCESS) {
        FLDBUG_printfA("RECOG_createAndInitVocab:: RECOG_initVocab returned non-success\n");
        return status;
    }
    const RECOG_WORD* handles = nullptr;
    const int32_t count = RECOG_getSIHandles(recog, &handles);
    for (int32_t i = 0; i < count; ++i)
        siHandles[i] = handles[i];
    *numSIHandles = count;
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_freeVocab(RECOG_VOCAB vocab) {
    if (vocab == nullptr)
        return RECOG_INVALID_PARAMETER;
    // Read before the release, since the record must not be touched afterwards; the comparison
    // below uses only the pointer's value.
    RECOG_HANDLE recog = vocab->recognizer;
    RECOGDAT_freeVocab(vocab);
    if (recog != nullptr && recog->activeVocabulary == vocab)
        recog->activeVocabulary = nullptr;
    return RECOG_SUCCESS;
}

RECOG_VOCAB RECOG_getActiveVocab(RECOG_HANDLE recog) {
    return recog != nullptr ? recog->activeVocabulary : nullptr;
}

// On any refusal before the word is created, including RECOG_WORD_EXISTS, *out is not written, so
// a caller that wants the existing word has to look it up.
RECOG_STATUS RECOG_addVocabWord(RECOG_VOCAB vocab, const char* text, int32_t type, bool transcribable,
                                uint32_t wordId, RECOG_WORD* out) {
    if (vocab == nullptr || text == nullptr || out == nullptr)
        return RECOG_FAILURE;
    // A text of exactly RECOG_MAX_WORD_LENGTH characters is refused too, because the limit
    // includes the terminator.
    if (strlen(text) >= RECOG_MAX_WORD_LENGTH)
        return RECOG_NAME_TOO_LONG;
    if (RECOGDAT_findWordNode(vocab, text) != nullptr)
        return RECOG_WORD_EXISTS;
    *out = RECOGDAT_addWord(vocab, text, uint32_t(type), transcribable, wordSensitivity(text), wordId);
    return *out != nullptr ? RECOG_SUCCESS : RECOG_OUT_OF_MEMORY;
}

RECOG_STATUS RECOG_findVocabWord(RECOG_VOCAB vocab, const char* text, RECOG_WORD* out) {
    if (vocab == nullptr || text == nullptr || out == nullptr)
        return RECOG_FAILURE;
    *out = RECOGDAT_findWordNode(vocab, text);
    return *out != nullptr ? RECOG_SUCCESS : RECOG_WORD_NOT_FOUND;
}

// The answer is a status to compare with RECOG_SUCCESS, not a truth value.
RECOG_STATUS RECOG_isVocabWord(RECOG_VOCAB vocab, const char* text) {
    RECOG_WORD word = nullptr;
    return RECOG_findVocabWord(vocab, text, &word);
}

RECOG_STATUS RECOG_removeVocabWord(RECOG_WORD word) {
    if (word == nullptr)
        return RECOG_FAILURE;
    RECOGDAT_removeWord(word);
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_getWordCount(RECOG_VOCAB vocab, bool contentOnly, uint16_t* count) {
    // Both arguments are checked before either result is used, so a call with two null arguments
    // reports both.
    const bool haveVocab =
        recogdat::check(vocab != nullptr, "hVocab != RECOG_INVALID_HANDLE", SOURCE, __LINE__);
    const bool haveCount = recogdat::check(count != nullptr, "pu16WordCount != NULL", SOURCE, __LINE__);
    if (!haveVocab || !haveCount)
        return RECOG_FAILURE;
    *count = contentOnly ? vocab->contentWordCount : vocab->wordCount;
    return RECOG_SUCCESS;
}

// Meant for two calls: with a null buffer it only stores the size needed, terminator included, so
// "stop" gives 5. With a buffer, *length must hold its size on entry; if that is too small,
// neither buffer nor *length is changed.
RECOG_STATUS RECOG_getWordString(RECOG_WORD word, char* buffer, uint32_t* length) {
    if (word == nullptr || length == nullptr || word->text == nullptr)
        return RECOG_FAILURE;
    const uint32_t needed = uint32_t(strlen(word->text)) + 1;
    if (buffer == nullptr) {
        *length = needed;
        return RECOG_SUCCESS;
    }
    if (*length < needed)
        return RECOG_NAME_TOO_LONG;
    memcpy(buffer, word->text, needed);
    *length = needed;
    return RECOG_SUCCESS;
}

// A null word gives 0, which cannot be told from a word whose ID was set to 0.
uint32_t RECOG_getWordId(RECOG_WORD word) {
    if (!recogdat::check(word != nullptr, "psVocabWordStruct != NULL", SOURCE, __LINE__))
        return 0;
    return word->wordId;
}

// The new ID is not compared with those of other words, so keeping IDs distinct is up to the
// caller.
RECOG_STATUS RECOG_setWordId(RECOG_WORD word, uint32_t wordId) {
    if (!recogdat::check(word != nullptr, "psVocabWordStruct != NULL", SOURCE, __LINE__))
        return RECOG_INVALID_PARAMETER;
    word->wordId = wordId;
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_markEmbeddedTraining(RECOG_WORD word) {
    if (word == nullptr)
        return RECOG_FAILURE;
    word->needsEmbeddedRetrain = 1;
    return RECOG_SUCCESS;
}

bool RECOG_hasDerivedModel(RECOG_WORD word) {
    return word != nullptr && RECOGDAT_hasDerivedModel(word);
}

// ---- Vocabulary pairs --------------------------------------------------------------------------

RECOG_STATUS RECOG_getVocabPairString(int32_t languageIndex, char* buffer) {
    // The result is RECOG_SUCCESS in every case; an empty string is how the caller learns that
    // there is nothing to use. The buffer must hold RECOG_VOCAB_PAIR_STRING_SIZE bytes.
    if (buffer == nullptr)
        return RECOG_SUCCESS;
    buffer[0] = '\0';
    if (languageIndex < 0 || languageIndex >= int32_t(sizeof kPairParameters / sizeof kPairParameters[0]))
        return RECOG_SUCCESS;
    const uint32_t status =
        SYSPARAM_getString(kPairParameters[languageIndex], buffer, RECOG_VOCAB_PAIR_STRING_SIZE, true);
    // For a parameter not found, the buffer keeps what the read left in it; other failures empty
    // it.
    if (status != SYSPARAM_SUCCESS && status != SYSPARAM_NOT_FOUND)
        buffer[0] = '\0';
    return RECOG_SUCCESS;
}

// Splits at the single comma: "yes,no" gives "yes" and "no". Blanks are not trimmed and an empty
// side is accepted. All checks come before the first write, so both outputs are untouched on
// failure; each needs RECOG_MAX_WORD_LENGTH bytes.
RECOG_STATUS RECOG_parseVocabPair(const char* text, char* word1, char* word2) {
    if (text == nullptr || word1 == nullptr || word2 == nullptr)
        return RECOG_FAILURE;
    const char* comma = strchr(text, ',');
    if (comma == nullptr || size_t(comma - text) >= RECOG_MAX_WORD_LENGTH ||
        strchr(comma + 1, ',') != nullptr || strlen(comma + 1) >= RECOG_MAX_WORD_LENGTH)
        return RECOG_FAILURE;
    memcpy(word1, text, size_t(comma - text));
    word1[comma - text] = '\0';
    strcpy(word2, comma + 1);
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_clearVocabPairs(RECOG_HANDLE recog) {
    if (recog == nullptr || recog->activeVocabulary == nullptr)
        return RECOG_FAILURE;
    return RECOGDAT_clearPairs(recog->activeVocabulary);
}

// Replaces the active vocabulary's pairs with those configured for the user's language. Pairs that
// fail are logged and skipped, so success does not mean that any pair was added.
RECOG_STATUS RECOG_addVocabPairs(RECOG_HANDLE recog) {
    if (recog == nullptr || recog->user == nullptr || recog->activeVocabulary == nullptr)
        return RECOG_FAILURE;
    RECOG_VOCAB vocab = recog->activeVocabulary;
    if (RECOGDAT_clearPairs(vocab) != RECOG_SUCCESS)
        return RECOG_FAILURE;
    char configured[RECOG_VOCAB_PAIR_STRING_SIZE];
    RECOG_getVocabPairString(recog->user->languageIndex, configured);
    const std::string whole = configured;
    size_t start = 0;
    // For "yes,no;stop,go", 14 characters long, the parts start at 0 and 7, and start then becomes
    // 15, which ends the loop. Without the empty test, an empty setting would run once and log a
    // parse failure; a trailing semicolon does produce such an empty last part.
    while (start <= whole.size() && !whole.empty()) {
        size_t end = whole.find(';', start);
        if (end == std::string::npos)
            end = whole.size();
        const std::string part = whole.substr(start, end - start);
        // Advanced before the parsing, because the continue statements below would otherwise
        // repeat the same part for ever.
        start = end + 1;
        char first[RECOG_MAX_WORD_LENGTH];
        char second[RECOG_MAX_WORD_LENGTH];
        if (RECOG_parseVocabPair(part.c_str(), first, second) != RECOG_SUCCESS) {
            FLDBUG_printfA("Recog: Add VocabPair failed to parse {}.\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(whole));
            continue;
        }
        RECOG_WORD word1 = RECOGDAT_findWordNode(vocab, first);
        if (word1 == nullptr) {
            FLDBUG_printfA("Recog: Add VocabPair failed to find {} (1st word) in the vocabulary.\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(first));
            continue;
        }
        RECOG_WORD word2 = RECOGDAT_findWordNode(vocab, second);
        if (word2 == nullptr) {
            FLDBUG_printfA("Recog: Add VocabPair failed to find {} (2nd word) in the vocabulary.\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(second));
            continue;
        }
        if (RECOGDAT_addPair(word1, word2) != RECOG_SUCCESS)
            FLDBUG_printfA("Recog: Add VocabPair failed: {} - {}.\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(first),
                           DidaruzuDovodoro::loggablePeerTextUtf8(second));
        else
            FLDBUG_printfA("RECOG: Added VocabPair: {} - {}.\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(first),
                           DidaruzuDovodoro::loggablePeerTextUtf8(second));
    }
    return RECOG_SUCCESS;
}
