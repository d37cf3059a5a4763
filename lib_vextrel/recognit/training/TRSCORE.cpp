// Training scores: every training utterance decoded again with the new models over a grammar of
// its prompt's words, each recognised word's frames, score per frame and levels kept with its
// unit, then folded into the model's statistics.
#include "lib_vextrel/recognit/training/TRSCORE.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/decoder/DECODER.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/training/TRTRAINERInternal.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

using namespace trtrainer;

namespace {

// The utterance keeps its levels and gain as the raw bits of a float in integer fields. Copying
// the bytes reinterprets them without breaking the aliasing rules, while a plain conversion would
// give the numeric value of the pattern: 0x3F800000 has to become 1.0.
float bitsToFloat(uint32_t bits) {
    float value = 0.0f;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// The words whose results are not a unit's: the wildcard, the garbage words and the silence.
struct SpecialWords {
    std::vector<RECOG_WORD> handles;
    // Words are compared by handle. A null handle is not special, so scoreRepetition counts such a
    // result as a content word.
    bool holds(RECOG_WORD word) const {
        return word != nullptr && std::find(handles.begin(), handles.end(), word) != handles.end();
    }
};

// Words missing from the vocabulary are only warned about and left out of the list; scoring goes
// on, and holds can then not recognise them.
SpecialWords findSpecialWords(RECOG_VOCAB vocab) {
    SpecialWords special;
    RECOG_WORD word = nullptr;
    if (RECOG_findVocabWord(vocab, RECOG_WILDCARD_WORD, &word) == RECOG_SUCCESS)
        special.handles.push_back(word);
    else
        FLDBUG_printfA("RECOG_TRAIN: Warning: Wildcard word not found.\n");
    const int32_t garbage = RECOG_getNumGarbageModelsToUse();
    int garbageModelNum = 0;
    if (garbage > 0 && SYSPARAM_getInt(SysParamInt::GreyFalcon_Train_GarbageModelNum, &garbageModelNum,
                                       false) != SYSPARAM_SUCCESS) {
        for (int32_t i = 0; i < garbage; ++i) {
            char name[RECOG_MAX_WORD_LENGTH];
            // The index is padded to two digits, so 3 gives the prefix followed by 03. snprintf
            // returns the length the full name would have had, so a truncated name shows up as a
            // difference from strlen.
            const int length = snprintf(name, sizeof name, "%s%02d", RECOG_GARBAGE_WORD_PREFIX, int(i));
            if (!(length > 0 && strlen(name) == size_t(length)))
                assertion("strlen(strbufGarbageWord) == nActualLength", __LINE__);
            if (RECOG_findVocabWord(vocab, name, &word) == RECOG_SUCCESS)
                special.handles.push_back(word);
            else
                FLDBUG_printfA("RECOG_TRAIN: Warning: Garbage {} word not found.\n", i);
        }
    }
    if (RECOG_findVocabWord(vocab, RECOG_SILENCE_WORD, &word) == RECOG_SUCCESS)
        special.handles.push_back(word);
    else
        FLDBUG_printfA("RECOG_TRAIN: Warning: Silence word not found.\n");
    return special;
}

// Keeps one decoded word's result with its unit; 5 when the unit's arrays cannot be had.
RECOG_STATUS storeResult(TRTRAINER_PHONETIC_UNIT_NODE* node, MODEL_WORD_MODEL* model,
                         const TRAIN_PROMPT* prompt, const DECODER_RESULT_WORD& word,
                         const TRAIN_VQ_UTTERANCE& utterance, bool adapting) {
    // The first result of a unit allocates both arrays, later ones reuse them. Discrete and
    // embedded results share one array: with 3 discrete and 2 embedded occurrences, the discrete
    // ones take slots 2, 1, 0 in that order and the embedded ones slots 3 and 4. The filled slots
    // thus stay one unbroken run around the border even when some occurrences get no result, and
    // FillInScores relies on this layout.
    if (node->dwNumberOfDiscreteDecoderScores == 0 && node->dwNumberOfEmbeddedDecoderScores == 0) {
        if (node->paDecoderResults != nullptr)
            assertion("pPhoneticUnitNode->paDecoderResults == NULL", __LINE__);
        if (node->paTrainingEnergies != nullptr)
            assertion("pPhoneticUnitNode->paTrainingEnergies == NULL", __LINE__);
        const uint32_t occurrences = node->dwDiscreteOccurrences + node->dwEmbeddedOccurrences;
        // Whatever the node still holds is released before the pointers are replaced. If an
        // allocation below fails, both counters are still 0, so a later call comes back here and
        // frees the array that did succeed.
        SYSMEM_free(node->paDecoderResults);
        SYSMEM_free(node->paTrainingEnergies);
        // The extra element keeps the request above zero bytes even when both occurrence counts
        // are 0.
        node->paDecoderResults = static_cast<TRTRAINER_DECODER_RESULT*>(
            SYSMEM_calloc(occurrences + 1, sizeof(TRTRAINER_DECODER_RESULT)));
        node->paTrainingEnergies = static_cast<TRTRAINER_TRAINING_ENERGY*>(
            SYSMEM_calloc(occurrences + 1, sizeof(TRTRAINER_TRAINING_ENERGY)));
        if (node->paDecoderResults == nullptr || node->paTrainingEnergies == nullptr)
            return RECOG_OUT_OF_MEMORY;
    } else {
        if (node->paDecoderResults == nullptr)
            assertion("pPhoneticUnitNode->paDecoderResults != NULL", __LINE__);
        if (node->paTrainingEnergies == nullptr)
            assertion("pPhoneticUnitNode->paTrainingEnergies != NULL", __LINE__);
        if (node->paDecoderResults == nullptr || node->paTrainingEnergies == nullptr)
            return RECOG_FAILURE;
    }
    uint32_t position = 0;
    if (!prompt->embedded) {
        // A result beyond the expected number is reported and dropped with success, so that one
        // surplus word does not stop the scoring. The range test also keeps the position below
        // from running under 0.
        if (!(node->dwNumberOfDiscreteDecoderScores < node->dwDiscreteOccurrences)) {
            assertion("pPhoneticUnitNode->dwNumberOfDiscreteDecoderScores < "
                      "pPhoneticUnitNode->dwDiscreteOccurrences",
                      __LINE__);
            return RECOG_SUCCESS;
        }
        // Uses the counter before it is raised: with 3 occurrences and no score yet this gives 3 -
        // 0 - 1 = 2, the slot next to the embedded ones.
        position = node->dwDiscreteOccurrences - node->dwNumberOfDiscreteDecoderScores - 1;
        ++node->dwNumberOfDiscreteDecoderScores;
    } else {
        if (!(node->dwNumberOfEmbeddedDecoderScores < node->dwEmbeddedOccurrences)) {
            assertion("pPhoneticUnitNode->dwNumberOfEmbeddedDecoderScores < "
                      "pPhoneticUnitNode->dwEmbeddedOccurrences",
                      __LINE__);
            return RECOG_SUCCESS;
        }
        position = node->dwDiscreteOccurrences + node->dwNumberOfEmbeddedDecoderScores;
        ++node->dwNumberOfEmbeddedDecoderScores;
    }
    node->paDecoderResults[position] = TRTRAINER_DECODER_RESULT{word.u32Length, word.fScorePerFrame};
    node->paTrainingEnergies[position] =
        TRTRAINER_TRAINING_ENERGY{bitsToFloat(utterance.dwBackground), bitsToFloat(utterance.dwPeak)};
    // The counters were raised above, so m includes the current result. The mean is updated in
    // place: 2.0 over three results and a new gain of 4.0 give (3 * 2.0 + 4.0) / 4 = 2.5. With m =
    // 1 the old mean has weight 0, so what the model held before drops out; the clipped sum, in
    // contrast, is added to its previous value.
    if (!adapting) {
        const uint32_t m = node->dwNumberOfDiscreteDecoderScores + node->dwNumberOfEmbeddedDecoderScores;
        model->fMeanSoftwareGain =
            (float(m - 1) * model->fMeanSoftwareGain + bitsToFloat(utterance.dwSoftwareGain)) / float(m);
        model->u16ClippedSampleSum = uint16_t(model->u16ClippedSampleSum + utterance.u16ClippedSum);
    } else {
        // When adapting, the gain and the clipped sum are not gathered; each stored result sets
        // them back to zero.
        model->fMeanSoftwareGain = 0.0f;
        model->u16ClippedSampleSum = 0;
    }
    return RECOG_SUCCESS;
}

// Decodes one repetition and assigns its words; the status of a failed read or decode.
RECOG_STATUS scoreRepetition(RECOG_HANDLE hRecog, const char* directory, TRAIN_PROMPT* prompt,
                             uint32_t repetition, const SpecialWords& special, bool adapting) {
    char path[TRAIN_UTTERANCE_FILE_NAME_LENGTH] = {};
    uint32_t length = sizeof path;
    RECOG_STATUS status =
        TRAIN_buildVqFileName(path, directory, prompt->text, uint8_t(repetition), &length, adapting);
    if (status != RECOG_SUCCESS)
        return status;
    TRAIN_VQ_UTTERANCE utterance{};
    status = TRAIN_readVqUtteranceFile(path, &utterance);
    if (status != RECOG_SUCCESS)
        return status;
    std::vector<const FEVQ_FRAME*> frames;
    // Longer utterances are cut to one frame less than MAX_FRAMES_PER_UTTERANCE; the frames beyond
    // that are not decoded.
    const uint32_t usable = std::min<uint32_t>(utterance.u16NumFrames, MAX_FRAMES_PER_UTTERANCE - 1);
    for (uint32_t t = 0; t < usable; ++t)
        frames.push_back(reinterpret_cast<const FEVQ_FRAME*>(utterance.ppu8Frames[t]));
    const DECODER_OBSERVATION_LIST observations{uint16_t(frames.size()), frames.data()};
    DECODER_RESULT_LIST results{};
    status = DECODER_decodeOffline(hRecog, &observations, &results);
    if (status != RECOG_SUCCESS) {
        TRAIN_freeVqUtterance(&utterance);
        return status;
    }

    uint32_t contentWords = 0;
    // Ends at the first result that cannot be stored. Words without a model or without a unit
    // still count as content words, they just leave no score behind.
    for (uint32_t i = 0; i < results.u32Count && status == RECOG_SUCCESS; ++i) {
        const DECODER_RESULT_WORD& word = results.aWords[i];
        if (special.holds(word.hVocabWord))
            continue;
        ++contentWords;
        MODEL_WORD_MODEL* model = word.pModel;
        auto* node =
            model != nullptr ? static_cast<TRTRAINER_PHONETIC_UNIT_NODE*>(model->pPhoneticUnitNode) : nullptr;
        if (node != nullptr)
            status = storeResult(node, model, prompt, word, utterance, adapting);
    }
    TRAIN_freeVqUtterance(&utterance);
    if (status != RECOG_SUCCESS)
        return status;

    // The checks from here on only warn: the results are already stored with their units, and an
    // incomplete decoding still returns success.
    if (results.u32Count == 0 || !special.holds(results.aWords[0].hVocabWord))
        FLDBUG_printfA("TRAIN DECODE: WARNING: No silence recognized at beginning: {}\n", path);
    // At least two results are needed, so that a single silence is not accepted as both the
    // beginning and the end.
    if (results.u32Count < 2 || !special.holds(results.aWords[results.u32Count - 1].hVocabWord))
        FLDBUG_printfA("TRAIN DECODE: WARNING: No silence recognized at end: {}\n", path);
    const size_t transcriptionEntries = prompt->transcription.u32Count;
    // The count assumes a transcription in which words alternate with silences or pauses and which
    // has one at each end: 5 entries stand for 2 words.
    if (contentWords != (transcriptionEntries - 1) / 2)
        FLDBUG_printfA("TRAIN DECODE: WARNING: Utterance decoding didn't complete: {}\n", path);
    return RECOG_SUCCESS;
}

} // namespace

// Works in two passes. The first decodes the prompts and leaves the results with the units, the
// second folds them into the statistics of the units' models. A failed grammar, read or decode
// returns before the second pass, so the statistics stay untouched then, although results, gains
// and clipped sums stored so far remain.
RECOG_STATUS FillInScores(RECOG_HANDLE hRecog, const char* directory, TRAIN_PROMPT* first, uint16_t count,
                          RECOG_VOCAB trainerVocab, TRTRAINER_PHONETIC_UNIT_NODE* units, bool adapting) {
    if (hRecog == nullptr || hRecog->decoder == nullptr || directory == nullptr || trainerVocab == nullptr)
        return RECOG_FAILURE;
    const SpecialWords special = findSpecialWords(trainerVocab);
    RECOG_DECODER_STRUCT* offline = &hRecog->decoder->recogDecoderStruct[RECOGDAT_OFFLINE_DECODER];

    for (TRAIN_PROMPT* prompt : promptsFrom(first, count)) {
        std::vector<RECOG_WORD> words;
        bool complete = true;
        // The slots are filled from the front, and the first empty one ends the phrase. The index
        // is tested first so that a prompt using all slots is not read past its end.
        for (uint32_t k = 0; k < TRAIN_MAX_PROMPT_MODELS && prompt->modelSlots[k] != nullptr; ++k) {
            RECOG_WORD word = RECOGDAT_findWordNode(trainerVocab, prompt->modelSlots[k]->utf8PhoneticUnit);
            complete = complete && word != nullptr;
            words.push_back(word);
        }
        // A phrase with a word outside the vocabulary has no grammar to decode it with.
        if (!complete || words.empty()) {
            FLDBUG_printfA("TRAIN DECODE: prompt not scored: {}\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(prompt->text));
            continue;
        }
        // The word list is passed without a length, so a null entry marks its end. It has to come
        // after the test above, which would otherwise never find the list empty.
        words.push_back(nullptr);
        RECOG_GRAMMAR grammar = nullptr;
        RECOG_STATUS status = RECOG_createWordSequenceGrammar(hRecog, trainerVocab, words.data(), &grammar);
        if (status == RECOG_SUCCESS)
            status = RECOG_compileGrammar(grammar, false);
        if (status != RECOG_SUCCESS) {
            // Creation may have succeeded and only the compilation failed, so the grammar can
            // exist here and has to be freed.
            if (grammar != nullptr)
                RECOG_freeGrammar(grammar);
            return status;
        }
        // One grammar serves all repetitions of the prompt. The decoder is cleaned up before the
        // grammar it was set up with is freed, and both steps also run after a failed repetition.
        DECODER_initOffline(hRecog, grammar);
        for (uint32_t r = 0; r < prompt->repetitions && status == RECOG_SUCCESS; ++r)
            status = scoreRepetition(hRecog, directory, prompt, r, special, adapting);
        DECODER_cleanup(hRecog, offline);
        const RECOG_STATUS freed = RECOG_freeGrammar(grammar);
        // A scoring error takes precedence over an error from freeing the grammar.
        if (status != RECOG_SUCCESS)
            return status;
        if (freed != RECOG_SUCCESS)
            return freed;
    }

    for (TRTRAINER_PHONETIC_UNIT_NODE* node = units; node != nullptr; node = node->pNextPhoneticUnitNode) {
        MODEL_WORD_MODEL* model = node->pModel;
        // Units without a model have nowhere to put statistics, and the silence model gets none.
        if (model == nullptr || equalsIgnoringCase(model->utf8PhoneticUnit, MODEL_SILENCE_NAME))
            continue;
        const uint32_t d = node->dwNumberOfDiscreteDecoderScores;
        const uint32_t e = node->dwNumberOfEmbeddedDecoderScores;
        if (!(d <= node->dwDiscreteOccurrences))
            assertion("pPhoneticUnitNode->dwNumberOfDiscreteDecoderScores <= "
                      "pPhoneticUnitNode->dwDiscreteOccurrences",
                      __LINE__);
        if (!(e <= node->dwEmbeddedOccurrences))
            assertion("pPhoneticUnitNode->dwNumberOfEmbeddedDecoderScores <= "
                      "pPhoneticUnitNode->dwEmbeddedOccurrences",
                      __LINE__);
        // Units that received no result have no array. Counters beyond the occurrences would move
        // the pointers below out of the array, so such a unit is skipped after the assertions.
        if (node->paDecoderResults == nullptr || d > node->dwDiscreteOccurrences ||
            e > node->dwEmbeddedOccurrences)
            continue;
        // Discrete results fill the d positions before dwDiscreteOccurrences, embedded ones follow.
        const TRTRAINER_DECODER_RESULT* discrete = node->paDecoderResults + (node->dwDiscreteOccurrences - d);
        const TRTRAINER_DECODER_RESULT* embedded = node->paDecoderResults + node->dwDiscreteOccurrences;
        if (d > 0) {
            // Each result is counted twice, in the record of its own kind and in the combined one.
            // The energies have a single record, which takes both kinds.
            TRTRAINER_accumulateStatistics(discrete, d, &model->sDiscreteStatistics);
            TRTRAINER_accumulateStatistics(discrete, d, &model->sCombinedStatistics);
            TRTRAINER_accumulateEnergies(node->paTrainingEnergies + (node->dwDiscreteOccurrences - d), d,
                                         &model->sEnergyStatistics);
        }
        if (e > 0) {
            TRTRAINER_accumulateStatistics(embedded, e, &model->sEmbeddedStatistics);
            TRTRAINER_accumulateStatistics(embedded, e, &model->sCombinedStatistics);
            TRTRAINER_accumulateEnergies(node->paTrainingEnergies + node->dwDiscreteOccurrences, e,
                                         &model->sEnergyStatistics);
        }
    }
    return RECOG_SUCCESS;
}

// The record keeps running sums, and the derived values are worked out anew from them on each
// call. That lets results arrive in several batches, as the combined record gets its discrete and
// then its embedded ones.
void TRTRAINER_accumulateStatistics(const TRTRAINER_DECODER_RESULT* pairs, uint32_t n,
                                    MODEL_STATISTICS* record) {
    if (pairs == nullptr || record == nullptr || n == 0)
        return;
    // Has to be taken before u32Count changes. In an empty record the first frame count sets the
    // minimum directly; compared with an initial 0 it could not replace it.
    const bool wasEmpty = record->u32Count == 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t f = pairs[i].u32Frames;
        const float s = pairs[i].fScorePerFrame;
        record->fSumScore += s;
        record->u32SumFrames += f;
        record->u32SumSqFrames += f * f;
        record->fSumSqScore += s * s;
        if ((wasEmpty && i == 0) || f < record->u32MinFrames)
            record->u32MinFrames = f;
    }
    record->u32Count += n;
    // Integer division drops the fraction: 10 and 11 frames give a mean of 21 / 2 = 10.
    record->u32MeanFrames = record->u32SumFrames / record->u32Count;
    record->fMeanScore = record->fSumScore / float(record->u32Count);
    // The divisor below contains n - 1 and would be 0 for a single result.
    if (record->u32Count < 2) {
        record->fStdScore = 0.0f;
    } else {
        // The sample standard deviation from the sums alone, without another pass over the scores.
        // Scores 1 and 3 give sums 4 and 10, v = 10 * 2 - 4 * 4 = 4, and the root of 4 / (2 * 1)
        // is about 1.41. With nearly equal scores rounding can push v slightly below 0, where the
        // root would give NaN, hence the clamp.
        const float v = record->fSumSqScore * float(record->u32Count) - record->fSumScore * record->fSumScore;
        record->fStdScore =
            v <= 0.0f ? 0.0f
                      : float(sqrt(double(v) / (double(record->u32Count) * double(record->u32Count - 1))));
    }
    record->u32StdFrames =
        MODEL_computeStdFrames(record->u32Count, record->u32SumFrames, record->u32SumSqFrames);
}

// Adds to the sums already in the record, so the discrete and embedded batches of a unit end in
// one mean in which each result weighs the same.
void TRTRAINER_accumulateEnergies(const TRTRAINER_TRAINING_ENERGY* pairs, uint32_t n,
                                  MODEL_ENERGY_STATISTICS* record) {
    if (pairs == nullptr || record == nullptr || n == 0)
        return;
    for (uint32_t i = 0; i < n; ++i) {
        record->u32Count += 1;
        record->fSumNoise += pairs[i].fNoise;
        record->fSumSpeech += pairs[i].fSpeech;
    }
    if (record->u32Count != 0) {
        record->fMeanNoise = record->fSumNoise / float(record->u32Count);
        record->fMeanSpeech = record->fSumSpeech / float(record->u32Count);
    }
}
