// The word-model trainer: the unit list, the temporary model pool, the Baum-Welch iterations
// over the stored VQ utterances, the scores, the model files and the hand-over to the operator.
#include "lib_vextrel/recognit/training/TRTRAINER.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/decoder/DECODER.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/models/MODELSET.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/training/TRAINHELPER.h"
#include "lib_vextrel/recognit/training/TRBW.h"
#include "lib_vextrel/recognit/training/TRNET.h"
#include "lib_vextrel/recognit/training/TRSCORE.h"
#include "lib_vextrel/recognit/training/TRTRAINERInternal.h"
#include "lib_vextrel/recognit/training/TrainInternal.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <memory>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace trtrainer {

void assertion(const char* expression, int line) {
    OSIL::OSIL_Assert(expression, SOURCE, line);
}

// A null on either side compares as different, even against another null, so callers may pass
// names that were not set.
bool equalsIgnoringCase(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// Splits a prompt's text into at most limit words, each cut to WORD_BUFFER - 1 bytes so that it
// fits a name buffer with its terminator. Null text gives an empty list. Words past the limit are
// dropped without a report.
std::vector<std::string> promptWords(const char* text, uint32_t limit) {
    std::vector<std::string> words = text == nullptr ? std::vector<std::string>{} : train::wordsOf(text);
    if (words.size() > limit)
        words.resize(limit);
    for (std::string& word : words)
        if (word.size() > WORD_BUFFER - 1)
            word.resize(WORD_BUFFER - 1);
    return words;
}

// Collects up to count prompts, walking the list from first on; fewer come back when the list ends
// sooner, none for a null first. The cast from node to prompt holds only while the list node is
// the first member of TRAIN_PROMPT.
std::vector<TRAIN_PROMPT*> promptsFrom(TRAIN_PROMPT* first, uint32_t count) {
    std::vector<TRAIN_PROMPT*> prompts;
    for (LIST_NODE* node = first != nullptr ? &first->node : nullptr;
         node != nullptr && prompts.size() < count; node = LIST_getNext(node))
        prompts.push_back(reinterpret_cast<TRAIN_PROMPT*>(node));
    return prompts;
}

// Looks up the text of an error number and sends both on as a recognizer event. A number without
// an entry in the table is dropped silently, so a new ERROR_ constant needs its row here to be
// reported.
void reportError(RECOG_HANDLE hRecog, int32_t number) {
    static const struct {
        int32_t number;
        const char* text;
    } texts[] = {
        {ERROR_NO_PROMPTS, "No prompts defined."},
        {ERROR_POOL_MEMORY, "Failed to allocate memory for model pool."},
        {ERROR_ADD_USER_POOL, "Failed to add user pool to temporary model pool."},
        {ERROR_CODEWORD_COUNTS, "Failed to get number of codewords."},
        {ERROR_ADD_SILENCE, "Failed to add silence to list of models to train."},
        {ERROR_DICTIONARY_INIT, "Dictionary initialization failed."},
        {ERROR_DICTIONARY_ADD, "Failed to add word to dictionary."},
        {ERROR_UPDATE_TABLE_MEMORY, "Failed to allocate memory for update model table."},
        {ERROR_MODEL_NOT_IN_POOL, "Failed to find model in model pool."},
        {ERROR_BUFFER_POOL, "Failed to initialize buffer pool. Memory allocation failure."},
        {ERROR_NETWORK_MEMORY, "Failed to create HMM network because of memory allocation failure."},
        {ERROR_NETWORK_MODEL_MISSING, "Failed to create HMM network. Model not found."},
        {ERROR_NETWORK_MODEL_CORRUPT, "Failed to create HMM network. Model got corrupted."},
        {ERROR_NETWORK, "Failed to create HMM network."},
        {ERROR_VQ_NAME, "Failed to get VQ file name."},
        {ERROR_VQ_MEMORY, "Failed to read VQ file. Memory allocation"},
        {ERROR_VQ_NOT_FOUND, "Failed to read VQ file. File not found."},
        {ERROR_VQ_CORRUPT, "Failed to read VQ file. File corrupt."},
        {ERROR_VQ_READ, "Failed to read VQ file."},
        {ERROR_ITERATION_MEMORY, "Training iteration failed. Memory allocation."},
        {ERROR_ITERATION_MODEL_CORRUPT, "Training iteration failed. Model got corrupted."},
        {ERROR_ITERATION, "Training iteration failed."},
        {ERROR_MODEL_FILE_NAME, "Failed to create model file name."},
        {ERROR_MODEL_FILE_SAVE, "Failed to save model file."},
        {ERROR_MERGE_POOLS, "Failed to add temporary model pool to user pool."},
        {ERROR_UNIT_MODELS, "Failed to initialize variables for training. Possible memory allocation failure "
                            "or corrupt VQ file."},
        {ERROR_UNKNOWN_WORDS, "Failed to copy unknown vocabulary."},
    };
    for (const auto& entry : texts)
        if (entry.number == number) {
            RECOGEVENT_reportError(hRecog, number, entry.text);
            return;
        }
}

} // namespace trtrainer

using namespace trtrainer;

namespace {

constexpr uint32_t PROGRESS_COMPUTATION = 1;
// Lowest log value a probability may have in the training; blendSilence, the re-estimation and the
// merges share it so that no codeword ends up impossible.
constexpr int32_t TRAINING_FLOOR = MODEL_NORMALIZATION_FLOOR;

void reportComputationProgress(RECOG_HANDLE hRecog, uint32_t percent) {
    train::reportProgress(hRecog, PROGRESS_COMPUTATION, percent);
}

bool isSilenceName(const char* name) {
    return equalsIgnoringCase(name, MODEL_SILENCE_NAME);
}

// Matches the marker anywhere in the name and with its exact case, unlike the silence test, which
// compares the whole name and ignores case.
bool isGarbageName(const char* name) {
    return name != nullptr && strstr(name, MODEL_GARBAGE_MARKER) != nullptr;
}

// Everything one training call owns; the clean-up runs whatever the outcome.
struct TrainerRun {
    // The inputs down to givenSilence are set by TRTRAINER_trainModels before run() and are
    // borrowed: cleanUp frees none of them.
    RECOG_HANDLE recog = nullptr;
    TRAIN_SYSTEM* training = nullptr;
    RECOG_USER user = nullptr;
    const char* directory = nullptr;
    TRAIN_PROMPT* first = nullptr;
    uint16_t count = 0;
    // Null makes the run train a silence model of its own: buildPool then adds a silence unit.
    // When it is given, finishModels takes the silence distribution from it instead of from the
    // pool.
    MODEL_WORD_MODEL* givenSilence = nullptr;

