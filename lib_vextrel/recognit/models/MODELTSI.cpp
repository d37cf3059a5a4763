// Word models built from phonetic transcriptions: each unit in context is a phoneme model from the
// text-to-phoneme service, loaded once into the caller's phoneme list and chained, without
// copies, into a word model of creation type PSI.
#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/models/ModelInternal.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/TTP.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"

#include <mutex>
#include <string.h>
#include <string>

namespace {

// Fetches phoneme models through a replaceable table of service functions, keeps each one in the
// caller's list under its name, and chains them state by state into word models.
// MODEL_transcribeWord and MODEL_transcribeWordSingle ask for transcriptions,
// MODEL_buildTranscribedModel gathers the phoneme models of one of them through
// MODEL_getPhonemeModel, and MODEL_concatenatePhonemeModels points the word's states at theirs.
// Because those states are borrowed, the word carries the list, whose references keep the phoneme
// models alive. The service table is shared under g_serviceLock; the caller's phoneme list is not
// locked here.
constexpr const char* SOURCE = "model";

// Undoes the cast to uint32_t made in platformTranscriptions: a phoneme of -1 is kept as
// 4294967295 and reaches the terminal library as -1 again.
int ttpUnit(uint32_t unit) {
    return static_cast<int>(unit);
}

// The platform's service through the terminal library; every call fails while no
// text-to-phoneme service is registered.
bool platformTranscriptions(void*, const char* word, uint32_t maxCount, MODEL_TRANSCRIPTION** out,
                            uint32_t* count) {
    TTP_PHONEME_TRANSCRIPTION* transcriptions = nullptr;
    // In: the most transcriptions wanted; out: the number delivered, which also sizes the copy and
    // the final free.
    unsigned int n = maxCount;
    if (!TTP_GetPhonemeTranscriptions(word, &transcriptions, &n))
        return false;
    // At least one entry is allocated, so that a null pointer means lack of memory and not "no
    // transcriptions". The zeroed entries matter for the cleanup below: those not yet reached hold
    // a null pUnits.
    auto* copies = static_cast<MODEL_TRANSCRIPTION*>(SYSMEM_calloc(n ? n : 1, sizeof(MODEL_TRANSCRIPTION)));
    bool ok = copies != nullptr;
    for (unsigned int i = 0; ok && i < n; ++i) {
        const uint32_t units = transcriptions[i].phonemeCount;
        copies[i].pUnits = static_cast<uint32_t*>(SYSMEM_calloc(units ? units : 1, sizeof(uint32_t)));
        ok = copies[i].pUnits != nullptr;
        if (ok) {
            // The count is set only once its array exists, so an entry never announces units it
            // does not have.
            copies[i].u32Count = units;
            for (uint32_t k = 0; k < units; ++k)
                copies[i].pUnits[k] = static_cast<uint32_t>(transcriptions[i].phonemes[k]);
        }
    }
    // The library's own array goes back here on success and failure alike; from now on only the
    // copies are used.
    TTP_FreePhonemeTranscriptions(transcriptions, n);
    if (!ok) {
        for (unsigned int i = 0; copies && i < n; ++i)
            SYSMEM_free(copies[i].pUnits);
        SYSMEM_free(copies);
        return false;
    }
    *out = copies;
    *count = n;
    return true;
}

// Counterpart of platformTranscriptions: frees each unit array before the array that holds the
// pointers to them. A null array is accepted with any count.
void platformFreeTranscriptions(void*, MODEL_TRANSCRIPTION* transcriptions, uint32_t count) {
    for (uint32_t i = 0; transcriptions && i < count; ++i)
        SYSMEM_free(transcriptions[i].pUnits);
    SYSMEM_free(transcriptions);
}

bool platformIsSilence(void*, uint32_t unit) {
    return TTP_GetPhonemeService(ttpUnit(unit));
}

bool platformModelName(void*, uint32_t left, uint32_t unit, uint32_t right, char* name, uint32_t size) {
    std::string text;
    // An empty name counts as a failure, since the name is the key under which
    // MODEL_getPhonemeModel finds the model again. A zero size is refused because not even the
    // terminator would fit.
    if (!TTP_GetPhonemeModelName(ttpUnit(left), ttpUnit(unit), ttpUnit(right), text) || text.empty() ||
        size == 0)
        return false;
    // A longer name is cut to size - 1 characters and still terminated.
    snprintf(name, size, "%s", text.c_str());
    return true;
}

bool platformDataSize(void*, uint32_t left, uint32_t unit, uint32_t right, uint32_t* size) {
    unsigned int bytes = 0;
    if (!TTP_GetPhonemeDataSize(ttpUnit(left), ttpUnit(unit), ttpUnit(right), &bytes))
        return false;
    *size = bytes;
    return true;
}

bool platformData(void*, uint32_t left, uint32_t unit, uint32_t right, void* buffer, uint32_t) {
    return TTP_GetPhonemeData(ttpUnit(left), ttpUnit(unit), ttpUnit(right), buffer);
}

// The entries are matched to the members of MODEL_PHONEME_SERVICE by position, so their order must
// follow that struct. The closing null is the context handed to each function as its first
// argument, which the platform functions ignore.
constexpr MODEL_PHONEME_SERVICE PLATFORM_SERVICE = {platformTranscriptions,
                                                    platformFreeTranscriptions,
                                                    platformIsSilence,
                                                    platformModelName,
                                                    platformDataSize,
                                                    platformData,
                                                    nullptr};

std::mutex g_serviceLock;
MODEL_PHONEME_SERVICE g_service = PLATFORM_SERVICE;

// Returns a copy, so the lock is not held while the service works and a caller sees one consistent
// table throughout. Functions that call each other take their own copies: a replacement takes
// effect at the next of them to start.
MODEL_PHONEME_SERVICE service() {
    std::lock_guard<std::mutex> lock(g_serviceLock);
    return g_service;
}

// Drops the list's references and the list; models nobody else holds go with it.
void releasePhonemeList(MODEL_LIST* list) {
    MODEL_releaseListReferences(list);
    MODEL_destroyList(list);
}

void addStatistics(MODEL_STATISTICS& sum, const MODEL_STATISTICS& part) {
    sum.u32Count += part.u32Count;
    // The phonemes are spoken one after another, so their frame figures add up: means of 10 and 12
    // frames give the word a mean of 22, and the minimum is summed in the same way.
    sum.u32SumFrames += part.u32SumFrames;
    sum.u32MeanFrames += part.u32MeanFrames;
    sum.u32MinFrames += part.u32MinFrames;
    sum.u32SumSqFrames += part.u32SumSqFrames;
    sum.fSumScore += part.fSumScore;
    sum.fSumSqScore += part.fSumSqScore;
}

// Derives the means and deviations from the finished sums, so it has to run after the last
// addStatistics: a score sum of 300 over a count of 6 gives a mean of 50. A zero count gives a
// mean of 0 instead of a division by zero.
void finishStatistics(MODEL_STATISTICS& stats) {
    stats.fMeanScore = stats.u32Count ? stats.fSumScore / static_cast<float>(stats.u32Count) : 0.0f;
    stats.fStdScore = MODEL_computeStdScore(stats.u32Count, stats.fSumScore, stats.fSumSqScore);
    stats.u32StdFrames = MODEL_computeStdFrames(stats.u32Count, stats.u32SumFrames, stats.u32SumSqFrames);
}

} // namespace

