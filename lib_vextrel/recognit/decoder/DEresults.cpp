// Word results: the best hypothesis turned into result records, each vocabulary word scored by a
// weighted sum of 17 acoustic features and judged against its threshold and its length limits;
// statuses, hint acceptance, the report list, phrase rejection and the reporting of each word as
// recognizer event 3, host events, debug and socket-send lines.
#include "lib_vextrel/recognit/decoder/DECODER.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/decoder/DEinternal.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <string.h>

#include <algorithm>
#include <sstream>

using DidaruzuDovodoro::OSIL::OSIL_Assert;

namespace {

const char* const SOURCE = "DEresults";

// Host events of the word results.
enum : uint16_t {
    EVENT_TOO_SHORT = 0x402,
    EVENT_TOO_LONG = 0x403,
    EVENT_SCORE = 0x404,
    EVENT_WORD_SCORE = 0x408,
    EVENT_LATENCY = 0x40D,
    EVENT_RECOGNITION = 0x40E,
    EVENT_MODEL_FACTS = 0x417,
    EVENT_NOISE_EVENT = 0x419,
    EVENT_THRESHOLD = 0x41D,
};

// Weight tables: speaker-dependent without and with frame adjustment, derived models.
float g_weights[DECODER_NUM_WEIGHT_TABLES][DECODER_NUM_FEATURES] = {
    {1.000000f, -1.094378f, -0.556268f, 1.864960f, -0.151006f, 0.0f, 0.013381f, 0.0f, 0.0f, -0.047569f,
     0.000629f, 0.0f, 0.000405f, -0.001663f, 0.0f, 0.0f, 7.499574f},
    {1.000000f, -0.996831f, -0.501961f, 1.254083f, -0.118777f, 0.0f, 0.010031f, 0.0f, 0.0f, -0.045126f,
     0.000900f, 0.0f, 0.000020f, -0.001273f, 0.0f, 0.0f, 7.580665f},
    {1.000000f, 0.013653f, -0.178930f, 0.671354f, -0.096769f, 0.0f, 0.0f, 0.0f, 0.0f, 0.104208f, 0.0f, 0.0f,
     -0.011447f, 0.012790f, 0.0f, 0.0f, -6.615995f},
};
// Row numbers of g_weights; the order of the rows must follow these values.
enum { TABLE_SD = 0, TABLE_SD_ADJUSTED = 1, TABLE_DERIVED = 2 };

bool isVocabWord(const RECOG_WORD_STRUCT* word) {
    return word != nullptr && word->isContent;
}
// A word counts as wildcard by identity or by its type bit, so either way of setting it up is
// enough.
bool isWildcardWord(const RECOG_DECODER_STRUCT* pds, const RECOG_WORD_STRUCT* word) {
    return word != nullptr && (word == pds->hWildcardWord || (word->type & RECOG_WORD_TYPE_WILDCARD) != 0);
}
bool isRealWord(const RECOG_DECODER_STRUCT* pds, const RECOG_WORD_STRUCT* word) {
    return word != nullptr && word != pds->hSilenceWord &&
           (word->type & (RECOG_WORD_TYPE_SILENCE | RECOG_WORD_TYPE_GARBAGE | RECOG_WORD_TYPE_WILDCARD)) ==
               0 &&
           !isWildcardWord(pds, word);
}
// Returns an empty text rather than null, so callers can hand it to %s formats directly.
const char* textOf(const RECOG_WORD_RESULT& w) {
    return w.hVocabWord != nullptr && w.hVocabWord->text != nullptr ? w.hVocabWord->text : "";
}

// The fraction of a millisecond is cut off, not rounded.
uint32_t framesToMs(float frames) {
    return static_cast<uint32_t>(frames * 1000.0f / DECODER_FRAMES_PER_SECOND);
}

// A quotient as a log value, saturated at the most negative 32-bit value.
int32_t saturate(int64_t value) {
    return value < INT32_MIN ? static_cast<int32_t>(0x80000000u)
                             : static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

bool debugReject(const RECOG_DECODER_STRUCT* pds) {
    return pds->params.i32PrintDebugLevel > 0;
}

// "ready/reported/hint-consistent" one character per record.
std::string flagString(const RECOG_DECODER_STRUCT* pds) {
    // Two records, both ready and only the first reported, none consistent with a hint, give
    // "11/10/00".
    std::string s;
    for (int g = 0; g < 3; ++g) {
        if (g > 0)
            s += '/';
        for (int32_t i = 0; i < pds->i32ResultCount; ++i) {
            const RECOG_WORD_RESULT& w = pds->aWordResults[i];
            const bool flag = g == 0 ? w.bReady != 0 : g == 1 ? w.bReported != 0 : w.bHintConsistent != 0;
            s += flag ? '1' : '0';
        }
    }
    return s;
}

// Fills a record from word k of the hypothesis (fields 1-3, 5-9, 13-17, 23-26, 31, 34, 35).
void fillRecord(RECOG_DECODER_STRUCT* pds, const DECODER_HYPOTHESIS_ITEM* h, int32_t k,
                RECOG_WORD_RESULT* w) {
    // Needs a lattice cell whose target index is in range; DECODER_processResults checks this
    // before the call. The record is cleared first, so flags, status and texts start at zero.
    const DECODER_BACKTRACE_ITEM& item = h->aItems[k];
    const DECODER_LATTICE_CELL* cell = item.pLatticeCell;
    DECODER_TARGET* target = &pds->paTargets[cell->i16Target];
    *w = RECOG_WORD_RESULT{};
    w->hVocabWord = target->hVocabWord;
    w->bRealWord = isRealWord(pds, target->hVocabWord);
    w->hNode = target->hNode;
    w->i32StartFrame = cell->iFromFrm;
    // Start frames are kept twice: relative to the utterance for the history arrays, and absolute
    // for hints, events and reports.
    w->u32AbsoluteStartFrame = static_cast<uint32_t>(pds->iUttFrameOffset + cell->iFromFrm);
    // The end frame is inclusive, hence the + 1: frames 10 to 29 give a length of 20.
    w->u32Length = static_cast<uint32_t>(item.ndxEndFrame + 1 - cell->iFromFrm);
    w->u32StartTime = pds->dwUttStartTime + framesToMs(static_cast<float>(cell->iFromFrm));
    // The end time is the beginning of the last frame, so a word of one frame has equal start and
    // end times.
    w->u32EndTime = w->u32StartTime + framesToMs(static_cast<float>(w->u32Length - 1));
    w->i32Alternatives =
        target->pNodeEntry != nullptr ? static_cast<int32_t>(target->pNodeEntry->exitCount) : 0;
    const MODEL_WORD_MODEL* model = target->pModel;
    // A wildcard keeps the cleared model fields even if its target carries a model.
    if (model != nullptr && !isWildcardWord(pds, target->hVocabWord)) {
        w->bDerivedModel = static_cast<int32_t>(model->bDerived);
        uint32_t index = 0;
        if (target->hVocabWord != nullptr &&
            MODEL_getModelIndex(&target->hVocabWord->models, model, &index) == RECOG_SUCCESS)
            w->i32ModelIndex = static_cast<int32_t>(index);
    }
    if (w->bRealWord && model != nullptr) {
        w->bHasBaseModel = MODEL_hasBase(model);
        const char* type = MODEL_getCreationTypeName(model);
        // Copying one byte less than the field leaves its last byte at the zero set above, which
        // terminates a long name.
        strncpy(w->szCreationType, type != nullptr ? type : "", sizeof w->szCreationType - 1);
        MODEL_getExampleCounts(model, &w->u32DiscreteExamples, &w->u32EmbeddedExamples,
                               &w->u32BaseModelExamples);
    } else if (!w->bRealWord) {
        strncpy(w->szCreationType, "NCW", sizeof w->szCreationType - 1);
    }
    // Dividing by the length makes short and long words comparable; this value is the first
    // feature of the confidence sum.
    w->fScorePerFrame = static_cast<float>(DECODER_targetScore(pds, h, k)) /
                        (static_cast<float>(w->u32Length) * DECODER_LOG_FACTOR);
    w->i32MaxRepeat = cell->i32MaxRepeat;
    w->pTarget = target;
}

// Step 5: confidence and rejection of one new record.
void scoreRecord(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, RECOG_WORD_RESULT* w, bool report) {
    // Has two outcomes. Words without a model or outside the vocabulary get neutral values and no
    // reject code, which DECODER_assignStatus turns into an accept; the others are judged by
    // DECODER_wordScore.
    const MODEL_WORD_MODEL* model = w->pTarget != nullptr ? w->pTarget->pModel : nullptr;
    if (!isVocabWord(w->hVocabWord) || model == nullptr) {
        w->fConfidence = -1.0f;
        w->fThreshold = 0.0f;
        w->i32RejectCode = DECODER_REJECT_NONE;
        w->fSilenceDivergence = -1.0f;
        w->fMaxEnergy = -1.0f;
        w->fBackgroundLevel = pds->fBackgroundLevel;
        w->bRejected = 0;
        w->bEmbeddedTrained = 0;
        if (w->hVocabWord != nullptr &&
            (w->hVocabWord->type & (RECOG_WORD_TYPE_GARBAGE | RECOG_WORD_TYPE_WILDCARD)) != 0)
            ++pds->i32GarbageWordCount;
        return;
    }
    ++pds->i32VocabWordCount;
    float D1 = 0.0f, D2 = 0.0f, D = 0.0f;
    if (pds->pSilenceModel != nullptr && pds->pSilenceModel->dwNumStates != 1)
        OSIL_Assert("pSilenceModel->dwNumStates == 1", SOURCE, __LINE__);
    // The lock covers just the comparison with the current silence entry, which may be replaced at
    // other times, and is released before the scoring. Without a training silence or a current
    // one, the divergences stay 0.
    if (model->pSilenceDistribution != nullptr) {
        const DECODER_SilencePdfLock lock(pds);
        if (const MODEL_STATE_ENTRY* silence = DECODER_silencePdf(pds))
            D = DECODER_pdfDivergence(silence, model->pSilenceDistribution, model->adwNumCodewords, &D1, &D2);
    }
    w->fSilenceDivergence = D;
    float confidence = 0.0f, threshold = 0.0f, maxEnergy = 0.0f;
    int32_t lower = 0, upper = 0;
    w->i32RejectCode = DECODER_wordScore(pRecog, pds, w, model, D, D1, D2, report, &confidence, &threshold,
                                         &maxEnergy, &lower, &upper);
    w->fConfidence = confidence;
    w->fThreshold = threshold;
    w->bRejected = w->i32RejectCode != DECODER_REJECT_NONE;
    w->fMaxEnergy = maxEnergy;
    w->fVocabMaxEnergy = maxEnergy;
    w->fBackgroundLevel = pds->fBackgroundLevel;
    w->bEmbeddedTrained = MODEL_isEmbeddedTrained(model);
}

// Sends one record to each outlet in turn: recognizer event, host events, listener, socket and
// debug log. Status and flags must be final before the call, as nothing here changes them.
void reportRecord(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, const RECOG_WORD_RESULT& w) {
    uint8_t data[RECOG_EVENT_DATA_SIZE] = {};
    static_assert(RECOG_WORD_RESULT_EVENT_SIZE <= RECOG_EVENT_DATA_SIZE, "event 3 data");
    // Only the leading bytes of the record travel with the event, so the order of its leading
    // fields is part of the event's layout.
    memcpy(data, &w, RECOG_WORD_RESULT_EVENT_SIZE);
    RECOGEVENT_reportEvent(pRecog, RECOG_EVENT_RECOGNITION, data);
    const char* text = textOf(w);
    DECODER_reportHostEvent(pRecog, EVENT_RECOGNITION, "%s %lu %lu %f %d", text,
                            static_cast<unsigned long>(w.u32AbsoluteStartFrame),
                            static_cast<unsigned long>(w.u32Length), w.fConfidence, w.i32Status);
    if (const DECODER_LISTENER* listener = DECODER_getListener();
        !pds->bInOfflineMode && listener && listener->onReportRecognition)
        listener->onReportRecognition(pRecog, &w, pds);
    // Estimates the tick at which the word ended, from the tick and frame at which speech began,
    // and reports the delay up to now.
    if (isVocabWord(w.hVocabWord)) {
        const uint32_t ended = pds->dwStartOfSpeechTick +
                               framesToMs(static_cast<float>(static_cast<int64_t>(w.u32AbsoluteStartFrame) +
                                                             w.u32Length - pds->dwStartOfSpeechFrame));
        const uint32_t now = DidaruzuDovodoro::OSIL::getTickCount();
        // The signed difference stays right when the tick counter wraps: now = 5 and ended =
        // 0xFFFFFFFB give 10. A delay of zero or less is not reported.
        if (static_cast<int32_t>(now - ended) > 0)
            DECODER_reportHostEvent(pRecog, EVENT_LATENCY, "%s %lu %d %lu", text,
                                    static_cast<unsigned long>(w.u32AbsoluteStartFrame), w.i32Status,
                                    static_cast<unsigned long>(now - ended));
    }
    SOCKSEND_printfA(1, "Recognition", "Recognition: {}, {}, \"{}\"\n", w.u32AbsoluteStartFrame, w.u32Length,
                     text);
    // This channel carries accepted vocabulary words alone; the line above goes out for each
    // reported record whatever its status.
    if (isVocabWord(w.hVocabWord) &&
        (w.i32Status == RECOG_WORD_STATUS_ACCEPT || w.i32Status == RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT))
        SOCKSEND_printfA(10, "Recognitions", "{}\r\n", text);
    DECODER_reportHostEvent(pRecog, EVENT_MODEL_FACTS, "%s %d %d %s %d %lu %lu %lu", text, w.bDerivedModel,
                            w.i32ModelIndex, w.szCreationType, w.bHasBaseModel,
                            static_cast<unsigned long>(w.u32DiscreteExamples),
                            static_cast<unsigned long>(w.u32EmbeddedExamples),
                            static_cast<unsigned long>(w.u32BaseModelExamples));
    FLDBUG_printfA("Recognition, >>{}<< ({}), {}, {:.2f} {}{:.2f}, {}, {}, {}{}({}, {}, {})",
                   DidaruzuDovodoro::loggablePeerTextUtf8(text), w.i32ModelIndex, w.u32Length, w.fConfidence,
                   w.fThreshold <= w.fConfidence ? ">" : "<", w.fThreshold, DECODER_statusText(w.i32Status),
                   w.u32AbsoluteStartFrame, w.bHasBaseModel ? "A" : "", w.szCreationType,
                   w.u32DiscreteExamples, w.u32EmbeddedExamples, w.u32BaseModelExamples);
}

} // namespace

// ---- weights --------------------------------------------------------------------------------------------

void DECODER_printWeights(int32_t table) {
    // Table 1 prints the frame-adjusted weights, and any other number prints the plain
    // speaker-dependent ones.
    const float* w = g_weights[table == 1 ? TABLE_SD_ADJUSTED : TABLE_SD];
    FLDBUG_printfA("DECODER_WEIGHTS,Version,{}", DECODER_WEIGHTS_VERSION);
    FLDBUG_printfA("DECODER_WEIGHTS,NumWeights,{}", DECODER_NUM_FEATURES);
    for (int i = 0; i < DECODER_NUM_FEATURES; ++i)
        FLDBUG_printfA("DECODER_WEIGHTS,W{},{:.6f}", i + 1, w[i]);
}

bool DECODER_getWeights(float* buffer, uint32_t capacity, int32_t table) {
    // Capacity is a number of floats, not bytes. A larger buffer is accepted and only its first
    // DECODER_NUM_FEATURES entries are written.
    if (buffer == nullptr || capacity < DECODER_NUM_FEATURES || table < 0 ||
        table >= DECODER_NUM_WEIGHT_TABLES)
        return false;
    memcpy(buffer, g_weights[table], sizeof g_weights[table]);
    return true;
}

bool DECODER_setWeights(const float* buffer, int32_t table, uint32_t count) {
    // Unlike DECODER_getWeights this wants the exact count, so a set made for another number of
    // features is refused. The tables are global, so new weights apply to every decoder in the
    // process.
    if (buffer == nullptr || count != DECODER_NUM_FEATURES || table < 0 || table >= DECODER_NUM_WEIGHT_TABLES)
        return false;
    memcpy(g_weights[table], buffer, sizeof g_weights[table]);
    return true;
}

const char* DECODER_statusText(int32_t status) {
    switch (status) {
    case RECOG_WORD_STATUS_ACCEPT:
        return "Accept";
    case RECOG_WORD_STATUS_IGNORE:
        return "Ignore";
    case RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT:
        return "AcceptDueToHint";
    // Both reject statuses read "Reject"; the log does not tell a rejection at the threshold from
    // the others.
    default:
        return "Reject";
    }
}

// ---- features ---------------------------------------------------------------------------------------------

float DECODER_pdfDivergence(const MODEL_STATE_ENTRY* pdf1, const MODEL_STATE_ENTRY* pdf2,
                            const uint32_t numCodewords[MODEL_NUM_STREAMS], float* half1, float* half2) {
    // Compares two distributions in both directions, as in a symmetric Kullback-Leibler
    // divergence. The entries are costs, that is negated logs, so l is the log of the ratio p/q.
    // For p = 0.5 and q = 0.25, l is 0.693, which adds 0.347 to h1 and takes 0.173 from h2 before
    // the scaling.
    float h1 = 0.0f, h2 = 0.0f;
    for (int k = 0; k < MODEL_NUM_STREAMS; ++k)
        for (uint32_t n = 0; n < numCodewords[k]; ++n) {
            const int32_t P = pdf1->apStream[k][n];
            const int32_t Q = pdf2->apStream[k][n];
            const float l = LOGMATH_toNaturalLog(LOGMATH_add(-P, Q));
            h1 += l * LOGMATH_toLinear(-P);
            h2 -= l * LOGMATH_toLinear(-Q);
        }
    h1 /= 4.0f;
    h2 /= 4.0f;
    // Either half may be left out; word scoring takes both, as separate features, next to the sum.
    if (half1 != nullptr)
        *half1 = h1;
    if (half2 != nullptr)
        *half2 = h2;
    return h1 + h2;
}

// Uses running sums, so the cost does not depend on the length: first = 10 and count = 5 give
// (sum[14] - sum[9]) / 5. Invalid data or a range outside the history yields 0.
float DECODER_averageSoundSource(const RECOG_DECODER_STRUCT* pds, int32_t first, int32_t count) {
    if (!pds->bSoundSourceValid || count <= 0 || first < 0 || first + count - 1 >= MAX_FRAMES_PER_UTTERANCE)
        return 0.0f;
    const float before = first == 0 ? 0.0f : pds->afSoundSourceSum[first - 1];
    return (pds->afSoundSourceSum[first + count - 1] - before) / static_cast<float>(count);
}

int32_t DECODER_wordScore(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, RECOG_WORD_RESULT* w,
                          const MODEL_WORD_MODEL* m, float D, float D1, float D2, bool report,
                          float* confidence, float* threshold, float* maxEnergy, int32_t* lowerLimit,
                          int32_t* upperLimit) {
    // Gathers the features from the frame histories and the model, weighs them into a confidence
    // and compares that with the word's threshold, then checks the length. Confidence, threshold,
    // energy and limits are filled in even when the word is not rejected or rejection is off. The
    // word must be at least one frame long, because both silence sums are divided by its length.
    const DECODER_PARAMETERS& p = pds->params;
    const int32_t start = w->i32StartFrame;
    const int32_t length = static_cast<int32_t>(w->u32Length);
    const char* text = textOf(*w);

    // Sums of many frames can pass 32 bits, hence the 64-bit accumulators.
    int64_t silenceSum = 0, trainingSilenceSum = 0;
    float maxE = 0.0f;
    for (int32_t t = start; t < start + length && t < MAX_FRAMES_PER_UTTERANCE; ++t) {
        silenceSum += pds->as32SilenceScoreHistory[t];
        if (m->pSilenceDistribution != nullptr)
            for (int k = 0; k < MODEL_NUM_STREAMS; ++k)
                for (int32_t c = 0; c < pds->iCodewordsToUse; ++c) {
                    const FEVQ_PAIR& pair = pds->aObservationHistory[t].aStream[k][c];
                    // Codewords are stored as signed bytes; the cast brings them back to 0 to 255,
                    // so a stored -56 is entry 200.
                    const uint32_t index = static_cast<uint8_t>(pair.s8Codeword);
                    // A codeword beyond the model's table gets the maximum cost instead of a read
                    // outside the table.
                    const uint32_t cost = index < m->adwNumCodewords[k]
                                              ? m->pSilenceDistribution->apStream[k][index]
                                              : MODEL_MAX_COST;
                    // Subtracting turns costs into log values like those of the other silence sum.
                    // The weight is still included and is scaled out by the shift further down:
                    // cost 512 with weight 128 adds -65536, which becomes -256.
                    trainingSilenceSum -= static_cast<int64_t>(cost) * pair.u8Weight;
                }
        maxE = std::max(maxE, pds->afEnergyHistory[t]);
    }
    // With a silence model, the scores are log values, so their sum over a word is expected to be
    // negative.
    if (pds->pSilenceModel != nullptr && !(silenceSum < 0))
        OSIL_Assert("s64SilenceModelScoreSum < 0", SOURCE, __LINE__);
    *maxEnergy = maxE;
    const float f8 = DECODER_averageSoundSource(pds, start, length);
    // The average is brought into 32-bit range before the conversion, as the 64-bit quotient might
    // not fit.
    const float sil = LOGMATH_toNaturalLog(saturate(silenceSum / length));
    const float trainSil = LOGMATH_toNaturalLog(saturate((trainingSilenceSum / length) >> 8));

    // A is the distance of speech from noise in the model's training, B the distance of this
    // word's loudest frame from the current background. Their sum P and difference M go into the
    // features as factors: A = 20 and B = 25 give P = 45 and M = 5.
    const float A = m->sEnergyStatistics.fMeanSpeech - m->sEnergyStatistics.fMeanNoise;
    const float G = pds->fBackgroundLevel;
    const float B = maxE - G;
    const float P = A + B;
    const float M = B - A;
    // Repeats up to the penalty state cost nothing: with a setting of 8, a maximum of 12 counts 4
    // and one of 5 counts 0. Clamping before the cast keeps a negative difference from turning
    // into a huge number.
    const uint32_t repeatExcess =
        static_cast<uint32_t>(std::max<int32_t>(0, w->i32MaxRepeat - p.i32FrequencyFeaturePenaltyState));
    // The order is fixed by the columns of g_weights and is also what the log line, the host event
    // and the extended data carry, so an entry cannot be moved on its own. The constant 1 at the
    // end makes the last weight an offset.
    const float f[DECODER_NUM_FEATURES] = {w->fScorePerFrame,
                                           m->sCombinedStatistics.fMeanScore,
                                           D1,
                                           D2,
                                           static_cast<float>(repeatExcess),
                                           G,
                                           trainSil,
                                           sil,
                                           f8,
                                           m->sEnergyStatistics.fMeanNoise,
                                           P * D,
                                           M * D,
                                           P * trainSil,
                                           M * trainSil,
                                           P * sil,
                                           M * sil,
                                           1.0f};
    const char* creation = MODEL_getCreationTypeName(m);
    if (creation == nullptr)
        creation = "";
    {
        // Written on each call, even when report is false, so scoring the N-best hypotheses adds
        // lines here too.
        std::ostringstream line;
        line << "INSTANT_TUNE_SCORE v" << DECODER_WEIGHTS_VERSION << ": \""
             << DidaruzuDovodoro::loggablePeerTextUtf8(text) << "\"";
        for (float v : f)
            line << "," << v;
        line << "," << creation << "," << (MODEL_hasBase(m) ? 1 : 0);
        FLDBUG_printfA("{}", line.str());
    }

    const bool derived = m->bDerived != 0;
    // The word's own sensitivity is the base of its threshold; a word without a record in the
    // vocabulary starts from 0.
    float T = (w->hVocabWord != nullptr ? w->hVocabWord->sensitivity : 0.0f) + p.fVextrelR7SensitivityOffset;
    int table = pds->bSearchAdjustment ? TABLE_SD_ADJUSTED : TABLE_SD;
    // A derived model takes its own weights whether or not the search adjustment is on, and a
    // further offset on the threshold.
    if (derived) {
        table = TABLE_DERIVED;
        T += p.fTsiSensitivityOffset;
    }
    float sum = 0.0f;
    for (int i = 0; i < DECODER_NUM_FEATURES; ++i)
        sum += g_weights[table][i] * f[i];
    const float C = 1.5f * sum + p.fConfidenceAdjustment;
    bool noiseEvent = false;
    // Applies only to a word that would pass so far. With C = 0.5, T = 0.2 and a penalty of 0.5, T
    // becomes 0.7 and the word fails; with C = 0.9 it still passes. The validity test matters
    // because the average is 0 when there is no sound source data.
    if (pds->bSoundSourceValid && f8 <= p.fNoiseEventThreshold && T <= C) {
        T += p.fNoiseEventPenalty;
        noiseEvent = true;
        FLDBUG_printfA(
            "DECODER: Word \"{}\"didn't come from user's mouth.  Increasing threshold by {:f}.  (SSI {:.2f})",
            DidaruzuDovodoro::loggablePeerTextUtf8(text), p.fNoiseEventPenalty, f8);
    }
    *confidence = C;
    *threshold = T;
    if (report) {
        std::ostringstream args;
        args << text << " " << DECODER_WEIGHTS_VERSION << " " << w->u32AbsoluteStartFrame << " " << T;
        // Sixteen features are sent; the constant at the end is left out.
        for (int i = 0; i < 16; ++i)
            args << " " << f[i];
        args << " " << creation << " " << (MODEL_hasBase(m) ? 1 : 0);
        DECODER_reportHostEvent(pRecog, EVENT_WORD_SCORE, "%s", args.str().c_str());
    }

    const MODEL_STATISTICS& e = m->sEmbeddedStatistics;
    const MODEL_STATISTICS& d = m->sDiscreteStatistics;
    const int32_t dLower = static_cast<int32_t>(d.u32MeanFrames) - p.i32RejectLengthDiscreteLowerTol;
    const int32_t eLower = static_cast<int32_t>(e.u32MeanFrames) - p.i32RejectLengthEmbeddedLowerTol;
    // The embedded limit is used once there are enough embedded samples, or earlier if it is not
    // the stricter one. With discrete mean 60 and tolerance 20 (40) against embedded mean 50 and
    // tolerance 5 (45), 3 samples where 10 are wanted give 40, while 10 samples give 45.
    int32_t lower =
        (e.u32Count == 0 ||
         (static_cast<int32_t>(e.u32Count) < p.i32NumEmbSamplesToUseEmbLowerLimit && dLower < eLower))
            ? dLower
            : eLower;
    // Keeps the limit sensible for short words, where the mean minus the tolerance can be near
    // zero or negative.
    lower = std::max(lower, p.i32RejectLengthMinimumLength);
    *lowerLimit = lower;
    // For derived models the training lengths are not used for judging; the minimum length alone
    // applies. The value handed back through lowerLimit was stored before this and is not
    // affected.
    if (derived)
        lower = p.i32RejectLengthMinimumLength;
    const int32_t upper = static_cast<int32_t>(d.u32MeanFrames) + p.i32RejectLengthDiscreteUpperTol;
    *upperLimit = upper;

    // N-best scoring passes report as false and therefore never fills the extended data.
    const bool extended = report && p.bExtendedData;
    if (extended) {
        memset(w->au32ExtendedData, 0, sizeof w->au32ExtendedData);
        // Slots 0 and 1 are kept for a missed lower or upper length limit, so the features begin
        // at slot 2. They are copied as float bits into the integer array.
        memcpy(&w->au32ExtendedData[2], f, sizeof f);
        // Points into the record itself, so a copy of the record still refers to the array of the
        // original.
        w->pExtendedData = w->au32ExtendedData;
        w->i32ExtendedSize = DECODER_EXTENDED_SIZE;
    } else {
        w->pExtendedData = nullptr;
        w->i32ExtendedSize = 0;
    }
    if (report)
        FLDBUG_printfA("REJECT_TUNE_LEN: \"{}\", length {}, LowerLim {} ({} - {}) UpperLim {} ({} + {})",
                       DidaruzuDovodoro::loggablePeerTextUtf8(text), length, lower,
                       lower == dLower ? d.u32MeanFrames : e.u32MeanFrames,
                       lower == dLower ? p.i32RejectLengthDiscreteLowerTol
                                       : p.i32RejectLengthEmbeddedLowerTol,
                       upper, d.u32MeanFrames, p.i32RejectLengthDiscreteUpperTol);

    // Derived and speaker-dependent models have separate switches. The confidence and threshold
    // are already stored, so reports show them even with rejection off.
    const bool enabled = derived ? p.bSiRejection : p.bSdRejection;
    if (p.bAcousticTest || !enabled)
        return DECODER_REJECT_NONE;
    // The first cause that fits wins: a noise event, then a confidence below the general
    // sensitivity, otherwise the word's own threshold. With a sensitivity of 0 and T = 0.3, C =
    // -0.2 is a score reject and C = 0.1 a threshold reject. The distinction matters later, since
    // DECODER_assignStatus gives the threshold case its own status.
    if (C < T) {
        int32_t code = DECODER_REJECT_THRESHOLD;
        const char* cause = "threshold param";
        uint16_t event = EVENT_THRESHOLD;
        if (noiseEvent) {
            code = DECODER_REJECT_NOISE_EVENT;
            cause = "sound source location";
            event = EVENT_NOISE_EVENT;
        } else if (C < p.fSensitivity) {
            code = DECODER_REJECT_SCORE;
            cause = "score";
            event = EVENT_SCORE;
        }
        if (report) {
            FLDBUG_printfA("Reject due to {}.  Score {:.2f} < Reject Score {:.2f}  ({}:{})", cause, C, T,
                           DidaruzuDovodoro::loggablePeerTextUtf8(text), w->u32AbsoluteStartFrame);
            DECODER_reportHostEvent(pRecog, event, "%s %lu %f %f 0 0 0", text,
                                    static_cast<unsigned long>(w->u32AbsoluteStartFrame), C, T);
        }
        return code;
    }
    // Shared ending of both length checks: it logs, sends the event, and notes the missed limit in
    // the given slot if extended data is on.
    const auto lengthReject = [&](int32_t code, uint16_t event, const char* kind, int32_t slot,
                                  int32_t limit) {
        if (report) {
            FLDBUG_printfA("Reject due to length too {}.  Range {} to {}.  Len= {}.  ({}:{})", kind, lower,
                           upper, length, DidaruzuDovodoro::loggablePeerTextUtf8(text),
                           w->u32AbsoluteStartFrame);
            DECODER_reportHostEvent(pRecog, event, "%s %lu %d %d %d", text,
                                    static_cast<unsigned long>(w->u32AbsoluteStartFrame), lower, upper,
                                    length);
        }
        if (extended)
            w->au32ExtendedData[slot] = static_cast<uint32_t>(limit);
        return code;
    };
    // Length is looked at only after the confidence has passed, so a word failing both carries the
    // confidence code.
    if (length < lower)
        return lengthReject(DECODER_REJECT_TOO_SHORT, EVENT_TOO_SHORT, "short", 0, lower);
    // Derived models have no upper limit.
    if (length > upper && !derived)
        return lengthReject(DECODER_REJECT_TOO_LONG, EVENT_TOO_LONG, "long", 1, upper);
    return DECODER_REJECT_NONE;
}

// ---- statuses
// ----------------------------------------------------------------------------------------------

void DECODER_assignStatus(RECOG_DECODER_STRUCT* pds, int32_t first, int32_t end) {
    // Turns reject codes into statuses. Words outside the vocabulary are accepted as they were
    // never judged. i32RejectedCount leaves out threshold rejects, and hint acceptance and
    // rollback rely on that when they correct it.
    for (int32_t i = first; i < end; ++i) {
        RECOG_WORD_RESULT& w = pds->aWordResults[i];
        if (!isVocabWord(w.hVocabWord) || w.i32RejectCode == DECODER_REJECT_NONE)
            w.i32Status = RECOG_WORD_STATUS_ACCEPT;
        else if (w.i32RejectCode == DECODER_REJECT_THRESHOLD)
            w.i32Status = RECOG_WORD_STATUS_REJECT_AT_THRESHOLD;
        else {
            w.i32Status = RECOG_WORD_STATUS_REJECT;
            ++pds->i32RejectedCount;
        }
    }
}

// Works on records already marked by DECODER_matchHints. Those already reported are passed over,
// since their status has gone out.
void DECODER_applyHintAcceptance(RECOG_DECODER_STRUCT* pds, int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) {
        RECOG_WORD_RESULT& w = pds->aWordResults[i];
        if (w.bReported || !w.bHintMatched || w.i32Status == RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT)
            continue;
        bool accept = false;
        switch (w.i32RejectCode) {
        case DECODER_REJECT_SCORE:
        case DECODER_REJECT_NOISE_EVENT:
        case DECODER_REJECT_THRESHOLD:
            // The threshold is lowered, not dropped: with T = 0.5 and an adjustment of 0.3, a
            // confidence of 0.25 is accepted and one of 0.15 is not. For a noise event, T still
            // includes the penalty.
            accept = w.fConfidence >= w.fThreshold - pds->params.fHintThresholdAdjustment;
            break;
        case DECODER_REJECT_TOO_SHORT:
        case DECODER_REJECT_TOO_LONG:
            // A completed hint outweighs the length limits without a further test.
            accept = true;
            break;
        default:
            break;
        }
        if (accept) {
            // Undoes the count made by DECODER_assignStatus; threshold rejects were not counted
            // there.
            if (w.i32Status == RECOG_WORD_STATUS_REJECT)
                --pds->i32RejectedCount;
            w.i32Status = RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT;
        }
    }
}