    RECOG_VOCAB activeVocab = nullptr;
    RECOG_VOCAB trainerVocab = nullptr;
    TRTRAINER_UNKNOWN_WORD* unknown = nullptr;
    uint32_t unknownCount = 0;
    // Unknown-word records whose models took the pool's reference of them.
    uint32_t unknownInPool = 0;
    TRTRAINER_PHONETIC_UNIT_NODE* units = nullptr;
    MODEL_LIST* pool = nullptr;
    // Set once the pool's models carry the pool's references. A run that fails earlier in
    // buildPool has none to give back, and cleanUp looks here before it releases them.
    bool poolReferenced = false;
    uint32_t* codewords = nullptr;
    TRVOCAB_DICTIONARY dictionary{};
    // This table, newExamples and inUse run parallel to pool->items: index i means the same model
    // in each. The pool must keep its order while they are in use; cleanUp compacts it only after
    // its last look at updateTypes.
    TRAIN_UPDATE_TYPE* updateTypes = nullptr;
    uint32_t* newExamples = nullptr;
    uint8_t* inUse = nullptr;
    TRBW_POOL accumulation{};
    bool accumulationMade = false;
    TRNET_NETWORK network{};
    TRAIN_VQ_UTTERANCE utterance{};

    bool garbageConfigured = false;
    int garbageModelNum = 0;
    bool garbageInUse = false;
    bool quantize = true;
    bool operatorLocked = false;
    // Starts at a value that is no percentage, so the first report gets through;
    // TRTRAINER_trainModels sets it to 0 because it has reported 0 itself.
    uint32_t lastProgress = 0xFFFFFFFF;
    // This run's model files; the training's set takes them when every one of them was made.
    std::unique_ptr<MODEL_FILE_SET, decltype(&MODEL_destroyFileSet)> files{nullptr, &MODEL_destroyFileSet};

    void lockOperator() {
        user->lock->lock();
        operatorLocked = true;
    }
    // Does nothing unless this run holds the lock, so cleanUp can call it on each path, including
    // those where run() returned early with the lock still taken.
    void unlockOperator() {
        if (operatorLocked)
            user->lock->unlock();
        operatorLocked = false;
    }
    // Reports only when the percentage changes; many repetitions can fall on the same percent and
    // would otherwise send the same event again.
    void progress(uint32_t percent) {
        if (percent != lastProgress)
            reportComputationProgress(recog, percent);
        lastProgress = percent;
    }
    RECOG_STATUS checkAbort() const {
        return TRTRAINER_checkAbort(training->helperQueueId, RECOG_TRAIN_HELPER_SYSMSG_ABORT);
    }

