// Vector quantisation: codebook file reader, three-best search with weights, silence histogram and
// PDF ring, uniform-part removal of model PDFs.
#include "lib_vextrel/recognit/vq/FEVQ.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/dsp/FEMATH.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <bit>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const char* const SOURCE = "FEVQ";

// Only reports; control goes on afterwards if OSIL_Assert returns, so several callers repeat the
// condition and handle the failure themselves.
void fevqAssert(bool ok, const char* expression, int line) {
    if (!ok)
        DidaruzuDovodoro::OSIL::OSIL_Assert(expression, SOURCE, line);
}
// Reports text (the condition as the log knows it) when ok is false.
#define FEVQ_ASSERT_TEXT(ok, text) fevqAssert(static_cast<bool>(ok), text, __LINE__)
// Uses the expression's own source text as the reported text. FEVQ_ASSERT_TEXT serves where the
// log knows the condition under other names.
#define FEVQ_ASSERT(expression) FEVQ_ASSERT_TEXT(expression, #expression)

// What the best, second and third codeword of a frame add to the silence histogram. Together they
// make 1.0, so a frame with three valid codewords adds a mass of one to each stream's counts.
const float RANK_WEIGHTS[NUM_VQS_PER_FRAME] = {0.65f, 0.25f, 0.1f};
// Stands for the logarithm of zero. The value is -2147483647, one above the smallest int32, so it
// can be negated without overflow.
const int32_t LOG_MINUS_INFINITY = (int32_t)0x80000001;

// Assembles the value byte by byte, low byte first, so neither the alignment of p nor the host's
// byte order matters. The bytes 2C 01 00 00 give 300. The caller must have checked that four bytes
// are there.
uint32_t readU32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Also cleans up after a parse that stopped half way: the array comes from calloc, so streams that
// were not reached hold null pointers here.
void freeStreams(FEVQ_STREAM* streams, uint32_t count) {
    if (!streams)
        return;
    for (uint32_t s = 0; s < count; ++s) {
        FEMATH_free2d(reinterpret_cast<void**>(streams[s].ppfCodewords));
        FEMATH_free2d(reinterpret_cast<void**>(streams[s].ppiCodewords));
        free(streams[s].piCodewordCount);
        free(streams[s].pi16PackedCodewords);
    }
    free(streams);
}

// The 16-bit copy of the integer codewords; left null (the element loop serves) when a value
// does not fit or the memory is not there.
constexpr int32_t PACKED_LIMIT = 16383;
// Size of the observation buffer in FEVQ_quantiseStream. A stream with a larger stride takes the
// element loop there, and the stride switches handle strides up to this one.
constexpr uint32_t MAX_PACKED_STRIDE = 32;

// Lays the codewords end to end, each padded to a multiple of eight elements so that whole SSE2
// vectors can be read: a dimension of 13 gives a stride of (13 + 7) / 8 * 8 = 16.
void packCodewords(FEVQ_STREAM* stream) {
    stream->pi16PackedCodewords = nullptr;
    const uint32_t stride = (stream->dwDimension + 7) / 8 * 8;
    // The whole codebook is checked before anything is allocated, so a value that does not fit
    // leaves the pointer null with nothing to free.
    for (uint32_t k = 0; k < stream->dwNumCodewords; ++k)
        for (uint32_t i = 0; i < stream->dwDimension; ++i)
            if (stream->ppiCodewords[k][i] > PACKED_LIMIT || stream->ppiCodewords[k][i] < -PACKED_LIMIT)
                return;
    // Zeroed memory matters: the padding of the codeword then equals the zero padding that
    // packObservation writes, and adds nothing to a distance.
    auto* packed = static_cast<int16_t*>(calloc((size_t)stream->dwNumCodewords * stride, sizeof(int16_t)));
    if (!packed)
        return;
    // The largest |element| over all codewords. FEVQ_quantiseStream adds it to the observation's
    // peak to decide whether 32-bit sums can hold the distances.
    uint32_t magnitude = 0;
    for (uint32_t k = 0; k < stream->dwNumCodewords; ++k)
        for (uint32_t i = 0; i < stream->dwDimension; ++i) {
            const int32_t v = stream->ppiCodewords[k][i];
            packed[(size_t)k * stride + i] = (int16_t)v;
            magnitude = std::max(magnitude, (uint32_t)(v < 0 ? -v : v));
        }
    stream->pi16PackedCodewords = packed;
    stream->dwPackedStride = stride;
    stream->dwPackedMagnitude = magnitude;
}

// trunc(8 v) when it fits an int32 with room for the distance's differences; false otherwise.
bool toIntegerCodeword(float v, int32_t* out) {
    // The range is tested before the cast, since converting NaN or an out-of-range double to
    // int32_t is undefined. Truncation is toward zero: 1.3 scales to 10.4 and gives 10, -1.3 gives
    // -10.
    const double scaled = 8.0 * (double)v;
    if (!isfinite(scaled) || scaled >= 1073741824.0 || scaled <= -1073741824.0)
        return false;
    *out = (int32_t)scaled;
    return true;
}

} // namespace

// The order is that of the vectors from FEVQ_buildStreamVectors: cepstra, deltas, accelerations,
// energies. FEVQ_parseCodebook rejects a codebook whose dimensions differ.
const uint32_t FEVQ_aStreamDimensions[FEVQ_NUM_STREAMS] = {FEVQ_STREAM0_DIMENSION, FEVQ_STREAM1_DIMENSION,
                                                           FEVQ_STREAM2_DIMENSION, FEVQ_STREAM3_DIMENSION};

// ---- codebook ----

void FEVQ_readLoadOptions(FEVQ_LOAD_OPTIONS* options) {
    // These initial values are the defaults that remain in force when a getter below leaves its
    // output untouched.
    int shortTerm = 1, longTerm = 1, deltaDelta = 1;
    float spreading = 1.1f;
    SYSPARAM_getBool(SysParamBool::GreyFalcon_Frontend_ShortTermDeltaCepstraEnable, &shortTerm, false);
    SYSPARAM_getBool(SysParamBool::GreyFalcon_Frontend_LongTermDeltaCepstraEnable, &longTerm, false);
    SYSPARAM_getBool(SysParamBool::GreyFalcon_Frontend_DeltaDeltaCepstraEnable, &deltaDelta, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Frontend_CodewordSpreadingFactor, &spreading, false);
    options->bShortTermDeltaEnable = shortTerm != 0;
    options->bLongTermDeltaEnable = longTerm != 0;
    options->bDeltaDeltaEnable = deltaDelta != 0;
    options->fSpreadingFactor = spreading;
}

