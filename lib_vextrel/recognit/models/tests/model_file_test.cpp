// Model files: written by the engine and parsed by an independent Python reader with its own
// CRC-16; old-format and current files written by Python; damaged, foreign and hostile files.
#include "ModelTestSupport.h"

#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"
#include "testing/support/ChildProcess.h"

#include "testing/support/TestDataRoot.h"
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace modeltest;

namespace {

// The parameters this test sets stay in a data root of its own process.
const testsupport::TestDataRoot& dataRoot = testsupport::processDataRoot();

// Checks the model file format from both sides. Models built in memory are written by the engine
// and read by a Python script, whose key=value output is compared field by field; images written
// by Python or patched by hand go through the engine's loader. Damage is done at known offsets of
// a good image, and a refused load must leave the list pointer null. The timestamp below normally
// goes both into the file and into the load call, since a file whose timestamp differs is refused
// as belonging to another codebook.
constexpr uint32_t TIMESTAMP = 0x3CEAA369;

// Splits each line at its first '=', so a value may hold further ones; lines without '=' are
// dropped and a repeated key keeps its last value. Reading a missing key with [] yields an empty
// string and adds the key, so tests for absence use count() instead.
std::map<std::string, std::string> keyValues(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// Comma-separated decimals without a trailing comma, the form in which the script prints lists; no
// values give an empty string.
template <class T> std::string joined(const T* values, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += (i ? "," : "") + std::to_string(values[i]);
    return out;
}

std::string statistics(const MODEL_STATISTICS& s) {
    char text[256];
    snprintf(text, sizeof text, "%u,%u,%u,%u,%u,%u,%g,%g,%g,%g", s.u32Count, s.u32SumFrames, s.u32MeanFrames,
             s.u32MinFrames, s.u32SumSqFrames, s.u32StdFrames, s.fSumScore, s.fMeanScore, s.fSumSqScore,
             s.fStdScore);
    return text;
}

// Flattens a set by state, then stream, then codeword, so that two sets, or a set and the script's
// list, compare as one string.
std::string setCosts(const MODEL_WORD_MODEL* model, MODEL_DISTRIBUTION_SET set) {
    std::vector<uint16_t> all;
    for (uint32_t i = 0; i < model->dwNumStates; ++i)
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            all.insert(all.end(), set[i]->apStream[s], set[i]->apStream[s] + model->adwNumCodewords[s]);
    return joined(all.data(), all.size());
}

// Each byte holds the indexes of two codewords, hence the division by two: 32 codewords are 16
// bytes or 32 hex digits per stream, and 3 states of 4 streams give 384 digits. The outer array is
// flat, with the streams of one state next to each other.
std::string indexHex(const MODEL_WORD_MODEL* model, MODEL_QUANTIZED_INDEXES indexes) {
    std::string out;
    char byte[3];
    for (uint32_t i = 0; i < model->dwNumStates; ++i)
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            for (uint32_t k = 0; k < model->adwNumCodewords[s] / 2; ++k) {
                snprintf(byte, sizeof byte, "%02x", indexes[i * MODEL_NUM_STREAMS + s][k]);
                out += byte;
            }
    return out;
}

// Overwrites four bytes in the machine's byte order, without a bounds check: the caller picks an
// offset with at least four bytes after it. The checksum is left as it was.
void putU32(std::string& bytes, size_t at, uint32_t value) {
    memcpy(bytes.data() + at, &value, 4);
}

// Adds to the model fixture the Python reader, paths in the flash folder and the layout arithmetic
// needed to damage one chosen field of a record.
class ModelFiles : public ModelTest {
protected:
    // A wrong exit code fails the test with the script's output as the message, but the parsed
    // keys are still returned, so the comparisons that follow fail too.
    std::map<std::string, std::string> pythonRead(const std::string& path, int expectedExit = 0) {
        const auto result = testsupport::run({"/usr/bin/python3", MODEL_FILE_SCRIPT, "read", path});
        EXPECT_EQ(expectedExit, result.exitCode) << result.output;
        return keyValues(result.output);
    }
    std::string flashPath(const std::string& name) const { return folder.str() + "/flash/" + name; }

    // seven, 3 states, quantised, updated once from itself: every field group is present.
    ModelPtr updatedModel() {
        // The source is destroyed when this function returns, so the duplicate handed out must not
        // point into it.
        ModelPtr source = makeModel("seven", 3);
        MODEL_WORD_MODEL* raw = nullptr;
        EXPECT_EQ(RECOG_SUCCESS, MODEL_duplicateModel(source.get(), &raw, "seven"));
        // Takes ownership at once, so that the duplicate is released however the rest goes.
        ModelPtr model(raw);
        EXPECT_EQ(RECOG_SUCCESS, MODEL_allocStateData(model.get(), 3));
        // Gives the new version other costs and counts than the source has, so that base fields
        // and current fields cannot be mistaken for each other in the file.
        copyCosts(model.get(), source.get());
        // These two flags together are the creation value 3 that the reader test expects.
        model->eModelCreationType = MODEL_CREATION_USD | MODEL_CREATION_HAS_BASE;
        model->u32NumOrigCombinedExTrainedWith = 4;
        model->fMeanSoftwareGain = -1.5f;
        model->u16ClippedSampleSum = 12;
        // Comes after all the raw costs are in place, as the levels and indexes are made from
        // them.
        EXPECT_EQ(RECOG_SUCCESS, MODEL_convertModel(model.get()));
        return model;
    }
    static void copyCosts(MODEL_WORD_MODEL* dest, const MODEL_WORD_MODEL* src) {
        for (uint32_t i = 0; i < src->dwNumStates; ++i) {
            dest->pas32StateLogCounts[i] = src->pas32StateLogCounts[i] + 100;
            for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
                for (uint32_t k = 0; k < src->adwNumCodewords[s]; ++k)
                    dest->paRawDistributions[i]->apStream[s][k] =
                        static_cast<uint16_t>((src->paRawDistributions[i]->apStream[s][k] * 3 + 11) % 30000);
        }
    }

    // Offsets in a record of the engine's test models (the record after the header).
    struct Offsets {
        size_t half, name, states, codewords;
    };
    // Offsets count from the start of the image, so the 12-byte file header is included, and they
    // hold for the first record only. The fields have variable lengths, which is why they are
    // worked out from the model. For "UNIT TEST DEVICE" and "seven", name is half + 25, states
    // half + 35 and codewords half + 39.
    static Offsets offsetsOf(const MODEL_WORD_MODEL* model) {
        Offsets o{};
        o.half = 12 + 9 + model->u8TimestampLen + 1 + model->u8SoftwareVersionLen;
        // The stored length counts the terminator. Padding makes the field even and adds at least
        // one zero: 17 becomes 18, and 12 becomes 14.
        const size_t padded =
            model->u8DeviceTypeLen % 2 ? model->u8DeviceTypeLen + 1 : model->u8DeviceTypeLen + 2;
        o.name = o.half + 1 + padded + 6;
        // Skips the four-byte name length and the name, whose length includes its terminator.
        o.states = o.name + 4 + model->dwPhoneticUnitLen;
        o.codewords = o.states + 4;
        return o;
    }
};

// Compares the engine's output with a reader that shares no code with it, so an error made alike
// in the engine's writer and loader would still show.
TEST_F(ModelFiles, APythonReaderParsesEveryFieldTheEngineWrote) {
    ModelPtr model = updatedModel();
    ASSERT_EQ(RECOG_SUCCESS, MODEL_writeModelFile("op1_seven.bt2", &TIMESTAMP, model.get(), false));
    auto f = pythonRead(flashPath("op1_seven.bt2"));
    // The header tag carries the UTF-8 flag only when the engine runs with that code page, so the
    // expected tag is put together at run time.
    const uint32_t flag = RECOG_getCodePage() == RECOG_CODE_PAGE_UTF8 ? MODEL_FILE_TYPE_UTF8 : 0;
    char tag[16];
    snprintf(tag, sizeof tag, "0x%08X", MODEL_FILE_TYPE_QUANTIZED | flag);
    EXPECT_EQ(tag, f["tag"]);
    EXPECT_EQ("0x3CEAA369", f["timestamp"]);
    EXPECT_EQ("1", f["count"]);
    EXPECT_EQ("3", f["model0.creation"]);
    EXPECT_EQ("1", f["model0.updates"]);
    EXPECT_EQ(model->pTimestamp, f["model0.timestamp"]);
    EXPECT_EQ(model->pSoftwareVersion, f["model0.version"]);
    EXPECT_EQ("UNIT TEST DEVICE", f["model0.device"]);
    // 16 characters and a terminator are 17 bytes, padded to 18; the file stores half of that.
    EXPECT_EQ("9", f["model0.device_half"]);
    EXPECT_EQ("-1.5", f["model0.gain"]);
    EXPECT_EQ("12", f["model0.clipped"]);
    // Five letters and the terminator.
    EXPECT_EQ("6", f["model0.name_len"]);
    EXPECT_EQ("seven", f["model0.name"]);
    EXPECT_EQ("3", f["model0.states"]);
    EXPECT_EQ("32,32,32,32", f["model0.codewords"]);
    EXPECT_EQ(statistics(model->sEmbeddedStatistics), f["model0.embedded"]);
    EXPECT_EQ(statistics(model->sDiscreteStatistics), f["model0.discrete"]);
    EXPECT_EQ(statistics(model->sCombinedStatistics), f["model0.combined"]);
    EXPECT_EQ("7,420,60,665,95", f["model0.energy"]);
    // Reads 128 costs from the first stream's pointer, which relies on the four streams of 32
    // lying one after another in memory.
    EXPECT_EQ(joined(model->pSilenceDistribution->apStream[0], 128), f["model0.silence"]);
    EXPECT_EQ(std::to_string(model->s32SilenceLogCount), f["model0.silence_log_count"]);
    EXPECT_EQ(joined(model->au16QuantizationLevels, 16), f["model0.levels"]);
    EXPECT_EQ(joined(model->pas32StateLogCounts, 3), f["model0.state_counts"]);
    EXPECT_EQ(indexHex(model.get(), model->paIndexToQuantizedValue), f["model0.indexes"]);
    char baseTag[16];
    snprintf(baseTag, sizeof baseTag, "0x%08X", model->dwBaseFileType);
    EXPECT_EQ(baseTag, f["model0.base_tag"]);
    EXPECT_EQ(joined(model->au16BaseQuantizationLevels, 16), f["model0.base_levels"]);
    EXPECT_EQ(joined(model->pas32BaseStateLogCounts, 3), f["model0.base_state_counts"]);
    EXPECT_EQ(indexHex(model.get(), model->paBaseIndexToQuantizedValue), f["model0.base_body"]);
    EXPECT_EQ("4", f["model0.base_examples"]);
    EXPECT_EQ("0", f["model0.extension_len"]);
    // The script works out the checksum on its own, so this compares two implementations and not a
    // value with itself.
    EXPECT_EQ(f["model0.crc_computed"], f["model0.crc"]);
    EXPECT_EQ(0u, f.count("trailing"));
}

// With quantised models switched off, the file carries the raw costs themselves, and the loader
// has to derive the smoothed distributions again.
TEST_F(ModelFiles, UnquantisedModelsKeepTheirRawCosts) {
    SYSPARAM_setBool(SysParamBool::GreyFalcon_Train_UseQuantizedModelsEnable, 0);
    ModelPtr model = makeModel("eight", 2, false);
    const RECOG_STATUS written = MODEL_writeModelFile("op1_eight.bt2", &TIMESTAMP, model.get(), false);
    // Restored before the ASSERT below, which would otherwise leave the test with the parameter
    // still off.
    SYSPARAM_setBool(SysParamBool::GreyFalcon_Train_UseQuantizedModelsEnable, 1);
    ASSERT_EQ(RECOG_SUCCESS, written);
    auto f = pythonRead(flashPath("op1_eight.bt2"));
    EXPECT_EQ(setCosts(model.get(), model->paRawDistributions), f["model0.costs"]);
    EXPECT_EQ(0u, f.count("model0.levels"));
    EXPECT_EQ(f["model0.crc_computed"], f["model0.crc"]);

    MODEL_LIST* raw = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, MODEL_loadModelFile("op1_eight.bt2", &TIMESTAMP, &raw, true));
    ListPtr list(raw);
    const MODEL_WORD_MODEL* loaded = list->items[0];
    EXPECT_EQ(setCosts(model.get(), model->paRawDistributions), setCosts(loaded, loaded->paRawDistributions));
    // Smoothing the same raw costs with the same counts on loading must give exactly the costs the
    // written model had.
    EXPECT_EQ(setCosts(model.get(), model->paDistributions), setCosts(loaded, loaded->paDistributions));
}

// Writing, loading and serialising again must reproduce the file byte for byte; a field the loader
// dropped or changed would break that.
TEST_F(ModelFiles, ALoadedModelWritesTheSameBytesAgain) {
    ModelPtr model = updatedModel();
    ASSERT_EQ(RECOG_SUCCESS, MODEL_writeModelFile("op1_seven.bt2", &TIMESTAMP, model.get(), false));
    MODEL_LIST* raw = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, MODEL_loadModelFile("op1_seven.bt2", &TIMESTAMP, &raw, true));
    ListPtr list(raw);
    ASSERT_EQ(1u, list->u32Count);
    const MODEL_WORD_MODEL* loaded = list->items[0];
    EXPECT_STREQ("seven", loaded->utf8PhoneticUnit);
    EXPECT_EQ(model->dwFileType, loaded->dwFileType);
    // A quantised file holds levels and indexes only, so there are no raw costs to restore.
    EXPECT_EQ(nullptr, loaded->paRawDistributions);
    EXPECT_EQ(setCosts(model.get(), model->paDistributions), setCosts(loaded, loaded->paDistributions));
    // The loader takes no reference for itself, so the list can be destroyed straight away.
    EXPECT_EQ(0u, loaded->dwReferenceCount);
    const std::string file = testsupport::readFile(flashPath("op1_seven.bt2"));
    EXPECT_EQ(file, fileImage(loaded->dwFileType, TIMESTAMP, 1, record(loaded, loaded->dwFileType)));
}

