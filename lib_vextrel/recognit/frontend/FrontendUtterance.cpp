// Utterance features: VQ, cepstra, AC and raw-audio copies out of the frame ring with the
// normalisation state of the utterance start, and the offline chain raw audio -> AC -> cepstra -> VQ
// that reproduces the live pipeline on the caller's side.
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/dsp/FECEP.h"
#include "lib_vextrel/recognit/dsp/FEMEL.h"
#include "lib_vextrel/recognit/frontend/FrontendInternal.h"
#include "lib_vextrel/recognit/intake/RawAudioRing.h"

#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Folds one frame into running totals. Nothing here resets them, so the caller initialises the
// structure and may accumulate over several calls; a null pointer means no statistics are wanted.
void updateStats(FRONTEND_UtteranceStats* stats, const FRONTEND_FRAME* frame) {
    if (!stats)
        return;
    // The same deficit is added to the level and to the background stored with it, so the
    // difference between the two results does not depend on the deficit.
    const float level = frame->fNoiseSubtractedEnergy + frame->fGainDeficit;
    // The strict comparison keeps the earliest of equal maxima together with the background of
    // that same frame.
    if (level > stats->fMaxNoiseSubtractedEnergy) {
        stats->fMaxNoiseSubtractedEnergy = level;
        stats->fBackgroundAtMax = frame->fBackgroundEnergy + frame->fGainDeficit;
    }
    // Frames whose gain is unknown leave the previous value, so the result is the last known gain
    // of the range.
    if (frame->fSoftwareGain != FRONTEND_UNKNOWN_GAIN)
        stats->fSoftwareGain = frame->fSoftwareGain;
    stats->u16ClippedSamples = (uint16_t)(stats->u16ClippedSamples + (uint16_t)frame->iClippedSamples);
}

// Stats over the complete frames of [a, b].
void statsOver(FRONTEND_SYSTEM* fe, uint32_t a, uint32_t b, FRONTEND_UtteranceStats* stats) {
    for (uint32_t n = a; n <= b; ++n) {
        const FRONTEND_FRAME* frame = &fe->aFrameRingBuffer[FRONTEND_frameIndex(n)];
        // A slot is shared by all frame numbers that map to the same index, and its number is set
        // late. Comparing the number skips both frames not yet complete and slots that belong to
        // another frame.
        if (frame->dwFrameNumber == n)
            updateStats(stats, frame);
    }
}

// The ring entry that holds frame n from its arrival (its number is set only at completion).
const FRONTEND_FRAME* arrivedEntry(FRONTEND_SYSTEM* fe, uint32_t n) {
    // The entry's number is not checked, so callers first establish that the frame is in the ring,
    // and hold the frame lock for as long as they read through the pointer.
    return &fe->aFrameRingBuffer[FRONTEND_frameIndex(n)];
}

// The range [start, end] can be copied: start is still in the ring and end has arrived.
bool rangePresent(FRONTEND_SYSTEM* fe, uint32_t start, uint32_t end) {
    FRONTEND_FRAME* frame = nullptr;
    // The start must be complete, while the end below need only have arrived: a copy's trailing
    // context may still be waiting for its own completion.
    if (FRONTEND_getFrameOf(fe, start, &frame) != FRONTEND_FRAME_SUCCESS)
        return false;
    // The counter is one past the newest arrival, so after 8 frames the highest valid end is 7.
    // The unsigned difference also refuses a reversed range: start 100 and end 99 give a huge
    // value. A span equal to the ring size would use one slot twice.
    return end < fe->dwFrameCounter && end - start < FRONTEND_FRAME_RING_BUFFER_SIZE;
}

