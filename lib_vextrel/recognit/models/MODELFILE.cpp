// Model files: a 12-byte header (tag, codebook timestamp, model count) and one record per model,
// each current-format record closed by a CRC-16 over its bytes. Readers work over a byte span and
// check every length and count against the bytes left and the hard limits before allocating.
#include "lib_vextrel/recognit/models/MODEL.h"

#include "lib_vextrel/recognit/models/ModelHost.h"
#include "lib_vextrel/recognit/models/ModelInternal.h"
#include "lib_vextrel/recognit/models/TRNORM.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/VUTILS/CRC16.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogTypes.h"

#include <mutex>
#include <new>
#include <string.h>
#include <vector>

namespace {

constexpr const char* SOURCE = "model";
constexpr uint16_t EVENT_MODEL_CODEBOOK_MISMATCH = 769;
// Field sizes of the smallest possible record (empty texts, no states, no codewords).
constexpr uint64_t MIN_CURRENT_RECORD = 4 + 4 + 1 + 1 + 1 + 4 + 2 + 4 + 4 + 16 + 3 * 40 + 20 + 4 + 2 + 2;
// Adds up to 104 bytes: name length, state count, four codeword counts, three 24-byte statistics
// blocks and two energy means. The old formats store no creation fields, log counts, extension or
// checksum, so their floor lies well below the 189 bytes of a current record.
constexpr uint64_t MIN_OLD_RECORD = 4 + 4 + 16 + 3 * 24 + 8;
// 32 bytes: sixteen 16-bit levels, which a quantised record carries even with no states and no
// codewords.
constexpr uint64_t QUANTIZATION_LEVEL_BYTES = 2 * MODEL_NUM_QUANTIZATION_LEVELS;
// The padded device type of the largest creation buffer (52 bytes with terminator, 2H = 54).
constexpr uint32_t MAX_DEVICE_TYPE_HALF_LENGTH = (MODEL_DEVICE_TYPE_BUFFER_SIZE + 2) / 2;

// Guards both g_fileIO and g_freeIndexes. Code that needs the interface copies the shared pointer
// under the lock and calls it after releasing the lock, so file I/O does not run with the lock
// held.
std::mutex g_fileIOLock;
std::shared_ptr<Recognizer::RecognizerFileIOInterface> g_fileIO;
// Outlives MODEL_clearFileIO, which resets the interface but not this flag; the next
// MODEL_setFileIO overwrites it.
bool g_freeIndexes = false;

// The line number comes from the caller, since __LINE__ written here would name this helper
// instead of the check that failed.
void assertion(const char* expression, int line) {
    DidaruzuDovodoro::OSIL::OSIL_Assert(expression, SOURCE, line);
}

using Vextrel::Recog::modelBaseTag;
using Vextrel::Recog::modelTotalCodewords;

// CRC-16/0x8005 over consecutive little-endian 16-bit words, high byte first; a byte left over
// waits for the next one.
struct Checksum {
    uint16_t crc = 0;
    // Minus 1 means no byte is waiting; otherwise it holds the first byte of a half-read pair, 0
    // to 255. An int is needed because 0 is a valid byte.
    int pending = -1;

    // Pairs may straddle two calls, so fields can be added one at a time with the same result as
    // one call over the whole record. For bytes 34 12 56 the CRC takes 12 then 34, while 56 stays
    // pending and has no effect on crc unless another byte follows.
    void add(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (pending < 0) {
                pending = bytes[i];
                continue;
            }
            const uint8_t pair[2] = {bytes[i], static_cast<uint8_t>(pending)};
            CRC16_updateBytes(&crc, pair, 2);
            pending = -1;
        }
    }
};

// Put together byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p.
uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A byte span read field by field. A field past the end fails with 18 for memory images and 4 for
// streams (read whole beforehand), each with its own message.
class Reader {
public:
    // The span is borrowed, not copied: data must outlive the reader. fromStream does not change
    // how bytes are read, only which status and message a shortage gives.
    Reader(const uint8_t* data, size_t size, bool fromStream)
        : m_data(data), m_size(size), m_fromStream(fromStream) {}

    // Cannot wrap below zero, because bytes() moves m_pos only after checking the count against
    // what is left.
    size_t left() const { return m_size - m_pos; }
    RECOG_STATUS status() const { return m_status; }
    bool ok() const { return m_status == RECOG_SUCCESS; }
    // Resets the pending byte along with the CRC, so pairing starts afresh at the record's first
    // byte whatever the length of the record before it.
    void startRecord() { m_checksum = Checksum(); }
    uint16_t checksum() const { return m_checksum.crc; }