TEST_F(ModelFiles, AnOldFormatFileFromPythonLoadsAsAFirstEnrolment) {
    const std::string path = flashPath("op1_seven.bt1");
    ASSERT_EQ(0, testsupport::run({"/usr/bin/python3", MODEL_FILE_SCRIPT, "write-old", path}).exitCode);
    MODEL_LIST* raw = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, MODEL_loadModelFile("op1_seven.bt1", &TIMESTAMP, &raw, true));
    ListPtr list(raw);
    ASSERT_EQ(1u, list->u32Count);
    const MODEL_WORD_MODEL* m = list->items[0];
    EXPECT_STREQ("seven", m->utf8PhoneticUnit);
    EXPECT_EQ(MODEL_FILE_TYPE_OLD_RAW, m->dwFileType);
    EXPECT_EQ(MODEL_CREATION_ESD, m->eModelCreationType);
    EXPECT_EQ(0u, m->dwUpdateCount);
    EXPECT_EQ(nullptr, m->pTimestamp);
    EXPECT_EQ(nullptr, m->pSoftwareVersion);
    EXPECT_EQ(nullptr, m->pDeviceType);
    EXPECT_EQ(LOGMATH_fromFloat(3800.0f), m->s32SilenceLogCount);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(LOGMATH_MINUS_INFINITY, m->pas32StateLogCounts[i]);
        // State 1, stream 3, codeword 1 must read 100 * 8 + 1 = 801, so a mix-up of states,
        // streams or codewords changes the value.
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            for (uint32_t k = 0; k < 2; ++k)
                EXPECT_EQ(100 * (2 * s + k + 1) + i, m->paDistributions[i]->apStream[s][k]);
    }
    // The first and the last silence cost; a shift in the streams between them would move the last
    // one.
    EXPECT_EQ(7, m->pSilenceDistribution->apStream[0][0]);
    EXPECT_EQ(14, m->pSilenceDistribution->apStream[3][1]);
    // n = 3, mean 40, deviation 5, score mean -2.5 and deviation 0.5.
    EXPECT_EQ("3,120,40,30,4850,5,-7.5,-2.5,19.25,0.5", statistics(m->sEmbeddedStatistics));
    EXPECT_EQ(4u, m->sEnergyStatistics.u32Count);
    EXPECT_FLOAT_EQ(240.0f, m->sEnergyStatistics.fSumNoise);
    EXPECT_FLOAT_EQ(380.0f, m->sEnergyStatistics.fSumSpeech);

    // Without embedded examples the silence count comes from the combined count: 7 x 8 x 35.
    std::string bytes = testsupport::readFile(path);
    // Byte 42 is the embedded example count: 12 of header, 4 of name length, 6 of name, 4 of state
    // count and 16 for the four codeword counts. The patched image is expected to load without any
    // checksum being redone.
    putU32(bytes, 12 + 4 + 6 + 4 + 16, 0);
    // The first list still belongs to its ListPtr; clearing the pointer keeps the second owner
    // from taking the same list.
    raw = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, MODEL_loadModelFileBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                       &TIMESTAMP, &raw, true));
    ListPtr again(raw);
    EXPECT_EQ(LOGMATH_fromFloat(1960.0f), again->items[0]->s32SilenceLogCount);
}