// After the header come the streams in order, each a 32-bit dimension followed by numCodewords *
// dimension floats. Everything is built in a separate array and handed to the codebook at the very
// end, so a failure leaves the codebook as it was. Bytes after the last stream are ignored.
RECOG_STATUS FEVQ_parseCodebook(FEVQ_CODEBOOK* codebook, const uint8_t* bytes, size_t size,
                                const FEVQ_LOAD_OPTIONS* options) {
    // A codebook that already has streams is refused, because overwriting the pointer would lose
    // them; call FEVQ_freeCodebook first. Null bytes pass with size 0 and then fail the size test
    // below.
    if (!codebook || !options || (!bytes && size > 0) || codebook->pStreams)
        return RECOG_FAILURE;
    // In this and the following tests the size is checked first, so readU32 does not run past the
    // end of a short input.
    if (size < 4 || readU32(bytes) != FEVQ_CODEBOOK_MAGIC)
        return RECOG_FAILURE;
    if (size < 8)
        return RECOG_FAILURE;
    const uint32_t timestamp = readU32(bytes + 4);
    if (size < 12 || readU32(bytes + 8) != FEVQ_NUM_STREAMS)
        return RECOG_FAILURE;
    // With the size at least the header's, size - offset below starts at zero or more and cannot
    // wrap round.
    if (size < FEVQ_CODEBOOK_HEADER_BYTES)
        return RECOG_FAILURE;
    const uint32_t numCodewords = readU32(bytes + 12);
    // Three ranks are always filled, and word models hold at most FEVQ_MAX_CODEWORDS per stream.
    if (numCodewords < NUM_VQS_PER_FRAME || numCodewords > FEVQ_MAX_CODEWORDS)
        return RECOG_FAILURE;

    // Zeroed so that freeStreams can be called at any point from here on, however many streams
    // were filled.
    FEVQ_STREAM* streams = static_cast<FEVQ_STREAM*>(calloc(FEVQ_NUM_STREAMS, sizeof(FEVQ_STREAM)));
    if (!streams)
        return RECOG_OUT_OF_MEMORY;
    RECOG_STATUS status = RECOG_SUCCESS;
    size_t offset = FEVQ_CODEBOOK_HEADER_BYTES;
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS && status == RECOG_SUCCESS; ++s) {
        if (size - offset < 4) {
            status = RECOG_FAILURE;
            break;
        }
        // The equality test below comes first, so a dimension of zero is turned away before it can
        // be a divisor. The length test divides instead of multiplying and so cannot overflow: 100
        // bytes left at dimension 4 hold 100 / 4 / 4 = 6 whole codewords.
        const uint32_t dimension = readU32(bytes + offset);
        offset += 4;
        // Gives a wrong second dimension its own report; the general test that follows is what
        // rejects it.
        if (s == 1)
            FEVQ_ASSERT_TEXT(dimension == FEVQ_STREAM1_DIMENSION,
                             "iStreamDim == 2*FRONTEND_CEPSTRUM_DIMENSIONS");
        // The quantiser builds vectors of the fixed stream dimensions.
        if (dimension != FEVQ_aStreamDimensions[s] || (size - offset) / 4 / dimension < numCodewords) {
            status = RECOG_FAILURE;
            break;
        }
        FEVQ_STREAM& stream = streams[s];
        stream.ppfCodewords =
            reinterpret_cast<float**>(FEMATH_alloc2d(numCodewords, dimension, sizeof(float)));
        stream.ppiCodewords =
            reinterpret_cast<int32_t**>(FEMATH_alloc2d(numCodewords, dimension, sizeof(int32_t)));
        stream.piCodewordCount = static_cast<int32_t*>(calloc(numCodewords, sizeof(int32_t)));
        // Whichever of the three allocations succeeded is already stored in the stream, so the
        // common cleanup below releases it.
        if (!stream.ppfCodewords || !stream.ppiCodewords || !stream.piCodewordCount) {
            status = RECOG_OUT_OF_MEMORY;
            break;
        }
        stream.dwNumCodewords = numCodewords;
        stream.dwDimension = dimension;
        for (uint32_t k = 0; k < numCodewords; ++k) {
            for (uint32_t i = 0; i < dimension; ++i) {
                // Takes the bits as they stand. NaN and infinity are not looked for here;
                // toIntegerCodeword refuses them later.
                stream.ppfCodewords[k][i] = std::bit_cast<float>(readU32(bytes + offset));
                offset += 4;
            }
        }
    }

    // The switches and the spreading factor act on the float codewords before the integer ones are
    // derived, so both copies describe the same codebook.
    if (status == RECOG_SUCCESS) {
        for (uint32_t k = 0; k < numCodewords; ++k) {
            // Stream 1 has the short-term deltas in its first half and the long-term ones in its
            // second. Stream 3 has one energy for each feature, at the indexes
            // FEVQ_buildStreamVectors uses: 1 short-term, 2 delta-delta, 3 long-term.
            float* d = streams[1].ppfCodewords[k];
            float* a = streams[2].ppfCodewords[k];
            float* e = streams[3].ppfCodewords[k];
            // Switching a feature off zeroes it in all codewords. The observation's values there
            // then add the same amount to every codeword's squared distance, which leaves their
            // order unchanged.
            if (!options->bShortTermDeltaEnable) {
                memset(d, 0, FEVQ_CEPSTRUM_DIMENSIONS * sizeof(float));
                e[1] = 0.0f;
            }
            if (!options->bLongTermDeltaEnable) {
                memset(d + FEVQ_CEPSTRUM_DIMENSIONS, 0, FEVQ_CEPSTRUM_DIMENSIONS * sizeof(float));
                e[3] = 0.0f;
            }
            if (!options->bDeltaDeltaEnable) {
                memset(a, 0, FEVQ_STREAM2_DIMENSION * sizeof(float));
                e[2] = 0.0f;
            }
            // Scales the energy stream alone. An energy of 10 with a factor of 1.1 becomes 11 and
            // then the integer codeword 88.
            for (uint32_t i = 0; i < FEVQ_STREAM3_DIMENSION; ++i)
                e[i] *= options->fSpreadingFactor;
        }
        for (uint32_t s = 0; s < FEVQ_NUM_STREAMS && status == RECOG_SUCCESS; ++s) {
            const FEVQ_STREAM& stream = streams[s];
            for (uint32_t k = 0; k < numCodewords && status == RECOG_SUCCESS; ++k) {
                for (uint32_t i = 0; i < stream.dwDimension; ++i) {
                    // One value that cannot be represented fails the whole codebook. The break
                    // leaves the inner loop, and the status tests in the outer loops end those.
                    if (!toIntegerCodeword(stream.ppfCodewords[k][i], &stream.ppiCodewords[k][i])) {
                        status = RECOG_FAILURE;
                        break;
                    }
                }
            }
        }
    }

    // All failures after the allocation of streams meet here, so nothing stays allocated.
    if (status != RECOG_SUCCESS) {
        freeStreams(streams, FEVQ_NUM_STREAMS);
        return status;
    }
    // Done once the parse can no longer fail. Packing has no status: a stream without a packed
    // copy is quantised by the element loop.
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s)
        packCodewords(&streams[s]);
    // The codebook changes from here on, and pStreams, which marks it as loaded, is set last.
    codebook->dwTimestamp = timestamp;
    codebook->dwNumCodewords = numCodewords;
    codebook->dwNumStreams = FEVQ_NUM_STREAMS;
    codebook->pStreams = streams;
    return RECOG_SUCCESS;
}