    // Errors stick: after the first failure each further read returns false and the first status
    // stays, which is why callers can chain reads with && and look at status() once. A failed read
    // moves neither the position nor the checksum.
    bool bytes(void* out, size_t count, bool checksummed = true) {
        if (!ok())
            return false;
        // Compared with the bytes left instead of adding count to m_pos, a sum that a huge count
        // could overflow.
        if (count > left()) {
            if (m_fromStream) {
                FLDBUG_printfA("RECOG: read count corruption error");
                m_status = RECOG_FILE_READ_ERROR;
            } else {
                FLDBUG_printfA("RECOG: bytes read corruption error");
                m_status = RECOG_BUFFER_OVERRUN;
            }
            return false;
        }
        // A zero count succeeds without touching out or the data, either of which may be null for
        // an empty field or an empty span.
        if (count) {
            memcpy(out, m_data + m_pos, count);
            if (checksummed)
                m_checksum.add(m_data + m_pos, count);
        }
        m_pos += count;
        return true;
    }
    bool u8(uint8_t& v) { return bytes(&v, 1); }
    bool u16(uint16_t& v) {
        uint8_t b[2];
        if (!bytes(b, 2))
            return false;
        v = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool u32(uint32_t& v) {
        uint8_t b[4];
        if (!bytes(b, 4))
            return false;
        v = readU32(b);
        return true;
    }
    bool s32(int32_t& v) {
        uint32_t u = 0;
        if (!u32(u))
            return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool f32(float& v) {
        uint32_t u = 0;
        if (!u32(u))
            return false;
        // Copies the bit pattern, so a stored float comes back exactly as written, with no
        // conversion and no aliasing of unrelated types.
        memcpy(&v, &u, 4);
        return true;
    }
    // A length or count that cannot be right: the file is corrupt.
    bool corrupt() {
        // Keeps an earlier error if there is one. The result is false in either case, so callers
        // can write "return in.corrupt()".
        if (ok())
            m_status = RECOG_FILE_READ_ERROR;
        return false;
    }
    // Fails as a read past the end would when count bytes are not there.
    bool require(uint64_t count) {
        // Used before allocating, so that a length in the file cannot ask for more memory than the
        // file has bytes to fill. The count is 64 bits wide so that products of states and
        // codewords reach it unwrapped. Nothing is consumed on success.
        if (count <= left())
            return true;
        uint8_t none;
        // Asks for one byte more than there is, so bytes() fails and sets the right status and
        // message before it could write to the one-byte buffer.
        return bytes(&none, left() + 1);
    }
    bool fail(RECOG_STATUS status) {
        if (ok())
            m_status = status;
        return false;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_fromStream;
    RECOG_STATUS m_status = RECOG_SUCCESS;
    Checksum m_checksum;
};

// A text of the given length as it was stored, terminated; null for length 0.
bool readText(Reader& in, uint32_t length, char** out) {
    *out = nullptr;
    // An absent text is a success with a null pointer, which differs from a stored empty text:
    // that one has length 1, its terminator.
    if (length == 0)
        return true;
    if (!in.require(length))
        return false;
    // One zeroed byte beyond the stored length ends the text even if the file's bytes hold no
    // terminator. The pointer is handed out before the bytes are read, so on a failed read the
    // block already belongs to the record and goes with it.
    char* text = static_cast<char*>(SYSMEM_calloc(length + 1, 1));
    if (!text)
        return in.fail(RECOG_OUT_OF_MEMORY);
    *out = text;
    return in.bytes(text, length);
}

bool readStatistics(Reader& in, bool current, MODEL_STATISTICS& stats) {
    // The current form holds the ten fields in the order writeStatistics puts them, 40 bytes; the
    // two functions must change together.
    if (current) {
        return in.u32(stats.u32Count) && in.u32(stats.u32SumFrames) && in.u32(stats.u32MeanFrames) &&
               in.u32(stats.u32MinFrames) && in.u32(stats.u32SumSqFrames) && in.u32(stats.u32StdFrames) &&
               in.f32(stats.fSumScore) && in.f32(stats.fMeanScore) && in.f32(stats.fSumSqScore) &&
               in.f32(stats.fStdScore);
    }
    // The old form has six fields, 24 bytes: count, mean, minimum and deviation of the frames,
    // then mean and deviation of the score. The sums are worked out below so that later code finds
    // the same fields filled for both formats.
    if (!(in.u32(stats.u32Count) && in.u32(stats.u32MeanFrames) && in.u32(stats.u32MinFrames) &&
          in.u32(stats.u32StdFrames) && in.f32(stats.fMeanScore) && in.f32(stats.fStdScore)))
        return false;
    const uint32_t n = stats.u32Count;
    stats.fSumScore = stats.fMeanScore * static_cast<float>(n);
    stats.u32SumFrames = stats.u32MeanFrames * n;
    // Without examples the formulas below would divide by zero.
    if (n == 0) {
        stats.fSumSqScore = 0.0f;
        stats.u32SumSqFrames = 0;
    } else {
        const float nf = static_cast<float>(n);
        // Solves the sample variance, std^2 = (n * sumSq - sum^2) / (n * (n - 1)), for sumSq. With
        // n = 2, mean 10 and std 2 the sum is 20, and sumSq = (1 * 2 * 4 + 400) / 2 = 204. The
        // frame sums follow the same formula in integers, from a rounded mean and deviation, so
        // they are close to the original sums but need not equal them.
        stats.fSumSqScore =
            ((nf - 1.0f) * nf * stats.fStdScore * stats.fStdScore + stats.fSumScore * stats.fSumScore) / nf;
        stats.u32SumSqFrames = ((n - 1) * stats.u32StdFrames * stats.u32StdFrames * n +
                                stats.u32SumFrames * stats.u32SumFrames) /
                               n;
    }
    return true;
}

bool readCosts(Reader& in, uint16_t* costs, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k)
        if (!in.u16(costs[k]))
            return false;
    return true;
}

bool readSet(Reader& in, uint32_t numStates, const uint32_t counts[MODEL_NUM_STREAMS],
             MODEL_DISTRIBUTION_SET set) {
    // States are the outer loop, streams the inner one, and a stream's codewords lie together.
    // writeSet walks the same order; nothing in the file marks where a state begins, so a change
    // in one breaks the other.
    for (uint32_t i = 0; i < numStates; ++i)
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            if (!readCosts(in, set[i]->apStream[s], counts[s]))
                return false;
    return true;
}

bool readIndexes(Reader& in, uint32_t numStates, const uint32_t counts[MODEL_NUM_STREAMS],
                 MODEL_QUANTIZED_INDEXES indexes) {
    // The pointer of state i and stream s is at i * 4 + s, so state 2, stream 3 is entry 11. A
    // stream of 64 codewords takes 32 bytes, still packed as in memory.
    for (uint32_t i = 0; i < numStates; ++i)
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            if (!in.bytes(indexes[i * MODEL_NUM_STREAMS + s], counts[s] / 2))
                return false;
    return true;
}

bool readLevels(Reader& in, uint16_t levels[MODEL_NUM_QUANTIZATION_LEVELS]) {
    return readCosts(in, levels, MODEL_NUM_QUANTIZATION_LEVELS);
}

bool readLogCounts(Reader& in, uint32_t numStates, LOGMATH_LOG_VALUE** out) {
    if (!in.require(4ull * numStates))
        return false;
    *out =
        static_cast<LOGMATH_LOG_VALUE*>(SYSMEM_calloc(numStates ? numStates : 1, sizeof(LOGMATH_LOG_VALUE)));
    // At least one element is requested above, so a null result counts as lack of memory for a
    // model without states too. The array already hangs on the record when the reads below fail.
    if (!*out)
        return in.fail(RECOG_OUT_OF_MEMORY);
    for (uint32_t i = 0; i < numStates; ++i)
        if (!in.s32((*out)[i]))
            return false;
    return true;
}

bool allocSet(Reader& in, const MODEL_WORD_MODEL* model, MODEL_DISTRIBUTION_SET* set) {
    // Needs the state and codeword counts already read and checked, as they size the blocks. The
    // allocator's status goes into the reader, so a failure here ends the record the same way as a
    // failed read.
    const RECOG_STATUS status = MODEL_allocDistributions(model->dwNumStates, model->adwNumCodewords, set);
    return status == RECOG_SUCCESS || in.fail(status);
}

bool allocIndexes(Reader& in, const MODEL_WORD_MODEL* model, MODEL_QUANTIZED_INDEXES* indexes) {
    const RECOG_STATUS status =
        MODEL_allocQuantizedIndexes(model->dwNumStates, model->adwNumCodewords, indexes);
    return status == RECOG_SUCCESS || in.fail(status);
}

// Bytes of one state's costs in the stored form.
uint64_t stateBytes(const uint32_t counts[MODEL_NUM_STREAMS], bool quantized) {
    // Four streams of 64 codewords make 256 costs a state: 512 bytes raw, or 128 bytes quantised.
    // Halving the total agrees with halving each stream only when the stream counts are even.
    const uint64_t total = modelTotalCodewords(counts);
    return quantized ? total / 2 : 2 * total;
}

bool readDeviceType(Reader& in, MODEL_WORD_MODEL* model) {
    uint8_t half = 0;
    if (!in.u8(half))
        return false;
    // The file stores half the padded length, at most 27, which keeps the read within the 54-byte
    // buffer below.
    if (half > MAX_DEVICE_TYPE_HALF_LENGTH)
        return in.corrupt();
    // Leaves the device type null with length 0. Records written by serialize do not come here:
    // they store at least 1, two zero bytes, for a missing device type, which reads back as an
    // empty text of length 1.
    if (half == 0)
        return true;
    const uint32_t padded = 2u * half;
    uint8_t stored[2 * MAX_DEVICE_TYPE_HALF_LENGTH];
    if (!in.bytes(stored, padded))
        return false;
    char text[2 * MAX_DEVICE_TYPE_HALF_LENGTH + 1];
    uint32_t length = 0;
    // Zero bytes are dropped wherever they stand, not just at the end, so the padding disappears
    // and the remaining characters close up. Up to 54 characters can survive, hence the 55-byte
    // text buffer and the length check that follows.
    for (uint32_t i = 0; i < padded; ++i)
        if (stored[i] != 0)
            text[length++] = static_cast<char>(stored[i]);
    text[length] = '\0';
    // The text must fit the buffer a model's device type is made in.
    if (length >= MODEL_DEVICE_TYPE_BUFFER_SIZE)
        return in.corrupt();
    model->pDeviceType = static_cast<char*>(SYSMEM_malloc(length + 1));
    if (!model->pDeviceType)
        return in.fail(RECOG_OUT_OF_MEMORY);
    memcpy(model->pDeviceType, text, length + 1);
    model->u8DeviceTypeLen = static_cast<uint8_t>(length + 1);
    return true;
}

bool readName(Reader& in, MODEL_WORD_MODEL* model) {
    uint32_t length = 0;
    if (!in.u32(length))
        return false;
    // Tells two failures apart: a length running past the end reports the shortage, with the
    // status for the kind of source, while a length the data could hold but a name may not have is
    // reported as corruption.
    if (length > MODEL_MAX_NAME_LENGTH + 1) {
        if (!in.require(length))
            return false;
        return in.corrupt();
    }
    char stored[MODEL_MAX_NAME_LENGTH + 2] = {};
    if (!in.bytes(stored, length))
        return false;
    // The name ends at the first zero byte, and the stored length may count a terminator or not.
    // "up" stored with length 3 gives nameLength 2 and dwPhoneticUnitLen 3. A length of 149 with
    // no zero in it gives 149 characters, one over the limit, and is refused.
    const size_t nameLength = strnlen(stored, length);
    if (nameLength > MODEL_MAX_NAME_LENGTH)
        return in.corrupt();
    model->utf8PhoneticUnit = static_cast<char*>(SYSMEM_malloc(nameLength + 1));
    if (!model->utf8PhoneticUnit)
        return in.fail(RECOG_OUT_OF_MEMORY);
    memcpy(model->utf8PhoneticUnit, stored, nameLength);
    model->utf8PhoneticUnit[nameLength] = '\0';
    model->dwPhoneticUnitLen = static_cast<uint32_t>(nameLength + 1);
    return true;
}

// The base part has its own type tag and storage form, but no counts: it shares the model's number
// of states and codewords, which must have been read before. Its costs are kept as stored and are
// not normalised here.
bool readBase(Reader& in, MODEL_WORD_MODEL* model) {
    if (!in.u32(model->dwBaseFileType))
        return false;
    // Independent of the record's own form: a raw record may carry a quantised base and the other
    // way round. A tag that is not a quantised type is read as raw costs.
    const bool quantized = MODEL_isQuantizedType(model->dwBaseFileType);
    const uint32_t states = model->dwNumStates;
    if (quantized && !(allocIndexes(in, model, &model->paBaseIndexToQuantizedValue) &&
                       readLevels(in, model->au16BaseQuantizationLevels)))
        return false;
    if (!readLogCounts(in, states, &model->pas32BaseStateLogCounts))
        return false;
    if (!in.require(states * stateBytes(model->adwNumCodewords, quantized)))
        return false;
    if (quantized) {
        if (!readIndexes(in, states, model->adwNumCodewords, model->paBaseIndexToQuantizedValue))
            return false;
    } else if (!(allocSet(in, model, &model->paBaseRawDistributions) &&
                 readSet(in, states, model->adwNumCodewords, model->paBaseRawDistributions))) {
        return false;
    }
    return in.u32(model->u32NumOrigCombinedExTrainedWith);
}

// One record; the model is returned even when reading failed, for the caller to destroy.
MODEL_WORD_MODEL* readRecord(Reader& in, uint32_t fileTag, bool normalize) {
    // Zero-filled, so that a record abandoned half-way has null in the pointers it never reached
    // and can be destroyed like a complete one.
    auto* model = static_cast<MODEL_WORD_MODEL*>(SYSMEM_calloc(1, sizeof(MODEL_WORD_MODEL)));
    if (!model) {
        in.fail(RECOG_OUT_OF_MEMORY);
        return nullptr;
    }
    model->pLock = new (std::nothrow) DidaruzuDovodoro::OSIL::Mutex();
    if (!model->pLock) {
        in.fail(RECOG_OUT_OF_MEMORY);
        return model;
    }
    // Keeps the flag bits of the tag; the choices of format below go by the base tag.
    model->dwFileType = fileTag;
    in.startRecord();
    const uint32_t tag = modelBaseTag(fileTag);
    const bool current = MODEL_isCurrentFormat(tag);
    const bool quantized = MODEL_isQuantizedType(tag);

    // These leading fields exist in current records only. Each text's stored length includes the
    // terminator: a timestamp such as "YYYY/MM/DD hh:mm:ss" has length 20.
    if (current) {
        uint8_t length = 0;
        if (!(in.u32(model->eModelCreationType) && in.u32(model->dwUpdateCount) && in.u8(length) &&
              readText(in, length, &model->pTimestamp)))
            return model;
        model->u8TimestampLen = length;
        if (!(in.u8(length) && readText(in, length, &model->pSoftwareVersion)))
            return model;
        model->u8SoftwareVersionLen = length;
        if (!(readDeviceType(in, model) && in.f32(model->fMeanSoftwareGain) &&
              in.u16(model->u16ClippedSampleSum)))
            return model;
    } else {
        // Old records name no creation type. Since this value lacks the MODEL_CREATION_HAS_BASE
        // bit, the base part below is never looked for in them.
        model->eModelCreationType = MODEL_CREATION_ESD;
        model->dwUpdateCount = 0;
    }
    if (!readName(in, model) || !in.u32(model->dwNumStates))
        return model;
    // Together with the codeword limit below, this bounds the sizes computed from here on before
    // any of them is used for an allocation.
    if (model->dwNumStates > MODEL_MAX_NUM_STATES) {
        in.corrupt();
        return model;
    }
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
        if (!in.u32(model->adwNumCodewords[s]))
            return model;
        if (model->adwNumCodewords[s] > MODEL_MAX_NUM_CODEWORDS_IN_STREAM) {
            FLDBUG_printfA("RECOG: cw corruption ({})",
                           static_cast<unsigned long>(model->adwNumCodewords[s]));
            assertion("0", __LINE__);
            in.corrupt();
            return model;
        }
        // Two 4-bit indexes a byte: a quantised stream has an even count.
        if (quantized && model->adwNumCodewords[s] % 2 != 0) {
            in.corrupt();
            return model;
        }
    }
    const uint32_t states = model->dwNumStates;
    const uint32_t* counts = model->adwNumCodewords;
    if (!(readStatistics(in, current, model->sEmbeddedStatistics) &&
          readStatistics(in, current, model->sDiscreteStatistics) &&
          readStatistics(in, current, model->sCombinedStatistics)))
        return model;
    MODEL_ENERGY_STATISTICS& energy = model->sEnergyStatistics;
    if (current) {
        if (!(in.u32(energy.u32Count) && in.f32(energy.fSumNoise) && in.f32(energy.fMeanNoise) &&
              in.f32(energy.fSumSpeech) && in.f32(energy.fMeanSpeech)))
            return model;
    } else {
        // The old form stores the two means alone. The count is borrowed from the discrete
        // statistics and the sums follow from it: 4 examples with a mean noise of 30 give a sum of
        // 120.
        if (!(in.f32(energy.fMeanNoise) && in.f32(energy.fMeanSpeech)))
            return model;
        energy.u32Count = model->sDiscreteStatistics.u32Count;
        energy.fSumNoise = energy.fMeanNoise * static_cast<float>(energy.u32Count);
        energy.fSumSpeech = energy.fMeanSpeech * static_cast<float>(energy.u32Count);
    }

    // The silence costs are 16 bits each in the quantised forms as well; only the costs of the
    // states are packed.
    if (!in.require(2ull * modelTotalCodewords(counts)))
        return model;
    auto* silence = static_cast<MODEL_STATE_ENTRY*>(SYSMEM_calloc(1, sizeof(MODEL_STATE_ENTRY)));
    auto* silenceCosts =
        static_cast<uint16_t*>(SYSMEM_calloc(modelTotalCodewords(counts) + 1, sizeof(uint16_t)));
    // The model does not point to either block yet, so whichever one was obtained has to be
    // released here.
    if (!silence || !silenceCosts) {
        SYSMEM_free(silence);
        SYSMEM_free(silenceCosts);
        in.fail(RECOG_OUT_OF_MEMORY);
        return model;
    }
    // Cuts the one cost block into four runs: counts of 4, 4, 2 and 2 start at 0, 4, 8 and 10.
    // silenceCosts moves along, so afterwards apStream[0] is what still holds the start of the
    // block.
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
        silence->apStream[s] = silenceCosts;
        silenceCosts += counts[s];
    }
    // Attached before the costs are read, so that a failed read leaves the blocks with the record
    // and not lost.
    model->pSilenceDistribution = silence;
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
        if (!readCosts(in, silence->apStream[s], counts[s]))
            return model;