// The cepstra copy needs only the mean, because noise and gain have already acted on its data; the
// AC and raw-audio copies need the whole state to repeat those steps. In the short form the other
// header fields keep what the caller had in them.
void fillHeader(const FRONTEND_NORMALISATION_SNAPSHOT& snapshot, FRONTEND_UTTERANCE_STATE* header,
                bool full) {
    if (!header)
        return;
    if (full)
        header->normalisation = snapshot.state;
    else
        memcpy(header->normalisation.aiMeanCepstra, snapshot.state.aiMeanCepstra,
               sizeof(header->normalisation.aiMeanCepstra));
}

// This value sets both the range of a copy and the warm-up that FRONTEND_acToCepstra drops. It
// must be the same at both times, or the recomputed cepstra start at the wrong frame.
uint32_t backupFrames(FRONTEND_SYSTEM* fe) {
    return SPCHDET_getBackupFrames(&fe->spchDetStruct);
}

// The checks of a copy of [start, end] for VQ frames [a, b]: the range is in the ring and the
// utterance-start snapshot of the cepstra start exists; the header gets its state.
bool prepareCopy(FRONTEND_SYSTEM* fe, const FRONTEND_FrameRange& range, uint32_t start, uint32_t end,
                 FRONTEND_UTTERANCE_STATE* header, bool fullState) {
    if (!rangePresent(fe, start, end))
        return false;
    FRONTEND_NORMALISATION_SNAPSHOT snapshot;
    // The key is the cepstra start even when the copy itself begins earlier, at the AC start. The
    // header is written only after both checks, so a refused copy leaves it untouched.
    if (FRONTEND_findUtteranceSnapshot(fe, range.dwCepstraStart, &snapshot) != RECOG_SUCCESS)
        return false;
    fillHeader(snapshot, header, fullState);
    return true;
}

} // namespace

// Needs an exact frame number; a nearby snapshot does not count. The result is copied out, and a
// null output pointer merely tests for existence. On failure the output is not written.
RECOG_STATUS FRONTEND_findUtteranceSnapshot(FRONTEND_SYSTEM* fe, uint32_t frame,
                                            FRONTEND_NORMALISATION_SNAPSHOT* pSnapshot) {
    for (const FRONTEND_NORMALISATION_SNAPSHOT& snapshot : fe->aUtteranceSnapshots) {
        if (snapshot.dwFrameNumber == frame) {
            if (pSnapshot)
                *pSnapshot = snapshot;
            return RECOG_SUCCESS;
        }
    }
    return RECOG_INVALID_PARAMETER;
}

// Copies finished VQ frames, so it needs neither context frames nor a snapshot. The lock is held
// from the checks to the last copy, so that the ring cannot move on in between. Results are
// appended to the vector.
bool FRONTEND_getUtteranceVQ(RECOG_INSTANCE* pRecog, uint32_t a, uint32_t b, std::vector<FEVQ_FRAME>& out,
                             FRONTEND_UtteranceStats* pStats) {
    FRONTEND_SYSTEM* fe = pRecog->frontend;
    DidaruzuDovodoro::OSIL::Guard guard(fe->frameLock);
    FRONTEND_FRAME* first = nullptr;
    FRONTEND_FRAME* last = nullptr;
    // Only the two ends are checked; the loop relies on frames completing in order, so that
    // everything between them is complete too. An end before the start is refused first.
    if (b < a || FRONTEND_getFrame(pRecog, a, &first) != FRONTEND_FRAME_SUCCESS ||
        FRONTEND_getFrame(pRecog, b, &last) != FRONTEND_FRAME_SUCCESS)
        return false;
    for (uint32_t n = a; n <= b; ++n) {
        const FRONTEND_FRAME* frame = arrivedEntry(fe, n);
        out.push_back(frame->vqFrame);
        updateStats(pStats, frame);
    }
    return true;
}