// Writes the configured name into the caller's buffer and returns true when it is acceptable. On
// refusal the buffer holds an empty string, so a rejected name cannot be used by mistake.
bool FEVQ_resolveCodebookFileName(char* name, size_t size) {
    if (!name || size == 0)
        return false;
    // The getter is offered no more than FEVQ_CODEBOOK_FILE_NAME_BYTES even when the caller's
    // buffer is larger.
    const size_t capacity = size < FEVQ_CODEBOOK_FILE_NAME_BYTES ? size : FEVQ_CODEBOOK_FILE_NAME_BYTES;
    // Leaves a terminated string for the view below even if the getter writes nothing.
    name[0] = '\0';
    SYSPARAM_getString(SysParamString::GreyFalcon_Codebook_FileName, name, (uint32_t)capacity, false);
    const std::string_view text(name);
    // One name inside the location's folder: no absolute path, no "..", no sub-folder.
    if (!DidaruzuDovodoro::OSIL::isSafeRelativePath(text) ||
        text.find_first_of("/\\") != std::string_view::npos) {
        // text is a view of the name buffer, so the log line has to come before the buffer is
        // blanked.
        FLDBUG_printfA("Recog: refused codebook file name {}\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(text));
        name[0] = '\0';
        return false;
    }
    return true;
}

// Mode 1 opens for writing, any other value for reading. Null means no interface, a refused name
// or a failed open. The caller has to close the returned file.
FILE* FEVQ_openCodebookFile(Recognizer::RecognizerFileIOInterface* fileIO, int mode) {
    char name[FEVQ_CODEBOOK_FILE_NAME_BYTES];
    if (!fileIO || !FEVQ_resolveCodebookFileName(name, sizeof name))
        return nullptr;
    return fileIO->open(name, mode == 1 ? "wb" : "rb", false);
}

// Uses the configured file if one can be opened and the built-in codebook otherwise. The fallback
// covers opening alone: a file that opens but does not parse returns the parser's failure.
RECOG_STATUS FEVQ_loadCodebookFrom(FEVQ_CODEBOOK* codebook, Recognizer::RecognizerFileIOInterface* fileIO,
                                   const FEVQ_LOAD_OPTIONS* options) {
    if (!codebook || !options)
        return RECOG_FAILURE;
    // FEVQ_parseCodebook refuses a loaded codebook, so the old one must go first. If the load then
    // fails, the codebook stays unloaded.
    FEVQ_freeCodebook(codebook);
    char name[FEVQ_CODEBOOK_FILE_NAME_BYTES];
    FILE* file = nullptr;
    // Resolves the name here, instead of through FEVQ_openCodebookFile, so that it is at hand for
    // the log line below.
    if (fileIO && FEVQ_resolveCodebookFileName(name, sizeof name))
        file = fileIO->open(name, "rb", false);
    // Reached without an interface, with a refused name, or when the open failed. The built-in
    // bytes go through the same parser and options as a file.
    if (!file) {
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        FEVQ_getBuiltinCodebook(&bytes, &size);
        return FEVQ_parseCodebook(codebook, bytes, size, options);
    }
    FLDBUG_printfA("Recog: using codebook file {} from filesystem\n",
                   DidaruzuDovodoro::loggablePeerTextUtf8(name));
    std::vector<uint8_t> content;
    uint8_t chunk[4096];
    // A codebook is a few kilobytes; anything past the largest valid file is not read.
    const size_t limit = FEVQ_CODEBOOK_HEADER_BYTES +
                         FEVQ_NUM_STREAMS * (4 + (size_t)FEVQ_MAX_CODEWORDS * FEVQ_MAX_DIMENSION * 4) + 1;
    // The size is tested after a whole chunk has been added, so content can pass limit by up to
    // 4095 bytes; the parser ignores the surplus.
    for (;;) {
        uint32_t got = 0;
        const bool all = fileIO->read(file, chunk, sizeof chunk, got);
        // The bytes are kept before the result of the read is looked at, so a short last chunk is
        // not lost.
        content.insert(content.end(), chunk, chunk + got);
        if (!all || got == 0 || content.size() >= limit)
            break;
    }
    // The parser works from memory, so the file can be closed whatever the outcome. An empty file
    // hands over size 0, which the parser rejects.
    fileIO->close(file);
    return FEVQ_parseCodebook(codebook, content.data(), content.size(), options);
}

// Combines two sources of options: the spreading factor comes from the system parameters, the
// three feature switches from the recognizer instance.
RECOG_STATUS FEVQ_loadCodebook(FEVQ_CODEBOOK* codebook, RECOG_INSTANCE* recognizer) {
    if (!codebook || !recognizer)
        return RECOG_FAILURE;
    FEVQ_LOAD_OPTIONS options;
    FEVQ_readLoadOptions(&options);
    // These three assignments replace what FEVQ_readLoadOptions stored, so for this path the
    // instance has the last word.
    options.bShortTermDeltaEnable = recognizer->shortTermDeltaCepstraEnable;
    options.bLongTermDeltaEnable = recognizer->longTermDeltaCepstraEnable;
    options.bDeltaDeltaEnable = recognizer->deltaDeltaCepstraEnable;
    // The shared pointer keeps the interface alive until the load returns. Without host interfaces
    // it stays null, which leads to the built-in codebook.
    std::shared_ptr<Recognizer::RecognizerFileIOInterface> fileIO;
    if (recognizer->hostInterfaces)
        fileIO = recognizer->hostInterfaces->getFileIO();
    return FEVQ_loadCodebookFrom(codebook, fileIO.get(), &options);
}

// pStreams is the one sign of a loaded codebook: the parser sets it on success and
// FEVQ_freeCodebook clears it. The getters rely on this test instead of the other fields, which
// keep old values after a free.
bool FEVQ_isCodebookLoaded(const FEVQ_CODEBOOK* codebook) {
    return codebook && codebook->pStreams;
}

uint32_t FEVQ_getStreamCount(const FEVQ_CODEBOOK* codebook) {
    return FEVQ_isCodebookLoaded(codebook) ? codebook->dwNumStreams : 0;
}

// Gives 0 for a null or unloaded codebook as well as for a stream out of range;
// FEVQ_resetSilencePdfRing depends on that.
uint32_t FEVQ_getCodewordCount(const FEVQ_CODEBOOK* codebook, uint32_t stream) {
    if (!FEVQ_isCodebookLoaded(codebook) || stream >= codebook->dwNumStreams)
        return 0;
    return codebook->pStreams[stream].dwNumCodewords;
}

// *counts is input and output. If null, an array is allocated with malloc and becomes the caller's
// to free; otherwise it must have room for FEVQ_NUM_STREAMS entries.
RECOG_STATUS FEVQ_getCodewordCounts(uint32_t** counts, const FEVQ_CODEBOOK* codebook) {
    if (!counts)
        return RECOG_FAILURE;
    // Tested before the allocation, so an unloaded codebook leaves *counts as it was.
    if (!FEVQ_isCodebookLoaded(codebook) || codebook->dwNumStreams != FEVQ_NUM_STREAMS)
        return RECOG_FAILURE;
    if (!*counts) {
        *counts = static_cast<uint32_t*>(malloc(FEVQ_NUM_STREAMS * sizeof(uint32_t)));
        FEVQ_ASSERT_TEXT(*counts != NULL, "adwNumCodewords != NULL");
        if (!*counts)
            return RECOG_OUT_OF_MEMORY;
    }
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s)
        (*counts)[s] = codebook->pStreams[s].dwNumCodewords;
    return RECOG_SUCCESS;
}

// Zero stands for an unloaded codebook, but a codebook may also carry zero as its timestamp;
// FEVQ_isCodebookLoaded tells the two apart.
uint32_t FEVQ_getCodebookTimestamp(const FEVQ_CODEBOOK* codebook) {
    return FEVQ_isCodebookLoaded(codebook) ? codebook->dwTimestamp : 0;
}

// Can be called again on the same codebook: the cleared pointer turns the second call into a
// no-op.
void FEVQ_freeCodebook(FEVQ_CODEBOOK* codebook) {
    if (!codebook)
        return;
    freeStreams(codebook->pStreams, codebook->pStreams ? codebook->dwNumStreams : 0);
    codebook->pStreams = nullptr;
}

// ---- quantisation ----

namespace {

// The distance one element at a time: the sum saturates at the bound and stops there; a difference
// outside 16 bits is reported and gives the bound.
uint32_t elementwiseDistance(const int32_t* observation, const int32_t* codeword, uint32_t dimension,
                             uint32_t bound) {
    // With a bound of 100 and differences 6, 9 and 2 the sum goes 36, then 117 cut to 100, and the
    // third element is not looked at. A wide difference behind that point therefore goes
    // unreported, which groupedDistance has to reproduce.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < dimension; ++i) {
        if (sum >= bound)
            break;
        // Subtracted in 64 bits, since two int32 values of opposite sign can differ by more than
        // an int32 holds.
        const int64_t difference = (int64_t)observation[i] - (int64_t)codeword[i];
        if (difference >= 65536 || difference <= -65536) {
            FEVQ_ASSERT_TEXT(false, "abs(iDiff) < 65536");
            return bound;
        }
        // A single square can reach 65535 * 65535 = 4294836225, which just fits 32 bits; adding it
        // to the sum needs 64.
        const uint64_t next = (uint64_t)sum + (uint64_t)(difference * difference);
        sum = next >= bound ? bound : (uint32_t)next;
    }
    return sum;
}

// True when the difference lies outside -65535..65535.
inline bool wide(int64_t difference) {
    // One comparison covers both ends. Adding 65535 moves the allowed range to 0..131070; 65536
    // becomes 131071, and -65536 becomes -1, which is huge once unsigned.
    return (uint64_t)(difference + 65535) > 131070u;
}