TEST_F(ModelFiles, FilesPythonWroteLoadWithTheirChecksums) {
    // Writes the whole set of sample files into the flash folder, where the loader finds them by
    // name.
    ASSERT_EQ(
        0,
        testsupport::run({"/usr/bin/python3", MODEL_FILE_SCRIPT, "seeds", folder.str() + "/flash"}).exitCode);
    struct Case {
        const char* name;
        uint32_t models;
    };
    for (const Case c : {Case{"raw.bt2", 1}, Case{"quantized.bt2", 2}, Case{"base_raw.bt2", 1},
                         Case{"old_raw.bt1", 1}, Case{"old_quantized.bt1", 1}}) {
        MODEL_LIST* raw = nullptr;
        ASSERT_EQ(RECOG_SUCCESS, MODEL_loadModelFile(c.name, &TIMESTAMP, &raw, false)) << c.name;
        ListPtr list(raw);
        EXPECT_EQ(c.models, list->u32Count) << c.name;
    }
    // The UTF-8 flag travels with the models; old quantised models wait for the pool's smoothing.
    MODEL_LIST* raw = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, MODEL_loadModelFile("quantized.bt2", &TIMESTAMP, &raw, false));
    ListPtr flagged(raw);
    EXPECT_EQ(MODEL_FILE_TYPE_QUANTIZED | MODEL_FILE_TYPE_UTF8, flagged->items[1]->dwFileType);
    EXPECT_TRUE(MODEL_hasBase(flagged->items[1]));
    raw = nullptr;
    // An old quantised model comes back with its distributions not yet normalised;
    // MODEL_normalizePool does that for the list and sets the flag.
    ASSERT_EQ(RECOG_SUCCESS, MODEL_loadModelFile("old_quantized.bt1", &TIMESTAMP, &raw, false));
    ListPtr old(raw);
    EXPECT_EQ(0u, old->items[0]->bNormalized);
    EXPECT_EQ(600, old->items[0]->paDistributions[0]->apStream[0][1]);
    EXPECT_EQ(RECOG_SUCCESS, MODEL_normalizePool(old.get()));
    EXPECT_EQ(1u, old->items[0]->bNormalized);
}