// Null brings the platform's service back. The table is copied, but its context pointer is shared,
// so what that points to must live as long as the service can be called.
void MODEL_setPhonemeService(const MODEL_PHONEME_SERVICE* replacement) {
    std::lock_guard<std::mutex> lock(g_serviceLock);
    g_service = replacement ? *replacement : PLATFORM_SERVICE;
}

// Asks for the size, fetches the image into a buffer of that size and has it parsed. The result is
// in no list and holds no reference made here: the caller destroys it or appends it, as
// MODEL_getPhonemeModel does. On failure of the service *out stays null.
RECOG_STATUS MODEL_loadPhonemeModel(uint32_t left, uint32_t unit, uint32_t right, MODEL_WORD_MODEL** out) {
    if (!out)
        return RECOG_FAILURE;
    *out = nullptr;
    const MODEL_PHONEME_SERVICE ttp = service();
    uint32_t size = 0;
    if (!ttp.getDataSize(ttp.context, left, unit, right, &size) || size == 0)
        return RECOG_FAILURE;
    void* image = SYSMEM_calloc(size, 1);
    if (!image)
        return RECOG_OUT_OF_MEMORY;
    RECOG_STATUS status = RECOG_FAILURE;
    if (ttp.getData(ttp.context, left, unit, right, image, size))
        status = MODEL_readModelImage(image, size, out);
    // The image goes whether or not it could be read, so the model must not point into it.
    SYSMEM_free(image);
    return status;
}

