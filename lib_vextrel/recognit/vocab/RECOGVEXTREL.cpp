// The terminal-specific layer: how many garbage models are loaded and used, the operator's garbage
// models at run time, model file names, the engine-wide file-I/O reference, task words, the
// vocabulary update, the embedded-training update and the wait for the end of speech.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "lib_vextrel/recognit/vocab/RecogDatInternal.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* SOURCE = "recogvextrel";
// Garbage model 0 is the developer's built-in model.
constexpr int32_t kBuiltinGarbageModels = 1;

// At least 1 and at most RECOG_MAX_NUM_GARBAGE_MODELS, because model 0 is counted even when it has
// no file. RECOG_countGarbageModelsAvailable refreshes it, so it can lag behind the files between
// two counts.
int32_t g_numGarbageModelsAvailable = 1;
// Garbage models added by RECOG_addGarbageModel and not yet removed. With model 0 built in, it is
// also the index of the last one added: after two additions the last is "&GARBAGE02".
int32_t g_numGarbageModelsAdded = 0;

// Gives 0 when the read stores nothing. Callers that must tell an unset parameter from one set to
// 0 pass status.
int32_t intParameter(uint32_t index, uint32_t* status = nullptr) {
    int value = 0;
    const uint32_t readStatus = SYSPARAM_getInt(index, &value, false);
    if (status != nullptr)
        *status = readStatus;
    return value;
}

// Pads the index to two digits, so 1 gives "&GARBAGE01". snprintf returns the untruncated length,
// so comparing it with strlen catches a buffer that is too small.
void garbageWord(char* out, size_t size, int32_t index) {
    const int written = snprintf(out, size, "%s%02d", RECOG_GARBAGE_WORD_PREFIX, int(index));
    recogdat::check(written > 0 && strlen(out) == size_t(written),
                    "strlen(strbufGarbageWord) == nActualLength", SOURCE, __LINE__);
}

// Falls back to ".gsz" when no extension can be formed. The file-name builders accept an extension
// with or without its leading dot.
std::string garbageExtension() {
    char extension[RECOGEXT_BUFFER_SIZE] = {};
    if (RECOGEXT_getGarbageExtension(extension) != RECOG_SUCCESS)
        return ".gsz";
    return extension;
}

// A name the file layer could take as a path: it holds a separator or a ".." sequence.
bool unsafeFileName(const char* name) {
    return strchr(name, '/') != nullptr || strchr(name, '\\') != nullptr || strstr(name, "..") != nullptr;
}

// The needed-size protocol of the file-name builders over one plain name.
RECOG_STATUS encodeFileName(char* out, const std::string& plain, uint32_t* size) {
    auto fileIO = RECOG_getFileIO();
    if (!fileIO) {
        *size = 0;
        return RECOG_FAILURE;
    }
    // The first call has no buffer and only asks for the encoded size, which can differ from the
    // length of the plain name.
    uint32_t needed = 0;
    fileIO->encodeName(nullptr, plain.c_str(), needed);
    if (out == nullptr) {
        *size = needed;
        return RECOG_SUCCESS;
    }
    // With a 10-byte buffer and a name needing 15 bytes, out stays untouched and *size becomes 15,
    // so the caller can retry with enough room.
    if (*size < needed) {
        *size = needed;
        return RECOG_NAME_TOO_LONG;
    }
    uint32_t room = *size;
    fileIO->encodeName(out, plain.c_str(), room);
    // The tests run on the encoded name, since that is what reaches the file layer. On failure out
    // is emptied, so a caller that ignores the status does not open a half-built name. On success
    // *size keeps the buffer size passed in, not the length of the name.
    if (room == 0 || room > *size || unsafeFileName(out)) {
        out[0] = '\0';
        *size = 0;
        return RECOG_FAILURE;
    }
    return RECOG_SUCCESS;
}

} // namespace

// ---- Garbage-model counts ----------------------------------------------------------------------

void RECOG_initGarbageModels(void) {
    g_numGarbageModelsAdded = 0;
    RECOG_countGarbageModelsAvailable();
}