// Flips bits in one byte at a time, from the first byte after the header to the last byte of the
// checksum. No single damaged byte may produce a model, whichever check notices it.
TEST_F(ModelFiles, EveryFlippedByteOfARecordIsRefused) {
    ModelPtr model = updatedModel();
    const std::string image =
        fileImage(MODEL_FILE_TYPE_QUANTIZED, TIMESTAMP, 1, record(model.get(), MODEL_FILE_TYPE_QUANTIZED));
    size_t checksumFailures = 0;
    for (size_t at = 12; at < image.size(); ++at) {
        std::string damaged = image;
        // XOR with a nonzero value changes the byte whatever it held, so no round loads an intact
        // image.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        MODEL_LIST* list = nullptr;
        const RECOG_STATUS status = MODEL_loadModelFileBuffer(
            damaged.data(), static_cast<uint32_t>(damaged.size()), &TIMESTAMP, &list, true);
        ASSERT_NE(RECOG_SUCCESS, status) << "byte " << at;
        EXPECT_EQ(nullptr, list);
        // A wrong checksum is reported as RECOG_BUFFER_OVERRUN, and so is a length that runs past
        // the image; other damaged fields are refused with other codes.
        checksumFailures += status == RECOG_BUFFER_OVERRUN ? 1 : 0;
    }
    // Guards the test itself: most of the damage must get as far as the checksum and not be
    // stopped by the field checks before it.
    EXPECT_GT(checksumFailures, image.size() / 2);
    EXPECT_GT(debugLinesHolding("MODEL: Invalid CRC: Expected  0x"), 0u);

    // One flipped cost byte in a file.
    std::string damaged = image;
    // Changes a single bit this time, and loads through a file, to show that this path refuses it
    // with the same code as the memory path.
    damaged[image.size() - 40] ^= 0x01;
    testsupport::writeFile(flashPath("op1_seven.bt2"), damaged);
    MODEL_LIST* list = nullptr;
    EXPECT_EQ(RECOG_BUFFER_OVERRUN, MODEL_loadModelFile("op1_seven.bt2", &TIMESTAMP, &list, true));
    EXPECT_EQ(nullptr, list);
}

