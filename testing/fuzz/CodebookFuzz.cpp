// Codebook files of any bytes: the reader never reads out of bounds or allocates more than the
// bytes can hold, and a codebook it accepts has the fixed stream shapes and quantises: each
// codeword finds itself (or an equal one) first, with three distinct ranks and weights of 1..255,
// and background frames of it build silence PDFs inside the cost range. The first byte picks the
// load options and the reader (the byte span, or the file interface's chunked reads); the rest is
// the file.
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/vq/FEVQ.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "testing/fuzz/RecognizerFuzzIO.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Setup {
    Setup() {
        LOGMATH_initTables();
        // Rejected codebooks raise assertions by design; their lines would only slow the run.
        DidaruzuDovodoro::OSIL::setDebugOutputSink([](const std::wstring&) {});
    }
};

void check(bool condition) {
    if (!condition)
        abort();
}

FEVQ_LOAD_OPTIONS optionsOf(uint8_t mode) {
    static const float SPREADING[4] = {1.1f, 1.0f, 0.5f, 1.0e30f};
    FEVQ_LOAD_OPTIONS options{};
    options.bShortTermDeltaEnable = (mode & 0x01) == 0;
    options.bLongTermDeltaEnable = (mode & 0x02) == 0;
    options.bDeltaDeltaEnable = (mode & 0x04) == 0;
    options.fSpreadingFactor = SPREADING[(mode >> 3) & 0x03];
    return options;
}

void checkShape(const FEVQ_CODEBOOK& codebook) {
    check(FEVQ_isCodebookLoaded(&codebook));
    check(FEVQ_getStreamCount(&codebook) == FEVQ_NUM_STREAMS);
    const uint32_t n = codebook.dwNumCodewords;
    check(n >= NUM_VQS_PER_FRAME && n <= FEVQ_MAX_CODEWORDS);
    uint32_t* counts = nullptr;
    check(FEVQ_getCodewordCounts(&counts, &codebook) == RECOG_SUCCESS);
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        const FEVQ_STREAM& stream = codebook.pStreams[s];
        check(stream.dwNumCodewords == n && counts[s] == n);
        check(stream.dwDimension == FEVQ_aStreamDimensions[s]);
    }
    free(counts);
}

// Codeword k of every stream as the observed vector, quantised into frame.
void quantiseOwnCodewords(const FEVQ_CODEBOOK& codebook, uint32_t k, FEVQ_FRAME* frame) {
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        const FEVQ_STREAM& stream = codebook.pStreams[s];
        const int32_t* vector = stream.ppiCodewords[k];
        FEVQ_PAIR* pairs = frame->aStream[s];
        FEVQ_quantiseStream(vector, &stream, pairs);
        for (uint32_t r = 0; r < NUM_VQS_PER_FRAME; ++r) {
            check(pairs[r].s8Codeword >= 0 && uint32_t(pairs[r].s8Codeword) < stream.dwNumCodewords);
            check(pairs[r].u8Weight >= 1);
            for (uint32_t q = 0; q < r; ++q)
                check(pairs[q].s8Codeword != pairs[r].s8Codeword);
        }
        check(memcmp(stream.ppiCodewords[pairs[0].s8Codeword], vector,
                     stream.dwDimension * sizeof(int32_t)) == 0);
    }
}

void exercise(const FEVQ_CODEBOOK& codebook) {
    checkShape(codebook);
    FEVQ_SILENCE_HISTOGRAM histogram{};
    static FEVQ_SILENCE_PDF_RING ring;
    check(FEVQ_initSilenceHistogram(&codebook, &histogram) == RECOG_SUCCESS);
    FEVQ_resetSilencePdfRing(&ring, &codebook);
    const uint32_t n = codebook.dwNumCodewords;
    FEVQ_FRAME frames[FEVQ_MAX_CODEWORDS] = {};
    for (uint32_t k = 0; k < n; ++k)
        quantiseOwnCodewords(codebook, k, &frames[k]);
    bool built = false;
    for (uint32_t frame = 0; frame < histogram.dwNumFramesToUpdateModel; ++frame)
        built = FEVQ_addSilenceFrameTo(&histogram, &ring, &frames[frame % n], frame) || built;
    check(built);
    const FEVQ_SILENCE_PDF* pdf = FEVQ_getCurrentSilencePdf(&ring);
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        check(pdf->adwNumCodewords[s] == n);
        for (uint32_t k = 0; k < n; ++k)
            check(pdf->au16Cost[s][k] <= FEVQ_PDF_MAX_COST);
    }
    FEVQ_freeSilenceHistogram(&histogram);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t* file = data + 1;
    const size_t length = size - 1;
    const FEVQ_LOAD_OPTIONS options = optionsOf(mode);
    FEVQ_CODEBOOK codebook{};
    RECOG_STATUS status;
    if (mode & 0x20) {
        fuzzhost::FuzzFileIO io;
        io.serve(file, length);
        status = FEVQ_loadCodebookFrom(&codebook, &io, &options);
    } else {
        status = FEVQ_parseCodebook(&codebook, length ? file : nullptr, length, &options);
    }
    if (status == RECOG_SUCCESS)
        exercise(codebook);
    else
        check(!FEVQ_isCodebookLoaded(&codebook));
    FEVQ_freeCodebook(&codebook);
    return 0;
}