// Looks the model up by name and loads it only when the list does not have it yet. The model
// returned is borrowed: the one reference taken belongs to the list, and a caller that keeps the
// pointer adds its own, as MODEL_buildTranscribedModel does.
RECOG_STATUS MODEL_getPhonemeModel(MODEL_LIST* phonemeModels, uint32_t left, uint32_t unit, uint32_t right,
                                   MODEL_WORD_MODEL** out) {
    if (!out || !phonemeModels)
        return RECOG_FAILURE;
    *out = nullptr;
    const MODEL_PHONEME_SERVICE ttp = service();
    const bool silence = ttp.isSilenceUnit(ttp.context, unit);
    char name[MODEL_MAX_NAME_LENGTH + 1] = {};
    // Silence gets one fixed name whatever its neighbours are, so all silence units share a single
    // list entry, loaded with the context of the first one asked for.
    if (silence)
        snprintf(name, sizeof name, "%s", MODEL_SILENCE_PHONEME_NAME);
    else if (!ttp.getModelName(ttp.context, left, unit, right, name, sizeof name) || !name[0])
        return RECOG_FAILURE;
    if (MODEL_WORD_MODEL* known = MODEL_findModel(phonemeModels, name)) {
        *out = known;
        return RECOG_SUCCESS;
    }
    MODEL_WORD_MODEL* model = nullptr;
    RECOG_STATUS status = MODEL_loadPhonemeModel(left, unit, right, &model);
    if (status != RECOG_SUCCESS)
        return status;
    if (silence) {
        MODEL_WORD_MODEL* state = nullptr;
        // The silence model is reduced to a single state: a one-state model with the same codeword
        // counts is created and filled from the loaded one, which is then dropped. It is created
        // under the fixed name, so the lookup above finds it next time.
        status = MODEL_createModel(MODEL_SILENCE_PHONEME_NAME, model->adwNumCodewords, 1, &state, false);
        if (status == RECOG_SUCCESS)
            status = MODEL_makeStateModel(model, state);
        MODEL_destroyModel(model);
        model = state;
        if (status != RECOG_SUCCESS) {
            MODEL_destroyModel(model);
            return status;
        }
    } else if (strcmp(model->utf8PhoneticUnit, name) != 0) {
        // Found again by the service's name.
        const size_t length = strlen(name);
        // The copy is made before the old name is freed, so the model still has a valid name when
        // memory runs out. The stored length includes the terminator: a name of 2 characters gives
        // 3.
        char* copy = static_cast<char*>(SYSMEM_malloc(length + 1));
        if (!copy) {
            MODEL_destroyModel(model);
            return RECOG_OUT_OF_MEMORY;
        }
        memcpy(copy, name, length + 1);
        SYSMEM_free(model->utf8PhoneticUnit);
        model->utf8PhoneticUnit = copy;
        model->dwPhoneticUnitLen = static_cast<uint32_t>(length + 1);
    }
    // Until the append succeeds the model belongs to this function, which must destroy it on
    // failure.
    status = MODEL_appendToArray(phonemeModels, model);
    if (status != RECOG_SUCCESS) {
        MODEL_destroyModel(model);
        return status;
    }
    // This is the list's own reference, taken only for a model that is in the list. It keeps the
    // model alive when a word that also used it is released.
    MODEL_addReference(model);
    *out = model;
    return RECOG_SUCCESS;
}