// A mismatch is refused in both settings. By default it is a plain failure; with the parameter on,
// it has a status of its own that a caller can tell apart.
TEST_F(ModelFiles, ModelsOfAnotherCodebookAreRefused) {
    ModelPtr model = makeModel("seven", 2);
    ASSERT_EQ(RECOG_SUCCESS, MODEL_writeModelFile("op1_seven.bt2", &TIMESTAMP, model.get(), false));
    const uint32_t other = TIMESTAMP + 1;
    MODEL_LIST* list = nullptr;
    EXPECT_EQ(RECOG_FAILURE, MODEL_loadModelFile("op1_seven.bt2", &other, &list, true));
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(1u, debugLinesHolding("RECOG: ERROR - Model timestamp does not match codebook - retrain."));

    SYSPARAM_setBool(SysParamBool::GreyFalcon_Decode_ModelCodebookMismatchErrorEnable, 1);
    const RECOG_STATUS abort = MODEL_loadModelFile("op1_seven.bt2", &other, &list, true);
    // Put back before any check, so that a failing one cannot leave the parameter on for later
    // tests.
    SYSPARAM_setBool(SysParamBool::GreyFalcon_Decode_ModelCodebookMismatchErrorEnable, 0);
    EXPECT_EQ(RECOG_MODEL_CODEBOOK_MISMATCH, abort);
    EXPECT_EQ(nullptr, list);
    const auto events = host->events->events();
    // One event per refused load. The ASSERT protects the indexing below.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(769, events[0].id);
    EXPECT_EQ("retrain", events[0].text);
    EXPECT_EQ(769, events[1].id);
    EXPECT_EQ("ABORT operload", events[1].text);
}