// Counts models without a gap from 0 up. If the files of 01 and 02 exist the result is 3; if 01 is
// missing it is 1, even when 02 exists. Without file I/O no file is found and only the built-in
// model counts.
void RECOG_countGarbageModelsAvailable(void) {
    const std::string extension = garbageExtension();
    int32_t count = 0;
    for (int32_t i = 0; i < RECOG_MAX_NUM_GARBAGE_MODELS; ++i) {
        char name[RECOG_MAX_WORD_LENGTH];
        garbageWord(name, sizeof name, i);
        // Model 0 needs no file because it is compiled in.
        if (i >= 1 && !RECOG_modelFileExists(name, extension.c_str()))
            break;
        ++count;
    }
    g_numGarbageModelsAvailable = count < 1 ? 1 : count;
}

int32_t RECOG_getNumGarbageModelsAvailable(void) {
    return g_numGarbageModelsAvailable;
}

int32_t RECOG_getNumGarbageModelsConfigured(void) {
    return intParameter(SysParamInt::GreyFalcon_Recog_NumGarbageModels);
}

namespace {

// min(d + added, n) over the configured counts, cut to the models available; availableText is the
// assertion raised when it has to be cut.
int32_t garbageModelsWithin(int32_t added, const char* availableText) {
    // With d = 1, added = 1 and n = 3, wanted and r are both 2. If only one model is available,
    // the check fails and the result is 1.
    const int32_t n = RECOG_getNumGarbageModelsConfigured();
    const int32_t d = intParameter(SysParamInt::GreyFalcon_Recog_NumDeveloperGarbageModels);
    // The results of these two checks are not used and n and d go on unchanged. The upper limit on
    // the result comes from the cut to g_numGarbageModelsAvailable.
    recogdat::check(n <= RECOG_MAX_NUM_GARBAGE_MODELS,
                    "s32NumGarbageModelsToUse <= RECOG_MAX_NUM_GARBAGE_MODELS", SOURCE, __LINE__);
    recogdat::check(d <= RECOG_MAX_NUM_GARBAGE_MODELS,
                    "s32NumDeveloperGarbageModels <= RECOG_MAX_NUM_GARBAGE_MODELS", SOURCE, __LINE__);
    const int32_t wanted = d + added;
    const int32_t r = wanted < n ? wanted : n;
    return recogdat::check(r <= g_numGarbageModelsAvailable, availableText, SOURCE, __LINE__)
               ? r
               : g_numGarbageModelsAvailable;
}

} // namespace

int32_t RECOG_getNumGarbageModelsToLoad(void) {
    uint32_t status = 0;
    intParameter(SysParamInt::GreyFalcon_Train_GarbageModelNum, &status);
    // Only the success of the read matters here, not the value: once the training parameter can be
    // read, no garbage model is to be loaded.
    if (status == SYSPARAM_SUCCESS)
        return 0;
    return garbageModelsWithin(0, "s32NumDeveloperGarbageModels <= gs32NumGarbageModelsAvailable");
}

// Includes the models added at run time. As indexes start at 0, the result is also the index
// RECOG_addGarbageModel expects next.
int32_t RECOG_getNumGarbageModelsToUse(void) {
    return garbageModelsWithin(g_numGarbageModelsAdded,
                               "s32NumGarbageModels <= gs32NumGarbageModelsAvailable");
}

bool RECOG_isOperatorGarbageConfigured(void) {
    return RECOG_getNumGarbageModelsConfigured() >
           intParameter(SysParamInt::GreyFalcon_Recog_NumDeveloperGarbageModels);
}

// With d = 1, slots 1 and 2 belong to the operator and slot 0 does not. A different d is reported,
// but the answer still follows the configured value.
bool RECOG_isOperatorGarbageModel(int32_t index) {
    const int32_t d = intParameter(SysParamInt::GreyFalcon_Recog_NumDeveloperGarbageModels);
    recogdat::check(d == kBuiltinGarbageModels, "s32NumDeveloperGarbageModels == gs32NumBuiltinGarbageModels",
                    SOURCE, __LINE__);
    return index >= 0 && index < RECOG_MAX_NUM_GARBAGE_MODELS && index >= d;
}

bool RECOG_enoughGarbageModelsAvailable(void) {
    // Recounts first, so that model files written since the last count are included.
    RECOG_countGarbageModelsAvailable();
    const int32_t n = RECOG_getNumGarbageModelsConfigured();
    // A configured count of 0 gives false, although at least one model always counts as available.
    return n != 0 && g_numGarbageModelsAvailable >= n;
}

// ---- Garbage models at run time ----------------------------------------------------------------