    RECOG_STATUS run();
    RECOG_STATUS buildUnitList();
    RECOG_STATUS buildPool();
    RECOG_STATUS buildDictionary();
    RECOG_STATUS setUpdateTypes();
    RECOG_STATUS markInUse();
    RECOG_STATUS countNewExamples();
    RECOG_STATUS iterate();
    RECOG_STATUS processPrompt(TRAIN_PROMPT* prompt, uint32_t* progressCounter, uint32_t work);
    RECOG_STATUS finishModels();
    RECOG_STATUS blendSilence(MODEL_WORD_MODEL* model, const MODEL_WORD_MODEL* silence,
                              TRAIN_UPDATE_TYPE type);
    RECOG_STATUS keepModelFiles();
    RECOG_STATUS saveModel(MODEL_WORD_MODEL* model, TRAIN_UPDATE_TYPE type, bool renamed);
    void cleanUp(bool success);
};

// Makes one unit per distinct word of the run's single-word prompts. Embedded prompts add none:
// their words need models from the pool or from another prompt's unit.
RECOG_STATUS TrainerRun::buildUnitList() {
    for (TRAIN_PROMPT* prompt : promptsFrom(first, count)) {
        if (prompt->embedded)
            continue;
        const std::vector<std::string> words = promptWords(prompt->text, training->wordsPerEmbeddedLine);
        if (words.size() != 1) {
            assertion("dwNumPhoneticUnits == 1", __LINE__);
            continue;
        }
        // When several prompts have the same word, the first of them decides the unit's attribute.
        if (TRTRAINER_findPhoneticUnit(units, words[0].c_str()) != nullptr)
            continue;
        RECOG_WORD word = RECOGDAT_findWordNode(trainerVocab, words[0].c_str());
        // A word that is not in the trainer's vocabulary gets 0 here, whatever its prompt asks
        // for.
        const uint8_t attribute = word != nullptr ? prompt->reportNewModel : 0;
        const RECOG_STATUS status = TRTRAINER_addPhoneticUnit(&units, words[0].c_str(), attribute, nullptr);
        if (status != RECOG_SUCCESS)
            return status;
    }
    return RECOG_SUCCESS;
}

// Steps of the pool: unknown-word models, the recognizer's silence and garbage models, the
// operator's models of the run's words, the silence unit and one fresh model per unit.
RECOG_STATUS TrainerRun::buildPool() {
    // Asks for the vocabulary's word count plus eight places, for example 28 for 20 words, because
    // silence, garbage and unknown-word models come on top of the words.
    pool = MODEL_createList(trainerVocab->wordCount + 8u);
    if (pool == nullptr) {
        assertion("0", __LINE__);
        reportError(recog, ERROR_POOL_MEMORY);
        return RECOG_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < unknownCount; ++i) {
        if (MODEL_mergeLists(pool, &unknown[i].models) != RECOG_SUCCESS) {
            reportError(recog, ERROR_UNKNOWN_WORDS);
            return RECOG_FAILURE;
        }
        MODEL_addListReferences(&unknown[i].models);
        // Moves on only after record i has both its merge and its references. If the merge of the
        // third record fails, the value is 2 and cleanUp releases just the first two.
        unknownInPool = i + 1;
    }
    if (MODEL_LIST* nonContent = recog->nonContentModelPool) {
        for (uint32_t i = 0; i < nonContent->u32Count; ++i) {
            MODEL_WORD_MODEL* model = nonContent->items[i];
            if (model == nullptr)
                continue;
            // Silence and garbage models are expected in the recognizer's list. Another name
            // asserts and is left out of the pool, but the run goes on.
            if (!isSilenceName(model->utf8PhoneticUnit) && !isGarbageName(model->utf8PhoneticUnit)) {
                assertion("0", __LINE__);
                continue;
            }
            if (MODEL_appendToArray(pool, model) != RECOG_SUCCESS) {
                reportError(recog, ERROR_ADD_USER_POOL);
                return RECOG_FAILURE;
            }
        }
    }
    // The operator's existing models come in for the words of embedded prompts too, since those
    // have no unit of their own. Names are compared without case, and at most
    // TRAIN_MAX_PROMPT_MODELS words of a prompt count.
    const std::vector<TRAIN_PROMPT*> prompts = promptsFrom(first, count);
    for (uint32_t m = 0; m < user->models.u32Count; ++m) {
        MODEL_WORD_MODEL* model = user->models.items[m];
        bool used = false;
        for (TRAIN_PROMPT* prompt : prompts)
            for (const std::string& word : promptWords(prompt->text, TRAIN_MAX_PROMPT_MODELS))
                used = used || equalsIgnoringCase(word.c_str(), model->utf8PhoneticUnit);
        if (used && MODEL_putModel(pool, model) != RECOG_SUCCESS) {
            reportError(recog, ERROR_ADD_USER_POOL);
            return RECOG_FAILURE;
        }
    }
    // The order of the tests matters: the unit is added only when no silence was handed in and no
    // prompt has already made a unit of that name. A failure to add it ends the run.
    if (givenSilence == nullptr && TRTRAINER_findPhoneticUnit(units, MODEL_SILENCE_NAME) == nullptr &&
        TRTRAINER_addPhoneticUnit(&units, MODEL_SILENCE_NAME, 0, nullptr) != RECOG_SUCCESS) {
        reportError(recog, ERROR_ADD_SILENCE);
        return RECOG_FAILURE;
    }
    if (recog->frontend == nullptr ||
        FEVQ_getCodewordCounts(&codewords, &recog->frontend->codebook) != RECOG_SUCCESS) {
        reportError(recog, ERROR_CODEWORD_COUNTS);
        return RECOG_FAILURE;
    }
    const RECOG_STATUS created = TRTRAINER_createUnitModels(units, codewords, pool);
    if (created != RECOG_SUCCESS) {
        reportError(recog, ERROR_UNIT_MODELS);
        return created;
    }
    // Taken last, when the pool is complete, so that one reference per entry can be released in
    // cleanUp. From here on a model in the pool cannot lose its last reference through another
    // holder.
    MODEL_addListReferences(pool);
    poolReferenced = true;
    return RECOG_SUCCESS;
}

// Gives each pool model except silence an entry in which the name stands both for the word and for
// its model. The first loop counts and the second fills, so both must apply the same silence test
// or the second would run past paEntries: a pool of five with one silence makes four entries.
RECOG_STATUS TrainerRun::buildDictionary() {
    uint32_t entries = 0;
    for (uint32_t i = 0; i < pool->u32Count; ++i)
        if (!isSilenceName(pool->items[i]->utf8PhoneticUnit))
            ++entries;
    if (TRVOCAB_allocDictionary(entries, &dictionary) != RECOG_SUCCESS) {
        reportError(recog, ERROR_DICTIONARY_INIT);
        return RECOG_OUT_OF_MEMORY;
    }
    uint32_t entry = 0;
    for (uint32_t i = 0; i < pool->u32Count; ++i) {
        const char* name = pool->items[i]->utf8PhoneticUnit;
        if (isSilenceName(name))
            continue;
        const RECOG_STATUS status = TRVOCAB_addEntry(&dictionary.paEntries[entry++], name, name);
        if (status != RECOG_SUCCESS) {
            reportError(recog, ERROR_DICTIONARY_ADD);
            return status;
        }
    }
    return RECOG_SUCCESS;
}

// Decides per pool model how the training changes it. Models with a unit get the type chosen from
// training->smooth: 0 gives new models, 2 merges with the existing ones, and other values give new
// smoothed models. Models without a unit keep the zero of the calloc and are passed over wherever
// TRAIN_TYPE_NONE is tested.
RECOG_STATUS TrainerRun::setUpdateTypes() {
    updateTypes = static_cast<TRAIN_UPDATE_TYPE*>(SYSMEM_calloc(pool->u32Count, sizeof(TRAIN_UPDATE_TYPE)));
    if (updateTypes == nullptr) {
        reportError(recog, ERROR_UPDATE_TABLE_MEMORY);
        return RECOG_OUT_OF_MEMORY;
    }
    const TRAIN_UPDATE_TYPE type = training->smooth == 0   ? TRAIN_TYPE_NEW
                                   : training->smooth == 2 ? TRAIN_TYPE_MERGE
                                                           : TRAIN_TYPE_NEW_SMOOTHED;
    training->smooth = int32_t(type);
    for (TRTRAINER_PHONETIC_UNIT_NODE* node = units; node != nullptr; node = node->pNextPhoneticUnitNode) {
        uint32_t index = 0;
        if (MODEL_findModelIndex(pool, node->utf8PhoneticUnit, &index) != RECOG_SUCCESS) {
            reportError(recog, ERROR_MODEL_NOT_IN_POOL);
            return RECOG_FAILURE;
        }
        updateTypes[index] = type;
    }
    // Runs after the loop on purpose: a nonzero adaptSilence replaces the type that the silence
    // unit may have received there. It also reaches a silence model that came from the recognizer
    // and has no unit. A pool without silence is no error here.
    uint32_t silence = 0;
    if (training->adaptSilence != 0 &&
        MODEL_findModelIndex(pool, MODEL_SILENCE_NAME, &silence) == RECOG_SUCCESS)
        updateTypes[silence] = TRAIN_UPDATE_TYPE(training->adaptSilence);
    return RECOG_SUCCESS;
}

// Flags the models that need accumulators: silence in any case, and each model in the
// transcriptions of the run's prompts. TRBW_createPool receives the table, so it has to be filled
// before that call.
RECOG_STATUS TrainerRun::markInUse() {
    // The extra byte keeps the request above zero even for an empty pool, so a null result means a
    // failed allocation.
    inUse = static_cast<uint8_t*>(SYSMEM_calloc(pool->u32Count + 1, 1));
    if (inUse == nullptr) {
        reportError(recog, ERROR_BUFFER_POOL);
        return RECOG_OUT_OF_MEMORY;
    }
    uint32_t index = 0;
    if (MODEL_findModelIndex(pool, MODEL_SILENCE_NAME, &index) != RECOG_SUCCESS) {
        reportError(recog, ERROR_BUFFER_POOL);
        return RECOG_FAILURE;
    }
    inUse[index] = 1;
    for (TRAIN_PROMPT* prompt : promptsFrom(first, count))
        for (uint32_t k = 0; k < prompt->transcription.u32Count; ++k) {
            // Searches for this very model rather than for its name. A transcription that refers
            // to a model outside the pool ends the run.
            if (MODEL_getModelIndex(pool, prompt->transcription.items[k], &index) != RECOG_SUCCESS) {
                reportError(recog, ERROR_MODEL_NOT_IN_POOL);
                return RECOG_FAILURE;
            }
            inUse[index] = 1;
        }
    return RECOG_SUCCESS;
}

// Counts the new examples per merged model, which the merge steps of iterate receive along with
// the operator's old models. It reads updateTypes and therefore follows setUpdateTypes.
RECOG_STATUS TrainerRun::countNewExamples() {
    newExamples = static_cast<uint32_t*>(SYSMEM_calloc(pool->u32Count + 1, sizeof(uint32_t)));
    if (newExamples == nullptr) {
        reportError(recog, ERROR_UPDATE_TABLE_MEMORY);
        return RECOG_OUT_OF_MEMORY;
    }
    // Covers the list from first to its end, not just the run's count. The slots of a prompt are
    // filled from the front, and the first null ends them.
    for (TRAIN_PROMPT* prompt : promptsFrom(first, ALL_PROMPTS))
        for (uint32_t k = 0; k < TRAIN_MAX_PROMPT_MODELS && prompt->modelSlots[k] != nullptr; ++k) {
            uint32_t index = 0;
            if (MODEL_findModelIndex(pool, prompt->modelSlots[k]->utf8PhoneticUnit, &index) !=
                RECOG_SUCCESS) {
                assertion("0", __LINE__);
                continue;
            }
            // Each slot counts on its own: a prompt with 3 repetitions that holds the same word in
            // two slots adds 6. Models of other types stay at 0.
            if (updateTypes[index] == TRAIN_TYPE_MERGE)
                newExamples[index] += prompt->repetitions;
        }
    return RECOG_SUCCESS;
}

// One prompt of an iteration: its network, then a Baum-Welch pass over each repetition.
RECOG_STATUS TrainerRun::processPrompt(TRAIN_PROMPT* prompt, uint32_t* progressCounter, uint32_t work) {
    const RECOG_STATUS built = TRNET_build(&prompt->transcription, pool, &network);
    if (built != RECOG_SUCCESS) {
        // These three failures are reported but cost only this prompt. Success is returned so that
        // iterate carries on with the others, while any other status ends the training.
        if (built == RECOG_OUT_OF_MEMORY || built == RECOG_MODEL_FILE_ERROR ||
            built == RECOG_BUFFER_OVERRUN) {
            reportError(recog, built == RECOG_OUT_OF_MEMORY      ? ERROR_NETWORK_MEMORY
                               : built == RECOG_MODEL_FILE_ERROR ? ERROR_NETWORK_MODEL_MISSING
                                                                 : ERROR_NETWORK_MODEL_CORRUPT);
            // Without a network there is nothing to align: the prompt sits this iteration out.
            *progressCounter += prompt->repetitions;
            return RECOG_SUCCESS;
        }
        reportError(recog, ERROR_NETWORK);
        assertion("0", __LINE__);
        return built;
    }
    RECOG_STATUS status = RECOG_SUCCESS;
    for (uint32_t r = 0; r < prompt->repetitions && status == RECOG_SUCCESS; ++r) {
        // The abort is polled before each repetition, so a request waits for at most one file read
        // and one Baum-Welch pass.
        status = checkAbort();
        if (status != RECOG_SUCCESS)
            break;
        ++*progressCounter;
        // Spreads the passes over 7 to 97 percent, the range between the preparation and
        // finishModels. With 3 iterations over 20 repetitions work is 60, and the 30th pass
        // reports 7 + 2700 / 60 = 52. The test of work avoids a division by zero.
        progress(7 + (90u * *progressCounter) / (work != 0 ? work : 1));
        char path[TRAIN_UTTERANCE_FILE_NAME_LENGTH] = {};
        uint32_t length = sizeof path;
        // Each repetition has its own VQ file, named from the prompt's text, the repetition index
        // and whether the training is adapting. The index is narrowed to 8 bits, so repetitions
        // has to stay within 256 for the names to differ.
        if (TRAIN_buildVqFileName(path, directory, prompt->text, uint8_t(r), &length,
                                  training->adapting != 0) != RECOG_SUCCESS) {
            reportError(recog, ERROR_VQ_NAME);
            status = RECOG_FAILURE;
            break;
        }
        status = TRAIN_readVqUtteranceFile(path, &utterance);
        // A repetition that cannot be read ends the whole training, not just this prompt. The
        // branch leaves the loop instead of returning so that the network is still freed below.
        if (status != RECOG_SUCCESS) {
            switch (status) {
            case RECOG_INVALID_PARAMETER:
                reportError(recog, ERROR_NO_PROMPTS);
                break;
            case RECOG_FILE_OPEN_ERROR:
                reportError(recog, ERROR_VQ_NOT_FOUND);
                training->currentPrompt = reinterpret_cast<TRAIN_PROMPT*>(LIST_getLast(&training->prompts));
                break;
            case RECOG_FILE_READ_ERROR:
                reportError(recog, ERROR_VQ_CORRUPT);
                // A damaged recording is made again.
                if (auto fileIO = RECOG_getFileIO())
                    fileIO->remove(path, false);
                break;
            case RECOG_OUT_OF_MEMORY:
                reportError(recog, ERROR_VQ_MEMORY);
                break;
            default:
                reportError(recog, ERROR_VQ_READ);
                break;
            }
            break;
        }
        float logLikelihood = 0.0f;
        const RECOG_STATUS pass =
            TRAIN_updateBuffer(&network, &utterance, &accumulation, &logLikelihood, training);
        // Freed at once, because the next repetition reads into the same structure and its
        // predecessor's data would be lost.
        TRAIN_freeVqUtterance(&utterance);
        // An utterance that cannot be aligned with the network is no failure: the loop goes on
        // with the next repetition and status stays at success.
        if (pass == RECOG_SUCCESS || pass == RECOG_NO_ALIGNMENT)
            continue;
        status = pass;
        reportError(recog, pass == RECOG_OUT_OF_MEMORY    ? ERROR_ITERATION_MEMORY
                           : pass == RECOG_BUFFER_OVERRUN ? ERROR_ITERATION_MODEL_CORRUPT
                                                          : ERROR_ITERATION);
    }
    TRNET_free(&network);
    return status;
}

// Runs the Baum-Welch iterations. Each one empties the accumulators, merges in the operator's
// existing models when adapting, passes over the prompts and turns the counts into new
// distributions, so the next iteration aligns with the improved models. With zero iterations only
// the final merge of an adapting training remains.
RECOG_STATUS TrainerRun::iterate() {
    const uint32_t iterations = uint32_t(training->iterations);
    const uint32_t embeddedIterations = uint32_t(training->embeddedIterations);
    uint32_t repetitions = 0;
    for (TRAIN_PROMPT* prompt : promptsFrom(first, ALL_PROMPTS))
        repetitions += prompt->repetitions;
    const uint32_t work = iterations * repetitions;
    uint32_t progressCounter = 0;
    for (uint32_t i = 0; i < iterations; ++i) {
        FLDBUG_printfSplitA("Starting iteration {} out of {}.\n", i + 1, iterations);
        SYSMEM_logMemoryStatus();
        // Embedded prompts join in the last embeddedIterations rounds, after the word models have
        // been trained on single words. With 5 iterations and 2 embedded ones the condition is 3
        // <= i, so the fourth and fifth round take them. The subtraction is unsigned and needs
        // embeddedIterations to be no larger than iterations.
        const bool withEmbedded = iterations - embeddedIterations <= i;
        // Without this the counts of the previous iteration, made with older models, would be
        // added to the new ones.
        TRBW_resetPool(&accumulation);
        if (training->adapting) {
            // Comes after the reset, since it is given the accumulators that the passes below then
            // fill. The last argument marks the first iteration.
            const RECOG_STATUS merged = TRNORM_mergeAtIteration(pool, newExamples, &user->models,
                                                                &accumulation, TRAINING_FLOOR, i == 0);
            if (merged != RECOG_SUCCESS)
                return merged;
        }
        uint32_t processed = 0;
        for (LIST_NODE* node = &first->node; node != nullptr && processed < count;
             node = LIST_getNext(node)) {
            auto* prompt = reinterpret_cast<TRAIN_PROMPT*>(node);
            if (prompt->embedded && !withEmbedded) {
                ++progressCounter;
                continue;
            }
            ++processed;
            const RECOG_STATUS status = processPrompt(prompt, &progressCounter, work);
            if (status != RECOG_SUCCESS)
                return status;
        }
        // Must follow all passes of the iteration: until here the networks align against the
        // distributions of the round before.
        const RECOG_STATUS estimated = TRNORM_countsToPdfs(pool, &accumulation, TRAINING_FLOOR);
        if (estimated != RECOG_SUCCESS)
            return estimated;
    }
    if (training->adapting)
        return TRNORM_mergeWithExisting(pool, newExamples, &user->models, &accumulation, TRAINING_FLOOR);
    return RECOG_SUCCESS;
}

// Puts the one-state silence model's distribution into a word model's own silence distribution.
// Merged models get a weighted mix with what they had, other types a plain copy. A missing
// distribution on either side is a failure, which ends finishModels.
RECOG_STATUS TrainerRun::blendSilence(MODEL_WORD_MODEL* model, const MODEL_WORD_MODEL* silence,
                                      TRAIN_UPDATE_TYPE type) {
    if (silence->dwNumStates != 1)
        assertion("pSilenceModel->dwNumStates == (1)", __LINE__);
    if (silence->paDistributions == nullptr || silence->paDistributions[0] == nullptr ||
        model->pSilenceDistribution == nullptr)
        return RECOG_FAILURE;
    const MODEL_STATE_ENTRY* state = silence->paDistributions[0];
    // Without counts the value is the logarithm of zero, so the LOGMATH_add below leaves the
    // model's own count as it was.
    const LOGMATH_LOG_VALUE silenceCount =
        silence->pas32StateLogCounts != nullptr ? silence->pas32StateLogCounts[0] : LOGMATH_MINUS_INFINITY;
    // The silence model is itself among the trained models when the run made it, and it must not
    // be blended with itself.
    if (model == silence)
        return RECOG_SUCCESS;
    if (type == TRAIN_TYPE_MERGE) {
        // The weight of the existing distribution; the newly trained one gets the rest. At 0.25
        // the result is a quarter old and three quarters new.
        float w = 0.5f;
        SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Train_ExistingTrainedSilencePDFWeight, &w, false);
        // At the ends of the range one side has weight zero or less, which has no logarithm, so
        // minus infinity stands for it and drops that side from the sum.
        const int32_t oldWeight = w <= 0.0f ? LOGMATH_MINUS_INFINITY : LOGMATH_fromFloat(w);
        const int32_t newWeight = w >= 1.0f ? LOGMATH_MINUS_INFINITY : LOGMATH_fromFloat(1.0f - w);
        for (uint32_t s = 0; s < MODEL_NUM_STREAMS; ++s) {
            uint16_t* costs = model->pSilenceDistribution->apStream[s];
            for (uint32_t k = 0; k < model->adwNumCodewords[s]; ++k) {
                // The tables hold negated logs, so multiplying by the weight means subtracting the
                // cost from the weight's log. A weight of minus infinity is passed on untouched,
                // which keeps it exactly at the value LOGMATH_add is given for zero instead of one
                // below it.
                const int32_t old = oldWeight == LOGMATH_MINUS_INFINITY ? LOGMATH_MINUS_INFINITY
                                                                        : oldWeight - int32_t(costs[k]);
                const int32_t fresh = newWeight == LOGMATH_MINUS_INFINITY
                                          ? LOGMATH_MINUS_INFINITY
                                          : newWeight - int32_t(state->apStream[s][k]);
                // Adds the two weighted probabilities in the log domain. With both weights at 0.5
                // and the same cost c on both sides, the halves add up to the same probability and
                // the cost stays about c. The floor limits how large a cost can get, and it has to
                // fit 16 bits once negated.
                const int32_t sum = std::max(LOGMATH_add(old, fresh), TRAINING_FLOOR);
                costs[k] = uint16_t(-sum);
            }
            // Raising small values to the floor and rounding change the total, so the stream is
            // normalised again after all its codewords are done.
            TRNORM_normalizePdf(costs, model->adwNumCodewords[s], TRAINING_FLOOR);
        }
        // Adds the counts themselves, since both are logs: 30 and 10 frames become the log of 40.
        model->s32SilenceLogCount = LOGMATH_add(model->s32SilenceLogCount, silenceCount);
    } else {
        for (uint32_t s = 0; s < MODEL_NUM_STREAMS; ++s)
            memcpy(model->pSilenceDistribution->apStream[s], state->apStream[s],
                   model->adwNumCodewords[s] * sizeof(uint16_t));
        model->s32SilenceLogCount = silenceCount;
    }
    return RECOG_SUCCESS;
}

