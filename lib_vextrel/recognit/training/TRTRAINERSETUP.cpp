// Set-up of a training call: the unit list, the unknown words of do-not-train phrases, the unit
// models, the prompts' transcriptions and the state counts and state data of the new models.
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/training/TRTRAINERInternal.h"
#include "lib_vextrel/recognit/vocab/RecogDatInternal.h"

#include <string.h>

#include <algorithm>

using namespace trtrainer;

namespace {

// The copy comes from SYSMEM_malloc and belongs to the caller, who gives it back with SYSMEM_free.
// Null means the allocation failed, so every caller tests for it. The text itself must not be
// null, since its length is taken first.
char* copyText(const char* text) {
    const size_t length = strlen(text);
    auto* copy = static_cast<char*>(SYSMEM_malloc(length + 1));
    if (copy != nullptr)
        memcpy(copy, text, length + 1);
    return copy;
}

// Ties a unit and its model together in both directions, so either can be reached from the other.
// A null on either side leaves both untouched, which lets callers pass the result of a lookup
// straight in. Linking the same pair again changes nothing.
void linkUnit(TRTRAINER_PHONETIC_UNIT_NODE* node, MODEL_WORD_MODEL* model) {
    if (node == nullptr || model == nullptr)
        return;
    node->pModel = model;
    model->pPhoneticUnitNode = node;
}

// Adds the prompt's repetitions to one of two counters, chosen by whether the prompt is embedded.
// It runs once per appearance in a transcription: a unit that occurs twice in a prompt of 3
// repetitions gains 6. A null node is skipped.
void countOccurrences(TRTRAINER_PHONETIC_UNIT_NODE* node, const TRAIN_PROMPT* prompt) {
    if (node == nullptr)
        return;
    if (prompt->embedded)
        node->dwEmbeddedOccurrences += prompt->repetitions;
    else
        node->dwDiscreteOccurrences += prompt->repetitions;
}

// The comparison takes at most as many characters as the prefix has, so a word shorter than the
// prefix does not match. Case matters here, unlike in the unit and word comparisons elsewhere in
// this file.
bool isDoNotUse(const std::string& word) {
    return word.compare(0, strlen(TRAIN_DO_NOT_USE_PREFIX), TRAIN_DO_NOT_USE_PREFIX) == 0;
}

// The unknown-word record of one word; 1 when its model cannot be had.
RECOG_STATUS makeUnknownWord(RECOG_VOCAB trainerVocab, const std::string& text,
                             TRTRAINER_UNKNOWN_WORD* record) {
    MODEL_WORD_MODEL* model = nullptr;
    uint8_t attribute = 1;
    if (!isDoNotUse(text)) {
        // An ordinary word gets a model built from the phoneme models out of its spelling. A
        // success status with no model counts as a failure too, because the code below relies on
        // having one.
        if (MODEL_transcribeWordSingle(recogdat::phonemeModels(), text.c_str(), &model) != RECOG_SUCCESS ||
            model == nullptr)
            return RECOG_FAILURE;
    } else {
        // A word with the prefix borrows from the trainer vocabulary: the prefix is cut off, the
        // plain word is looked up, and its model of the same plain name is duplicated. The
        // duplicate carries the full prefixed text as its name, and the vocabulary's own model
        // stays as it was.
        const std::string plain = text.substr(strlen(TRAIN_DO_NOT_USE_PREFIX));
        RECOG_WORD word = RECOGDAT_findWordNode(trainerVocab, plain.c_str());
        if (word == nullptr)
            return RECOG_FAILURE;
        attribute = 1;
        const MODEL_WORD_MODEL* source = MODEL_findModel(&word->models, plain.c_str());
        if (source == nullptr || MODEL_duplicateModel(source, &model, text.c_str()) != RECOG_SUCCESS)
            return RECOG_FAILURE;
    }
    record->text = copyText(text.c_str());
    record->u8Attribute = attribute;
    // Until the append succeeds the model belongs to this function, so it is destroyed here on
    // failure. The text is left in the record, where the caller's clean-up of the whole array
    // frees it.
    if (record->text == nullptr || MODEL_appendToArray(&record->models, model) != RECOG_SUCCESS) {
        MODEL_destroyModel(model);
        return RECOG_OUT_OF_MEMORY;
    }
    // The reference is taken only once the list holds the model. TRTRAINER_freeUnknownWordLists
    // gives it back before it releases the models.
    MODEL_addReference(model);
    return RECOG_SUCCESS;
}

} // namespace