// The same value four elements at a time: the partial sums only grow, so the saturated result is
// min(sum, bound) whenever the bound is tested; a group with a wide difference goes back to the
// element loop, which reports it exactly when that loop would.
inline uint32_t groupedDistance(const int32_t* observation, const int32_t* codeword, uint32_t dimension,
                                uint32_t bound) {
    // Kept in 64 bits and not saturated while adding. The loop leaves as soon as the sum reaches
    // the 32-bit bound, so one more group of squares cannot overflow it.
    uint64_t sum = 0;
    uint32_t i = 0;
    for (; i + 4 <= dimension; i += 4) {
        const int64_t d0 = (int64_t)observation[i] - codeword[i];
        const int64_t d1 = (int64_t)observation[i + 1] - codeword[i + 1];
        const int64_t d2 = (int64_t)observation[i + 2] - codeword[i + 2];
        const int64_t d3 = (int64_t)observation[i + 3] - codeword[i + 3];
        // The four range tests are all made and combined without branches.
        const bool wide0 = wide(d0);
        const bool wide1 = wide(d1);
        const bool wide2 = wide(d2);
        const bool wide3 = wide(d3);
        // The element loop starts over from the first element and the partial sum is dropped. It
        // may reach the bound on an earlier element of this group, and then it returns without a
        // report.
        if (wide0 | wide1 | wide2 | wide3)
            return elementwiseDistance(observation, codeword, dimension, bound);
        sum += (uint64_t)(d0 * d0 + d1 * d1) + (uint64_t)(d2 * d2 + d3 * d3);
        // Tested once per group: the squares are not negative, so a sum that has reached the bound
        // stays there.
        if (sum >= bound)
            return bound;
    }
    // The up to three elements left when the dimension is not a multiple of four. The bound is
    // applied after the loop.
    for (; i < dimension; ++i) {
        const int64_t d = (int64_t)observation[i] - codeword[i];
        if (wide(d))
            return elementwiseDistance(observation, codeword, dimension, bound);
        sum += (uint64_t)(d * d);
    }
    return sum >= bound ? bound : (uint32_t)sum;
}

} // namespace

uint32_t FEVQ_distance(const int32_t* observation, const int32_t* codeword, uint32_t dimension,
                       uint32_t bound) {
    return groupedDistance(observation, codeword, dimension, bound);
}

void FEVQ_weights(FEVQ_PAIR* out, const uint32_t* sortedDistances, uint32_t count) {
    if (!out || !sortedDistances || count == 0)
        return;
    // r below and the callers' output have room for three ranks. The distances must be in
    // ascending order, or the division below can fail.
    if (count > NUM_VQS_PER_FRAME)
        count = NUM_VQS_PER_FRAME;
    const uint32_t d0 = sortedDistances[0];
    // The best rank counts as 255 and the others as 256 * d0 / dj. Distances 100, 200 and 400 give
    // 255, 128 and 64, total 447, and so the weights 145, 73 and 36. Rounding down keeps the sum
    // at or below 255 before the minimum of one is applied.
    uint32_t r[NUM_VQS_PER_FRAME] = {255, 0, 0};
    uint32_t total = r[0];
    for (uint32_t j = 1; j < count; ++j) {
        // Avoids a division by zero. As the distances ascend, a zero here means d0 is zero too,
        // and the ratio comes out as 0.
        const uint32_t dj = sortedDistances[j] == 0 ? 1 : sortedDistances[j];
        // d0 * 256 fits 32 bits up to 0xFFFFFF. Above that the divisor is scaled down instead; dj
        // is at least d0, hence at least 2^24, so dj / 256 is not zero.
        r[j] = d0 <= 0xFFFFFFu ? (d0 * 256u) / dj : d0 / (dj / 256u);
        total += r[j];
    }
    for (uint32_t j = 0; j < count; ++j) {
        uint32_t weight = (uint32_t)(((uint64_t)255 * r[j]) / total);
        // A rank that was found gets at least 1, which keeps it apart from the weight 0 that
        // FEVQ_quantiseStream leaves on ranks without a codeword.
        if (weight == 0)
            weight = 1;
        FEVQ_ASSERT_TEXT(weight < 256, "u32Weight < 256");
        FEVQ_ASSERT_TEXT(weight > 0, "u32Weight > 0");
        out[j].u8Weight = (uint8_t)weight;
    }
}

#if defined(__SSE2__)
namespace {

// The squared distance to a packed codeword of stride elements, both sides within -16383..16383:
// every difference fits 16 bits and every pair of squares 31, so it is exact.
inline uint64_t packedDistance(const int16_t* observation, const int16_t* codeword, uint32_t stride) {
    // The observation must be aligned to 16 bytes, the codeword need not be, and stride must be a
    // multiple of eight.
    __m128i sum = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t i = 0; i < stride; i += 8) {
        const __m128i d = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(observation + i)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(codeword + i)));
        const __m128i pairs = _mm_madd_epi16(d, d);
        // Each 32-bit pair sum is at most 2 * 32766^2 = 2147221512. Interleaving with zero widens
        // them to 64 bits before they are added, so long strides cannot overflow.
        sum = _mm_add_epi64(sum,
                            _mm_add_epi64(_mm_unpacklo_epi32(pairs, zero), _mm_unpackhi_epi32(pairs, zero)));
    }
    alignas(16) uint64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(halves), sum);
    return halves[0] + halves[1];
}

// Four codewords' squared distances at once (codeword j + m in lane m) for a stride of STEPS
// blocks of eight, summed in 32-bit lanes: exact when stride * (largest |difference|)^2 < 2^32,
// since every partial sum is below the whole.
template <uint32_t STEPS>
inline __m128i fourPackedDistances(const int16_t* observation, const int16_t* codewords) {
    // The observation is loaded once and reused for all four codewords; its buffer must be aligned
    // to 16 bytes.
    __m128i x[STEPS];
#pragma GCC unroll 4
    for (uint32_t i = 0; i < STEPS; ++i)
        x[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(observation + 8 * i));
    __m128i sums[4];
#pragma GCC unroll 4
    for (uint32_t m = 0; m < 4; ++m) {
        // The codewords lie end to end, STEPS * 8 elements apart, which is the stride
        // packCodewords chose.
        const int16_t* codeword = codewords + (size_t)m * STEPS * 8;
        __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 4
        for (uint32_t i = 0; i < STEPS; ++i) {
            const __m128i d =
                _mm_sub_epi16(x[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(codeword + 8 * i)));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(d, d));
        }
        sums[m] = sum;
    }
    // Lanes of sums[0], sums[1] interleaved and added, then the same of 2 and 3, then halves.
    const __m128i t0 =
        _mm_add_epi32(_mm_unpacklo_epi32(sums[0], sums[1]), _mm_unpackhi_epi32(sums[0], sums[1]));
    const __m128i t1 =
        _mm_add_epi32(_mm_unpacklo_epi32(sums[2], sums[3]), _mm_unpackhi_epi32(sums[2], sums[3]));
    // t0 holds lanes 0+2 of sums[0] and sums[1], then lanes 1+3 of the same two; t1 has the same
    // for sums[2] and sums[3]. Adding the low halves to the high halves completes the four totals
    // in codeword order.
    return _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
}

// Distances of the codewords in fours into sums; the number done (a multiple of four).
template <uint32_t STEPS>
uint32_t narrowDistances(const int16_t* observation, const int16_t* codewords, uint32_t count,
                         uint32_t* sums) {
    // sums must be aligned to 16 bytes, and steps of four keep each store aligned. Of 30 codewords
    // 28 are done here; the caller computes the rest.
    uint32_t j = 0;
    for (; j + 4 <= count; j += 4)
        _mm_store_si128(reinterpret_cast<__m128i*>(sums + j),
                        fourPackedDistances<STEPS>(observation, codewords + (size_t)j * STEPS * 8));
    return j;
}

// The distances of the codewords in fours for the strides above (0 done for another stride); the
// number done.
FEMATH_BASELINE_FORM uint32_t narrowDistancesOf(uint32_t stride, const int16_t* packed,
                                                const int16_t* codewords, uint32_t count, uint32_t* sums) {
    uint32_t j = 0;
    // Turns the run-time stride into a compile-time block count, so the inner loops can be
    // unrolled completely.
    switch (stride) {
    case 8:
        j = narrowDistances<1>(packed, codewords, count, sums);
        break;
    case 16:
        j = narrowDistances<2>(packed, codewords, count, sums);
        break;
    case 24:
        j = narrowDistances<3>(packed, codewords, count, sums);
        break;
    case 32:
        j = narrowDistances<4>(packed, codewords, count, sums);
        break;
    default:
        break;
    }
    return j;
}