// Adds one model to the run's file set. Speaker of the file name is the operator, with the last
// extension that RECOGEXT knows. Models for which RECOGDAT_bIsSIModel holds are skipped with
// success unless they were just renamed.
RECOG_STATUS TrainerRun::saveModel(MODEL_WORD_MODEL* model, TRAIN_UPDATE_TYPE type, bool renamed) {
    if (RECOGDAT_bIsSIModel(model->utf8PhoneticUnit) && !renamed)
        return RECOG_SUCCESS;
    char extension[RECOGEXT_BUFFER_SIZE] = {};
    if (RECOGEXT_queryLast(extension, nullptr) != RECOG_SUCCESS) {
        assertion("0", __LINE__);
        return RECOG_FAILURE;
    }
    char path[RECOG_MAX_MODEL_NAME_LENGTH] = {};
    uint32_t size = sizeof path;
    if (RECOG_buildModelFileName(path, user, model->utf8PhoneticUnit, extension, &size) != RECOG_SUCCESS) {
        reportError(recog, ERROR_MODEL_FILE_NAME);
        return RECOG_FAILURE;
    }
    // Only merged models have their base dropped, and before the model goes into the file set, so
    // the file gets the model in its final form.
    if (type == TRAIN_TYPE_MERGE)
        MODEL_dropBase(model);
    const uint32_t timestamp = FEVQ_getCodebookTimestamp(&recog->frontend->codebook);
    // Created on first use: a run in which no model needs a file has no set at all, and
    // keepModelFiles accepts that. If the creation fails, the next statement turns the null into
    // an out-of-memory status.
    if (!files)
        files.reset(MODEL_createFileSet());
    const RECOG_STATUS written =
        files ? MODEL_addModelFile(files.get(), path, &timestamp, model, !MODEL_isAdaptable(model))
              : RECOG_OUT_OF_MEMORY;
    if (written != RECOG_SUCCESS) {
        reportError(recog, ERROR_MODEL_FILE_SAVE);
        return written;
    }
    return RECOG_SUCCESS;
}