// ---- unit list --------------------------------------------------------------------------------------

RECOG_STATUS TRTRAINER_addPhoneticUnit(TRTRAINER_PHONETIC_UNIT_NODE** head, const char* name,
                                       uint8_t attribute, TRTRAINER_PHONETIC_UNIT_NODE** out) {
    if (out != nullptr)
        *out = nullptr;
    if (head == nullptr || name == nullptr)
        return RECOG_FAILURE;
    // The limit counts the terminator, so 79 bytes is the longest name accepted. That is the same
    // length to which promptWords cuts the words of a prompt.
    if (strlen(name) >= WORD_BUFFER)
        return RECOG_NAME_TOO_LONG;
    // The zeroed memory matters: it starts both occurrence counters at 0, leaves the score and
    // energy arrays null and gives the new head no predecessor. Names already in the list are not
    // looked for, so the caller has to avoid duplicates.
    auto* node =
        static_cast<TRTRAINER_PHONETIC_UNIT_NODE*>(SYSMEM_calloc(1, sizeof(TRTRAINER_PHONETIC_UNIT_NODE)));
    if (node == nullptr)
        return RECOG_OUT_OF_MEMORY;
    node->utf8PhoneticUnit = copyText(name);
    if (node->utf8PhoneticUnit == nullptr) {
        SYSMEM_free(node);
        return RECOG_OUT_OF_MEMORY;
    }
    node->u8Attribute = attribute;
    node->u8RepetitionClass = 0;
    node->u8FilterAnswer = 1;
    node->pNextPhoneticUnitNode = *head;
    if (*head != nullptr)
        (*head)->pPrevPhoneticUnitNode = node;
    *head = node;
    if (out != nullptr)
        *out = node;
    return RECOG_SUCCESS;
}

TRTRAINER_PHONETIC_UNIT_NODE* TRTRAINER_findPhoneticUnit(TRTRAINER_PHONETIC_UNIT_NODE* head,
                                                         const char* name) {
    // The walk starts at the newest node, so of two nodes with the same name the later one is
    // found. A null name ends the loop before the first comparison.
    for (TRTRAINER_PHONETIC_UNIT_NODE* node = head; node != nullptr && name != nullptr;
         node = node->pNextPhoneticUnitNode)
        if (equalsIgnoringCase(node->utf8PhoneticUnit, name))
            return node;
    return nullptr;
}

void TRTRAINER_freePhoneticUnits(TRTRAINER_PHONETIC_UNIT_NODE** head) {
    if (head == nullptr)
        return;
    TRTRAINER_PHONETIC_UNIT_NODE* node = *head;
    while (node != nullptr) {
        // The successor is read before the node is freed, as the node's memory may not be touched
        // afterwards. The model a node points to is not released here.
        TRTRAINER_PHONETIC_UNIT_NODE* next = node->pNextPhoneticUnitNode;
        SYSMEM_free(node->utf8PhoneticUnit);
        SYSMEM_free(node->paDecoderResults);
        SYSMEM_free(node->paTrainingEnergies);
        SYSMEM_free(node);
        node = next;
    }
    *head = nullptr;
}

// ---- unknown words ----------------------------------------------------------------------------------