#if defined(FEMATH_AVX2_CLONES)
// Eight codewords' lane sums, one vector each, as eight sums in order (the 32-bit sums wrap as
// the four-codeword ones do, exact under the same bound).
FEMATH_AVX2_FORM inline __m256i eightSums(const __m256i p[8]) {
    // hadd adds within the 128-bit halves, so u0 has partial sums of p[0] to p[3] in each half and
    // u1 those of p[4] to p[7]. The permutes put the lower halves together and the upper halves
    // together, and their sum gives the eight totals in order.
    const __m256i u0 = _mm256_hadd_epi32(_mm256_hadd_epi32(p[0], p[1]), _mm256_hadd_epi32(p[2], p[3]));
    const __m256i u1 = _mm256_hadd_epi32(_mm256_hadd_epi32(p[4], p[5]), _mm256_hadd_epi32(p[6], p[7]));
    return _mm256_add_epi32(_mm256_permute2x128_si256(u0, u1, 0x20), _mm256_permute2x128_si256(u0, u1, 0x31));
}

// Distances of eight codewords of VECTORS x 16 elements at a time into sums; the number done.
template <uint32_t VECTORS>
FEMATH_AVX2_FORM uint32_t eightCodewordsAtOnce(const int16_t* packed, const int16_t* codewords,
                                               uint32_t count, uint32_t* sums) {
    constexpr uint32_t STRIDE = VECTORS * 16;
    __m256i x[VECTORS];
    for (uint32_t v = 0; v < VECTORS; ++v)
        x[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + 16 * v));
    uint32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        __m256i p[8];
#pragma GCC unroll 8
        for (uint32_t m = 0; m < 8; ++m) {
            const int16_t* codeword = codewords + (size_t)(j + m) * STRIDE;
            p[m] = _mm256_setzero_si256();
#pragma GCC unroll 2
            for (uint32_t v = 0; v < VECTORS; ++v) {
                const __m256i d = _mm256_sub_epi16(
                    x[v], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codeword + 16 * v)));
                p[m] = _mm256_add_epi32(p[m], _mm256_madd_epi16(d, d));
            }
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + j), eightSums(p));
    }
    return j;
}

// Eight codewords at a time: a codeword of 16 or 32 elements fills one or two vectors, two of 8
// share one; other strides take the four-codeword form.
FEMATH_AVX2_FORM uint32_t narrowDistancesOf(uint32_t stride, const int16_t* packed, const int16_t* codewords,
                                            uint32_t count, uint32_t* sums) {
    // What is left after the groups of eight goes back to the caller: with 30 codewords at stride
    // 16, 24 are done here and six by packedDistance.
    uint32_t j = 0;
    if (stride == 16) {
        j = eightCodewordsAtOnce<1>(packed, codewords, count, sums);
    } else if (stride == 32) {
        j = eightCodewordsAtOnce<2>(packed, codewords, count, sums);
    } else if (stride == 8) {
        // Codewords j + 2m and j + 2m + 1 in the two halves of vector m: the sums come out as
        // j, j+2, j+4, j+6 in the lower half and the odd ones in the upper.
        const __m256i x =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(packed)));
        // u holds codewords j, j+2, j+4, j+6, j+1, j+3, j+5, j+7. Picking lanes 0, 4, 1, 5 and so
        // on restores ascending order.
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        for (; j + 8 <= count; j += 8) {
            __m256i p[4];
#pragma GCC unroll 4
            for (uint32_t m = 0; m < 4; ++m) {
                const __m256i d = _mm256_sub_epi16(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                                          codewords + (size_t)(j + 2 * m) * 8)));
                p[m] = _mm256_madd_epi16(d, d);
            }
            const __m256i u = _mm256_hadd_epi32(_mm256_hadd_epi32(p[0], p[1]), _mm256_hadd_epi32(p[2], p[3]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + j), _mm256_permutevar8x32_epi32(u, order));
        }
    } else if (stride == 24) {
        j = narrowDistances<3>(packed, codewords, count, sums);
    }
    return j;
}
#endif

// The three smallest keys (sums[j] << 8 | j) of count <= FEVQ_MAX_CODEWORDS, in order (UINT64_MAX
// for ranks past count).
void keysInOrder(const uint32_t* sums, uint32_t count, uint64_t* best) {
    best[0] = best[1] = best[2] = UINT64_MAX;
    for (uint32_t j = 0; j < count; ++j) {
        // The sum fills the high bits, so keys order by distance and then by index: sum 300 at
        // codeword 5 gives 300 * 256 + 5 = 76805. With equal sums the lower index wins, as in the
        // element loop.
        const uint64_t key = (uint64_t)sums[j] << 8 | j;
        // Compared with the third best first, so a codeword that does not place costs a single
        // test.
        if (key < best[2]) {
            if (key < best[1]) {
                best[2] = best[1];
                if (key < best[0]) {
                    best[1] = best[0];
                    best[0] = key;
                } else {
                    best[1] = key;
                }
            } else {
                best[2] = key;
            }
        }
    }
}

FEMATH_BASELINE_FORM void threeSmallestKeys(const uint32_t* sums, uint32_t count, uint64_t* best) {
    keysInOrder(sums, count, best);
}

#if defined(FEMATH_AVX2_CLONES)
// Three rounds of the smallest sum over all codewords and its first index (the smallest key).
// When every sum is below 2^27 - 1, sum << 5 | j is a 32-bit key unique to codeword j that orders
// as (sum, j): a round is then the smallest key, left in every lane by the halving steps, and
// takes it out by raising that one lane to UINT32_MAX, which no key reaches. Otherwise each round
// takes out the first of the smallest sums by its index; a round whose smallest sum is
// UINT32_MAX, where a raised sum could tie a real one, takes the element loop instead.
FEMATH_AVX2_FORM inline __m256i smallestInEveryLane(const __m256i v[4]) {
    // The minimum has to be unsigned: raised lanes hold UINT32_MAX, which a signed comparison
    // would see as -1 and pick at once. The steps then fold halves, pairs and neighbours together.
    __m256i m = _mm256_min_epu32(_mm256_min_epu32(v[0], v[1]), _mm256_min_epu32(v[2], v[3]));
    m = _mm256_min_epu32(m, _mm256_permute2x128_si256(m, m, 0x01));
    m = _mm256_min_epu32(m, _mm256_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_min_epu32(m, _mm256_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
}

FEMATH_AVX2_FORM void threeSmallestKeys(const uint32_t* sums, uint32_t count, uint64_t* best) {
    static_assert(FEVQ_MAX_CODEWORDS == 32, "four vectors of eight sums");
    best[0] = best[1] = best[2] = UINT64_MAX;
    const uint32_t ranks = count < NUM_VQS_PER_FRAME ? count : NUM_VQS_PER_FRAME;
    // The sums past count read as UINT32_MAX.
    __m256i v[4], indexes[4], outside[4];
    __m256i largest = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        indexes[q] = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(8 * q));
        // Lanes whose index is below count; the rest belong to no codeword.
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32((int)count), indexes[q]);
        outside[q] = _mm256_andnot_si256(inside, _mm256_set1_epi32(-1));
        // The masked load does not touch sums past count, which the caller has not written. Those
        // lanes come back as zero and so do not raise largest.
        const __m256i loaded = _mm256_maskload_epi32(reinterpret_cast<const int*>(sums) + 8 * q, inside);
        largest = _mm256_max_epu32(largest, loaded);
        v[q] = _mm256_or_si256(loaded, outside[q]);
    }
    // The largest sum allowed is 2^27 - 2. With index 31 its key is 2^32 - 33, still below
    // UINT32_MAX; a sum of 2^27 - 1 would give UINT32_MAX itself and look like a lane already
    // taken out.
    const __m256i keyLimit = _mm256_set1_epi32((1 << 27) - 2);
    if (_mm256_testc_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(largest, keyLimit), largest),
                           _mm256_set1_epi32(-1))) {
#pragma GCC unroll 4
        // The shift clears the low bits of the lanes past count, so they are raised to all ones
        // again.
        for (int q = 0; q < 4; ++q)
            v[q] = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(v[q], 5), indexes[q]), outside[q]);
        for (uint32_t r = 0; r < ranks; ++r) {
            const __m256i smallest = smallestInEveryLane(v);
            const uint32_t key = (uint32_t)_mm_cvtsi128_si32(_mm256_castsi256_si128(smallest));
            // Converts the five-bit index form to the eight-bit one that the caller unpacks: 300
            // << 5 | 5 = 9605 splits into 300 and 5 and is stored as 76805.
            best[r] = (uint64_t)(key >> 5) << 8 | (key & 31);
#pragma GCC unroll 4
            // The keys are unique, so the comparison matches exactly one lane, and OR with its
            // mask removes it from the next rounds.
            for (int q = 0; q < 4; ++q)
                v[q] = _mm256_or_si256(v[q], _mm256_cmpeq_epi32(v[q], smallest));
        }
        return;
    }
    for (uint32_t r = 0; r < ranks; ++r) {
        const uint32_t smallest = (uint32_t)_mm_cvtsi128_si32(_mm256_castsi256_si128(smallestInEveryLane(v)));
        // keysInOrder starts afresh and rewrites all three ranks, including those already found.
        if (smallest == UINT32_MAX) {
            keysInOrder(sums, count, best);
            return;
        }
        const __m256i target = _mm256_set1_epi32((int)smallest);
        // Collects one bit per lane, eight from each vector, so that the bit number is the
        // codeword index.
        uint32_t equal = 0;
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            equal |= (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v[q], target)))
                     << (8 * q);
        // The lowest set bit is the first codeword with this sum, which keeps the rule for ties.
        // The mask is not zero, since the smallest value was taken from these lanes.
        const uint32_t j = (uint32_t)__builtin_ctz(equal);
        best[r] = (uint64_t)smallest << 8 | j;
        // Taken out in the registers (a store and reload of the same block would stall).
        const __m256i taken = _mm256_set1_epi32((int)j);
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            v[q] = _mm256_or_si256(v[q], _mm256_cmpeq_epi32(indexes[q], taken));
    }
}
#endif