// The run's files join the training's set, written when the training ends (TRAIN_helperCommitModels):
// the operator's models of one training change together.
RECOG_STATUS TrainerRun::keepModelFiles() {
    if (!files || MODEL_getFileSetCount(files.get()) == 0)
        return RECOG_SUCCESS;
    // The first run of a training hands over its whole set, and with it the ownership. Later runs
    // move their files into that set; whatever is left in the run's own set is destroyed with the
    // run.
    if (training->newModels == nullptr) {
        training->newModels = files.release();
        return RECOG_SUCCESS;
    }
    const RECOG_STATUS moved = MODEL_moveFileSet(training->newModels, files.get());
    if (moved != RECOG_SUCCESS)
        reportError(recog, ERROR_MODEL_FILE_SAVE);
    return moved;
}

// Quantisation, the words' new models, the scores, the silence distributions, garbage renaming
// and the model files.
RECOG_STATUS TrainerRun::finishModels() {
    progress(97);
    // Converts the trained models only, and before the words receive them, so that the scoring
    // below already decodes with the quantised form.
    if (quantize)
        for (uint32_t i = 0; i < pool->u32Count; ++i) {
            if (updateTypes[i] == TRAIN_TYPE_NONE)
                continue;
            const RECOG_STATUS status = MODEL_convertModel(pool->items[i]);
            if (status != RECOG_SUCCESS) {
                FLDBUG_printfA("TRAIN: Training failed in MODEL_convertModel().\n");
                return status;
            }
        }
    // Gives the words of the trainer's vocabulary the pool's models, which FillInScores needs for
    // its decoding. These links last until cleanUp sets them to the operator's list again.
    RECOG_STATUS status = RECOGDAT_updateWordModelPools(trainerVocab, pool, pool);
    if (status != RECOG_SUCCESS) {
        FLDBUG_printfA("TRAIN: Training failed in RECOGDAT_updateWordModelPools().\n");
        return status;
    }
    MODEL_WORD_MODEL* silence =
        givenSilence != nullptr ? givenSilence : MODEL_findModel(pool, MODEL_SILENCE_NAME);
    if (silence == nullptr) {
        assertion("pSilenceModel != NULL", __LINE__);
        return RECOG_FAILURE;
    }
    // The decoding happens before blendSilence changes the models' silence distributions, so the
    // scores belong to the models as the iterations left them.
    status = FillInScores(recog, directory, first, count, trainerVocab, units, training->adapting != 0);
    if (status != RECOG_SUCCESS) {
        FLDBUG_printfA("TRAIN: Training failed in FillInScores().\n");
        return status;
    }
    for (uint32_t i = 0; i < pool->u32Count; ++i) {
        const TRAIN_UPDATE_TYPE type = updateTypes[i];
        if (type == TRAIN_TYPE_NONE)
            continue;
        MODEL_WORD_MODEL* model = pool->items[i];
        status = blendSilence(model, silence, type);
        if (status != RECOG_SUCCESS)
            return status;
        bool renamed = false;
        // Applies only when a garbage number is configured, garbage models are in use and the name
        // is exactly this one, case included.
        if (garbageInUse && garbageConfigured && strcmp(model->utf8PhoneticUnit, "GGARBAGE") == 0) {
            char name[RECOG_MAX_WORD_LENGTH];
            // The number is padded to two digits and the first letter then replaced: number 3
            // gives GGARBAGE03 and ends as &GARBAGE03.
            const int length = snprintf(name, sizeof name, "%s%02d", "GGARBAGE", garbageModelNum);
            if (!(length > 0 && strlen(name) == size_t(length)))
                assertion("strlen( utf8PhoneticUnit ) == nActualLength", __LINE__);
            name[0] = '&';
            // The copy is made before the old name is freed, so a failed allocation leaves the
            // model with a valid name for cleanUp, which still compares names.
            char* copy = static_cast<char*>(SYSMEM_malloc(strlen(name) + 1));
            if (copy == nullptr)
                return RECOG_OUT_OF_MEMORY;
            memcpy(copy, name, strlen(name) + 1);
            SYSMEM_free(model->utf8PhoneticUnit);
            model->utf8PhoneticUnit = copy;
            // The length counts the terminator: 11 for &GARBAGE03.
            model->dwPhoneticUnitLen = uint32_t(strlen(copy) + 1);
            // Lets saveModel write the model even where its kind would otherwise be skipped.
            renamed = true;
        }
        status = saveModel(model, type, renamed);
        if (status != RECOG_SUCCESS)
            return status;
    }
    // Reached only when each trained model has been added, so a failure halfway through the loop
    // leaves the training's set without any file of this run.
    if ((status = keepModelFiles()) != RECOG_SUCCESS)
        return status;
    // Done after the last model has been blended and put into the file set, when no later step of
    // the run returns to the raw data.
    for (uint32_t i = 0; i < pool->u32Count; ++i)
        if (updateTypes[i] != TRAIN_TYPE_NONE)
            MODEL_freeRawDistributions(pool->items[i]);
    progress(100);
    return RECOG_SUCCESS;
}