// Reads the counts from the model of MODEL_NO_UNIT without neighbours. It is loaded into the list
// on first use, so even this query can add an entry or fail for want of the service.
RECOG_STATUS MODEL_getPhonemeCodewordCounts(MODEL_LIST* phonemeModels, uint32_t out[MODEL_NUM_STREAMS]) {
    if (!out)
        return RECOG_FAILURE;
    MODEL_WORD_MODEL* model = nullptr;
    const RECOG_STATUS status =
        MODEL_getPhonemeModel(phonemeModels, MODEL_NO_UNIT, MODEL_NO_UNIT, MODEL_NO_UNIT, &model);
    if (status != RECOG_SUCCESS)
        return status;
    return MODEL_getNumCodewords(model, out);
}

// Fills a word whose state count was fixed when it was created. On success the word takes over the
// phoneme list; on failure the list is still the caller's.
RECOG_STATUS MODEL_concatenatePhonemeModels(MODEL_LIST* phonemes, MODEL_WORD_MODEL* word) {
    if (!phonemes || !word)
        return RECOG_FAILURE;
    // Clears the statistics as well, which the loop below relies on because it only adds to them.
    // It comes before the checks, so a word that is refused has already been reset.
    Vextrel::Recog::resetDerivedModel(word, MODEL_CREATION_PSI);

    uint32_t total = 0;
    for (uint32_t i = 0; i < phonemes->u32Count; ++i)
        total += phonemes->items[i]->dwNumStates;
    // Phonemes of 3, 3 and 4 states need a word created with 10. The loops below write one entry
    // per phoneme state without a further bound, so a difference must stop here.
    if (total != word->dwNumStates || (total != 0 && !word->pas32StateLogCounts))
        return RECOG_FAILURE;
    // An empty list still gets arrays of one entry, which keeps a null pointer a sign of lack of
    // memory alone.
    const size_t entries = total ? total : 1;
    word->paDistributions =
        static_cast<MODEL_DISTRIBUTION_SET>(SYSMEM_calloc(entries, sizeof(MODEL_STATE_ENTRY*)));
    word->paRawDistributions =
        static_cast<MODEL_DISTRIBUTION_SET>(SYSMEM_calloc(entries, sizeof(MODEL_STATE_ENTRY*)));
    if (!word->paDistributions || !word->paRawDistributions) {
        SYSMEM_free(word->paDistributions);
        SYSMEM_free(word->paRawDistributions);
        // Clears the pointers just freed and the ownership flags, so that destroying the word
        // later does not free them again.
        word->paDistributions = word->paRawDistributions = nullptr;
        word->bOwnsDistributionArray = 0;
        word->bOwnsDistributionData = 0;
        return RECOG_OUT_OF_MEMORY;
    }
    // The word owns the two pointer arrays but not the state entries they point to, which stay
    // with the phoneme models. Setting the second flag would have them freed twice.
    word->bOwnsDistributionArray = 1;
    word->bOwnsDistributionData = 0;

    float gainSum = 0.0f;
    uint32_t next = 0;
    for (uint32_t i = 0; i < phonemes->u32Count; ++i) {
        const MODEL_WORD_MODEL* phoneme = phonemes->items[i];
        // Values that cannot be summed are taken from the first phoneme.
        if (i == 0) {
            word->dwFileType = phoneme->dwFileType;
            word->dwBaseFileType = phoneme->dwBaseFileType;
            word->u32NumOrigCombinedExTrainedWith = phoneme->u32NumOrigCombinedExTrainedWith;
            if (word->pSilenceDistribution && phoneme->pSilenceDistribution)
                for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
                    // The smaller count bounds the copy on both sides: with 200 codewords in the
                    // word and 256 in the phoneme, 200 values are copied.
                    const uint32_t n = word->adwNumCodewords[s] < phoneme->adwNumCodewords[s]
                                           ? word->adwNumCodewords[s]
                                           : phoneme->adwNumCodewords[s];
                    memcpy(word->pSilenceDistribution->apStream[s],
                           phoneme->pSilenceDistribution->apStream[s], n * sizeof(uint16_t));
                }
            word->s32SilenceLogCount = phoneme->s32SilenceLogCount;
        }
        // next runs on over all phonemes while j restarts: after a first phoneme of 3 states,
        // state 0 of the second lands at index 3.
        for (uint32_t j = 0; j < phoneme->dwNumStates; ++j, ++next) {
            word->pas32StateLogCounts[next] =
                phoneme->pas32StateLogCounts ? phoneme->pas32StateLogCounts[j] : LOGMATH_MINUS_INFINITY;
            word->paDistributions[next] = phoneme->paDistributions[j];
            // Models read from quantised files keep no raw costs: the smoothed ones stand in.
            word->paRawDistributions[next] =
                phoneme->paRawDistributions ? phoneme->paRawDistributions[j] : phoneme->paDistributions[j];
        }
        addStatistics(word->sEmbeddedStatistics, phoneme->sEmbeddedStatistics);
        addStatistics(word->sDiscreteStatistics, phoneme->sDiscreteStatistics);
        addStatistics(word->sCombinedStatistics, phoneme->sCombinedStatistics);
        MODEL_ENERGY_STATISTICS& energy = word->sEnergyStatistics;
        energy.u32Count += phoneme->sEnergyStatistics.u32Count;
        energy.fSumNoise += phoneme->sEnergyStatistics.fSumNoise;
        energy.fSumSpeech += phoneme->sEnergyStatistics.fSumSpeech;
        // The speech level is the loudest phoneme's mean, unlike the noise level, which is
        // averaged after the loop.
        if (phoneme->sEnergyStatistics.fMeanSpeech > energy.fMeanSpeech)
            energy.fMeanSpeech = phoneme->sEnergyStatistics.fMeanSpeech;
        gainSum += phoneme->fMeanSoftwareGain;
        word->u16ClippedSampleSum =
            static_cast<uint16_t>(word->u16ClippedSampleSum + phoneme->u16ClippedSampleSum);
    }
    finishStatistics(word->sEmbeddedStatistics);
    finishStatistics(word->sDiscreteStatistics);
    finishStatistics(word->sCombinedStatistics);
    // Done after the sums, as it replaces the discrete mean and minimum with those of the combined
    // statistics.
    word->sDiscreteStatistics.u32MeanFrames = word->sCombinedStatistics.u32MeanFrames;
    word->sDiscreteStatistics.u32MinFrames = word->sCombinedStatistics.u32MinFrames;
    MODEL_ENERGY_STATISTICS& energy = word->sEnergyStatistics;
    // Weighted by count: noise sums of 30 over 3 and 50 over 1 give 80 / 4 = 20, not the 30 that
    // averaging the two means would give. The gain below is a plain average over the phonemes.
    energy.fMeanNoise = energy.u32Count ? energy.fSumNoise / static_cast<float>(energy.u32Count) : 0.0f;
    word->fMeanSoftwareGain = phonemes->u32Count ? gainSum / static_cast<float>(phonemes->u32Count) : 0.0f;
    // From here on the word holds the list. This comes after the last step that can fail, so an
    // error return never leaves the list with two owners.
    word->pPhonemeModels = phonemes;

    char line[512];
    int used = snprintf(line, sizeof line, "MODEL: transcribed %s as |", word->utf8PhoneticUnit);
    for (uint32_t i = 0; i < phonemes->u32Count && used >= 0 && static_cast<size_t>(used) < sizeof line;
         ++i) {
        const int part =
            snprintf(line + used, sizeof line - used, "%s ", phonemes->items[i]->utf8PhoneticUnit);
        // A name that does not fit whole is taken off again by putting the terminator back at its
        // start, so the log line ends after a complete name.
        if (part < 0 || static_cast<size_t>(used + part) >= sizeof line) {
            line[used] = '\0';
            break;
        }
        used += part;
    }
    // The closing bar and newline need two characters and the terminator: in 512 bytes they fit up
    // to used = 509.
    if (used >= 0 && static_cast<size_t>(used) + 2 < sizeof line)
        snprintf(line + used, sizeof line - used, "|\n");
    FLDBUG_printfSplitA("{}", line);
    return RECOG_SUCCESS;
}