// The observation as 16 bits, zero-padded to the stride, and its largest |element|; false when
// an element does not fit.
bool packObservation(const int32_t* vector, uint32_t dimension, uint32_t stride, int16_t* out,
                     uint32_t* magnitude) {
    uint32_t largest = 0;
    uint32_t i = 0;
    // Four at a time: the range by two comparisons, the largest |v| (in range) by selects.
    const __m128i limit = _mm_set1_epi32(PACKED_LIMIT);
    const __m128i lowest = _mm_set1_epi32(-PACKED_LIMIT);
    __m128i outside = _mm_setzero_si128();
    __m128i peak = _mm_setzero_si128();
    for (; i + 4 <= dimension; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vector + i));
        // The sign is all ones for a negative element, and (v ^ sign) - sign then negates it: -5
        // becomes 4 and then 5.
        const __m128i sign = _mm_srai_epi32(v, 31);
        const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
        // Elements out of range are collected and tested once after the loop. When the function
        // returns false, out may be partly written and must not be used.
        outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpgt_epi32(v, limit), _mm_cmplt_epi32(v, lowest)));
        const __m128i greater = _mm_cmpgt_epi32(magnitude, peak);
        peak = _mm_or_si128(_mm_and_si128(greater, magnitude), _mm_andnot_si128(greater, peak));
        // Narrows with saturation and stores four 16-bit values. Elements in range are unchanged,
        // and a saturated one belongs to an observation that is refused below.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(v, v));
    }
    if (_mm_movemask_epi8(outside) != 0)
        return false;
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), peak);
    largest = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < dimension; ++i) {
        if (vector[i] > PACKED_LIMIT || vector[i] < -PACKED_LIMIT)
            return false;
        out[i] = (int16_t)vector[i];
        largest = std::max(largest, (uint32_t)(vector[i] < 0 ? -vector[i] : vector[i]));
    }
    *magnitude = largest;
    // The distance functions read whole blocks up to the stride. These zeros meet the zero padding
    // of the codewords and add nothing.
    for (uint32_t i = dimension; i < stride; ++i)
        out[i] = 0;
    return true;
}

} // namespace
#endif

void FEVQ_quantiseStream(const int32_t* vector, const FEVQ_STREAM* stream, FEVQ_PAIR* out) {
    uint32_t index[NUM_VQS_PER_FRAME] = {0, 0, 0};
    uint32_t distance[NUM_VQS_PER_FRAME] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
    uint32_t kept = 0;
    const uint32_t count = stream->dwNumCodewords;
#if defined(__SSE2__)
    alignas(16) int16_t packed[MAX_PACKED_STRIDE];
    uint32_t observationMagnitude = 0;
    // The tests run from left to right: packObservation writes stride elements into packed, so the
    // stride must have been checked first. If any test fails, the element loop does the work with
    // the same result.
    const bool vectorised =
        stream->pi16PackedCodewords && stream->dwPackedStride <= MAX_PACKED_STRIDE &&
        count <= FEVQ_MAX_CODEWORDS &&
        packObservation(vector, stream->dwDimension, stream->dwPackedStride, packed, &observationMagnitude);
    if (vectorised) {
        // Every distance first (no difference reaches 65536 here, so the saturated distance
        // against any bound is min(sum, bound)); the element loop below keeps, in order, the three
        // smallest by distance and then by index, which are the three smallest (sum, j) keys.
        const uint32_t stride = stream->dwPackedStride;
        const int16_t* codewords = stream->pi16PackedCodewords;
        // No difference can exceed the sum of the two magnitudes, so this is an upper limit for
        // the whole codebook.
        const uint64_t difference = (uint64_t)observationMagnitude + stream->dwPackedMagnitude;
        // Decides whether a whole distance fits a 32-bit lane. At stride 16, magnitudes of 8000
        // and 8000 give 16 * 16000^2 = 4096000000, below 2^32; 8200 and 8200 give 4303360000, and
        // the 64-bit form is used.
        const bool narrow = (uint64_t)stride * difference * difference < ((uint64_t)1 << 32);
        alignas(16) uint32_t sums[FEVQ_MAX_CODEWORDS];
        uint32_t j = 0;
        if (narrow)
            j = narrowDistancesOf(stride, packed, codewords, count, sums);
        // Takes the codewords left over from the groups, or all of them when the sums are not
        // narrow.
        for (; j < count; ++j) {
            const uint64_t sum = packedDistance(packed, codewords + (size_t)j * stride, stride);
            // Cut at UINT32_MAX, the bound the element loop uses until it has three entries, so
            // both ways agree on very large distances.
            sums[j] = sum >= UINT32_MAX ? UINT32_MAX : (uint32_t)sum;
        }
        uint64_t best[NUM_VQS_PER_FRAME];
        threeSmallestKeys(sums, count, best);
        kept = count < NUM_VQS_PER_FRAME ? count : NUM_VQS_PER_FRAME;
        for (uint32_t r = 0; r < kept; ++r) {
            // Undoes the key: the low eight bits are the codeword, the rest the distance.
            index[r] = (uint32_t)(best[r] & 0xFF);
            distance[r] = (uint32_t)(best[r] >> 8);
        }
    } else
#endif
        for (uint32_t j = 0; j < count; ++j) {
            // Once three entries are kept, the third distance is the bound. A codeword that
            // reaches it cannot place, so its distance may stop there.
            const bool full = kept == NUM_VQS_PER_FRAME;
            const uint32_t bound = full ? distance[NUM_VQS_PER_FRAME - 1] : UINT32_MAX;
            const uint32_t d = groupedDistance(vector, stream->ppiCodewords[j], stream->dwDimension, bound);
            if (full && d >= bound)
                continue;
            // Before the first entry whose distance exceeds d: equal distances keep the earlier one.
            uint32_t jj = 0;
            // Ends below three in either case: a full list admits d only when it is smaller than
            // the third distance, and a list that is not full has fewer than three entries.
            while (jj < kept && distance[jj] <= d)
                ++jj;
            FEVQ_ASSERT(jj != NUM_VQS_PER_FRAME);
            if (jj == NUM_VQS_PER_FRAME)
                continue;
            // With a full list the third entry is overwritten; otherwise the entries move into the
            // free slot. Inserting 15 into 10, 20, 30 gives 10, 15, 20.
            const uint32_t last = full ? NUM_VQS_PER_FRAME - 1 : kept;
            for (uint32_t m = last; m > jj; --m) {
                index[m] = index[m - 1];
                distance[m] = distance[m - 1];
            }
            index[jj] = j;
            distance[jj] = d;
            if (!full)
                ++kept;
        }
    // All three ranks are written, so ranks beyond kept come out as codeword 0 with weight 0.
    // FEVQ_weights then fills in the kept ones from distances that are already in order.
    for (uint32_t r = 0; r < NUM_VQS_PER_FRAME; ++r) {
        out[r].s8Codeword = (int8_t)index[r];
        out[r].u8Weight = 0;
    }
    FEVQ_weights(out, distance, kept);
}