// Takes the vocabulary, the operator's settings and the models, then prepares and trains. An error
// returns at once without undoing anything, because cleanUp follows in any case and works from the
// members that were set by then.
RECOG_STATUS TrainerRun::run() {
    activeVocab = RECOG_getActiveVocab(recog);
    if (activeVocab == nullptr)
        return RECOG_FAILURE;
    RECOGDAT_takeReference(activeVocab);
    trainerVocab = RECOGDAT_pWeakCopyVocab(activeVocab);
    if (trainerVocab == nullptr) {
        // Dropped here because cleanUp releases the two vocabularies only when the copy exists.
        RECOGDAT_dropReference(activeVocab);
        activeVocab = nullptr;
        return RECOG_FAILURE;
    }
    RECOGDAT_takeReference(trainerVocab);

    TRTRAINER_buildUnknownWordLists(recog, first, trainerVocab, &unknown, &unknownCount);

    // Held while the units and the pool are built from the operator's model list, and released
    // before the long computation so that others can use the operator meanwhile.
    lockOperator();
    garbageConfigured = SYSPARAM_getInt(SysParamInt::GreyFalcon_Train_GarbageModelNum, &garbageModelNum,
                                        false) == SYSPARAM_SUCCESS;
    // The initial 1 means that garbage models count as in use unless the parameter says zero or
    // less.
    int numGarbage = 1;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_Recog_NumGarbageModels, &numGarbage, false);
    garbageInUse = numGarbage > 0;
    int quantized = 1;
    SYSPARAM_getBool(SysParamBool::GreyFalcon_Train_UseQuantizedModelsEnable, &quantized, false);
    quantize = quantized != 0;

    RECOG_STATUS status = buildUnitList();
    if (status != RECOG_SUCCESS)
        return status;
    // Nothing to train is a success. The pool is still null, so cleanUp leaves the operator's
    // models alone, announces nothing and only gives the lock back.
    if (units == nullptr)
        return RECOG_SUCCESS;
    status = buildPool();
    // Comes before the status test: a failed buildPool can leave a pool behind, and cleanUp then
    // takes the same lock again.
    unlockOperator();
    if (status != RECOG_SUCCESS)
        return status;

    if ((status = checkAbort()) != RECOG_SUCCESS)
        return status;
    if ((status = buildDictionary()) != RECOG_SUCCESS)
        return status;
    // Needs the finished pool and dictionary, and precedes markInUse, which reads the prompts'
    // transcriptions.
    status = TRTRAINER_setupPromptNetworks(units, first, count, pool, &dictionary, trainerVocab);
    if (status != RECOG_SUCCESS) {
        reportError(recog, ERROR_DICTIONARY_INIT);
        return status;
    }
    if ((status = setUpdateTypes()) != RECOG_SUCCESS)
        return status;
    status = TRTRAINER_prepareModels(training, pool, &user->models, updateTypes, units, directory,
                                     uint32_t(training->trainerMode), TRAINING_FLOOR);
    if (status != RECOG_SUCCESS) {
        reportError(recog, ERROR_MODEL_NOT_IN_POOL);
        return status;
    }
    if ((status = markInUse()) != RECOG_SUCCESS)
        return status;
    // Asked once more before the accumulators are allocated, so that an abort during the
    // preparation does not pay for them.
    if ((status = checkAbort()) != RECOG_SUCCESS)
        return status;
    TRBW_initPool(&accumulation);
    status = TRBW_createPool(pool, &accumulation, inUse);
    if (status != RECOG_SUCCESS) {
        reportError(recog, ERROR_BUFFER_POOL);
        return status;
    }
    // Set only after a successful creation; cleanUp frees the accumulators by this flag.
    accumulationMade = true;
    // The Baum-Welch passes get the accumulators and not this run, so the update types are copied
    // there. The second bound protects the target array should it hold fewer models than the pool.
    for (uint32_t i = 0; i < pool->u32Count && i < accumulation.dwNumModels; ++i)
        accumulation.paeUpdateType[i] = updateTypes[i];
    progress(7);
    if (training->adapting && (status = countNewExamples()) != RECOG_SUCCESS)
        return status;
    if ((status = iterate()) != RECOG_SUCCESS)
        return status;
    return finishModels();
}