RECOG_STATUS RECOG_addGarbageModel(RECOG_HANDLE recog, int32_t index) {
    // Binding needs the operator's pool; the caller loads the operator first.
    if (recog == nullptr || recog->user == nullptr)
        return RECOG_FAILURE;
    // The number in use is cut to the models available, so a stale count could make the sequence
    // test below expect the wrong index.
    RECOG_countGarbageModelsAvailable();
    const int32_t inUse = RECOG_getNumGarbageModelsToUse();
    if (inUse >= RECOG_MAX_NUM_GARBAGE_MODELS) {
        recogdat::check(inUse == RECOG_MAX_NUM_GARBAGE_MODELS,
                        "s32NumGarbageModelsLoaded == RECOG_MAX_NUM_GARBAGE_MODELS", SOURCE, __LINE__);
        FLDBUG_printfA("RECOG: Maximum number of garbage models already loaded\n");
        return RECOG_FAILURE;
    }
    // Models must be added in order because RECOG_removeGarbageModel derives the name of the last
    // one from the count alone. With d = 1, n = 3 and nothing added yet, only index 1 is accepted.
    if (index != inUse) {
        FLDBUG_printfA("RECOG: Garbage model {} being loaded out of sequence.  Expected {}\n", index, inUse);
        return RECOG_FAILURE;
    }
    char name[RECOG_MAX_WORD_LENGTH];
    garbageWord(name, sizeof name, index);
    FLDBUG_printfA("Adding garbage word: {}\n", name);

    char fileName[RECOGEXT_BUFFER_SIZE];
    uint32_t size = sizeof fileName;
    // No user is needed, since garbage names are built without one. The model is loaded into the
    // non-content pool before the word is created, so the binding below can find it there.
    RECOG_STATUS status =
        RECOG_buildModelFileName(fileName, nullptr, name, garbageExtension().c_str(), &size);
    if (status == RECOG_SUCCESS)
        status = RECOGDAT_loadSIModelFile(fileName, name, recog);
    if (status != RECOG_SUCCESS)
        return status;

    RECOG_VOCAB vocab = recog->activeVocabulary;
    // The total word count before the addition, content and non-content words alike, becomes the
    // id of the new word.
    uint16_t wordCount = 0;
    if (vocab == nullptr || RECOG_getWordCount(vocab, false, &wordCount) != RECOG_SUCCESS)
        return RECOG_FAILURE;
    RECOG_WORD word = nullptr;
    status = RECOG_addVocabWord(vocab, name, RECOG_WORD_TYPE_GARBAGE, false, wordCount, &word);
    if (!recogdat::check(status == RECOG_SUCCESS, "returnVal == RECOG_SUCCESS", SOURCE, __LINE__))
        FLDBUG_printfA("RECOG_addGarbageModel: Failed to add {} to vocab\n", name);
    {
        // Binding reads the operator's pool, so it runs under the operator lock, which must be
        // taken before any word lock. The block ends the hold before the handle list is changed.
        DidaruzuDovodoro::OSIL::Guard guard(*recog->user->lock);
        status = RECOGDAT_updateWordModelPools(vocab, &recog->user->models, recog->nonContentModelPool);
    }
    if (!recogdat::check(status == RECOG_SUCCESS, "returnVal == RECOG_SUCCESS", SOURCE, __LINE__))
        return status;
    // The word is entered only after binding has succeeded, so readers of the handle list do not
    // meet it before then.
    if (word != nullptr)
        RECOG_appendSIHandle(recog, word);
    // Raised last, so an earlier return leaves the expected next index as it was.
    ++g_numGarbageModelsAdded;
    return RECOG_SUCCESS;
}