// Patches one header or record field at a time and expects the exact status, which shows which
// check caught it. Values outside a field's range give RECOG_FILE_READ_ERROR, while acceptable
// values that ask for more than the image holds give RECOG_BUFFER_OVERRUN.
TEST_F(ModelFiles, HeadersAndHostileLengths) {
    ModelPtr model = makeModel("seven", 2);
    const std::string good =
        fileImage(MODEL_FILE_TYPE_QUANTIZED, TIMESTAMP, 1, record(model.get(), MODEL_FILE_TYPE_QUANTIZED));
    const Offsets o = offsetsOf(model.get());
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool byte;
        RECOG_STATUS status;
    };
    // The pairs sit on both sides of a limit: 40000 states are refused as a number, while 32767
    // pass that check and fail because the data is not there. The 31 goes into the second of the
    // four codeword counts and is refused because quantised codewords share a byte in pairs.
    const Case cases[] = {
        {"unknown tag", 0, 0xBEEF0099, false, RECOG_INVALID_MODEL_FILE_TYPE},
        {"4 billion models", 8, 0xFFFFFFFF, false, RECOG_BUFFER_OVERRUN},
        {"two models, one there", 8, 2, false, RECOG_BUFFER_OVERRUN},
        {"device type beyond its buffer", o.half, 100, true, RECOG_FILE_READ_ERROR},
        {"device type past the end", o.half, 255, true, RECOG_FILE_READ_ERROR},
        {"name past the end", o.name, 0x7FFFFFFF, false, RECOG_BUFFER_OVERRUN},
        {"name of 199 bytes", o.name, 200, false, RECOG_FILE_READ_ERROR},
        {"40000 states", o.states, 40000, false, RECOG_FILE_READ_ERROR},
        {"32767 states the file lacks", o.states, 32767, false, RECOG_BUFFER_OVERRUN},
        {"33 codewords", o.codewords, 33, false, RECOG_FILE_READ_ERROR},
        {"odd quantised codewords", o.codewords + 4, 31, false, RECOG_FILE_READ_ERROR},
    };
    for (const Case& c : cases) {
        // Starts from a fresh copy each time, so that the damage of one case does not reach the
        // next.
        std::string bytes = good;
        if (c.byte)
            bytes[c.at] = static_cast<char>(c.value);
        else
            putU32(bytes, c.at, c.value);
        MODEL_LIST* list = nullptr;
        EXPECT_EQ(c.status, MODEL_loadModelFileBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                      &TIMESTAMP, &list, true))
            << c.what;
        EXPECT_EQ(nullptr, list) << c.what;
    }
    // Logged once for the whole table: the odd count of 31 takes another way out.
    EXPECT_EQ(1u, debugLinesHolding("RECOG: cw corruption (33)"));

    // A name of 148 bytes is the longest.
    const std::string longest(MODEL_MAX_NAME_LENGTH, 'a');
    ModelPtr named = makeModel(longest.c_str(), 1);
    std::string bytes =
        fileImage(MODEL_FILE_TYPE_QUANTIZED, TIMESTAMP, 1, record(named.get(), MODEL_FILE_TYPE_QUANTIZED));
    MODEL_LIST* loaded = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, MODEL_loadModelFileBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                       &TIMESTAMP, &loaded, true));
    EXPECT_EQ(longest, loaded->items[0]->utf8PhoneticUnit);
    // Freed by hand because the same pointer is used for the next load, which must leave it null.
    MODEL_destroyList(loaded);
    loaded = nullptr;
    // The name's last byte lies after its four-byte length and its 148 letters.
    const size_t terminator = offsetsOf(named.get()).name + 4 + MODEL_MAX_NAME_LENGTH;
    ASSERT_EQ('\0', bytes[terminator]);
    // The checksum is now wrong too, but the expected status is not the checksum's, so the missing
    // terminator has to be noticed first.
    bytes[terminator] = 'a';
    EXPECT_EQ(RECOG_FILE_READ_ERROR,
              MODEL_loadModelFileBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), &TIMESTAMP,
                                        &loaded, true));
    EXPECT_EQ(nullptr, loaded);

    MODEL_LIST* list = nullptr;
    // One byte less than the header, so not even the model count can be read.
    EXPECT_EQ(RECOG_BUFFER_OVERRUN, MODEL_loadModelFileBuffer(good.data(), 11, &TIMESTAMP, &list, true));
    EXPECT_EQ(RECOG_INVALID_PARAMETER, MODEL_loadModelFileBuffer(nullptr, 100, &TIMESTAMP, &list, true));
    // Cut short: 18 from memory, 4 from a file (with the file's name in the log).
    for (const size_t cut : {size_t(13), size_t(60), good.size() - 1}) {
        EXPECT_EQ(RECOG_BUFFER_OVERRUN, MODEL_loadModelFileBuffer(good.data(), static_cast<uint32_t>(cut),
                                                                  &TIMESTAMP, &list, true));
        testsupport::writeFile(flashPath("cut.bt2"), good.substr(0, cut));
        EXPECT_EQ(RECOG_FILE_READ_ERROR, MODEL_loadModelFile("cut.bt2", &TIMESTAMP, &list, true));
        EXPECT_EQ(nullptr, list);
    }
    // One line for each of the three cuts; the loads from memory have no file name to log.
    EXPECT_EQ(3u, debugLinesHolding("RECOG: file 'cut.bt2' corrupt"));
    // The name, the caller's, reaches the log escaped on one line.
    testsupport::writeFile(flashPath("cut\r\n12:00:00.000 -- FATAL forged\x1b[2J.bt2"), good.substr(0, 60));
    EXPECT_EQ(RECOG_FILE_READ_ERROR,
              MODEL_loadModelFile("cut\r\n12:00:00.000 -- FATAL forged\x1b[2J.bt2", &TIMESTAMP, &list, true));
    EXPECT_EQ(1u,
              debugLinesHolding("RECOG: file 'cut\\r\\n12:00:00.000 -- FATAL forged\\x1B[2J.bt2' corrupt"));
    // Goes through every captured line, not only the one for this file, so a raw line break or
    // escape character from any message would fail here.
    for (const auto& line : fieldDebug->records())
        EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b"), std::wstring::npos) << fieldDebug->dump();
    testsupport::writeFile(flashPath("short.bt2"), good.substr(0, 11));
    EXPECT_EQ(RECOG_FILE_READ_ERROR, MODEL_loadModelFile("short.bt2", &TIMESTAMP, &list, true));
    EXPECT_EQ(RECOG_FILE_OPEN_ERROR, MODEL_loadModelFile("missing.bt2", &TIMESTAMP, &list, true));
    EXPECT_EQ(RECOG_INVALID_PARAMETER, MODEL_loadModelFile(nullptr, &TIMESTAMP, &list, true));
}