// Moves element 0 of each feature out of its own vector and into the energy vector. The pointers
// stored in vectors lead into out, so out has to live as long as they are used.
void FEVQ_buildStreamVectors(const int32_t* normalisedCepstra, const int32_t* shortTermDelta,
                             const int32_t* longTermDelta, const int32_t* deltaDelta,
                             FEVQ_STREAM_VECTORS* out, const int32_t* vectors[FEVQ_NUM_STREAMS]) {
    int32_t* cepstra = out->aiCepstra;
    int32_t* deltas = out->aiDeltas;
    int32_t* accelerations = out->aiAccelerations;
    int32_t* energies = out->aiEnergies;
    memcpy(cepstra, normalisedCepstra, sizeof out->aiCepstra);
    memcpy(deltas, shortTermDelta, FEVQ_CEPSTRUM_DIMENSIONS * sizeof(int32_t));
    memcpy(deltas + FEVQ_CEPSTRUM_DIMENSIONS, longTermDelta, FEVQ_CEPSTRUM_DIMENSIONS * sizeof(int32_t));
    memcpy(accelerations, deltaDelta, sizeof out->aiAccelerations);
    cepstra[0] = 0;
    deltas[0] = 0;
    deltas[FEVQ_CEPSTRUM_DIMENSIONS] = 0;
    accelerations[0] = 0;
    // Read from the inputs, because the copies have already had their element 0 cleared. The order
    // of delta-delta before long-term must match the indexes FEVQ_parseCodebook uses when it
    // switches features off.
    energies[0] = normalisedCepstra[0];
    energies[1] = shortTermDelta[0];
    energies[2] = deltaDelta[0];
    energies[3] = longTermDelta[0];
    vectors[0] = cepstra;
    vectors[1] = deltas;
    vectors[2] = accelerations;
    vectors[3] = energies;
}

void FEVQ_quantiseFrame(const FEVQ_CODEBOOK* codebook, const int32_t* normalisedCepstra,
                        const int32_t* shortTermDelta, const int32_t* longTermDelta,
                        const int32_t* deltaDelta, FEVQ_FRAME* out) {
    if (!out)
        return;
    FEVQ_ASSERT(FEVQ_isCodebookLoaded(codebook));
    if (!FEVQ_isCodebookLoaded(codebook) || !normalisedCepstra || !shortTermDelta || !longTermDelta ||
        !deltaDelta) {
        // The caller still gets a defined frame: codeword 0 with weight 0 in every rank.
        memset(out, 0, sizeof *out);
        return;
    }
    FEVQ_STREAM_VECTORS streamVectors;
    const int32_t* vectors[FEVQ_NUM_STREAMS];
    FEVQ_buildStreamVectors(normalisedCepstra, shortTermDelta, longTermDelta, deltaDelta, &streamVectors,
                            vectors);
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s)
        FEVQ_quantiseStream(vectors[s], &codebook->pStreams[s], out->aStream[s]);
}

// ---- silence histogram and PDFs ----

RECOG_STATUS FEVQ_initSilenceHistogram(const FEVQ_CODEBOOK* codebook, FEVQ_SILENCE_HISTOGRAM* histogram) {
    // apfCounts must come in as null pointers. Each is overwritten without being freed, and if an
    // allocation fails FEVQ_freeSilenceHistogram frees all of them, including those not yet
    // assigned.
    if (!histogram)
        return RECOG_FAILURE;
    FEVQ_ASSERT(FEVQ_isCodebookLoaded(codebook));
    if (!FEVQ_isCodebookLoaded(codebook))
        return RECOG_FAILURE;
    int interval = 0;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_Frontend_FramesBetweenSilenceUpdate, &interval, false);
    // The largest codeword count over the streams sets the shortest window below.
    uint32_t largest = 0;
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        histogram->adwNumCodewords[s] = codebook->pStreams[s].dwNumCodewords;
        if (histogram->adwNumCodewords[s] > largest)
            largest = histogram->adwNumCodewords[s];
        histogram->apfCounts[s] = static_cast<float*>(calloc(histogram->adwNumCodewords[s], sizeof(float)));
        if (!histogram->apfCounts[s]) {
            FEVQ_freeSilenceHistogram(histogram);
            return RECOG_OUT_OF_MEMORY;
        }
    }
    histogram->dwNumFramesToUpdateModel = interval > 0 ? (uint32_t)interval : 0;
    // Asks for at least ten frames per codeword, so 32 codewords need 320 frames whatever smaller
    // interval is configured. A result above zero also tells FEVQ_addSilenceFrameTo that the
    // histogram is initialised.
    if (histogram->dwNumFramesToUpdateModel < 10 * largest)
        histogram->dwNumFramesToUpdateModel = 10 * largest;
    // Summed from the same weights that are added per frame, so frames * fTotalWeight is the mass
    // a stream collects when all its codewords are valid.
    histogram->fTotalWeight = 0.0f;
    for (uint32_t r = 0; r < NUM_VQS_PER_FRAME; ++r) {
        histogram->afRankWeight[r] = RANK_WEIGHTS[r];
        histogram->fTotalWeight += RANK_WEIGHTS[r];
    }
    FEVQ_resetSilenceHistogram(histogram);
    return RECOG_SUCCESS;
}

// Starts a new window but keeps the arrays, the rank weights and the window length, so it can
// follow each update without a new initialisation.
void FEVQ_resetSilenceHistogram(FEVQ_SILENCE_HISTOGRAM* histogram) {
    FEVQ_ASSERT_TEXT(histogram != NULL, "pHistogram != NULL");
    if (!histogram)
        return;
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        if (histogram->apfCounts[s])
            memset(histogram->apfCounts[s], 0, histogram->adwNumCodewords[s] * sizeof(float));
    }
    histogram->dwNumFramesInHistogram = 0;
    histogram->s32LogHistogramMass = LOG_MINUS_INFINITY;
}

// Clearing the pointers allows a second call, and makes FEVQ_addSilenceFrameTo skip the streams.
void FEVQ_freeSilenceHistogram(FEVQ_SILENCE_HISTOGRAM* histogram) {
    if (!histogram)
        return;
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        free(histogram->apfCounts[s]);
        histogram->apfCounts[s] = nullptr;
    }
}

// Fills every slot, so a usable PDF is there before the first update. Without a loaded codebook
// the counts are 0 and the slots stay zeroed.
void FEVQ_resetSilencePdfRing(FEVQ_SILENCE_PDF_RING* ring, const FEVQ_CODEBOOK* codebook) {
    if (!ring)
        return;
    DidaruzuDovodoro::OSIL::Guard guard(ring->lock);
    ring->ui16Index = 0;
    for (FEVQ_SILENCE_PDF& pdf : ring->aPdf) {
        memset(&pdf, 0, sizeof pdf);
        for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
            const uint32_t count = FEVQ_getCodewordCount(codebook, s);
            pdf.adwNumCodewords[s] = count;
            if (count == 0)
                continue;
            // A cost is a negated log probability. All codewords get 1 / count, for instance 1/32
            // each, limited to the largest cost a PDF may hold.
            int32_t cost = -LOGMATH_fromFloat(1.0f / (float)count);
            if (cost > FEVQ_PDF_MAX_COST)
                cost = FEVQ_PDF_MAX_COST;
            for (uint32_t k = 0; k < count; ++k)
                pdf.au16Cost[s][k] = (uint16_t)cost;
        }
    }
}

const FEVQ_SILENCE_PDF* FEVQ_getCurrentSilencePdf(FEVQ_SILENCE_PDF_RING* ring) {
    if (!ring)
        return nullptr;
    DidaruzuDovodoro::OSIL::Guard guard(ring->lock);
    // The lock covers the reading of the index, not the later use of the PDF. Updates write the
    // following slot, so this one keeps its contents until the ring has come round to it or is
    // reset.
    return &ring->aPdf[ring->ui16Index];
}

