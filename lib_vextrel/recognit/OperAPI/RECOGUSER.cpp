// The operator API: the operator record and its spoken language, loading its model files into its
// pool, the names of the models still to load and the trained-word checks.
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/collector/COLLECT.h"
#include "lib_vextrel/recognit/models/MODELSET.h"
#include "lib_vextrel/recognit/vocab/RecogDatInternal.h"

#include <string>

namespace {

constexpr const char* SOURCE = "recoguser";

// Each index is reachable under two names, compared exactly, case included.
constexpr const char* kLanguages[RECOG_LANGUAGE_COUNT][2] = {
    {"en_us", "enus"}, {"es_es", "eses"}, {"fr_fr", "frfr"}, {"nl_be", "nlbe"}, {"de_de", "dede"},
    {"en_gb", "engb"}, {"fr_ca", "frca"}, {"it_it", "itit"}, {"pt_br", "ptbr"}, {"fi_fi", "fifi"},
    {"es_mx", "esmx"}, {"ja_jp", "jajp"}, {"sv_se", "svse"}, {"da_dk", "dadk"}, {"nl_nl", "nlnl"},
    {"no_no", "nono"}, {"pt_pt", "ptpt"}, {"en_au", "enau"}, {"pl_pl", "plpl"}, {"el_gr", "elgr"},
    {"zh_cn", "zhcn"}, {"cs_cz", "cscz"}, {"ru_ru", "ruru"}, {"ko_kr", "kokr"}, {"zh_tw", "zhtw"},
    {"tr_tr", "trtr"}, {"en_in", "enin"}, {"hi_in", "hiin"}, {"hr_HR", "hrhr"}, {"hu_hu", "huhu"},
    {"id_id", "idid"}, {"ro_ro", "roro"}, {"sk_sk", "sksk"}, {"th_th", "thth"}, {"zh_hk", "zhhk"},
    {"sl_si", "slsi"}, {"sr_RS", "srrs"}, {"ar_ww", "arww"},
};

uint32_t timestampOf(RECOG_USER user) {
    return recogdat::codebookTimestamp(user->recognizer);
}

MODEL_LIST* nonContentPool(RECOG_USER user) {
    return user->recognizer != nullptr ? user->recognizer->nonContentModelPool : nullptr;
}

int32_t tsiMode(RECOG_USER user) {
    return user->recognizer != nullptr ? user->recognizer->tsiVocabularyMode : 0;
}

bool bypassEnabled() {
    int bypass = 0;
    SYSPARAM_getBool(SysParamBool::GreyFalcon_System_BypassRecognizerEnable, &bypass, false);
    return bypass == 1;
}

// Gives a failed list's models back: the references taken for models that did not reach the pool
// are released, and what nobody holds is destroyed with the list.
void discardList(MODEL_LIST* list, const MODEL_LIST* pool, bool referenced) {
    if (list == nullptr)
        return;
    if (referenced) {
        for (uint32_t i = 0; i < list->u32Count; ++i) {
            uint32_t index = 0;
            if (pool == nullptr || MODEL_getModelIndex(pool, list->items[i], &index) != RECOG_SUCCESS)
                MODEL_releaseReference(list->items[i], nullptr);
        }
    }
    MODEL_destroyList(list);
}

RECOG_STATUS replaceInPool(RECOG_USER user, MODEL_LIST* list, RECOG_STATUS status) {
    bool referenced = false;
    if (status == RECOG_SUCCESS) {
        status = MODEL_addListReferences(list);
        referenced = true;
    }
    if (status == RECOG_SUCCESS) {
        DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
        status = MODEL_replaceModels(list, &user->models);
    }
    if (status == RECOG_SUCCESS) {
        MODEL_freeList(list);
        return RECOG_SUCCESS;
    }
    DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
    discardList(list, &user->models, referenced);
    return status;
}

RECOG_MODEL_NAME_LIST newNameList(RECOG_USER user) {
    auto* list = recogdat::allocRecord<RECOG_MODEL_NAME_LIST_STRUCT>();
    if (list != nullptr)
        list->user = user;
    return list;
}

bool addName(RECOG_MODEL_NAME_LIST list, const char* name) {
    auto* cell = recogdat::allocRecord<RECOG_MODEL_NAME_CELL>();
    if (cell == nullptr)
        return false;
    recogdat::copyBounded(cell->name, sizeof cell->name, name, SOURCE, __LINE__);
    cell->next = list->head;
    list->head = cell;
    return true;
}

bool hasName(RECOG_MODEL_NAME_LIST list, const char* name) {
    for (const RECOG_MODEL_NAME_CELL* cell = list->head; cell != nullptr; cell = cell->next)
        if (recogdat::sameText(cell->name, name))
            return true;
    return false;
}

bool wordHasModel(RECOG_WORD word) {
    DidaruzuDovodoro::OSIL::Guard guard(*word->lock);
    return word->models.u32Count > 0;
}

RECOG_STATUS nextName(RECOG_MODEL_NAME_LIST list, char* buffer, uint32_t size) {
    RECOG_MODEL_NAME_CELL* cell = list->cursor;
    if (cell == nullptr)
        return RECOG_NO_MORE_NAMES;
    list->cursor = cell->next;
    if (strlen(cell->name) >= size)
        return RECOG_NAME_TOO_LONG;
    memcpy(buffer, cell->name, strlen(cell->name) + 1);
    return RECOG_SUCCESS;
}

} // namespace