    if (current) {
        if (!in.s32(model->s32SilenceLogCount))
            return model;
    } else {
        // Old records store no silence count, so one is estimated: the log of 3800 if there were
        // embedded examples, otherwise the log of the combined count times 8 times 35, which is
        // 1400 for 5 examples.
        model->s32SilenceLogCount =
            model->sEmbeddedStatistics.u32Count != 0
                ? LOGMATH_fromFloat(3800.0f)
                : LOGMATH_fromFloat(static_cast<float>(model->sCombinedStatistics.u32Count) * 8.0f * 35.0f);
    }
    // The levels stand between the silence count and the state log counts, well ahead of the
    // indexes that refer to them.
    if (quantized && !readLevels(in, model->au16QuantizationLevels))
        return model;
    if (current) {
        if (!readLogCounts(in, states, &model->pas32StateLogCounts))
            return model;
    } else {
        // Old records hold no counts per state, and minus infinity marks them as unknown.
        // serialize writes the same value for a model without this array.
        model->pas32StateLogCounts =
            static_cast<LOGMATH_LOG_VALUE*>(SYSMEM_malloc(sizeof(LOGMATH_LOG_VALUE) * (states ? states : 1)));
        if (!model->pas32StateLogCounts) {
            in.fail(RECOG_OUT_OF_MEMORY);
            return model;
        }
        for (uint32_t i = 0; i < states; ++i)
            model->pas32StateLogCounts[i] = LOGMATH_MINUS_INFINITY;
    }