// Decides which records can go out now. A rejected word that still fits an open hint is held back,
// because completing the hint could turn it into an accept; at the end of the utterance nothing is
// held back.
std::vector<int32_t> DECODER_buildReportList(RECOG_DECODER_STRUCT* pds, bool endOfUtterance) {
    for (int32_t i = 0; i < pds->i32ResultCount; ++i) {
        RECOG_WORD_RESULT& w = pds->aWordResults[i];
        if (w.bReported)
            continue;
        if (!isVocabWord(w.hVocabWord) || endOfUtterance || w.bHintMatched) {
            w.bReady = 1;
        } else if (!w.bHintConsistent) {
            w.bReady = 1;
            // A word that breaks the hint also releases the words before it that were waiting for
            // its completion. The walk stops at a word that was not consistent or already belongs
            // to a completed hint, as that one is not waiting.
            for (int32_t j = i - 1; j >= 0; --j) {
                RECOG_WORD_RESULT& before = pds->aWordResults[j];
                if (!isVocabWord(before.hVocabWord))
                    continue;
                if (!before.bHintConsistent || before.bHintMatched)
                    break;
                before.bReady = 1;
            }
        } else if (w.i32RejectCode == DECODER_REJECT_NONE) {
            w.bReady = 1;
        }
    }
    std::vector<int32_t> report;
    for (int32_t i = 0; i < pds->i32ResultCount; ++i) {
        RECOG_WORD_RESULT& w = pds->aWordResults[i];
        if (w.bReported)
            continue;
        // Stopping at the first waiting record keeps the reports in spoken order. If "a" waits and
        // "b" behind it is ready, neither goes out in this round.
        if (!w.bReady)
            break;
        // Marked here rather than when sent, so each index appears in one list unless a rollback
        // clears the flag.
        w.bReported = 1;
        report.push_back(i);
    }
    return report;
}