// Copies more frames than the VQ range, because the deltas look four frames to each side. For a =
// 100 and b = 130 there are 31 VQ frames but 39 records, frames 96 to 134. FRONTEND_cepstraToSlots
// drops the margins again.
bool FRONTEND_getUtteranceCepstra(RECOG_INSTANCE* pRecog, uint32_t a, uint32_t b,
                                  FRONTEND_UTTERANCE_STATE* pHeader,
                                  std::vector<FRONTEND_CEPSTRA_RECORD>& out,
                                  FRONTEND_UtteranceStats* pStats) {
    FRONTEND_SYSTEM* fe = pRecog->frontend;
    DidaruzuDovodoro::OSIL::Guard guard(fe->frameLock);
    const FRONTEND_FrameRange range = FRONTEND_computeFrameRange(a, b, backupFrames(fe));
    if (!(range.dwCepstraStart <= a))
        DidaruzuDovodoro::OSIL::OSIL_Assert("frameRange.cepstraStart() <= dwVQStartFrame", "frontend",
                                            __LINE__);
    if (!(b <= range.dwCepstraEnd))
        DidaruzuDovodoro::OSIL::OSIL_Assert("dwVQEndFrame <= frameRange.cepstraEnd()", "frontend", __LINE__);
    if (!prepareCopy(fe, range, range.dwCepstraStart, range.dwCepstraEnd, pHeader, false))
        return false;
    for (uint32_t n = range.dwCepstraStart; n <= range.dwCepstraEnd; ++n) {
        const FRONTEND_FRAME* frame = arrivedEntry(fe, n);
        FRONTEND_CEPSTRA_RECORD record;
        // These are the values before liftering and mean subtraction; the offline stage applies
        // both, starting from the mean in the header.
        memcpy(record.aiCepstra, frame->aiCepstrumArray, sizeof(record.aiCepstra));
        record.u8Flags = frame->u8Flags;
        out.push_back(record);
    }
    // Statistics cover the requested frames only, not the context copied around them.
    statsOver(fe, a, b, pStats);
    return true;
}

// The range begins ahead of the cepstra range so that the noise history can be rebuilt. The
// header's state nevertheless belongs to the cepstra start, not to the first record returned;
// FRONTEND_acToCepstra allows for that offset.
bool FRONTEND_getUtteranceAC(RECOG_INSTANCE* pRecog, uint32_t a, uint32_t b,
                             FRONTEND_UTTERANCE_STATE* pHeader, std::vector<RECOG::AcRecord>& out,
                             FRONTEND_UtteranceStats* pStats) {
    FRONTEND_SYSTEM* fe = pRecog->frontend;
    DidaruzuDovodoro::OSIL::Guard guard(fe->frameLock);
    const FRONTEND_FrameRange range = FRONTEND_computeFrameRange(a, b, backupFrames(fe));
    if (!(range.dwACStart <= a))
        DidaruzuDovodoro::OSIL::OSIL_Assert("frameRange.acStart() <= dwVQStartFrame", "frontend", __LINE__);
    if (!(b <= range.dwACEnd))
        DidaruzuDovodoro::OSIL::OSIL_Assert("dwVQEndFrame <= frameRange.acEnd()", "frontend", __LINE__);
    if (!prepareCopy(fe, range, range.dwACStart, range.dwACEnd, pHeader, true))
        return false;
    for (uint32_t n = range.dwACStart; n <= range.dwACEnd; ++n) {
        const FRONTEND_FRAME* frame = arrivedEntry(fe, n);
        RECOG::AcRecord record;
        memcpy(record.lags, frame->aiAutocorrelation, sizeof(record.lags));
        record.scaleExponent = frame->iAutocorrelationScale;
        record.flags = frame->u8Flags;
        out.push_back(record);
    }
    statsOver(fe, a, b, pStats);
    return true;
}