// Takes back the most recently added model, in the order handle, pool entry, word, rebinding. The
// built-in model is never removed here, because the count of added models is then 0.
RECOG_STATUS RECOG_removeGarbageModel(RECOG_HANDLE recog) {
    if (recog == nullptr)
        return RECOG_FAILURE;
    if (g_numGarbageModelsAdded == 0) {
        FLDBUG_printfA("RECOG: No more garbage models to remove\n");
        return RECOG_FAILURE;
    }
    RECOG_VOCAB vocab = recog->activeVocabulary;
    if (vocab == nullptr)
        return RECOG_FAILURE;
    char name[RECOG_MAX_WORD_LENGTH];
    // The count serves as the index only because exactly one model, number 0, is built in.
    garbageWord(name, sizeof name, g_numGarbageModelsAdded);
    FLDBUG_printfA("Removing garbage word: {}\n", name);
    RECOG_WORD word = nullptr;
    RECOG_STATUS status = RECOG_findVocabWord(vocab, name, &word);
    if (!recogdat::check(status == RECOG_SUCCESS, "returnVal == RECOG_SUCCESS", SOURCE, __LINE__)) {
        FLDBUG_printfA("RECOG_removeGarbageModel: Failed to find vocab word {}\n", name);
        return status;
    }
    // The handle goes first, while the word record still exists; otherwise the list would keep a
    // pointer to a removed word.
    RECOG_removeSIHandle(recog, word);
    uint32_t index = 0;
    status = MODEL_findModelIndex(recog->nonContentModelPool, name, &index);
    if (!recogdat::check(status == RECOG_SUCCESS, "returnVal == RECOG_SUCCESS", SOURCE, __LINE__)) {
        FLDBUG_printfA("RECOG_removeGarbageModel: Failed to find model index\n");
        return status;
    }
    // The pointer is fetched before the entry is removed, because afterwards the index no longer
    // names this model.
    MODEL_WORD_MODEL* model = recog->nonContentModelPool->items[index];
    MODEL_removeListEntry(index, recog->nonContentModelPool);
    // The pool's reference goes with its entry; the word's goes with the word.
    bool stillReferenced = false;
    MODEL_releaseReference(model, &stillReferenced);
    status = RECOG_removeVocabWord(word);
    if (!recogdat::check(status == RECOG_SUCCESS, "returnVal == RECOG_SUCCESS", SOURCE, __LINE__)) {
        FLDBUG_printfA("RECOG_removeGarbageModel: Failed to remove {} from vocab\n", name);
        return status;
    }
    // Without an operator there is no pool to bind against. The status is then still the success
    // of the word removal, so the count is lowered all the same.
    if (recog->user != nullptr) {
        DidaruzuDovodoro::OSIL::Guard guard(*recog->user->lock);
        status = RECOGDAT_updateWordModelPools(vocab, &recog->user->models, recog->nonContentModelPool);
    }
    if (!recogdat::check(status == RECOG_SUCCESS, "returnVal == RECOG_SUCCESS", SOURCE, __LINE__))
        return status;
    --g_numGarbageModelsAdded;
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_removeAllGarbageModels(RECOG_HANDLE recog) {
    if (recog == nullptr)
        return RECOG_FAILURE;
    RECOG_STATUS status = RECOG_SUCCESS;
    // A failed removal leaves the count unchanged, so without the status test this loop would not
    // end.
    while (g_numGarbageModelsAdded > 0 && status == RECOG_SUCCESS)
        status = RECOG_removeGarbageModel(recog);
    return status;
}

RECOG_STATUS RECOG_destroyAllVocabularies(RECOG_HANDLE recog) {
    if (recog == nullptr)
        return RECOG_FAILURE;
    // Runs while the active vocabulary still exists, since each removal looks up its word there. A
    // failure does not stop the teardown; it is only handed back at the end.
    const RECOG_STATUS status = RECOG_removeAllGarbageModels(recog);
    // Each grammar holds a reference to its vocabulary, and RECOGDAT_freeVocab waits for
    // references to be dropped. Freeing the vocabulary first would wait on grammars that are only
    // deleted afterwards.
    LIST_deleteAll(&recog->grammarList);
    if (recog->activeVocabulary != nullptr)
        RECOGDAT_freeVocab(recog->activeVocabulary);
    return status;
}

// ---- Model file names --------------------------------------------------------------------------

RECOG_STATUS RECOG_buildModelFileName(char* out, RECOG_USER user, const char* name, const char* extension,
                                      uint32_t* size) {
    // A null out is allowed, as it asks for the size. A null user is accepted for garbage names
    // only.
    if (name == nullptr || size == nullptr || extension == nullptr)
        return RECOG_INVALID_PARAMETER;
    // Lets "gsz" and ".gsz" produce the same file name.
    const char* separator = extension[0] == '.' ? "" : ".";
    std::string plain;
    if (strstr(name, "&GARBAGE") != nullptr || strstr(name, "GGARBAGE") != nullptr) {
        plain = std::string(name) + separator + extension;
    } else {
        recogdat::check(!RECOGDAT_bIsSIModel(name), "!RECOGDAT_bIsSIModel( utf8ModelName )", SOURCE,
                        __LINE__);
        if (user == nullptr || user->name == nullptr)
            return RECOG_INVALID_PARAMETER;
        // User "op", word "hello" and extension "abc" give "op_hello.abc" before encoding.
        plain = std::string(user->name) + "_" + name + separator + extension;
    }
    return encodeFileName(out, plain, size);
}

RECOG_STATUS RECOG_buildUserPoolFileName(char* out, RECOG_USER user, const char* extension, uint32_t* size) {
    if (size == nullptr || user == nullptr || user->name == nullptr || extension == nullptr)
        return RECOG_INVALID_PARAMETER;
    const char* separator = extension[0] == '.' ? "" : ".";
    // The part between "_" and the extension stays empty: user "op" and extension "abc" give
    // "op_.abc" before encoding.
    return encodeFileName(out, std::string(user->name) + "_" + separator + extension, size);
}

// Passes no user, so it can only find garbage models; for other names the builder fails and the
// answer is false. A name that does not fit the buffer also counts as not existing.
bool RECOG_modelFileExists(const char* name, const char* extension) {
    char fileName[RECOG_MAX_MODEL_NAME_LENGTH];
    uint32_t size = sizeof fileName;
    if (RECOG_buildModelFileName(fileName, nullptr, name, extension, &size) != RECOG_SUCCESS)
        return false;
    auto fileIO = RECOG_getFileIO();
    if (!fileIO)
        return false;
    FILE* file = fileIO->open(fileName, "rb", true);
    if (file == nullptr)
        return false;
    fileIO->close(file);
    return true;
}

// ---- Task vocabulary ---------------------------------------------------------------------------

RECOG_STATUS RECOG_addTaskWord(RECOG_VOCAB vocab, const char* text, uint32_t wordId, RECOG_WORD* out) {
    recogdat::check(out != nullptr && text != nullptr, "(NULL != phNewWord) && (NULL != utf8Word)", SOURCE,
                    __LINE__);
    if (vocab == nullptr || text == nullptr || out == nullptr)
        return RECOG_INVALID_PARAMETER;
    *out = nullptr;
    // A local copy is needed because the marker is cut off in place and text is const.
    char word[RECOG_MAX_WORD_LENGTH];
    recogdat::copyBounded(word, sizeof word, text, SOURCE, __LINE__);
    bool marked = false;
    // "call home;TSI" becomes "call home". Anything after the marker is dropped with it, and this
    // happens in every mode, so the marker does not reach the vocabulary.
    if (char* marker = strstr(word, ";TSI"); marker != nullptr) {
        marked = true;
        *marker = '\0';
    }
    RECOG_HANDLE recog = vocab->recognizer;
    if (!recogdat::check(recog != nullptr, "pRecog != NULL", SOURCE, __LINE__))
        return RECOG_FAILURE;
    bool transcribable = false;
    // Mode 1 makes only marked words transcribable, mode 2 makes all of them so, and any other
    // value none.
    switch (recog->tsiVocabularyMode) {
    case 1:
        transcribable = marked;
        break;
    case 2:
        transcribable = true;
        break;
    default:
        transcribable = false;
        break;
    }
    return RECOG_addVocabWord(vocab, word, RECOG_WORD_TYPE_CONTENT, transcribable, wordId, out);
}

// Only logs the version; nothing is stored.
void RECOG_setTaskVersion(int32_t major, int32_t minor) {
    FLDBUG_printfA("Task version = >{}.{}<\n", major, minor);
}

// Silence and wildcard must match exactly, while the garbage prefix may stand anywhere: "&SIL2" is
// false, "&GARBAGE01" is true. Unlike RECOGDAT_bIsSIModel, it does not accept the "$NSIL" form.
bool RECOG_isNonContentWordName(const char* name) {
    return name != nullptr &&
           (strcmp(name, RECOG_SILENCE_WORD) == 0 || strstr(name, RECOG_GARBAGE_WORD_PREFIX) != nullptr ||
            strcmp(name, RECOG_WILDCARD_WORD) == 0);
}

void RECOG_waitForNoSpeech(RECOG_HANDLE recog, uint32_t timeoutMs) {
    if (recog == nullptr || recog->frontend == nullptr)
        return;
    // The outcome of the wait is dropped, so the caller cannot tell whether speech ended or the
    // time ran out.
    recog->frontend->spchDetStruct.noSpeechEvent.waitForSingle(timeoutMs);
}