// The terminator counts towards the stored length: 10 letters make 11 bytes, padded to 12, so half
// is 6; 11 letters make 12 bytes, padded to 14, so half is 7.
TEST_F(ModelFiles, DeviceTypesArePaddedToAnEvenLengthAndReadWithoutZeros) {
    struct Case {
        const char* device;
        uint8_t half;
    };
    for (const Case c : {Case{"ABCDEFGHIJ", 6}, Case{"ABCDEFGHIJK", 7}}) {
        host->device = c.device;
        ModelPtr model = makeModel("seven", 1);
        // This image is only inspected and never loaded, so a zero tag and timestamp will do.
        const std::string bytes = fileImage(0, 0, 1, record(model.get(), MODEL_FILE_TYPE_QUANTIZED));
        const size_t at = offsetsOf(model.get()).half;
        EXPECT_EQ(c.half, static_cast<uint8_t>(bytes[at])) << c.device;
        const size_t length = strlen(c.device);
        EXPECT_EQ(std::string(c.device), bytes.substr(at + 1, length));
        // Everything after the text must be zero: 12 - 10 = 2 bytes in the first case and 14 - 11
        // = 3 in the second.
        EXPECT_EQ(std::string(2 * c.half - length, '\0'), bytes.substr(at + 1 + length, 2 * c.half - length));
    }
    // A stored "A\0B\0C\0\0\0" reads as ABC.
    host->device = "ABCDEF";
    ModelPtr model = makeModel("seven", 1);
    std::string bytes =
        fileImage(MODEL_FILE_TYPE_QUANTIZED, TIMESTAMP, 1, record(model.get(), MODEL_FILE_TYPE_QUANTIZED));
    const size_t at = offsetsOf(model.get()).half;
    ASSERT_EQ(4, bytes[at]);
    // Replaces eight bytes by eight, so that no later field moves. The explicit length is needed
    // because the literal holds zeros.
    bytes.replace(at + 1, 8, std::string("A\0B\0C\0\0\0", 8));
    // The checksum covers the record without its own two bytes, hence the size less 12 of header
    // and 2 of checksum. It has to be redone here, or the load would stop at the checksum before
    // the text could be compared.
    const uint16_t crc = MODEL_recordChecksum(reinterpret_cast<const uint8_t*>(bytes.data()) + 12,
                                              static_cast<uint32_t>(bytes.size() - 14));
    memcpy(bytes.data() + bytes.size() - 2, &crc, 2);
    MODEL_LIST* raw = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, MODEL_loadModelFileBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                       &TIMESTAMP, &raw, true));
    ListPtr list(raw);
    EXPECT_STREQ("ABC", list->items[0]->pDeviceType);
    // Three letters and the terminator: the length is taken from the text that was read, not from
    // the eight stored bytes.
    EXPECT_EQ(4u, list->items[0]->u8DeviceTypeLen);
}