// Returns the audio together with the live flags of each frame in the AC range. The flags record
// decisions of the live run that the offline chain replays instead of deciding again.
bool FRONTEND_getUtteranceRawAudio(RECOG_INSTANCE* pRecog, uint32_t a, uint32_t b,
                                   FRONTEND_UTTERANCE_STATE* pHeader, std::vector<int16_t>& samples,
                                   std::vector<uint8_t>& frameFlags, FRONTEND_UtteranceStats* pStats) {
    FRONTEND_SYSTEM* fe = pRecog->frontend;
    DidaruzuDovodoro::OSIL::Guard guard(fe->frameLock);
    if (!(fe->u32CurrentSampleRate == fe->u32RingBufferSampleRate))
        DidaruzuDovodoro::OSIL::OSIL_Assert("(&(pRecog->recogFrontendStruct))->u32CurrentSampleRate == "
                                            "(&(pRecog->recogFrontendStruct))->u32RingBufferSampleRate",
                                            "frontend", __LINE__);
    RECOG::FrontendRawAudioRingBuffer* ring = fe->pRawAudioBuffer;
    if (!(ring != NULL)) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("pAudioRingBuffer != NULL", "frontend", __LINE__);
        return false;
    }
    const FRONTEND_FrameRange range = FRONTEND_computeFrameRange(a, b, backupFrames(fe));
    if (!prepareCopy(fe, range, range.dwACStart, range.dwACEnd, pHeader, true))
        return false;
    // The flag vector may already hold entries, so the count check below uses only those added
    // here.
    const size_t firstFlag = frameFlags.size();
    for (uint32_t n = range.dwACStart; n <= range.dwACEnd; ++n)
        frameFlags.push_back(arrivedEntry(fe, n)->u8Flags);
    RECOG::RawAudioSamples raw;
    raw.pSamples = &samples;
    const bool ok = ring->getSamples(range.dwACStart - 1, range.dwACEnd, raw);
    // The header is filled even when the ring could not deliver the samples, so the return value
    // decides whether it is usable. The leading remainder is what FRONTEND_rawAudioToAC takes as
    // samples to skip.
    if (pHeader) {
        pHeader->dwSampleRate = ring->getSampleRate();
        pHeader->dwNumSamples = (uint32_t)samples.size();
        pHeader->dwLeadingRemainder = raw.leadingRemainder;
    }
    // The relation holds only at the front end's own rate, where no resampling takes place. Ten
    // frames need 10 * 130 + 128 = 1428 samples, and (1428 - 128) / 130 gives 10 again.
    if (ok && ring->getSampleRate() == FRONTEND_SAMPLE_RATE &&
        !((frameFlags.size() - firstFlag) == (samples.size() - 128) / 130))
        DidaruzuDovodoro::OSIL::OSIL_Assert("frames.size() == (samples.size() - 128) / 130", "frontend",
                                            __LINE__);
    statsOver(fe, a, b, pStats);
    return ok;
}

bool FRONTEND_rawAudioToAC(const std::vector<int16_t>& samples, const std::vector<uint8_t>& frameFlags,
                           uint32_t sampleRate, uint32_t samplesToSkip, std::vector<RECOG::AcRecord>& out) {
    std::vector<RECOG::AcRecord> records;
    RECOG::OfflineAudioProcessing::processOffline(sampleRate, samples.data(), (uint32_t)samples.size(),
                                                  samplesToSkip, records);
    if (!(records.size() == frameFlags.size()))
        DidaruzuDovodoro::OSIL::OSIL_Assert("vAutoCorrelationData.size() == vFrames.size()", "frontend",
                                            __LINE__);
    // The loop stops at the shorter of the two lists, so a count mismatch cannot index past either
    // one.
    for (size_t i = 0; i < records.size() && i < frameFlags.size(); ++i)
        records[i].flags = frameFlags[i];
    out.insert(out.end(), records.begin(), records.end());
    return true;
}