// Collects the phoneme models of one transcription, checks that they match the word's codeword
// counts and joins them. The phoneme models stay in the caller's list too, so later words reuse
// them.
RECOG_STATUS MODEL_buildTranscribedModel(MODEL_LIST* phonemeModels, const MODEL_TRANSCRIPTION* transcription,
                                         const char* name, const uint32_t numCodewords[MODEL_NUM_STREAMS],
                                         MODEL_WORD_MODEL** out) {
    if (!out)
        return RECOG_FAILURE;
    *out = nullptr;
    if (!transcription) {
        FLDBUG_printfA("Model received NULL for pTranscription");
        return RECOG_FAILURE;
    }
    if (!phonemeModels || !name || !numCodewords || (transcription->u32Count && !transcription->pUnits))
        return RECOG_FAILURE;
    MODEL_LIST* list = MODEL_createList(transcription->u32Count);
    if (!list)
        return RECOG_OUT_OF_MEMORY;
    const MODEL_PHONEME_SERVICE ttp = service();
    const uint32_t n = transcription->u32Count;
    const uint32_t* units = transcription->pUnits;
    uint32_t states = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Silence at either end gets no states, but silence inside the word is kept. The skipped
        // unit still serves as context: for the units S, A, B, S the first model loaded is A with
        // S on its left and B on its right.
        if ((i == 0 || i + 1 == n) && ttp.isSilenceUnit(ttp.context, units[i]))
            continue;
        MODEL_WORD_MODEL* phoneme = nullptr;
        RECOG_STATUS status =
            MODEL_getPhonemeModel(phonemeModels, i > 0 ? units[i - 1] : MODEL_NO_UNIT, units[i],
                                  i + 1 < n ? units[i + 1] : MODEL_NO_UNIT, &phoneme);
        if (status == RECOG_SUCCESS && !phoneme) {
            DidaruzuDovodoro::OSIL::OSIL_Assert("pPhonemeModel != NULL", SOURCE, __LINE__);
            status = RECOG_FAILURE;
        }
        // The word's states are scored with the word's codeword counts: a phoneme model holding
        // fewer costs would be read past its end.
        if (status == RECOG_SUCCESS)
            for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
                if (phoneme->adwNumCodewords[s] != numCodewords[s]) {
                    FLDBUG_printfA("MODEL: phoneme model {} has {} codewords in stream {}, expected {}",
                                   phoneme->utf8PhoneticUnit ? phoneme->utf8PhoneticUnit : "",
                                   phoneme->adwNumCodewords[s], s, numCodewords[s]);
                    status = RECOG_FAILURE;
                    break;
                }
        if (status == RECOG_SUCCESS)
            status = MODEL_appendToArray(list, phoneme);
        if (status != RECOG_SUCCESS) {
            releasePhonemeList(list);
            return status;
        }
        // Taken only after the append succeeded, because releasePhonemeList drops references for
        // the models in the list and this one must be among them.
        MODEL_addReference(phoneme);
        states += phoneme->dwNumStates;
    }
    MODEL_WORD_MODEL* word = nullptr;
    RECOG_STATUS status = MODEL_createModel(name, numCodewords, states, &word, false);
    if (status == RECOG_SUCCESS)
        status = MODEL_concatenatePhonemeModels(list, word);
    if (status != RECOG_SUCCESS) {
        // The list is released separately just below, so the word is detached from it before it is
        // destroyed.
        if (word)
            word->pPhonemeModels = nullptr;
        MODEL_destroyModel(word);
        releasePhonemeList(list);
        return status;
    }
    *out = word;
    return RECOG_SUCCESS;
}