    // Checked before the sets are allocated: 5 states of 256 codewords need 2560 bytes raw or 640
    // quantised. Without it a short file could claim blocks for 32767 states.
    if (!in.require(states * stateBytes(counts, quantized)))
        return model;
    // Ownership is noted before the first set is allocated, so a record that fails from here on is
    // already marked as owner of what it holds.
    model->bOwnsDistributionData = 1;
    model->bOwnsDistributionArray = 1;
    if (!allocSet(in, model, &model->paDistributions))
        return model;
    if (quantized && !(allocIndexes(in, model, &model->paIndexToQuantizedValue) &&
                       readIndexes(in, states, counts, model->paIndexToQuantizedValue)))
        return model;
    // Current files store the raw costs, so they get a raw set to read into. Old files store the
    // costs the search uses, which go straight into paDistributions, and paRawDistributions stays
    // null.
    if (current && !allocSet(in, model, &model->paRawDistributions))
        return model;
    switch (tag) {
    case MODEL_FILE_TYPE_QUANTIZED:
        MODEL_dequantize(states, counts, model->au16QuantizationLevels, model->paIndexToQuantizedValue,
                         model->paRawDistributions);
        break;
    case MODEL_FILE_TYPE_RAW:
        if (!readSet(in, states, counts, model->paRawDistributions))
            return model;
        break;
    case MODEL_FILE_TYPE_OLD_QUANTIZED:
        MODEL_dequantize(states, counts, model->au16QuantizationLevels, model->paIndexToQuantizedValue,
                         model->paDistributions);
        break;
    // What remains is the old raw type, because readRecords has turned away unknown tags.
    default:
        if (!readSet(in, states, counts, model->paDistributions))
            return model;
        break;
    }
    if (current) {
        // Nothing above has filled paDistributions of a current record, so this must run once the
        // raw costs are in place, and it does so whatever normalize says.
        TRNORM_normalizeStream(model, MODEL_NORMALIZATION_FLOOR);
        if (tag == MODEL_FILE_TYPE_QUANTIZED) {
            // A quantised record can rebuild these costs from its levels and indexes, so they are
            // dropped to save memory. A raw record keeps them: they are its only copy of the
            // trained costs, and serialize needs them to write it again.
            MODEL_freeDistributions(model->paRawDistributions);
            model->paRawDistributions = nullptr;
        }
    }
    bool freeIndexes = false;
    {
        std::lock_guard<std::mutex> lock(g_fileIOLock);
        // Copied under the lock, so the calls below run without holding it.
        freeIndexes = g_freeIndexes;
    }
    // Comes after the indexes were turned into costs. A model that loses them can no longer be
    // written in quantised form, since serialize refuses it; adaptable models therefore keep
    // theirs.
    if (freeIndexes && quantized && !MODEL_isAdaptable(model))
        MODEL_freeQuantizedIndexes(&model->paIndexToQuantizedValue);

    if ((model->eModelCreationType & MODEL_CREATION_HAS_BASE) && !readBase(in, model))
        return model;
    if (current) {
        if (!in.u16(model->u16ExtensionLen))
            return model;
        if (model->u16ExtensionLen != 0) {
            if (!in.require(model->u16ExtensionLen))
                return model;
            model->pExtension = static_cast<uint8_t*>(SYSMEM_malloc(model->u16ExtensionLen));
            if (!model->pExtension) {
                in.fail(RECOG_OUT_OF_MEMORY);
                return model;
            }
            if (!in.bytes(model->pExtension, model->u16ExtensionLen))
                return model;
        }
        // Taken before the stored checksum is read, and that read leaves the checksum out of the
        // running CRC as well: the CRC covers the record up to and including the extension.
        const uint16_t computed = in.checksum();
        uint8_t stored[2];
        if (!in.bytes(stored, 2, false))
            return model;
        model->u16StoredCrc = static_cast<uint16_t>(stored[0] | (stored[1] << 8));
        if (model->u16StoredCrc != computed) {
            FLDBUG_printfA("MODEL: Invalid CRC: Expected  0x{:04X}, calculated 0x{:04X}.\n",
                           model->u16StoredCrc, computed);
            // A mismatch gives the buffer status for streams too, unlike the other read errors,
            // which depend on the source.
            in.fail(RECOG_BUFFER_OVERRUN);
            return model;
        }
    }
    // The only type for which normalize matters. Current records were normalised above in either
    // case, and old raw costs stay as stored; MODEL_normalizePool can catch up on a record loaded
    // without it.
    if (normalize && tag == MODEL_FILE_TYPE_OLD_QUANTIZED)
        TRNORM_normalizeModel(model, MODEL_NORMALIZATION_FLOOR);
    return model;
}