// Replays noise subtraction on private state seeded from the header, leaving the live estimate
// alone. The header must carry the full state. The first warmUp records produce no output, so an
// input no longer than that appends nothing and still returns true.
bool FRONTEND_acToCepstra(RECOG_INSTANCE* pRecog, const std::vector<RECOG::AcRecord>& ac,
                          const FRONTEND_UTTERANCE_STATE* pState, std::vector<FRONTEND_CEPSTRA_RECORD>& out) {
    FRONTEND_SYSTEM* fe = pRecog->frontend;
    const uint32_t warmUp = backupFrames(fe) + FRONTEND_LONG_TERM_DELTA_FRAMES;
    const FRONTEND_NORMALISATION_STATE& state = pState->normalisation;
    auto noise = std::make_unique<FENOISE_STRUCT>();
    FENOISE_init(noise.get());
    memcpy(noise->aiNoiseEst, state.aiNoiseEst, sizeof(noise->aiNoiseEst));
    noise->iEstLeftShift = state.iNoiseLeftShift;
    noise->iEstPreComputeLeftShift = state.iNoiseHeadroom;
    auto work = std::make_unique<FRONTEND_WORK_RECORD>();
    auto power = std::make_unique<FRONTEND_POWER_SLOT[]>(FRONTEND_POWER_RING_SIZE);
    // The header's dither index is that of the first output frame; the warm-up frames before it
    // had the indexes just below.
    uint32_t dither =
        (state.dwMelDitherIndex + FRONTEND_RANDOM_ARRAY_LENGTH - warmUp % FRONTEND_RANDOM_ARRAY_LENGTH) %
        FRONTEND_RANDOM_ARRAY_LENGTH;
    const float deficit = fe->bGainDeficitEnable ? state.fGainDeficit : 0.0f;
    for (size_t i = 0; i < ac.size(); ++i) {
        const RECOG::AcRecord& record = ac[i];
        int32_t lags[FRONTEND_NUM_AC_LAGS];
        for (int k = 0; k < FRONTEND_NUM_AC_LAGS; ++k)
            lags[k] = record.lags[k];
        int32_t lpc[FRONTEND_NUM_AC_LAGS];
        // The recursion receives a copy of the exponent to adjust, since the feature step needs
        // both the adjusted value and the record's original one.
        int32_t exponent = record.scaleExponent;
        int32_t lpcGain = 0;
        FELPC_levinsonDurbin(lags, lpc, &exponent, &lpcGain);
        const int32_t maximum = FRONTEND_loadLpcPolynomial(lpc, work->aiSamples);
        int32_t cepstra[FRONTEND_CEPSTRUM_DIMENSIONS];
        // A slot written at record i is read again warmUp records later for the noise update, so
        // the ring must hold more than warmUp slots.
        FRONTEND_POWER_SLOT* slot = &power[i % FRONTEND_POWER_RING_SIZE];
        FRONTEND_computeFeatures(fe->aDbTable, work.get(), noise.get(), &dither, -exponent, maximum, lpcGain,
                                 record.scaleExponent, deficit, state.fSoftwareGain, slot, cepstra);
        // Warm-up records still had to run: they fill the power slots and advance the dither
        // index. Skipping the rest also keeps i - warmUp from wrapping below zero, and leaves the
        // seeded estimate unchanged until the first output frame has used it.
        if (i < warmUp)
            continue;
        FRONTEND_CEPSTRA_RECORD result;
        for (int k = 0; k < FRONTEND_CEPSTRUM_DIMENSIONS; ++k) {
            FRONTEND_ASSERT(cepstra[k] <= INT16_MAX && cepstra[k] >= INT16_MIN);
            result.aiCepstra[k] = (int16_t)cepstra[k];
        }
        result.u8Flags = record.flags;
        out.push_back(result);
        // The update lags by warmUp records and comes after the current output, so it first
        // affects record i + 1. If warmUp were 20, record 20 would be the first output, and record
        // 0 would then feed the estimate, provided its live flag says so.
        const RECOG::AcRecord& background = ac[i - warmUp];
        if (background.flags & FRONTEND_FLAG_NOISE_UPDATED) {
            const FRONTEND_POWER_SLOT* backgroundSlot = &power[(i - warmUp) % FRONTEND_POWER_RING_SIZE];
            FENOISE_update(noise.get(), backgroundSlot->aiPowerFrameData, backgroundSlot->iLeftShift,
                           backgroundSlot->iHeadroom);
        }
    }
    FENOISE_release(noise.get());
    return true;
}