// Withdraws accepted words by setting them to ignored; rejected words keep their status. It sees
// only the current report list, so words sent in earlier rounds stay as they were.
void DECODER_rejectPhrase(RECOG_DECODER_STRUCT* pds, const std::vector<int32_t>& report) {
    const DECODER_PARAMETERS& p = pds->params;
    const bool phrase = pds->hStopNode != nullptr;
    const size_t n = report.size();
    const auto voidRange = [&](size_t from, size_t to) {
        for (size_t j = from; j < to; ++j) {
            RECOG_WORD_RESULT& w = pds->aWordResults[report[j]];
            if (isVocabWord(w.hVocabWord) && (w.i32Status == RECOG_WORD_STATUS_ACCEPT ||
                                              w.i32Status == RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT))
                w.i32Status = RECOG_WORD_STATUS_IGNORE;
        }
    };
    const auto say = [&](const char* text) {
        if (debugReject(pds))
            FLDBUG_printfA("{}", text);
    };
    // The flag outlasts the call, so after a rejected phrase the accepted words of later rounds
    // are withdrawn too.
    if (pds->bPhraseRejected) {
        voidRange(0, n);
        return;
    }
    bool whole = false;
    for (size_t j = 0; j < n; ++j) {
        const RECOG_WORD_RESULT& w = pds->aWordResults[report[j]];
        const RECOG_WORD_STRUCT* word = w.hVocabWord;
        if (word != nullptr && (word->type & RECOG_WORD_TYPE_GARBAGE) != 0 &&
            (p.bDiscardEntirePhraseOnGarbage || phrase)) {
            say("DECODER: Phrase rejected due to garbage");
            whole = true;
            break;
        }
        if (phrase && isWildcardWord(pds, word)) {
            say("DECODER: Phrase rejected due to wildcard");
            whole = true;
            break;
        }
        if (isVocabWord(word) && (w.i32Status == RECOG_WORD_STATUS_REJECT ||
                                  w.i32Status == RECOG_WORD_STATUS_REJECT_AT_THRESHOLD)) {
            if (phrase)
                say("DECODER: Phrase successors rejected due to rejected word");
            // For accept, reject, accept, the third word becomes ignored and the first stays
            // accepted; with a stop node or the discard setting, the first is ignored as well.
            voidRange(j, n);
            pds->bPhraseRejected = 1;
            if (p.bDiscardEntirePhraseOnRejection || phrase) {
                say("DECODER: Phrase predecessors rejected due to rejected word");
                voidRange(0, j);
            }
            break;
        }
    }
    // The last vocabulary word in the list must sit at the stop node, otherwise the phrase is
    // incomplete. A list without vocabulary words passes.
    if (!whole && phrase) {
        const RECOG_WORD_RESULT* last = nullptr;
        for (size_t j = 0; j < n; ++j)
            if (isVocabWord(pds->aWordResults[report[j]].hVocabWord))
                last = &pds->aWordResults[report[j]];
        if (last != nullptr && last->hNode != pds->hStopNode) {
            say("DECODER: Phrase rejected due to bad phrase end node");
            whole = true;
        }
    }
    if (whole) {
        voidRange(0, n);
        pds->bPhraseRejected = 1;
    }
}