RECOG_STATUS TRTRAINER_buildUnknownWordLists(RECOG_HANDLE hRecog, TRAIN_PROMPT* first,
                                             RECOG_VOCAB trainerVocab, TRTRAINER_UNKNOWN_WORD** records,
                                             uint32_t* count) {
    if (records == nullptr || count == nullptr)
        return RECOG_FAILURE;
    *records = nullptr;
    *count = 0;
    if (hRecog == nullptr || hRecog->training == nullptr || trainerVocab == nullptr)
        return RECOG_FAILURE;
    // The words are gathered first and the records made afterwards, so the array can be allocated
    // once at its exact size.
    std::vector<std::string> unknown;
    for (TRAIN_PROMPT* prompt : promptsFrom(first, ALL_PROMPTS)) {
        if (!prompt->embedded || !prompt->doNotTrain)
            continue;
        // Words past the configured number per embedded line are not examined. A word is taken
        // once however often it occurs, and spellings that differ only in case count as the same
        // word, the first one met being kept.
        for (const std::string& word : promptWords(prompt->text, hRecog->training->wordsPerEmbeddedLine))
            if (RECOGDAT_findWordNode(trainerVocab, word.c_str()) == nullptr &&
                std::none_of(unknown.begin(), unknown.end(), [&](const std::string& u) {
                    return equalsIgnoringCase(u.c_str(), word.c_str());
                }))
                unknown.push_back(word);
    }
    // Finding no unknown words is a success, with the null array and zero count set above as its
    // result.
    if (unknown.empty())
        return RECOG_SUCCESS;
    auto* made =
        static_cast<TRTRAINER_UNKNOWN_WORD*>(SYSMEM_calloc(unknown.size(), sizeof(TRTRAINER_UNKNOWN_WORD)));
    if (made == nullptr)
        return RECOG_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < unknown.size(); ++i) {
        const RECOG_STATUS status = makeUnknownWord(trainerVocab, unknown[i], &made[i]);
        if (status != RECOG_SUCCESS) {
            // The full size is passed although later records were not filled in. They are still
            // all zero from the calloc, and the record that failed may already own its text.
            TRTRAINER_freeUnknownWordLists(made, uint32_t(unknown.size()));
            return status;
        }
    }
    *records = made;
    *count = uint32_t(unknown.size());
    return RECOG_SUCCESS;
}

void TRTRAINER_freeUnknownWordLists(TRTRAINER_UNKNOWN_WORD* records, uint32_t count) {
    if (records == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        // References go first and models second, the reverse of the order in which makeUnknownWord
        // appended the model and then added its reference.
        MODEL_releaseListReferences(&records[i].models);
        MODEL_releaseListModels(&records[i].models);
        SYSMEM_free(records[i].text);
    }
    SYSMEM_free(records);
}

// ---- unit models and transcriptions -----------------------------------------------------------------