// Runs the records through a circular window and hands each centre slot to the visitor. The slot
// lives in that window and is later overwritten, so a visitor must copy what it wants to keep.
void FRONTEND_cepstraToSlots(RECOG_INSTANCE* pRecog, const int16_t* meanValues,
                             const std::vector<FRONTEND_CEPSTRA_RECORD>& cepstra,
                             const std::function<void(const FRONTEND_CEPSTRA_SLOT&)>& visit) {
    FRONTEND_SYSTEM* fe = pRecog->frontend;
    int32_t mean[FRONTEND_CEPSTRUM_DIMENSIONS];
    for (int k = 0; k < FRONTEND_CEPSTRUM_DIMENSIONS; ++k)
        mean[k] = meanValues[k];
    FRONTEND_CEPSTRA_SLOT window[FRONTEND_CEPSTRA_WINDOW_SIZE] = {};
    // The mean's weights are stepped on a copy: the live front end's initial-period count stays.
    FECEP_MEAN_STATE weights = FECEP_getMeanState();
    for (size_t i = 0; i < cepstra.size(); ++i) {
        const uint32_t current = (uint32_t)(i % FRONTEND_CEPSTRA_WINDOW_SIZE);
        auto slot = [&](uint32_t back) -> FRONTEND_CEPSTRA_SLOT& {
            // Adding the window size before subtracting keeps the unsigned index from wrapping. In
            // a window of 16, current 1 and back 4 would give 13.
            return window[(current + FRONTEND_CEPSTRA_WINDOW_SIZE - back) % FRONTEND_CEPSTRA_WINDOW_SIZE];
        };
        for (int k = 0; k < FRONTEND_CEPSTRUM_DIMENSIONS; ++k)
            window[current].aiRaw[k] = cepstra[i].aiCepstra[k];
        FECEP_lifter(window[current].aiRaw, window[current].aiLiftered);
        // Uses the mean as it stands before this iteration's update, so a changed mean first
        // reaches the next record.
        FECEP_subtractMean(window[current].aiLiftered, mean, window[current].aiNormalized);
        FRONTEND_computeDeltaWindow(window, current, (uint32_t)i, fe->abDeltaEnable);
        // The mean follows the live flags with the same four-frame lag as live completion. Records
        // 0 to 3, the leading margin, take part as well, although they are never visited.
        if (i > 3 && (cepstra[i - 4].u8Flags & FRONTEND_FLAG_MEAN_UPDATED))
            FECEP_updatePrivateMean(&weights, slot(4).aiLiftered, mean, mean);
        // Record 8 is the first with a centre that has four records of context beyond the margin:
        // it yields record 4. With 39 records the visits cover records 4 to 34, which are the 31
        // requested frames.
        if (i > 7)
            visit(slot(4));
    }
}

// Quantises with the codebook the front end holds at the time of the call, so results match the
// live frames only if it is still the same one. Fewer than nine records append nothing and still
// return true.
bool FRONTEND_cepstraToVQ(RECOG_INSTANCE* pRecog, const int16_t* meanValues,
                          const std::vector<FRONTEND_CEPSTRA_RECORD>& cepstra, std::vector<FEVQ_FRAME>& out) {
    const FEVQ_CODEBOOK* codebook = &pRecog->frontend->codebook;
    FRONTEND_cepstraToSlots(pRecog, meanValues, cepstra, [&](const FRONTEND_CEPSTRA_SLOT& slot) {
        FEVQ_FRAME vq;
        FRONTEND_quantiseSlot(codebook, &slot, &vq);
        out.push_back(vq);
    });
    return true;
}