// ---- the results of a traceback
// ---------------------------------------------------------------------------------

void DECODER_processResults(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, int32_t endFrame,
                            int32_t position, bool final) {
    // Runs the steps in a fixed order: hypotheses, records, scores, hints, statuses, report list,
    // phrase rejection, reports. Each step reads flags or statuses left by the ones before it.
    const DECODER_PARAMETERS& p = pds->params;
    // An interim traceback covers only the frames after the last reported result. The final one
    // covers the whole utterance, and words already recorded are skipped when the records are
    // built.
    const int32_t start = final ? 0 : pds->iLastReportedResultFrame + 1;
    const int32_t wanted = final ? std::max(p.i32Hypotheses, 1) : 1;
    if (p.i32PrintDebugLevel > 1)
        FLDBUG_printfA("BackTrace End of Utt frame = {}", endFrame);
    DECODER_HYPOTHESIS_LIST* list = &pds->sHypothesisList;
    DECODER_resetHypothesisList(list);
    // Without a usable hypothesis the function leaves here, before the records and counters are
    // touched.
    if (DECODER_calcNBest(pds, start, endFrame, position, list, wanted) != RECOG_SUCCESS) {
        FLDBUG_printfA("RECOG: DECODER: out of memory in Calculate N-Best hypotheses");
        return;
    }
    DECODER_HYPOTHESIS_ITEM* best = list->pHead;
    if (best == nullptr || best->nNumberOfTargets == 0) {
        FLDBUG_printfA("RECOG: DECODER: No hypothesis found (pruned).  Ignoring utterance.");
        return;
    }
    if (final && p.i32PrintNBestHypotheses != 0) {
        DECODER_scoreHypotheses(pRecog, pds);
        best = list->pHead;
        FLDBUG_printfA("*********************  start {}, end {}, frame count {}",
                       best->aItems[best->nNumberOfTargets - 1].pLatticeCell->iFromFrm,
                       best->aItems[0].ndxEndFrame, endFrame + 1);
        DECODER_printNBest(pRecog, list, pds, p.i32PrintNBestHypotheses, endFrame + 1, pds->iUttFrameOffset);
    }
    if (!best->bDone)
        OSIL_Assert("pHypothesis->bDone", SOURCE, __LINE__);

    const int32_t first = pds->i32ResultCount;
    int32_t end = first;
    // The items run from the last word to the first, so counting down gives records in spoken
    // order. The bound on end keeps the new records inside the result array.
    for (int32_t k = best->nNumberOfTargets - 1; k >= 0 && end < DECODER_MAX_HYPOTHESIS_WORDS; --k) {
        const DECODER_LATTICE_CELL* cell = best->aItems[k].pLatticeCell;
        if (cell == nullptr || cell->i16Target < 0 || cell->i16Target >= pds->i32NumTargets)
            continue;
        if (final && cell->iFromFrm <= pds->iLastReportedResultFrame)
            continue;
        fillRecord(pds, best, k, &pds->aWordResults[end++]);
    }
    for (int32_t i = first; i < end; ++i)
        scoreRecord(pRecog, pds, &pds->aWordResults[i], true);
    // The count must be raised before the report list is built, as that goes by i32ResultCount and
    // would miss the new records.
    pds->i32ResultCount = end;
    if (p.i32PrintDebugLevel > 1)
        FLDBUG_printfA("DECODER: recognized target flags before rejection: {}", flagString(pds));
    // Matching comes first because hint acceptance reads the flags it sets.
    if (pds->sHints.bHintsActive)
        DECODER_matchHints(pds, first, end);
    DECODER_assignStatus(pds, first, end);
    // Starts at record 0, while the statuses above are set for new records only: a hint completed
    // by a new word can also accept earlier words that were held back.
    DECODER_applyHintAcceptance(pds, 0, end);
    const std::vector<int32_t> report = DECODER_buildReportList(pds, final);
    if (p.i32PrintDebugLevel > 1)
        FLDBUG_printfA("DECODER: recognized target flags after rejection: {}", flagString(pds));
    // Runs before anything is sent, so that listeners and events see the final statuses. Leaving
    // it out needs both the single-word setting and the absence of a stop node.
    if (!(p.bRejectOnlySingleWord && pds->hStopNode == nullptr))
        DECODER_rejectPhrase(pds, report);
    for (int32_t i : report)
        reportRecord(pRecog, pds, pds->aWordResults[i]);
    pds->i32ReportedCount += static_cast<int32_t>(report.size());
}