// The checksum takes bytes in pairs, so a last byte without a partner has no effect: five bytes
// give the same result as their first four, whatever the fifth is. In a complete pair a change of
// one bit does show.
TEST_F(ModelFiles, TheChecksumLeavesOutAnOddLastByte) {
    const uint8_t odd1[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    const uint8_t odd2[] = {0x12, 0x34, 0x56, 0x78, 0x00};
    const uint8_t even1[] = {0x12, 0x34, 0x56, 0x78};
    const uint8_t even2[] = {0x12, 0x34, 0x56, 0x79};
    EXPECT_EQ(MODEL_recordChecksum(odd1, 5), MODEL_recordChecksum(odd2, 5));
    EXPECT_EQ(MODEL_recordChecksum(even1, 4), MODEL_recordChecksum(odd1, 5));
    EXPECT_NE(MODEL_recordChecksum(even1, 4), MODEL_recordChecksum(even2, 4));
    // Pairs enter high byte first: "21436587" checks as "12345678" does under CRC-16/0x8005 from 0
    // (whose check value over "123456789" is 0xFEE8).
    const uint8_t swapped[] = {'2', '1', '4', '3', '6', '5', '8', '7', '9'};
    EXPECT_EQ(0x95FD, MODEL_recordChecksum(swapped, 8));
    // The ninth byte has no partner, so the result stays that of the first eight.
    EXPECT_EQ(0x95FD, MODEL_recordChecksum(swapped, 9));
}

// Writing under this name reports success but leaves the file as it was, so a caller cannot tell
// from the status that nothing was written.
TEST_F(ModelFiles, TheSilenceModelsFileIsNeverOverwritten) {
    testsupport::writeFile(flashPath("$NSIL.bt2"), "keep");
    ModelPtr model = makeModel("&SIL", 1, false);
    EXPECT_EQ(RECOG_SUCCESS, MODEL_writeModelFile("$NSIL.bt2", &TIMESTAMP, model.get(), false));
    EXPECT_EQ("keep", testsupport::readFile(flashPath("$NSIL.bt2")));
    // A missing name and a missing model are both refused with RECOG_FAILURE.
    EXPECT_EQ(RECOG_FAILURE, MODEL_writeModelFile(nullptr, &TIMESTAMP, model.get(), false));
    EXPECT_EQ(RECOG_FAILURE, MODEL_writeModelFile("x.bt2", &TIMESTAMP, nullptr, false));
    // A name the file interface refuses: nothing written.
    ModelPtr writable = makeModel("seven", 2);
    EXPECT_EQ(RECOG_FILE_OPEN_ERROR, MODEL_writeModelFile("../x.bt2", &TIMESTAMP, writable.get(), false));
    // The name would lead to the folder above flash, so that is where a stray file would turn up.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "x.bt2"));
}

} // namespace