RECOG_STATUS TRTRAINER_createUnitModels(TRTRAINER_PHONETIC_UNIT_NODE* units,
                                        const uint32_t numCodewords[MODEL_NUM_STREAMS], MODEL_LIST* pool) {
    for (TRTRAINER_PHONETIC_UNIT_NODE* node = units; node != nullptr; node = node->pNextPhoneticUnitNode) {
        MODEL_WORD_MODEL* model = nullptr;
        // The model starts with 0 states because the number is not known yet: it can depend on the
        // occurrences counted by TRTRAINER_setupPromptNetworks. TRTRAINER_prepareModels allocates
        // the state data later.
        RECOG_STATUS status = MODEL_createModel(node->utf8PhoneticUnit, numCodewords, 0, &model, false);
        if (status == RECOG_SUCCESS)
            status = MODEL_putModel(pool, model);
        if (status != RECOG_SUCCESS) {
            // This is reached both when creation failed and when the pool did not take the model.
            // Models put into the pool in earlier rounds stay there.
            MODEL_destroyModel(model);
            return status;
        }
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS TRTRAINER_setupPromptNetworks(TRTRAINER_PHONETIC_UNIT_NODE* units, TRAIN_PROMPT* first,
                                           uint16_t count, MODEL_LIST* pool,
                                           const TRVOCAB_DICTIONARY* dictionary, RECOG_VOCAB trainerVocab) {
    (void)trainerVocab;
    // The silence model has to be in the pool before this call, since every transcription begins
    // with it and has it after each word.
    MODEL_WORD_MODEL* silence = MODEL_findModel(pool, MODEL_SILENCE_NAME);
    if (silence == nullptr) {
        assertion("pSilenceModel != NULL", __LINE__);
        return RECOG_FAILURE;
    }
    // The silence unit may be missing from the list; linking and counting then do nothing for it,
    // while the transcriptions still contain silence.
    TRTRAINER_PHONETIC_UNIT_NODE* silenceNode = TRTRAINER_findPhoneticUnit(units, MODEL_SILENCE_NAME);
    linkUnit(silenceNode, silence);
    for (TRAIN_PROMPT* prompt : promptsFrom(first, count)) {
        // A prompt trained again starts its transcription anew.
        prompt->transcription.u32Count = 0;
        if (MODEL_appendToArray(&prompt->transcription, silence) != RECOG_SUCCESS)
            return RECOG_OUT_OF_MEMORY;
        // Occurrences add up over the prompts and are not reset here, so the nodes should come in
        // with zero counts. With two words and 4 repetitions, silence is counted at the start and
        // after each word, giving 3 x 4 = 12.
        countOccurrences(silenceNode, prompt);
        const std::vector<std::string> words = promptWords(prompt->text, TRAIN_MAX_PROMPT_MODELS);
        uint32_t slot = 0;
        for (const std::string& word : words) {
            TRVOCAB_ENTRY* entry = nullptr;
            // The first word without an entry ends the whole call. Prompts handled before it keep
            // their transcriptions and their share of the counts.
            if (TRVOCAB_findWord(dictionary, word.c_str(), &entry) != RECOG_SUCCESS || entry == nullptr) {
                FLDBUG_printfA("TRAIN: ERROR: Word from prompt not in dictionary: {}.\n",
                               DidaruzuDovodoro::loggablePeerTextUtf8(word));
                prompt->modelSlots[slot] = nullptr;
                return RECOG_WORD_NOT_FOUND;
            }
            // The slot receives the model with the word's own name, while the transcription below
            // receives the models of the word's units. The two lookups are separate and their
            // results can differ.
            prompt->modelSlots[slot++] = MODEL_findModel(pool, word.c_str());
            for (uint32_t u = 0; u < entry->dwNumPhoneticUnits; ++u) {
                MODEL_WORD_MODEL* model = MODEL_findModel(pool, entry->ppPhoneticUnits[u]);
                if (model == nullptr) {
                    assertion("pModel != NULL", __LINE__);
                    prompt->modelSlots[slot] = nullptr;
                    return RECOG_FAILURE;
                }
                if (MODEL_appendToArray(&prompt->transcription, model) != RECOG_SUCCESS)
                    return RECOG_OUT_OF_MEMORY;
                TRTRAINER_PHONETIC_UNIT_NODE* node =
                    TRTRAINER_findPhoneticUnit(units, entry->ppPhoneticUnits[u]);
                // The unit and its model are joined here, the first place where both are at hand.
                // A unit that occurs again is simply linked once more to the model of that name.
                linkUnit(node, model);
                countOccurrences(node, prompt);
            }
            if (MODEL_appendToArray(&prompt->transcription, silence) != RECOG_SUCCESS)
                return RECOG_OUT_OF_MEMORY;
            countOccurrences(silenceNode, prompt);
        }
        // A null marks the end of the slots in use. A prompt without words gets it in the first
        // slot and has a transcription of one silence.
        prompt->modelSlots[slot] = nullptr;
    }
    return RECOG_SUCCESS;
}

// ---- state counts and state data --------------------------------------------------------------------

void TRTRAINER_freeStateCounts(TRTRAINER_STATE_COUNT_TABLE* table) {
    if (table == nullptr)
        return;
    // Only the first dwCount entries are visited, so the count must cover exactly those whose name
    // was stored. Clearing the pointer and count afterwards leaves an empty table.
    for (uint32_t i = 0; i < table->dwCount; ++i)
        SYSMEM_free(table->paEntries[i].name);
    SYSMEM_free(table->paEntries);
    table->paEntries = nullptr;
    table->dwCount = 0;
}

RECOG_STATUS TRTRAINER_computeStateCounts(TRAIN_SYSTEM* training, const MODEL_LIST* pool,
                                          const MODEL_LIST* operatorModels,
                                          const TRAIN_UPDATE_TYPE* updateTypes,
                                          TRTRAINER_PHONETIC_UNIT_NODE* units, const char* directory,
                                          TRTRAINER_STATE_COUNT_TABLE* table) {
    if (training == nullptr || pool == nullptr || updateTypes == nullptr || table == nullptr)
        return RECOG_FAILURE;
    uint32_t nodes = 0;
    for (TRTRAINER_PHONETIC_UNIT_NODE* node = units; node != nullptr; node = node->pNextPhoneticUnitNode)
        ++nodes;
    table->dwCount = 0;
    // The extra entry keeps the request above zero bytes for an empty unit list, so a null result
    // can be read as lack of memory.
    table->paEntries =
        static_cast<TRTRAINER_STATE_COUNT*>(SYSMEM_calloc(nodes + 1, sizeof(TRTRAINER_STATE_COUNT)));
    if (table->paEntries == nullptr)
        return RECOG_OUT_OF_MEMORY;

    int fixedStates = 0;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_Train_FixedNumberStates, &fixedStates, false);
    float perState = 1.8f;
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Train_VqTransitionsPerState, &perState, false);
    int minimumStates = 22;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_Train_MinimumStates, &minimumStates, false);
    // The configured minimum cannot go below 3: a setting of 1 gives 3, while the initial 22 stays
    // 22.
    const int32_t minimum = std::max(3, minimumStates);

    for (TRTRAINER_PHONETIC_UNIT_NODE* node = units; node != nullptr; node = node->pNextPhoneticUnitNode) {
        const char* name = node->utf8PhoneticUnit;
        uint32_t states = 0;
        uint32_t index = 0;
        // The order of these cases decides which rule wins. Silence has 1 state whatever the
        // settings say, and a fixed number of states comes before both the merge rule and the
        // count from the data.
        if (equalsIgnoringCase(name, MODEL_SILENCE_NAME)) {
            states = 1;
        } else if (MODEL_findModelIndex(pool, name, &index) != RECOG_SUCCESS) {
            assertion("0", __LINE__);
            // A unit without a model gets no table entry, so the table can be shorter than the
            // unit list.
            continue;
        } else if (fixedStates != 0) {
            states = uint32_t(fixedStates);
        } else if (updateTypes[index] == TRAIN_TYPE_MERGE) {
            const MODEL_WORD_MODEL* existing = MODEL_findModel(operatorModels, name);
            states = existing != nullptr ? existing->dwNumStates : TRTRAINER_DEFAULT_STATES;
            FLDBUG_printfA("Setting {} to {} states\n", name, states);
        } else {
            uint32_t transitions = 0;
            // The discrete occurrences must already be counted, so TRTRAINER_setupPromptNetworks
            // has to run before this.
            const RECOG_STATUS status = TRAIN_getNumberVqTransitions(
                training, name, directory, node->dwDiscreteOccurrences, &transitions);
            if (status != RECOG_SUCCESS) {
                FLDBUG_printfA(
                    "TRAIN: Failure getting number of VQ transitions (error {}, phonetic unit {}).\n", status,
                    name);
                TRTRAINER_freeStateCounts(table);
                return status;
            }
            // The cast drops the fraction. With 1.8 transitions per state, 100 transitions give 55
            // states; 30 give 16, which a minimum of 22 raises to 22.
            int32_t computed = int32_t(float(transitions) / perState);
            if (computed < minimum) {
                FLDBUG_printfA("TRAIN: Model size too small by {}. Word: \"{}\"\n", minimum - computed,
                               DidaruzuDovodoro::loggablePeerTextUtf8(name));
                computed = minimum;
            }
            states = uint32_t(computed);
        }
        TRTRAINER_STATE_COUNT& entry = table->paEntries[table->dwCount];
        entry.name = copyText(name);
        if (entry.name == nullptr) {
            TRTRAINER_freeStateCounts(table);
            return RECOG_OUT_OF_MEMORY;
        }
        entry.dwNumStates = states;
        // The count goes up only after the name is stored, so the clean-up on a failed copy frees
        // just the finished entries.
        ++table->dwCount;
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS TRTRAINER_prepareModels(TRAIN_SYSTEM* training, MODEL_LIST* pool,
                                     const MODEL_LIST* operatorModels, const TRAIN_UPDATE_TYPE* updateTypes,
                                     TRTRAINER_PHONETIC_UNIT_NODE* units, const char* directory,
                                     uint32_t creationType, int32_t floor) {
    TRTRAINER_STATE_COUNT_TABLE table{};
    RECOG_STATUS status =
        TRTRAINER_computeStateCounts(training, pool, operatorModels, updateTypes, units, directory, &table);
    // The table needs no freeing here: on each failure it was either never allocated or already
    // freed by the call.
    if (status != RECOG_SUCCESS)
        return status;
    for (TRTRAINER_PHONETIC_UNIT_NODE* node = units; node != nullptr && status == RECOG_SUCCESS;
         node = node->pNextPhoneticUnitNode) {
        uint32_t states = TRTRAINER_DEFAULT_STATES;
        for (uint32_t i = 0; i < table.dwCount; ++i)
            if (equalsIgnoringCase(table.paEntries[i].name, node->utf8PhoneticUnit))
                states = table.paEntries[i].dwNumStates;
        uint32_t index = 0;
        if (MODEL_findModelIndex(pool, node->utf8PhoneticUnit, &index) != RECOG_SUCCESS) {
            status = RECOG_FAILURE;
            break;
        }
        MODEL_WORD_MODEL* model = pool->items[index];
        // The state data must exist before the creation type is set and the model is filled or
        // normalised. From here on a failure leaves the loop with its status, so the table is
        // still freed at the end.
        status = MODEL_allocStateData(model, states);
        if (status != RECOG_SUCCESS)
            break;
        if (updateTypes[index] == TRAIN_TYPE_MERGE) {
            // A merge needs the operator's model as its source, so its absence is a failure here,
            // although the state count above falls back to a default.
            const MODEL_WORD_MODEL* existing = MODEL_findModel(operatorModels, node->utf8PhoneticUnit);
            if (existing == nullptr) {
                status = RECOG_FAILURE;
                break;
            }
            status = MODEL_copyModel(model, existing);
            if (status != RECOG_SUCCESS)
                break;
            // The base flag is added to the creation type of the operator's model, whose other
            // bits are kept; the creationType argument plays no part for merged units.
            model->eModelCreationType = existing->eModelCreationType | MODEL_CREATION_HAS_BASE;
        } else {
            model->eModelCreationType = creationType;
            if (!(training->adapting || creationType != MODEL_CREATION_INVALID))
                assertion("pTrainSystem->bAdapting || ( eModelCreationType != MODEL_CREATION_INVALID )",
                          __LINE__);
        }
    }
    // Normalisation is a second pass that starts only when every model has its state data. It
    // covers merged and new models alike and stops at the first failure, whose status is returned.
    for (TRTRAINER_PHONETIC_UNIT_NODE* node = units; node != nullptr && status == RECOG_SUCCESS;
         node = node->pNextPhoneticUnitNode) {
        MODEL_WORD_MODEL* model = MODEL_findModel(pool, node->utf8PhoneticUnit);
        if (model != nullptr)
            status = TRNORM_normalizeModel(model, floor);
    }
    TRTRAINER_freeStateCounts(&table);
    return status;
}