// Gives one word model per transcription, all or nothing: the first failure discards the models
// already built, and *out stays null.
RECOG_STATUS MODEL_transcribeWord(MODEL_LIST* phonemeModels, const char* word, MODEL_LIST** out) {
    if (!out)
        return RECOG_FAILURE;
    *out = nullptr;
    if (!word)
        return RECOG_FAILURE;
    uint32_t counts[MODEL_NUM_STREAMS];
    RECOG_STATUS status = MODEL_getPhonemeCodewordCounts(phonemeModels, counts);
    if (status != RECOG_SUCCESS)
        return status;
    // Three transcriptions at most unless the parameter says otherwise; zero or a negative value
    // makes the call fail before the service is asked.
    int maxCount = 3;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_Recog_MaxWordTsiModelCount, &maxCount, false);
    // The same copy fetches and frees the transcriptions, so they return to the service that
    // allocated them even if it is replaced meanwhile.
    const MODEL_PHONEME_SERVICE ttp = service();
    MODEL_TRANSCRIPTION* transcriptions = nullptr;
    uint32_t count = 0;
    if (maxCount <= 0 ||
        !ttp.getTranscriptions(ttp.context, word, static_cast<uint32_t>(maxCount), &transcriptions, &count))
        return RECOG_FAILURE;
    MODEL_LIST* list = MODEL_createList(count);
    status = list ? RECOG_SUCCESS : RECOG_OUT_OF_MEMORY;
    for (uint32_t i = 0; status == RECOG_SUCCESS && i < count; ++i) {
        MODEL_WORD_MODEL* model = nullptr;
        status = MODEL_buildTranscribedModel(phonemeModels, &transcriptions[i], word, counts, &model);
        if (status == RECOG_SUCCESS) {
            status = MODEL_appendToArray(list, model);
            // A model that did not get into the list would not be reached by destroying the list.
            if (status != RECOG_SUCCESS)
                MODEL_destroyModel(model);
        }
    }
    ttp.freeTranscriptions(ttp.context, transcriptions, count);
    if (status != RECOG_SUCCESS) {
        MODEL_destroyList(list);
        return status;
    }
    *out = list;
    return RECOG_SUCCESS;
}

RECOG_STATUS MODEL_transcribeWordSingle(MODEL_LIST* phonemeModels, const char* word, MODEL_WORD_MODEL** out) {
    if (!out)
        return RECOG_FAILURE;
    *out = nullptr;
    uint32_t counts[MODEL_NUM_STREAMS];
    RECOG_STATUS status = MODEL_getPhonemeCodewordCounts(phonemeModels, counts);
    if (status != RECOG_SUCCESS)
        return status;
    // The service's first transcription.
    const MODEL_PHONEME_SERVICE ttp = service();
    MODEL_TRANSCRIPTION* transcriptions = nullptr;
    uint32_t count = 0;
    // A null word skips the service; like an empty answer it ends as a null transcription, which
    // MODEL_buildTranscribedModel logs and refuses.
    const bool got = word && ttp.getTranscriptions(ttp.context, word, 1, &transcriptions, &count);
    status = MODEL_buildTranscribedModel(phonemeModels, got && count > 0 ? &transcriptions[0] : nullptr,
                                         word ? word : "", counts, out);
    // Freed only when the service reported success, but then also for a count of 0.
    if (got)
        ttp.freeTranscriptions(ttp.context, transcriptions, count);
    return status;
}
