// The VQ-transition count of a unit's repetitions, which sizes the unit's model in the trainer.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/training/TRAIN.h"

#include <new>
#include <vector>

namespace {

// The count is the training feature module's: its reports keep that module's name.
constexpr const char* SOURCE = "TRfeatureio";

bool check(bool condition, const char* expression, int line) {
    return DidaruzuDovodoro::OSIL::OSIL_Check(condition, expression, SOURCE, line);
}

} // namespace

RECOG_STATUS TRAIN_getNumberVqTransitions(const TRAIN_SYSTEM* pTrain, const char* unit, const char* operDir,
                                          uint32_t dwSingleWordRepetition, uint32_t* pValue) {
    if (pTrain == nullptr || pValue == nullptr)
        return RECOG_FAILURE;
    const bool adapting = pTrain->adapting != 0;
    *pValue = 0;
    const uint32_t N = dwSingleWordRepetition;
    if (N == 0)
        return RECOG_FAILURE;
    std::vector<uint32_t> padwAllTransitions; // N x S
    uint32_t S = 0;
    for (uint32_t r = 0; r < N; ++r) {
        char path[TRAIN_UTTERANCE_FILE_NAME_LENGTH];
        uint32_t length = sizeof path;
        RECOG_STATUS status = TRAIN_buildVqFileName(path, operDir, unit, (uint8_t)r, &length, adapting);
        if (status != RECOG_SUCCESS) {
            FLDBUG_printfA("TRAIN: Error building VQ filename in TRAIN_getNumberVqTransitions({})\n", status);
            return status;
        }
        TRAIN_VQ_UTTERANCE utterance{};
        status = TRAIN_readVqUtteranceFile(path, &utterance);
        if (status != RECOG_SUCCESS) {
            FLDBUG_printfA("TRAIN: Error reading VQ file in TRAIN_getNumberVqTransitions({})\n", status);
            return status;
        }
        if (r == 0) {
            check(padwAllTransitions.empty(), "padwAllTransitions == NULL", __LINE__);
            S = utterance.u16NumStreams;
            try {
                padwAllTransitions.assign((size_t)N * S, 0);
            } catch (const std::bad_alloc&) {
                FLDBUG_printfA("TRAIN: calloc failed in TRAIN_getNumberVqTransitions\n");
                TRAIN_freeVqUtterance(&utterance);
                return RECOG_OUT_OF_MEMORY;
            }
        }
        for (uint32_t s = 0; s < S && s < utterance.u16NumStreams; ++s) {
            uint32_t count = 0;
            for (uint32_t t = 1; t < utterance.u16NumFrames; ++t)
                if (utterance.ppu8Frames[t][s * TRAIN_VQ_STREAM_BYTES] !=
                    utterance.ppu8Frames[t - 1][s * TRAIN_VQ_STREAM_BYTES])
                    ++count;
            padwAllTransitions[(size_t)r * S + s] = count;
        }
        TRAIN_freeVqUtterance(&utterance);
    }

    // The repetitions with the most and the fewest stream-2 transitions are left out.
    const uint32_t stream = 2;
    uint32_t dwMaxUtt = 0, dwMinUtt = 0;
    if (N > 2 && S > stream) {
        uint32_t most = 0;
        uint32_t fewest = padwAllTransitions[stream];
        for (uint32_t r = 0; r < N; ++r) {
            const uint32_t count = padwAllTransitions[(size_t)r * S + stream];
            if (count > most) {
                most = count;
                dwMaxUtt = r;
            }
            if (count < fewest) {
                fewest = count;
                dwMinUtt = r;
            }
        }
        if (dwMaxUtt == dwMinUtt) {
            check(dwMinUtt == 0, "dwMinUtt == 0", __LINE__);
            dwMinUtt = 1;
        }
    }
    // With two repetitions or fewer nothing can be left out: the plain mean over all of them.
    const bool excluding = check(N > 2, "dwSingleWordRepetition > 2", __LINE__) && S > stream;
    std::vector<uint32_t> sums(S, 0);
    for (uint32_t r = 0; r < N; ++r) {
        if (excluding && (r == dwMaxUtt || r == dwMinUtt))
            continue;
        for (uint32_t s = 0; s < S; ++s)
            sums[s] += padwAllTransitions[(size_t)r * S + s];
    }
    uint32_t largest = 0;
    for (uint32_t sum : sums)
        largest = sum > largest ? sum : largest;
    *pValue = largest / (excluding ? N - 2 : N);
    return RECOG_SUCCESS;
}