// Ends a run with any outcome. After a success the trained word models replace the operator's
// models of the same names; after a failure the operator's list keeps its entries and the models
// made by this run are destroyed. The pool is dissolved under the operator's lock, the news goes
// out after it, and the working memory is freed last.
void TrainerRun::cleanUp(bool success) {
    bool newModels = false;
    if (pool != nullptr) {
        for (uint32_t i = 0; i < pool->u32Count; ++i) {
            MODEL_WORD_MODEL* model = pool->items[i];
            // The units are freed at the end of this method while models may live on in the
            // operator's list, where the pointer would dangle.
            model->pPhoneticUnitNode = nullptr;
            if (updateTypes != nullptr && updateTypes[i] == TRAIN_TYPE_MERGE)
                MODEL_freeQuantizedRaw(MODEL_findModel(&user->models, model->utf8PhoneticUnit));
        }
        lockOperator();
        if (poolReferenced)
            MODEL_releaseListReferences(pool);
        // Models of this call that leave the pool without an owner: destroyed after the words let
        // go of them.
        std::vector<MODEL_WORD_MODEL*> orphans;
        // The three tests find a model's origin by identity, not by name. A model found in none of
        // the lists was made by this run, and nobody else will destroy it.
        auto fromRecognizer = [&](MODEL_WORD_MODEL* model) {
            uint32_t where = 0;
            return recog->nonContentModelPool != nullptr &&
                   MODEL_getModelIndex(recog->nonContentModelPool, model, &where) == RECOG_SUCCESS;
        };
        auto fromOperator = [&](MODEL_WORD_MODEL* model) {
            uint32_t where = 0;
            return MODEL_getModelIndex(&user->models, model, &where) == RECOG_SUCCESS;
        };
        auto fromUnknownWord = [&](MODEL_WORD_MODEL* model) {
            uint32_t where = 0;
            for (uint32_t u = 0; u < unknownCount; ++u)
                if (MODEL_getModelIndex(&unknown[u].models, model, &where) == RECOG_SUCCESS)
                    return true;
            return false;
        };
        if (success) {
            for (uint32_t i = 0; i < pool->u32Count; ++i) {
                MODEL_WORD_MODEL* model = pool->items[i];
                if (isSilenceName(model->utf8PhoneticUnit) || isGarbageName(model->utf8PhoneticUnit))
                    continue;
                const bool trained = updateTypes != nullptr && updateTypes[i] != TRAIN_TYPE_NONE;
                // The reference with which the operator's list will hold the model. Untrained
                // operator models in the pool are in that list already and need no second one.
                if (trained)
                    MODEL_addReference(model);
                for (uint32_t o = 0; o < user->models.u32Count; ++o) {
                    MODEL_WORD_MODEL* old = user->models.items[o];
                    // Skips the model itself: an untrained operator model stands in both lists and
                    // is not its own predecessor.
                    if (old == model || !equalsIgnoringCase(old->utf8PhoneticUnit, model->utf8PhoneticUnit))
                        continue;
                    if (!trained)
                        assertion("aeUpdateModel[dwModelIndex] != TRAIN_TYPE_NONE", __LINE__);
                    // Leaves the list before it is released, so the list never holds a destroyed
                    // model. An old model that something else still references is kept alive for
                    // that holder.
                    MODEL_removeListEntry(o, &user->models);
                    bool stillReferenced = false;
                    MODEL_releaseReference(old, &stillReferenced);
                    if (!stillReferenced)
                        MODEL_destroyModel(old);
                    // The removal has changed the list under the loop's index, so the search ends
                    // after the one replaced model.
                    break;
                }
            }
        }
        // The silence, garbage and unknown-word models never join the operator's list.
        uint32_t kept = 0;
        // Compacts the pool in place to the word models meant for the operator; kept never passes
        // i, so no unread entry is overwritten. Silence, garbage, A, B and an unknown word leave A
        // and B with a count of 2. After a failure nothing is kept.
        for (uint32_t i = 0; i < pool->u32Count; ++i) {
            MODEL_WORD_MODEL* model = pool->items[i];
            const bool special =
                isSilenceName(model->utf8PhoneticUnit) || isGarbageName(model->utf8PhoneticUnit);
            const bool mine = !fromRecognizer(model) && !fromOperator(model) && !fromUnknownWord(model);
            if (special || fromUnknownWord(model) || !success) {
                // After a failure this takes each model the run made; after a success just its own
                // silence or garbage models, whose distributions the words already have. The added
                // reference holds them until the vocabulary's words point elsewhere.
                if (mine && !(success && !special)) {
                    MODEL_addReference(model);
                    orphans.push_back(model);
                }
                continue;
            }
            pool->items[kept++] = model;
        }
        pool->u32Count = kept;
        if (success) {
            if (MODEL_mergeLists(&user->models, pool) != RECOG_SUCCESS)
                reportError(recog, ERROR_MERGE_POOLS);
            newModels = true;
        }
        // Has to wait until the loop above is done, since fromUnknownWord searches these lists.
        // Only records that took references give them back.
        for (uint32_t u = 0; u < unknownInPool; ++u)
            MODEL_releaseListReferences(&unknown[u].models);
        TRTRAINER_freeUnknownWordLists(unknown, unknownCount);
        // Cleared so that the second call further down, meant for runs that never had a pool, does
        // not free the lists twice.
        unknown = nullptr;
        unknownCount = 0;
        MODEL_freeList(pool);
        pool = nullptr;
        // Points the words at the operator's and the recognizer's models. Only then may the
        // orphans go, as words could still refer to them until here.
        if (RECOGDAT_updateWordModelPools(trainerVocab, &user->models, recog->nonContentModelPool) !=
            RECOG_SUCCESS)
            assertion("returnValLocal == RECOG_SUCCESS", __LINE__);
        for (MODEL_WORD_MODEL* model : orphans) {
            bool stillReferenced = false;
            MODEL_releaseReference(model, &stillReferenced);
            if (!stillReferenced)
                MODEL_destroyModel(model);
        }
        unlockOperator();
    }
    // For runs that returned before a pool existed and still hold the lock; after the block above
    // it does nothing.
    unlockOperator();
    // Sent after the lock has been released, and only when a successful run had a pool to hand
    // over.
    if (newModels && DECODER_sendNewModelsAvailable(recog) != RECOG_SUCCESS)
        assertion("returnValLocal == RECOG_SUCCESS", __LINE__);
    TRTRAINER_freeUnknownWordLists(unknown, unknownCount);
    if (trainerVocab != nullptr) {
        // activeVocab is set whenever trainerVocab is, since run() makes the copy from it, so one
        // test covers both references.
        RECOGDAT_dropReference(activeVocab);
        RECOGDAT_dropReference(trainerVocab);
        if (trainerVocab->referenceCount != 0)
            assertion("pTrainerVocab->u16ReferenceCount == 0", __LINE__);
        RECOGDAT_freeWeakCopy(trainerVocab);
    }
    // These structures start out zeroed, and the loops may already have freed the utterance and
    // the network, so the free functions must accept both states.
    TRAIN_freeVqUtterance(&utterance);
    TRNET_free(&network);
    TRVOCAB_freeDictionary(&dictionary);
    free(codewords);
    SYSMEM_free(updateTypes);
    SYSMEM_free(newExamples);
    SYSMEM_free(inUse);
    if (accumulationMade)
        TRBW_freePool(&accumulation);
    // Last of all, when no surviving model points to a unit any more.
    TRTRAINER_freePhoneticUnits(&units);
}

} // namespace