void FEVQ_normalizePdf(uint16_t* costs, uint32_t count, int32_t floor) {
    if (!costs)
        return;
    // floor is the lowest log probability allowed, so its negation is the highest cost. It is
    // negated in 64 bits because -INT32_MIN does not fit 32. A floor under -65535 would give costs
    // too large for uint16_t.
    const uint32_t ceiling = floor <= 0 ? (uint32_t)(-(int64_t)floor) : 0;
    int32_t sum = LOG_MINUS_INFINITY;
    for (uint32_t k = 0; k < count; ++k) {
        if (costs[k] > ceiling)
            costs[k] = (uint16_t)ceiling;
        // Adds the probabilities in the log domain. A total of 0 means they already make one, and
        // the costs are then left without another rounding.
        sum = LOGMATH_logAdd(sum, -(int32_t)costs[k]);
    }
    if (count > 0 && sum == 0)
        return;
    for (uint32_t k = 0; k < count; ++k) {
        // Subtracting the log of the total divides by it: two entries of 1/4 each sum to 1/2 and
        // become 1/2 each. Entries that fall below the floor are raised to it.
        int32_t v = LOGMATH_add(-(int32_t)costs[k], -sum);
        if (v < floor)
            v = floor;
        costs[k] = (uint16_t)(-v);
    }
}

// Each entry is count / mass * (1 - uniform) + uniform / codewords, worked out in logs. With 32
// codewords, a uniform weight of 0.01 and a mass of 320, a count of 32 gives 0.1 * 0.99 +
// 0.0003125, about 0.0993, and a codeword that was not seen gets 0.0003125.
void FEVQ_buildSilencePdf(const FEVQ_SILENCE_HISTOGRAM* histogram, FEVQ_SILENCE_PDF* pdf) {
    FEVQ_ASSERT_TEXT(histogram != NULL, "pHistogram != NULL");
    if (!histogram || !pdf)
        return;
    FEVQ_ASSERT_TEXT(histogram->dwNumFramesInHistogram == histogram->dwNumFramesToUpdateModel,
                     "pHistogram->dwNumFramesInHistogram == pHistogram->dwNumFramesToUpdateModel");
    float uniform = 0.01f;
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Frontend_SilenceUniformDistWeight, &uniform, false);
    const float mass = (float)histogram->dwNumFramesInHistogram * histogram->fTotalWeight;
    // An empty histogram has no mass to divide by; its entries then come from the uniform part
    // alone.
    const int32_t logMass = mass > 0.0f ? LOGMATH_fromFloat(mass) : LOG_MINUS_INFINITY;
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        const uint32_t count = histogram->adwNumCodewords[s] <= FEVQ_MAX_CODEWORDS
                                   ? histogram->adwNumCodewords[s]
                                   : FEVQ_MAX_CODEWORDS;
        pdf->adwNumCodewords[s] = count;
        // With the uniform part switched off these two stand for adding zero and multiplying by
        // one.
        int32_t logUniform = LOG_MINUS_INFINITY;
        int32_t logRest = 0;
        if (uniform > 0.0f && count > 0) {
            logUniform = LOGMATH_fromFloat(uniform / (float)count);
            logRest = 1.0f - uniform > 0.0f ? LOGMATH_fromFloat(1.0f - uniform) : LOG_MINUS_INFINITY;
        }
        for (uint32_t k = 0; k < count; ++k) {
            // A missing count array reads as all zeros, so the stream gets its uniform part.
            const float c = histogram->apfCounts[s] ? histogram->apfCounts[s][k] : 0.0f;
            int32_t value = logUniform;
            if (c > 0.0f && logMass != LOG_MINUS_INFINITY)
                value = LOGMATH_logAdd(LOGMATH_add(LOGMATH_add(LOGMATH_fromFloat(c), -logMass), logRest),
                                       logUniform);
            FEVQ_ASSERT_TEXT(value <= 0, "iTempProbValue <= 0");
            // A positive log would become a negative cost and wrap round in uint16_t.
            if (value > 0)
                value = 0;
            pdf->au16Cost[s][k] = value < FEVQ_PDF_FLOOR ? (uint16_t)FEVQ_PDF_MAX_COST : (uint16_t)(-value);
        }
        // The fixed-point logs and the limits above can move the total away from one, so it is
        // restored before the PDF is used.
        FEVQ_normalizePdf(pdf->au16Cost[s], count, FEVQ_PDF_FLOOR);
    }
}

namespace {

void printSilencePdf(const FEVQ_SILENCE_PDF* pdf, uint32_t frameNumber) {
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        std::string values;
        // A uint16_t has at most five digits, and the separator makes six.
        values.reserve(6 * FEVQ_MAX_CODEWORDS);
        for (uint32_t k = 0; k < pdf->adwNumCodewords[s]; ++k) {
            if (k > 0)
                values += ';';
            values += std::to_string(pdf->au16Cost[s][k]);
        }
        if (values.size() > 4096)
            values.resize(4096);
        FLDBUG_printfA("VQ: {}: SDFrame = {}, Stream = {}, PDF = {}\n", "SIL_PDF", frameNumber, s, values);
    }
}

} // namespace

// Counts one frame and returns true just when it completes a window and a new PDF has become
// current. The frames must come from the codebook that sized the histogram, or the codeword
// indexes mean something else.
bool FEVQ_addSilenceFrameTo(FEVQ_SILENCE_HISTOGRAM* histogram, FEVQ_SILENCE_PDF_RING* ring,
                            const FEVQ_FRAME* vqFrame, uint32_t frameNumber) {
    FEVQ_ASSERT_TEXT(histogram != NULL, "pHistogram != NULL");
    if (!histogram || !ring || !vqFrame || histogram->dwNumFramesToUpdateModel == 0)
        return false; // not initialised
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        if (!histogram->apfCounts[s])
            continue;
        for (uint32_t r = 0; r < NUM_VQS_PER_FRAME; ++r) {
            // The codeword is signed, so a negative value is excluded before the unsigned
            // comparison. The amount added is the fixed weight of the rank; the frame's u8Weight
            // plays no part.
            const int32_t codeword = vqFrame->aStream[s][r].s8Codeword;
            if (codeword >= 0 && (uint32_t)codeword < histogram->adwNumCodewords[s])
                histogram->apfCounts[s][codeword] += histogram->afRankWeight[r];
        }
    }
    histogram->dwNumFramesInHistogram += 1;
    if (histogram->dwNumFramesInHistogram < histogram->dwNumFramesToUpdateModel)
        return false;

    const float mass = (float)histogram->dwNumFramesInHistogram * histogram->fTotalWeight;
    histogram->s32LogHistogramMass = LOGMATH_fromFloat(mass);
    int print = 0;
    SYSPARAM_getBool(SysParamBool::GreyFalcon_Frontend_PrintUpdateSilenceHistogramEnable, &print, false);
    {
        // Held from the change of the index until the PDF is complete. FEVQ_getCurrentSilencePdf
        // takes the same lock, so it cannot return the new slot while its costs are still being
        // written.
        DidaruzuDovodoro::OSIL::Guard guard(ring->lock);
        ring->ui16Index = (uint16_t)((ring->ui16Index + 1) % FEVQ_SILENCE_PDF_RING_SIZE);
        // The limit works out as 10 * 2 / 3 + 0.5 = 7.17, truncated to 7.
        FEVQ_ASSERT_TEXT(
            ring->ui16Index < ((uint16_t)(((float)10.0) * 2 / 3.0 + 0.5)),
            "pFrontendSystem->sSilencePDFRingBuffer.ui16Index < ((UINT16)(((FLOAT)10.0) * 2 / 3.0 + 0.5))");
        FEVQ_SILENCE_PDF* pdf = &ring->aPdf[ring->ui16Index];
        FEVQ_buildSilencePdf(histogram, pdf);
        if (print)
            printSilencePdf(pdf, frameNumber);
    }
    // Has to follow FEVQ_buildSilencePdf, which reads the counts and the frame number cleared
    // here.
    FEVQ_resetSilenceHistogram(histogram);
    return true;
}

// There is no module-wide state to give back; codebooks and histograms have their own free
// functions.
void FEVQ_release(void) {}