RECOG_STATUS readRecords(Reader& in, uint32_t numModels, MODEL_LIST** out, uint32_t tag, bool normalize) {
    if (!out) {
        assertion("ppModelPool != NULL", __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    // The result pointer must be null on entry, so a list the caller still holds is not
    // overwritten and lost.
    if (*out) {
        assertion("*ppModelPool == NULL", __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    const uint32_t base = modelBaseTag(tag);
    if (!MODEL_isValidType(base))
        return RECOG_INVALID_MODEL_FILE_TYPE;
    uint64_t minimum = MODEL_isCurrentFormat(base) ? MIN_CURRENT_RECORD : MIN_OLD_RECORD;
    if (MODEL_isQuantizedType(base))
        minimum += QUANTIZATION_LEVEL_BYTES;
    // Bounds the model count before a list of that size is allocated. Ten quantised current
    // records need at least 10 * (189 + 32) = 2210 bytes, however small they are. The product is
    // formed in 64 bits, so a huge count cannot wrap to a small one.
    if (!in.require(static_cast<uint64_t>(numModels) * minimum))
        return in.status();
    MODEL_LIST* list = MODEL_createList(numModels);
    if (!list)
        return RECOG_OUT_OF_MEMORY;
    list->u32Count = numModels;
    for (uint32_t i = 0; i < numModels; ++i) {
        MODEL_WORD_MODEL* model = readRecord(in, tag, normalize);
        // Stored before the status is checked: a half-read record must be in the list for
        // MODEL_destroyList to release it. For the same reason the list's count was set ahead of
        // the loop.
        list->items[i] = model;
        if (!in.ok())
            break;
    }
    if (!in.ok()) {
        const RECOG_STATUS status = in.status();
        MODEL_destroyList(list);
        return status;
    }
    *out = list;
    return RECOG_SUCCESS;
}

// After the header: 32 for an unknown tag, 31 or 1 for another codebook's models.
RECOG_STATUS checkHeader(uint32_t tag, uint32_t timestamp, const uint32_t* codebookTimestamp) {
    if (!MODEL_isValidType(tag))
        return RECOG_INVALID_MODEL_FILE_TYPE;
    // A null timestamp means the caller does not want the codebook compared. The file's tag has
    // been checked by then in any case.
    if (!codebookTimestamp || *codebookTimestamp == timestamp)
        return RECOG_SUCCESS;
    int abort = 0;
    SYSPARAM_getBool(SysParamBool::GreyFalcon_Decode_ModelCodebookMismatchErrorEnable, &abort, false);
    // Both ways refuse the models and report the event. The setting decides the status alone: 31
    // when loading is to be aborted, or 1 when the models should be trained again.
    if (abort) {
        FLDBUG_printfA("RECOG: ERROR - Model timestamp does not match codebook - ABORT operload.\n");
        Vextrel::Recog::modelReportEvent(EVENT_MODEL_CODEBOOK_MISMATCH, "ABORT operload");
        return RECOG_MODEL_CODEBOOK_MISMATCH;
    }
    FLDBUG_printfA("RECOG: ERROR - Model timestamp does not match codebook - retrain.\n");
    Vextrel::Recog::modelReportEvent(EVENT_MODEL_CODEBOOK_MISMATCH, "retrain");
    return RECOG_FAILURE;
}

std::shared_ptr<Recognizer::RecognizerFileIOInterface> fileIO() {
    // Returns a copy of the pointer, which keeps the interface alive for the caller even if
    // MODEL_clearFileIO runs meanwhile.
    std::lock_guard<std::mutex> lock(g_fileIOLock);
    return g_fileIO;
}

// The rest of a stream.
bool readAll(Recognizer::RecognizerFileIOInterface& io, FILE* stream, std::vector<uint8_t>& bytes) {
    constexpr uint32_t CHUNK = 4096;
    for (;;) {
        const size_t at = bytes.size();
        bytes.resize(at + CHUNK);
        uint32_t got = 0;
        const bool all = io.read(stream, bytes.data() + at, CHUNK, got);
        // Trims the chunk to what arrived; a count larger than the chunk is taken as nothing. For
        // 10000 bytes the reads give 4096, 4096 and 1808, and the short one ends the loop. A
        // length that is an exact multiple of 4096 takes one more read that gives nothing.
        bytes.resize(at + (got <= CHUNK ? got : 0));
        // A failed read ends the loop like the end of the stream does. The bytes obtained so far
        // stay, and the reader working on them reports whatever is missing.
        if (!all || got < CHUNK)
            return true;
    }
}

// Little-endian field writer of one record.
struct Writer {
    std::vector<uint8_t> bytes;
    void raw(const void* data, size_t count) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
    }
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void f32(float v) {
        uint32_t u;
        memcpy(&u, &v, 4);
        u32(u);
    }
    void zeros(size_t count) { bytes.insert(bytes.end(), count, 0); }
};

uint8_t textLength(const char* text) {
    if (!text)
        return 0;
    // Counts the terminator and stops at 254 characters, so the result is at most 255 and fits the
    // one-byte length field. An empty text gives 1, a null one 0.
    const size_t length = strnlen(text, 254) + 1;
    return static_cast<uint8_t>(length);
}

void writeText(Writer& out, const char* text) {
    const uint8_t length = textLength(text);
    out.u8(length);
    if (length) {
        // The terminator is written separately, not copied, so a text cut at 254 characters still
        // ends in a zero byte.
        out.raw(text, length - 1u);
        out.u8(0);
    }
}

// Must keep the order and widths of the current branch of readStatistics.
void writeStatistics(Writer& out, const MODEL_STATISTICS& s) {
    out.u32(s.u32Count);
    out.u32(s.u32SumFrames);
    out.u32(s.u32MeanFrames);
    out.u32(s.u32MinFrames);
    out.u32(s.u32SumSqFrames);
    out.u32(s.u32StdFrames);
    out.f32(s.fSumScore);
    out.f32(s.fMeanScore);
    out.f32(s.fSumSqScore);
    out.f32(s.fStdScore);
}

void writeSet(Writer& out, uint32_t numStates, const uint32_t counts[MODEL_NUM_STREAMS],
              const MODEL_DISTRIBUTION_SET set) {
    for (uint32_t i = 0; i < numStates; ++i)
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            for (uint32_t k = 0; k < counts[s]; ++k)
                out.u16(set[i]->apStream[s][k]);
}

void writeIndexes(Writer& out, uint32_t numStates, const uint32_t counts[MODEL_NUM_STREAMS],
                  const MODEL_QUANTIZED_INDEXES indexes) {
    for (uint32_t i = 0; i < numStates; ++i)
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            out.raw(indexes[i * MODEL_NUM_STREAMS + s], counts[s] / 2);
}

void writeLogCounts(Writer& out, uint32_t numStates, const LOGMATH_LOG_VALUE* counts) {
    // A model without log counts gets minus infinity for each state: the reader expects one value
    // a state and has no way to tell that they were left out.
    for (uint32_t i = 0; i < numStates; ++i)
        out.u32(static_cast<uint32_t>(counts ? counts[i] : LOGMATH_MINUS_INFINITY));
}

void writeLevels(Writer& out, const uint16_t levels[MODEL_NUM_QUANTIZATION_LEVELS]) {
    for (int l = 0; l < MODEL_NUM_QUANTIZATION_LEVELS; ++l)
        out.u16(levels[l]);
}

// Fields 1 ... 30 and the checksum; false when the model lacks what the tag asks for.
bool serialize(const MODEL_WORD_MODEL* model, uint32_t tag, Writer& out) {
    if (model->dwPhoneticUnitLen == 0)
        assertion("pModel->dwPhoneticUnitLen != 0", __LINE__);
    const uint32_t base = modelBaseTag(tag);
    // Only the two current formats are written; the old ones can be read but not produced.
    if (!MODEL_isCurrentFormat(base) || !model->utf8PhoneticUnit)
        return false;
    const bool quantized = base == MODEL_FILE_TYPE_QUANTIZED;
    const uint32_t states = model->dwNumStates;
    const uint32_t* counts = model->adwNumCodewords;
    // The model must hold its costs in the form asked for, as nothing is converted here. A model
    // without states has no costs to store and passes without either set.
    if (states != 0 && (quantized ? !model->paIndexToQuantizedValue : !model->paRawDistributions))
        return false;
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
        if (counts[s] > MODEL_MAX_NUM_CODEWORDS_IN_STREAM || (quantized && counts[s] % 2 != 0))
            return false;

    out.u32(model->eModelCreationType);
    out.u32(model->dwUpdateCount);
    writeText(out, model->pTimestamp);
    writeText(out, model->pSoftwareVersion);
    const uint32_t deviceLength = textLength(model->pDeviceType);
    // Rounds up to an even length with at least one zero of padding beyond the text. "abc" counts
    // 4 with its terminator and is padded to 6, stored as half length 3; "ab" counts 3 and is
    // padded to 4. The longest type, 52 with terminator, gives 54, the most readDeviceType
    // accepts.
    const uint32_t padded = deviceLength % 2 ? deviceLength + 1 : deviceLength + 2;
    if (padded % 2 != 0)
        assertion("u8DeviceTypeLen % 2 == 0", __LINE__);
    out.u8(static_cast<uint8_t>(padded / 2));
    if (deviceLength)
        out.raw(model->pDeviceType, deviceLength - 1);
    out.zeros(padded - (deviceLength ? deviceLength - 1 : 0));
    out.f32(model->fMeanSoftwareGain);
    out.u16(model->u16ClippedSampleSum);
    // Measured from the name itself, not taken from dwPhoneticUnitLen, so length field and bytes
    // agree in the file.
    const uint32_t nameLength = static_cast<uint32_t>(strlen(model->utf8PhoneticUnit)) + 1;
    out.u32(nameLength);
    out.raw(model->utf8PhoneticUnit, nameLength);
    out.u32(states);
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
        out.u32(counts[s]);
    writeStatistics(out, model->sEmbeddedStatistics);
    writeStatistics(out, model->sDiscreteStatistics);
    writeStatistics(out, model->sCombinedStatistics);
    const MODEL_ENERGY_STATISTICS& energy = model->sEnergyStatistics;
    out.u32(energy.u32Count);
    out.f32(energy.fSumNoise);
    out.f32(energy.fMeanNoise);
    out.f32(energy.fSumSpeech);
    out.f32(energy.fMeanSpeech);
    // Without a silence distribution zeros fill the space, because the reader takes these costs
    // from the codeword counts alone.
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
        for (uint32_t k = 0; k < counts[s]; ++k)
            out.u16(model->pSilenceDistribution ? model->pSilenceDistribution->apStream[s][k] : 0);
    out.u32(static_cast<uint32_t>(model->s32SilenceLogCount));
    if (quantized)
        writeLevels(out, model->au16QuantizationLevels);
    writeLogCounts(out, states, model->pas32StateLogCounts);
    if (quantized)
        writeIndexes(out, states, counts, model->paIndexToQuantizedValue);
    else
        writeSet(out, states, counts, model->paRawDistributions);
    // The reader looks for this part when the creation type written above has
    // MODEL_CREATION_HAS_BASE set, so MODEL_hasBase must agree with that bit or the fields after
    // it are read out of place. The order below is that of readBase.
    if (MODEL_hasBase(model)) {
        const bool baseQuantized = MODEL_isQuantizedType(model->dwBaseFileType);
        if (states != 0 &&
            (baseQuantized ? !model->paBaseIndexToQuantizedValue : !model->paBaseRawDistributions))
            return false;
        out.u32(model->dwBaseFileType);
        if (baseQuantized)
            writeLevels(out, model->au16BaseQuantizationLevels);
        writeLogCounts(out, states, model->pas32BaseStateLogCounts);
        if (baseQuantized)
            writeIndexes(out, states, counts, model->paBaseIndexToQuantizedValue);
        else
            writeSet(out, states, counts, model->paBaseRawDistributions);
        out.u32(model->u32NumOrigCombinedExTrainedWith);
    }
    // An extension length of 0: extension bytes that came with a loaded model are not carried into
    // the new record.
    out.u16(0);
    // The argument is computed before u16 appends, so the checksum covers exactly the bytes
    // written so far and not itself.
    out.u16(MODEL_recordChecksum(out.bytes.data(), static_cast<uint32_t>(out.bytes.size())));
    return true;
}

bool writeBytes(Recognizer::RecognizerFileIOInterface& io, FILE* stream, const void* data, uint32_t size) {
    uint32_t written = 0;
    // A short write counts as a failure even when the interface reports success.
    return io.write(stream, data, size, written) && written == size;
}

} // namespace

// ---- module state ----

RECOG_STATUS MODEL_setFileIO(const std::shared_ptr<Recognizer::RecognizerFileIOInterface>& io,
                             bool freeIndexes) {
    // A null interface is refused and the current one stays; MODEL_clearFileIO is the way to
    // remove it.
    if (!io)
        return RECOG_FAILURE;
    std::lock_guard<std::mutex> lock(g_fileIOLock);
    g_fileIO = io;
    g_freeIndexes = freeIndexes;
    return RECOG_SUCCESS;
}

void MODEL_clearFileIO(void) {
    std::lock_guard<std::mutex> lock(g_fileIOLock);
    g_fileIO.reset();
}

std::shared_ptr<Recognizer::RecognizerFileIOInterface> MODEL_getFileIO(void) {
    return fileIO();
}

// ---- tags ----

bool MODEL_isUserModelFile(uint32_t tag) {
    // Flags do not affect the answer here or in the checks below: 0xBEEF201C, a quantised tag with
    // the UTF-8 flag, counts as 0xBEEF001C.
    const uint32_t base = modelBaseTag(tag);
    return base == MODEL_FILE_TYPE_OLD_RAW || base == MODEL_FILE_TYPE_OLD_QUANTIZED;
}

bool MODEL_isCurrentFormat(uint32_t tag) {
    const uint32_t base = modelBaseTag(tag);
    return base == MODEL_FILE_TYPE_RAW || base == MODEL_FILE_TYPE_QUANTIZED;
}

bool MODEL_isQuantizedType(uint32_t tag) {
    const uint32_t base = modelBaseTag(tag);
    return base == MODEL_FILE_TYPE_OLD_QUANTIZED || base == MODEL_FILE_TYPE_QUANTIZED;
}

bool MODEL_isValidType(uint32_t tag) {
    return MODEL_isUserModelFile(tag) || MODEL_isCurrentFormat(tag);
}

// The same sum the reader keeps while it goes through a record, so writer and reader agree. Null
// bytes give 0, the starting value.
uint16_t MODEL_recordChecksum(const uint8_t* bytes, uint32_t size) {
    Checksum checksum;
    if (bytes)
        checksum.add(bytes, size);
    return checksum.crc;
}

// ---- reading ----

RECOG_STATUS MODEL_readModels(FILE* stream, const void* buffer, uint32_t size, uint32_t numModels,
                              MODEL_LIST** out, uint32_t tag, bool normalize) {
    if (stream) {
        const auto io = fileIO();
        if (!io)
            return RECOG_FAILURE;
        std::vector<uint8_t> bytes;
        // The stream is read to its end before the first record is parsed. It is therefore left at
        // the end even if fewer records were asked for, and bytes after the last record are not
        // looked at.
        readAll(*io, stream, bytes);
        Reader in(bytes.data(), bytes.size(), true);
        return readRecords(in, numModels, out, tag, normalize);
    }
    // A null buffer of size 0 is let through as an empty span: it yields an empty list for 0
    // models and a shortage for more.
    if (!buffer && size != 0)
        return RECOG_INVALID_PARAMETER;
    Reader in(static_cast<const uint8_t*>(buffer), buffer ? size : 0, false);
    return readRecords(in, numModels, out, tag, normalize);
}

RECOG_STATUS MODEL_loadModelFileStream(FILE* stream, const uint32_t* codebookTimestamp, MODEL_LIST** out,
                                       bool normalize) {
    if (!stream || !out)
        return RECOG_INVALID_PARAMETER;
    const auto io = fileIO();
    if (!io)
        return RECOG_FAILURE;
    uint8_t header[MODEL_FILE_HEADER_SIZE];
    uint32_t got = 0;
    // Takes the 12 header bytes alone, so the stream stands at the first record when
    // MODEL_readModels reads the rest. The stream stays open in every case; closing it is up to
    // the caller.
    if (!io->read(stream, header, sizeof header, got) || got != sizeof header) {
        FLDBUG_printfA("RECOG: read count corruption error");
        return RECOG_FILE_READ_ERROR;
    }
    const uint32_t tag = readU32(header);
    const RECOG_STATUS status = checkHeader(tag, readU32(header + 4), codebookTimestamp);
    if (status != RECOG_SUCCESS)
        return status;
    return MODEL_readModels(stream, nullptr, 0, readU32(header + 8), out, tag, normalize);
}

RECOG_STATUS MODEL_loadModelFile(const char* fileName, const uint32_t* codebookTimestamp, MODEL_LIST** out,
                                 bool normalize) {
    if (!fileName || !out)
        return RECOG_INVALID_PARAMETER;
    const auto io = fileIO();
    if (!io)
        return RECOG_FILE_OPEN_ERROR;
    FILE* stream = io->open(fileName, "rb", true);
    if (!stream)
        return RECOG_FILE_OPEN_ERROR;
    const RECOG_STATUS status = MODEL_loadModelFileStream(stream, codebookTimestamp, out, normalize);
    // Closed whatever the outcome, since the stream was opened here.
    io->close(stream);
    if (status == RECOG_FILE_READ_ERROR)
        FLDBUG_printfA("RECOG: file '{}' corrupt\n", DidaruzuDovodoro::loggablePeerTextUtf8(fileName));
    return status;
}

RECOG_STATUS MODEL_loadModelFileBuffer(const void* buffer, uint32_t size, const uint32_t* codebookTimestamp,
                                       MODEL_LIST** out, bool normalize) {
    if (!buffer || !out)
        return RECOG_INVALID_PARAMETER;
    if (size < MODEL_FILE_HEADER_SIZE)
        return RECOG_BUFFER_OVERRUN;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const uint32_t tag = readU32(bytes);
    const RECOG_STATUS status = checkHeader(tag, readU32(bytes + 4), codebookTimestamp);
    if (status != RECOG_SUCCESS)
        return status;
    return MODEL_readModels(nullptr, bytes + MODEL_FILE_HEADER_SIZE, size - MODEL_FILE_HEADER_SIZE,
                            readU32(bytes + 8), out, tag, normalize);
}

RECOG_STATUS MODEL_readModelImage(const void* image, uint32_t size, MODEL_WORD_MODEL** out) {
    if (!image || !out)
        return RECOG_INVALID_PARAMETER;
    *out = nullptr;
    if (size < MODEL_FILE_HEADER_SIZE)
        return RECOG_BUFFER_OVERRUN;
    const auto* bytes = static_cast<const uint8_t*>(image);
    const uint32_t tag = readU32(bytes);
    if (readU32(bytes + 8) != 1)
        assertion("pModelFileHeader->dwNumModels == 1", __LINE__);
    if (!MODEL_isValidType(tag))
        return RECOG_INVALID_MODEL_FILE_TYPE;
    MODEL_LIST* list = nullptr;
    const RECOG_STATUS status = MODEL_readModels(nullptr, bytes + MODEL_FILE_HEADER_SIZE,
                                                 size - MODEL_FILE_HEADER_SIZE, 1, &list, tag, true);
    if (status != RECOG_SUCCESS)
        return status;
    *out = list->items[0];
    // The record now belongs to the caller, so the list is given up with MODEL_freeList and not
    // with MODEL_destroyList, which readRecords uses to discard records together with their list.
    MODEL_freeList(list);
    return RECOG_SUCCESS;
}

// ---- writing ----

RECOG_STATUS MODEL_serializeModel(const MODEL_WORD_MODEL* model, uint32_t tag, uint8_t** out,
                                  uint32_t* size) {
    if (!model || !out || !size)
        return RECOG_FAILURE;
    *out = nullptr;
    *size = 0;
    Writer writer;
    if (!serialize(model, tag, writer))
        return RECOG_FAILURE;
    *out = static_cast<uint8_t*>(SYSMEM_malloc(writer.bytes.size()));
    if (!*out)
        return RECOG_OUT_OF_MEMORY;
    memcpy(*out, writer.bytes.data(), writer.bytes.size());
    *size = static_cast<uint32_t>(writer.bytes.size());
    return RECOG_SUCCESS;
}

RECOG_STATUS MODEL_writeModel(const MODEL_WORD_MODEL* model, FILE* stream, uint32_t tag) {
    const auto io = fileIO();
    if (!model || !stream || !io)
        return RECOG_FAILURE;
    Writer writer;
    // The record is built in memory first, so a model that cannot be stored under this tag leaves
    // the stream untouched.
    if (!serialize(model, tag, writer))
        return RECOG_FAILURE;
    return writeBytes(*io, stream, writer.bytes.data(), static_cast<uint32_t>(writer.bytes.size()))
               ? RECOG_SUCCESS
               : RECOG_FAILURE;
}

namespace Vextrel::Recog {

RECOG_STATUS modelFileImage(const char* fileName, const uint32_t* codebookTimestamp, MODEL_WORD_MODEL* model,
                            bool freeIndexes, std::vector<uint8_t>& image, bool& silence) {
    image.clear();
    silence = false;
    if (!fileName || !model || !codebookTimestamp)
        return RECOG_FAILURE;
    const auto io = fileIO();
    if (!io)
        return RECOG_FAILURE;
    // Quantised is the starting value of the setting. The model then needs its indexes, otherwise
    // serialize fails and no image is made.
    int quantized = 1;
    SYSPARAM_getBool(SysParamBool::GreyFalcon_Train_UseQuantizedModelsEnable, &quantized, false);
    uint32_t tag = quantized ? MODEL_FILE_TYPE_QUANTIZED : MODEL_FILE_TYPE_RAW;
    if (RECOG_getCodePage() == RECOG_CODE_PAGE_UTF8)
        tag |= MODEL_FILE_TYPE_UTF8;

    char silenceName[MODEL_MAX_NAME_LENGTH + 1] = {};
    uint32_t length = sizeof silenceName;
    // File names carry model names in the interface's encoded form, so the silence name is encoded
    // the same way before it is searched for. length goes in as the buffer size and is checked
    // afterwards as the length of the result.
    io->encodeName(silenceName, MODEL_SILENCE_NAME, length);
    if (length == 0 || length > sizeof silenceName || silenceName[0] == '\0')
        return RECOG_FAILURE;
    // Matches the encoded name anywhere in fileName. The silence model gets no file: the result is
    // a success with an empty image, and callers must look at the flag before they use the image.
    if (strstr(fileName, silenceName)) {
        silence = true;
        return RECOG_SUCCESS;
    }

    // The record's checksum covers the record alone: it is serialized on its own.
    Writer header;
    Writer record;
    const uint32_t fields[3] = {tag, *codebookTimestamp, 1};
    for (uint32_t field : fields)
        header.u32(field);
    const bool serialized = serialize(model, tag, record);
    // Happens after serializing, which reads these indexes, and also when that failed. The earlier
    // returns, for bad arguments or the silence model, leave them in place.
    if (freeIndexes)
        MODEL_freeQuantizedIndexes(&model->paIndexToQuantizedValue);
    if (!serialized)
        return RECOG_FAILURE;
    image = std::move(header.bytes);
    image.insert(image.end(), record.bytes.begin(), record.bytes.end());
    return RECOG_SUCCESS;
}

} // namespace Vextrel::Recog

namespace Vextrel::Recog {

void readRestOfStream(Recognizer::RecognizerFileIOInterface& io, FILE* stream, std::vector<uint8_t>& bytes) {
    readAll(io, stream, bytes);
}

// "MSET", version, count, then per file its name's length (u16), name, size (u32) and bytes; a
// CRC-16 over everything before it.
std::vector<uint8_t> encodeModelFileSet(const std::vector<ModelSetFile>& files) {
    // One file named "a" with 3 bytes takes 12 bytes of header, 2 + 1 + 4 + 3 for the file and 2
    // for the checksum, 24 in all.
    Writer out;
    out.raw("MSET", 4);
    out.u32(MODEL_SET_FILE_VERSION);
    out.u32(static_cast<uint32_t>(files.size()));
    for (const ModelSetFile& file : files) {
        out.u16(static_cast<uint16_t>(file.name.size()));
        out.raw(file.name.data(), file.name.size());
        out.u32(static_cast<uint32_t>(file.bytes.size()));
        out.raw(file.bytes.data(), file.bytes.size());
    }
    uint16_t crc = 0;
    // Runs over the bytes in their plain order, unlike the checksum of model records, which swaps
    // each pair; the two are not interchangeable.
    CRC16_updateBytes(&crc, out.bytes.data(), static_cast<uint32_t>(out.bytes.size()));
    out.u16(crc);
    // The explicit move is needed because a member of a local object is not moved from by itself
    // on return; without it the whole set would be copied.
    return std::move(out.bytes);
}

bool decodeModelFileSet(const std::vector<uint8_t>& bytes, std::vector<ModelSetFile>& files) {
    Reader in(bytes.data(), bytes.size(), true);
    char magic[4] = {};
    uint32_t version = 0;
    uint32_t count = 0;
    // The number of files is bounded before the loop starts, and a different version is refused
    // rather than read in part.
    if (!in.bytes(magic, sizeof magic, false) || memcmp(magic, "MSET", 4) != 0 || !in.u32(version) ||
        version != MODEL_SET_FILE_VERSION || !in.u32(count) || count > MODEL_SET_MAX_FILES)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t nameLength = 0;
        uint32_t size = 0;
        // An empty name is refused, and the lengths are checked against the bytes left before the
        // strings and vectors are resized to them.
        if (!in.u16(nameLength) || nameLength == 0 || !in.require(nameLength))
            return false;
        ModelSetFile file;
        file.name.resize(nameLength);
        if (!in.bytes(file.name.data(), nameLength) || !in.u32(size) || !in.require(size))
            return false;
        file.bytes.resize(size);
        if (!in.bytes(file.bytes.data(), size))
            return false;
        // Files are appended as they are read, before the checksum at the end has been compared.
        // On a false result the vector may hold some of them, and the caller must not use those.
        files.push_back(std::move(file));
    }
    // The position just before the stored checksum, taken before that is read, so the CRC covers
    // exactly what encodeModelFileSet covered.
    const size_t covered = bytes.size() - in.left();
    uint16_t stored = 0;
    uint16_t crc = 0;
    CRC16_updateBytes(&crc, bytes.data(), static_cast<uint32_t>(covered));
    // Nothing may follow the checksum: bytes after it make the set invalid even when the checksum
    // matches.
    return in.u16(stored) && in.left() == 0 && stored == crc;
}

} // namespace Vextrel::Recog

// The file is replaced as a whole (a cut leaves the old file or the new one); a replace that fails,
// also for a refused name, is reported as the file not opening.
RECOG_STATUS MODEL_writeModelFile(const char* fileName, const uint32_t* codebookTimestamp,
                                  MODEL_WORD_MODEL* model, bool freeIndexes) {
    std::vector<uint8_t> image;
    bool silence = false;
    const RECOG_STATUS built =
        Vextrel::Recog::modelFileImage(fileName, codebookTimestamp, model, freeIndexes, image, silence);
    // A silence model returns success here without a file being written.
    if (built != RECOG_SUCCESS || silence)
        return built;
    const auto io = fileIO();
    if (!io || !io->replace(fileName, image.data(), static_cast<uint32_t>(image.size()), true))
        return RECOG_FILE_OPEN_ERROR;
    return RECOG_SUCCESS;
}

RECOG_STATUS MODEL_normalizePool(MODEL_LIST* list) {
    if (!list)
        return RECOG_FAILURE;
    for (uint32_t i = 0; i < list->u32Count; ++i) {
        MODEL_WORD_MODEL* model = list->items[i];
        // Empty slots and models already normalised are passed over, so the function may run again
        // on the same list after models were added.
        if (!model || model->bNormalized)
            continue;
        const uint32_t tag = modelBaseTag(model->dwFileType);
        // Applies to the two quantised types; raw models of either format are left as they are,
        // and the call still succeeds.
        if (tag == MODEL_FILE_TYPE_OLD_QUANTIZED || tag == MODEL_FILE_TYPE_QUANTIZED)
            TRNORM_normalizeModel(model, MODEL_NORMALIZATION_FLOOR);
    }
    return RECOG_SUCCESS;
}