// Tells whether an abort request waits in the queue. The message is peeked at and not taken out,
// so repeated polls see it again. An empty queue or a message of another type means carry on; a
// failing queue asserts and ends the training.
RECOG_STATUS TRTRAINER_checkAbort(uint16_t queueId, uint16_t abortType) {
    PMS_MSG_HEADER header{};
    const PMS_STATUS status = SYSMSG_peek(queueId, &header);
    if (status == PMS_SUCCESS)
        return header.msgType == abortType ? RECOG_TRAINING_ABORTED : RECOG_SUCCESS;
    if (status == PMS_NO_MESSAGE)
        return RECOG_SUCCESS;
    assertion("SYSMSG_peek", __LINE__);
    return RECOG_FAILURE;
}

// Entry point of a training run: checks the arguments, picks the operator, and lets TrainerRun
// work on count prompts from first. Missing handles fail before any progress is reported; no
// prompts or a zero count fail after the report of 0 percent.
RECOG_STATUS TRTRAINER_trainModels(RECOG_HANDLE hRecog, const char* operatorDirectory, TRAIN_PROMPT* first,
                                   uint16_t count, MODEL_WORD_MODEL* silenceModel) {
    if (hRecog == nullptr || hRecog->training == nullptr || operatorDirectory == nullptr)
        return RECOG_FAILURE;
    reportComputationProgress(hRecog, 0);
    if (first == nullptr) {
        reportError(hRecog, ERROR_NO_PROMPTS);
        return RECOG_FAILURE;
    }
    if (count < 1) {
        assertion("s16NumPrompts > 0", __LINE__);
        return RECOG_FAILURE;
    }
    TRAIN_SYSTEM* training = hRecog->training;
    // The operator set for the training goes before the recognizer's current one, so models can be
    // trained for somebody who is not the active user.
    RECOG_USER user = training->user != nullptr ? training->user : hRecog->user;
    if (user == nullptr || user->lock == nullptr)
        return RECOG_FAILURE;
    TrainerRun run;
    run.recog = hRecog;
    run.training = training;
    run.user = user;
    run.directory = operatorDirectory;
    run.first = first;
    run.count = count;
    run.givenSilence = silenceModel;
    run.lastProgress = 0;
    const RECOG_STATUS status = run.run();
    // Runs for each outcome of run() and needs to know it: success hands the new models over,
    // anything else, an abort included, discards them.
    run.cleanUp(status == RECOG_SUCCESS);
    return status;
}