// ---- Operator record and language --------------------------------------------------------------

int32_t RECOG_getLanguageIndex(const char* name) {
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < RECOG_LANGUAGE_COUNT; ++i)
        if (strcmp(kLanguages[i][0], name) == 0 || strcmp(kLanguages[i][1], name) == 0)
            return i;
    return -1;
}

const char* RECOG_getLanguageName(int32_t index) {
    return index >= 0 && index < RECOG_LANGUAGE_COUNT ? kLanguages[index][0] : nullptr;
}

int32_t RECOG_getSpokenLanguageIndex(int32_t defaultIndex) {
    char language[SYSPARAM_LIST_BUFFER_SIZE] = {};
    const uint32_t status =
        SYSPARAM_getString(SysParamString::GreyFalcon_User_SpokenLanguage, language, sizeof language, true);
    if ((status != SYSPARAM_SUCCESS && status != SYSPARAM_NOT_FOUND) || language[0] == '\0') {
        FLDBUG_printfA("RECOG: User spoken language matches TTS language.\n");
        return defaultIndex;
    }
    FLDBUG_printfA("RECOG: User spoken language override: {}.\n", language);
    return RECOG_getLanguageIndex(language);
}

RECOG_STATUS RECOG_createUser(RECOG_HANDLE recog, RECOG_USER* out, const char* name, int32_t languageIndex) {
    if (recog == nullptr || out == nullptr || name == nullptr)
        return RECOG_FAILURE;
    if (strlen(name) >= RECOG_MAX_USER_NAME_LENGTH)
        return RECOG_NAME_TOO_LONG;
    // A training cut after it committed its models left them aside: they go in place before any
    // model is read. Models that cannot all be put in place are a mix of two trainings.
    if (MODEL_completeFileSet(nullptr) == RECOG_FAILURE) {
        FLDBUG_printfA("RECOG: operator \"{}\" refused: the models of an interrupted training are not all in "
                       "place\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(name));
        return RECOG_MODEL_FILE_ERROR;
    }
    RECOG_USER user = RECOGDAT_createUser(recog, name, languageIndex);
    if (user == nullptr)
        return RECOG_OUT_OF_MEMORY;
    SOCKSEND_printfA(1, "User", "User: \"{}\"\n", name);
    *out = user;
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_destroyUser(RECOG_USER user) {
    if (user == nullptr)
        return RECOG_FAILURE;
    auto fileIO = RECOG_getFileIO();
    if (fileIO) {
        char vqPath[SYSPARAM_LIST_BUFFER_SIZE] = {};
        char utterancePath[SYSPARAM_LIST_BUFFER_SIZE] = {};
        SYSPARAM_getString(SysParamString::GreyFalcon_Train_VQfilePath, vqPath, sizeof vqPath, false);
        SYSPARAM_getString(SysParamString::GreyFalcon_Train_UtteranceFilePath, utterancePath,
                           sizeof utterancePath, false);
        const std::string patterns[] = {
            std::string(vqPath) + "*.vq",
            std::string(utterancePath) + "*.uttCep",
            std::string(utterancePath) + "*.uttAC",
            std::string(utterancePath) + "*.uttRaw",
            "*.raw",
        };
        for (const std::string& pattern : patterns)
            fileIO->deleteMatching(pattern.c_str(), false);
    }
    COLLECT_reset(user->recognizer);
    RECOGDAT_freeUser(user);
    return RECOG_SUCCESS;
}

RECOG_USER RECOG_getUser(RECOG_HANDLE recog) {
    if (!recogdat::check(recog != nullptr, "hRecog != RECOG_INVALID_HANDLE", SOURCE, __LINE__))
        return nullptr;
    return recog->user;
}

// ---- Loading models ----------------------------------------------------------------------------

namespace {

// The argument checks of the two single-file loads, with their texts.
struct LoadTexts {
    const char* siAssertion;
    const char* invalid;
    const char* tooLong;
};

RECOG_STATUS checkLoadArguments(RECOG_USER user, const char* name, bool haveData, const LoadTexts& texts) {
    const bool speakerIndependent = name != nullptr && RECOGDAT_bIsSIModel(name);
    recogdat::check(!speakerIndependent, texts.siAssertion, SOURCE, __LINE__);
    if (user == nullptr || name == nullptr || !haveData || speakerIndependent) {
        FLDBUG_printfA("{}", texts.invalid);
        return RECOG_INVALID_PARAMETER;
    }
    if (strlen(name) >= RECOG_MAX_MODEL_NAME_LENGTH) {
        FLDBUG_printfA("{}", texts.tooLong);
        return RECOG_NAME_TOO_LONG;
    }
    return RECOG_SUCCESS;
}

} // namespace

RECOG_STATUS RECOG_loadUserModel(RECOG_USER user, const char* fileName) {
    const RECOG_STATUS check = checkLoadArguments(user, fileName, true,
                                                  {"!RECOGDAT_bIsSIModel( utf8UserModelFileName )",
                                                   "RECOG_loadUserModel called with invalid parameter\n",
                                                   "RECOG_loadUserModel: model name string too long\n"});
    if (check != RECOG_SUCCESS)
        return check;
    const uint32_t timestamp = timestampOf(user);
    MODEL_LIST* list = nullptr;
    const RECOG_STATUS status = MODEL_loadModelFile(fileName, &timestamp, &list, true);
    return replaceInPool(user, list, status);
}

RECOG_STATUS RECOG_loadUserModelFromBuffer(RECOG_USER user, const char* name, const uint8_t* buffer,
                                           uint32_t size) {
    const RECOG_STATUS check =
        checkLoadArguments(user, name, buffer != nullptr,
                           {"!RECOGDAT_bIsSIModel( strUserModelFileName )",
                            "RECOG_loadUserModelFromBuffer called with invalid parameter\n",
                            "RECOG_loadUserModelFromBuffer: model name string too long\n"});
    if (check != RECOG_SUCCESS)
        return check;
    const uint32_t timestamp = timestampOf(user);
    MODEL_LIST* list = nullptr;
    const RECOG_STATUS status = MODEL_loadModelFileBuffer(buffer, size, &timestamp, &list, true);
    return replaceInPool(user, list, status);
}

RECOG_STATUS RECOG_loadUserModelFile(RECOG_USER user, RECOG_VOCAB vocab, const char* fileName, bool normalize,
                                     bool* loadedAny) {
    if (loadedAny != nullptr)
        *loadedAny = false;
    if (user == nullptr || vocab == nullptr || fileName == nullptr)
        return RECOG_FAILURE;
    if (strlen(fileName) >= RECOG_MAX_MODEL_NAME_LENGTH)
        return RECOG_NAME_TOO_LONG;
    const uint32_t timestamp = timestampOf(user);
    MODEL_LIST* list = nullptr;
    RECOG_STATUS status = MODEL_loadModelFile(fileName, &timestamp, &list, normalize);
    if (status != RECOG_SUCCESS) {
        if (list != nullptr)
            MODEL_destroyList(list);
        return status;
    }
    // Only the models the vocabulary needs are kept; the others are destroyed with the list.
    MODEL_LIST* needed = MODEL_createList(0);
    if (needed == nullptr) {
        MODEL_destroyList(list);
        return RECOG_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < list->u32Count && status == RECOG_SUCCESS; ++i) {
        MODEL_WORD_MODEL* model = list->items[i];
        const char* name = model->utf8PhoneticUnit;
        if (RECOGDAT_findWordNode(vocab, name) == nullptr && strcmp(name, RECOG_SILENCE_WORD) != 0)
            continue;
        bool inPool;
        {
            DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
            inPool = MODEL_findModel(&user->models, name) != nullptr;
        }
        if (inPool)
            continue;
        status = MODEL_appendToArray(needed, model);
        if (status == RECOG_SUCCESS)
            MODEL_addReference(model);
    }
    if (status == RECOG_SUCCESS && needed->u32Count > 0) {
        DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
        status = MODEL_mergeLists(&user->models, needed);
        if (status == RECOG_SUCCESS && loadedAny != nullptr)
            *loadedAny = true;
    }
    if (status != RECOG_SUCCESS) {
        DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
        for (uint32_t i = 0; i < needed->u32Count; ++i) {
            uint32_t index = 0;
            if (MODEL_getModelIndex(&user->models, needed->items[i], &index) != RECOG_SUCCESS)
                MODEL_releaseReference(needed->items[i], nullptr);
        }
    }
    MODEL_freeList(needed);
    MODEL_destroyList(list);
    return status;
}

namespace {

// The operator's template files of a word, newest kind first.
constexpr const char* kTemplateExtensions[] = {".bt2", ".bt1"};

// Loads the models of the named words from the first of their template files that loads.
void loadNamedModels(RECOG_USER user, RECOG_VOCAB vocab, const RECOG_MODEL_NAME_CELL* cell) {
    for (; cell != nullptr; cell = cell->next) {
        if (strlen(cell->name) >= RECOG_MAX_MODEL_NAME_LENGTH)
            continue;
        for (const char* extension : kTemplateExtensions) {
            char fileName[RECOG_MAX_MODEL_NAME_LENGTH * 3];
            uint32_t size = sizeof fileName;
            bool loaded = false;
            if (RECOG_buildModelFileName(fileName, user, cell->name, extension, &size) == RECOG_SUCCESS &&
                RECOG_loadUserModelFile(user, vocab, fileName, false, &loaded) == RECOG_SUCCESS)
                break;
        }
    }
}

} // namespace

RECOG_STATUS RECOG_loadUserModels(RECOG_VOCAB vocab, RECOG_USER user) {
    if (user == nullptr || vocab == nullptr)
        return RECOG_FAILURE;
    RECOG_MODEL_NAME_LIST names = nullptr;
    RECOG_STATUS status = RECOG_getModelNameList(user, vocab, &names, false);
    if (status != RECOG_SUCCESS)
        return status;
    loadNamedModels(user, vocab, names->head);
    RECOG_freeModelNameList(&names);
    DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
    return RECOGDAT_updateWordModelPools(vocab, &user->models, nonContentPool(user));
}

int32_t RECOG_deleteUserModelFiles(RECOG_USER user, RECOG_VOCAB vocab) {
    if (user == nullptr || vocab == nullptr)
        return -1;
    auto fileIO = RECOG_getFileIO();
    if (!fileIO)
        return -1;
    int32_t deleted = 0;
    for (const RECOG_LIST_CELL* cell = vocab->words; cell != nullptr; cell = cell->next) {
        auto* word = static_cast<RECOG_WORD>(cell->element);
        if (word == nullptr || !word->isContent || strlen(word->text) >= RECOG_MAX_MODEL_NAME_LENGTH)
            continue;
        for (const char* extension : kTemplateExtensions) {
            char fileName[RECOG_MAX_MODEL_NAME_LENGTH * 3];
            uint32_t size = sizeof fileName;
            if (RECOG_buildModelFileName(fileName, user, word->text, extension, &size) == RECOG_SUCCESS &&
                fileIO->exists(fileName, true) && fileIO->remove(fileName, true))
                ++deleted;
        }
    }
    return deleted;
}

bool RECOG_loadUserModelsForGrammar(RECOG_USER user, RECOG_GRAMMAR grammar) {
    if (user == nullptr || grammar == nullptr)
        return true;
    RECOG_VOCAB vocab = grammar->vocabulary;
    {
        DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
        if (MODEL_normalizePool(&user->models) != RECOG_SUCCESS)
            return false;
        if (tsiMode(user) != 0 && RECOGDAT_addTranscribedModels(vocab, &user->models) != RECOG_SUCCESS)
            return false;
    }
    RECOG_MODEL_NAME_LIST names = nullptr;
    if (RECOG_getUntrainedGrammarWordList(user, grammar, &names) == RECOG_SUCCESS) {
        loadNamedModels(user, vocab, names->head);
        RECOG_freeModelNameList(&names);
    }
    {
        DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
        if (RECOGDAT_updateWordModelPools(vocab, &user->models, nonContentPool(user)) != RECOG_SUCCESS)
            return false;
    }
    for (const RECOG_LIST_CELL* cell = grammar->links; cell != nullptr; cell = cell->next) {
        RECOG_WORD word = static_cast<RECOG_GRAMMAR_LINK_HANDLE>(cell->element)->word;
        if (RECOGDAT_isUntrained(word) || RECOGDAT_needsRetrain(word))
            return false;
    }
    return true;
}

// ---- Model-name lists --------------------------------------------------------------------------

RECOG_STATUS RECOG_getModelNameList(RECOG_USER user, RECOG_VOCAB vocab, RECOG_MODEL_NAME_LIST* out,
                                    bool includeTrained) {
    if (user == nullptr || vocab == nullptr || out == nullptr)
        return RECOG_FAILURE;
    *out = newNameList(user);
    if (*out == nullptr)
        return RECOG_OUT_OF_MEMORY;
    RECOG_STATUS status;
    {
        DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
        status = RECOGDAT_updateWordModelPools(vocab, &user->models, nonContentPool(user));
    }
    if (status != RECOG_SUCCESS) {
        RECOG_freeModelNameList(out);
        return status;
    }
    for (const RECOG_LIST_CELL* cell = vocab->words; cell != nullptr; cell = cell->next) {
        auto* word = static_cast<RECOG_WORD>(cell->element);
        if (word == nullptr || RECOGDAT_bIsSIModel(word->text))
            continue;
        if ((includeTrained || !wordHasModel(word)) && !addName(*out, word->text)) {
            RECOG_freeModelNameList(out);
            return RECOG_OUT_OF_MEMORY;
        }
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_getUntrainedGrammarWordList(RECOG_USER user, RECOG_GRAMMAR grammar,
                                               RECOG_MODEL_NAME_LIST* out) {
    if (user == nullptr || grammar == nullptr || out == nullptr || grammar->vocabulary == nullptr)
        return RECOG_FAILURE;
    *out = newNameList(user);
    if (*out == nullptr)
        return RECOG_OUT_OF_MEMORY;
    RECOG_STATUS status;
    {
        DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
        status = RECOGDAT_updateWordModelPools(grammar->vocabulary, &user->models, nonContentPool(user));
    }
    if (status != RECOG_SUCCESS) {
        RECOG_freeModelNameList(out);
        return status;
    }
    for (const RECOG_LIST_CELL* cell = grammar->links; cell != nullptr; cell = cell->next) {
        RECOG_WORD word = static_cast<RECOG_GRAMMAR_LINK_HANDLE>(cell->element)->word;
        if (word == nullptr || RECOGDAT_bIsSIModel(word->text) || wordHasModel(word) ||
            hasName(*out, word->text))
            continue;
        if (!addName(*out, word->text)) {
            RECOG_freeModelNameList(out);
            return RECOG_OUT_OF_MEMORY;
        }
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_getFirstModelName(RECOG_MODEL_NAME_LIST list, char* buffer, uint32_t size) {
    if (list == nullptr || buffer == nullptr)
        return RECOG_FAILURE;
    list->cursor = list->head;
    return nextName(list, buffer, size);
}

RECOG_STATUS RECOG_getNextModelName(RECOG_MODEL_NAME_LIST list, char* buffer, uint32_t size) {
    if (list == nullptr || buffer == nullptr)
        return RECOG_FAILURE;
    return nextName(list, buffer, size);
}

void RECOG_freeModelNameList(RECOG_MODEL_NAME_LIST* list) {
    if (list == nullptr || *list == nullptr)
        return;
    RECOG_MODEL_NAME_CELL* cell = (*list)->head;
    while (cell != nullptr) {
        RECOG_MODEL_NAME_CELL* next = cell->next;
        SYSMEM_free(cell);
        cell = next;
    }
    SYSMEM_free(*list);
    *list = nullptr;
}

// ---- Trained-word checks -----------------------------------------------------------------------

bool RECOG_areAllWordsTrained(RECOG_USER user, RECOG_VOCAB vocab) {
    if (user == nullptr || vocab == nullptr)
        return false;
    if (bypassEnabled())
        return true;
    {
        DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
        RECOG_STATUS status = MODEL_normalizePool(&user->models);
        if (status == RECOG_SUCCESS && tsiMode(user) != 0)
            status = RECOGDAT_addTranscribedModels(vocab, &user->models);
        if (status == RECOG_SUCCESS)
            status = RECOGDAT_updateWordModelPools(vocab, &user->models, nonContentPool(user));
        if (status != RECOG_SUCCESS)
            return false;
    }
    for (const RECOG_LIST_CELL* cell = vocab->words; cell != nullptr; cell = cell->next) {
        auto* word = static_cast<RECOG_WORD>(cell->element);
        if (word != nullptr && (RECOGDAT_isUntrained(word) || RECOGDAT_needsRetrain(word)))
            return false;
    }
    return true;
}

RECOG_STATUS RECOG_updateVocab(RECOG_USER user, RECOG_VOCAB vocab) {
    const uint32_t start = DidaruzuDovodoro::OSIL::getTickCount();
    RECOG_STATUS status = RECOG_INVALID_PARAMETER;
    if (user != nullptr && vocab != nullptr) {
        {
            DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
            status = RECOGDAT_pruneModelPool(vocab, &user->models);
        }
        if (status == RECOG_SUCCESS && !RECOG_areAllWordsTrained(user, vocab))
            status = RECOG_UNTRAINED_WORDS;
    }
    FLDBUG_printfA("RECOG_updateVocab() - elapsed time was {}",
                   DidaruzuDovodoro::OSIL::getTickCount() - start);
    return status;
}

RECOG_STATUS RECOG_addTranscribedVocabModels(RECOG_USER user, RECOG_VOCAB vocab) {
    if (user == nullptr || vocab == nullptr)
        return RECOG_FAILURE;
    if (tsiMode(user) == 0)
        return RECOG_SUCCESS;
    DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
    return RECOGDAT_addTranscribedModels(vocab, &user->models);
}

RECOG_STATUS RECOG_addTranscribedWordModel(RECOG_USER user, RECOG_WORD word) {
    if (user == nullptr || word == nullptr)
        return RECOG_INVALID_PARAMETER;
    if (tsiMode(user) == 0)
        return RECOG_SUCCESS;
    DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
    if (MODEL_findModel(&user->models, word->text) != nullptr)
        return RECOG_SUCCESS;
    MODEL_LIST* transcribed = nullptr;
    RECOG_STATUS status = MODEL_transcribeWord(recogdat::phonemeModels(), word->text, &transcribed);
    if (status == RECOG_SUCCESS && transcribed != nullptr) {
        status = MODEL_addListReferences(transcribed);
        if (status == RECOG_SUCCESS)
            status = MODEL_mergeLists(&user->models, transcribed);
        if (status == RECOG_SUCCESS) {
            MODEL_freeList(transcribed);
            return RECOG_SUCCESS;
        }
        discardList(transcribed, &user->models, true);
        return status;
    }
    if (transcribed != nullptr)
        MODEL_destroyList(transcribed);
    return status;
}