// Scores the words of each distinct hypothesis for the N-best printout. It passes report as false,
// so no word score or reject events are sent, and keeps its results in the hypothesis items.
void DECODER_scoreHypotheses(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    DECODER_HYPOTHESIS_LIST* list = &pds->sHypothesisList;
    for (DECODER_HYPOTHESIS_ITEM* h = DECODER_nextDistinctHypothesis(list, nullptr, pds); h != nullptr;
         h = DECODER_nextDistinctHypothesis(list, h, pds))
        for (int32_t k = 0; k < h->nNumberOfTargets; ++k) {
            DECODER_BACKTRACE_ITEM& item = h->aItems[k];
            // A temporary record serves as input for the scoring; the decoder's own result records
            // and counters are not changed.
            RECOG_WORD_RESULT w;
            fillRecord(pds, h, k, &w);
            item.fScorePerFrame = w.fScorePerFrame;
            // These values remain for words outside the vocabulary or without a model, which are
            // skipped below.
            item.fConfidence = -1.0f;
            item.bRejected = 0;
            item.i32LengthLimit = 0;
            item.i32Reserved = 0;
            const MODEL_WORD_MODEL* model = w.pTarget->pModel;
            if (!isVocabWord(w.hVocabWord) || model == nullptr)
                continue;
            const auto pool = pds->decoderWordModelPools.find(w.hVocabWord);
            if (pool == pds->decoderWordModelPools.end() || MODEL_getListCount(pool->second) != 1)
                OSIL_Assert("RECOGDAT_getNumberOfModelsInWordModelPool( pVocabWord ) == 1", SOURCE, __LINE__);
            float D1 = 0.0f, D2 = 0.0f, D = 0.0f;
            if (model->pSilenceDistribution != nullptr) {
                // As in scoreRecord, the lock is held only while the silence entry is read.
                const DECODER_SilencePdfLock lock(pds);
                if (const MODEL_STATE_ENTRY* silence = DECODER_silencePdf(pds))
                    D = DECODER_pdfDivergence(silence, model->pSilenceDistribution, model->adwNumCodewords,
                                              &D1, &D2);
            }
            float confidence = 0.0f, threshold = 0.0f, maxEnergy = 0.0f;
            int32_t lower = 0, upper = 0;
            const int32_t code = DECODER_wordScore(pRecog, pds, &w, model, D, D1, D2, false, &confidence,
                                                   &threshold, &maxEnergy, &lower, &upper);
            item.fConfidence = confidence;
            item.bRejected = code != DECODER_REJECT_NONE;
            // A limit is stored only for a length reject; for any other outcome it is 0.
            item.i32LengthLimit = code == DECODER_REJECT_TOO_SHORT  ? lower
                                  : code == DECODER_REJECT_TOO_LONG ? upper
                                                                    : 0;
        }
    // Clears the mark on the whole list, so that none outlives this walk over the distinct
    // hypotheses.
    for (DECODER_HYPOTHESIS_ITEM* h = list->pHead; h != nullptr; h = h->pNext)
        h->bMark = 0;
}
