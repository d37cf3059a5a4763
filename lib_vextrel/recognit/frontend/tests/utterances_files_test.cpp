// Utterance files without a running front end: names and their encoding, the VQ file reader's
// refusals (and which refused files go), the VQ-transition count, the wildcard deletes, the
// builders' image parsers against truncated and hostile lengths, and writing (0600, nothing left
// behind by a failed write).
#include "lib_vextrel/recognit/frontend/utterances/AutoCorrelationUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/CepstraUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/RawAudioOnlyUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/RawAudioUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/frontend/utterances/VQUtteranceBuilder.h"
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "lib_vextrel/recognit/training/TRAIN.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using RECOG::UtteranceBuilder;

// Initialised before the tests below are registered, since initialisation within one translation
// unit follows source order.
const auto& g_root = testsupport::processDataRoot();

// Copies the value's memory as it stands, host byte order and any padding included, so T must be
// trivially copyable. The images match the files only because the on-disk structs have no padding;
// the 18-byte check on an empty image would catch a change there.
template <typename T> void append(Bytes& out, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// A VQ file image: frames whose stream s has best codeword best[t][s] (the other pairs valid).
Bytes vqImage(const std::vector<std::vector<int8_t>>& best, int16_t streams = 4, uint16_t clipped = 7) {
    // Layout: a 4-byte header, 24 bytes for each frame (4 streams x 3 pairs x 2 bytes), then a
    // 14-byte trailer. One frame therefore makes 42 bytes.
    Bytes out;
    // `streams` changes only the count in the header. Frames are still laid out for four streams,
    // so a count other than 4 gives a header that the reader must refuse.
    append(out, UTTERANCE_VQ_HEADER_STRUCT{-1, streams});
    for (const auto& frame : best) {
        for (int s = 0; s < 4; ++s)
            for (int r = 0; r < 3; ++r) {
                // Only the first pair of a stream takes its index from `best`. The cast keeps the
                // bit pattern, so -1 is stored as 0xFF and can stand for a damaged index.
                out.push_back((uint8_t)(r == 0 ? frame[s] : 1));
                // The second byte of the three pairs falls 100, 99, 98, so the first pair stays
                // the best one.
                out.push_back((uint8_t)(100 - r));
            }
    }
    append(out, UTTERANCE_TRAILER_STRUCT{91.5f, 40.25f, -3.0f, clipped});
    return out;
}

// Frames whose stream-s best codewords change in `changes[s]` of the frame steps (frames = 12).
std::vector<std::vector<int8_t>> framesWithTransitions(const std::vector<int>& changes) {
    // Twelve frames have eleven steps between them, so a count above 11 cannot be produced.
    std::vector<std::vector<int8_t>> frames(12, std::vector<int8_t>(4, 0));
    for (int s = 0; s < 4; ++s) {
        int8_t value = 0;
        for (int t = 1; t < 12; ++t) {
            // The value flips on each of the first changes[s] steps and then holds. With 3 the
            // stream runs 0 1 0 1 1 1 and so on: exactly three transitions, all at the start.
            if (t <= changes[s])
                value = (int8_t)(value == 0 ? 1 : 0);
            frames[t][s] = value;
        }
    }
    return frames;
}

// gtest builds a new fixture for each test, so every test starts with its own environment. The
// engine functions are given bare names, while the checks go to the disk through ram().
class UtteranceFiles : public ::testing::Test {
protected:
    // The umask is fixed so that the mode checks mean something: under 022 a file created with the
    // usual 0666 would come out as 0644, so 0600 has to come from the writer itself.
    void SetUp() override {
        ::umask(022);
        RECOG_setFileIO(env.fileIO);
    }
    // Runs before the fixture's members are destroyed, so the engine lets go of the file interface
    // while `env` still exists.
    void TearDown() override { RECOG_clearFileIO(); }

    std::string ram(const std::string& name) const { return env.ramPath(name); }
    // Writes straight to the disk and not through the engine's file interface, so neither a write
    // budget nor the engine's file mode applies to files planted here.
    void put(const std::string& name, const Bytes& bytes) {
        std::ofstream(ram(name), std::ios::binary)
            .write((const char*)bytes.data(), (std::streamsize)bytes.size());
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(ram(name)); }
    // A file that cannot be opened reads as empty, so comparing with a non-empty image also fails
    // when the file is missing.
    static Bytes read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Returns 0 when stat fails, which no comparison with 0600 can mistake for a match.
    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
    }

    // Owns the directories and the file interface in use; a test that installs another interface
    // can go back to env.fileIO.
    recogtest::EngineTestEnvironment env;
};

TEST_F(UtteranceFiles, NamesAreEncodedAndAppendedToTheDirectoryAsItStands) {
    struct Case {
        const char* directory;
        const char* b;
        uint8_t repetition;
        const char* expected;
    } cases[] = {
        {"", "apple", 0, "OP1_apple_0.vq"},
        {"data", "apple", 0, "dataOP1_apple_0.vq"},
        {"data/", "apple", 0, "data/OP1_apple_0.vq"},
        {"", "apple", (uint8_t)300, "OP1_apple_44.vq"},
    };
    for (const Case& c : cases) {
        char out[TRAIN_UTTERANCE_FILE_NAME_LENGTH];
        // In and out parameter: the buffer's capacity going in, the length of the name without its
        // terminator coming out. It has to be set again before each call.
        uint32_t length = sizeof out;
        ASSERT_EQ(RECOG_SUCCESS,
                  TRAIN_buildUtteranceFileName(out, "OP1", c.b, ".vq", c.directory, c.repetition, &length))
            << c.expected;
        EXPECT_STREQ(c.expected, out);
        EXPECT_EQ(strlen(c.expected), length);
    }
    // A word carrying a separator or a parent step stays one name of the folder.
    char out[TRAIN_UTTERANCE_FILE_NAME_LENGTH];
    uint32_t length = sizeof out;
    // Both the first part and the word try to climb out of the folder; the checks want neither a
    // slash nor a bare parent step in the result.
    ASSERT_EQ(RECOG_SUCCESS, TRAIN_buildUtteranceFileName(out, "..", "../../etc/x", ".vq", "", 0, &length));
    EXPECT_EQ(nullptr, strchr(out, '/')) << out;
    EXPECT_NE(0, strcmp(out, "..")) << out;
}

TEST_F(UtteranceFiles, NameBuildingFailures) {
    char small[10];
    uint32_t length = sizeof small;
    EXPECT_EQ(RECOG_NAME_TOO_LONG,
              TRAIN_buildUtteranceFileName(small, "OP1", "apple", ".vq", "d_", 0, &length));
    // When the buffer is too small, the length comes back as the size needed, terminator included:
    // 16 characters + 1 = 17 here. On success the terminator is not counted.
    EXPECT_EQ(strlen("d_OP1_apple_0.vq") + 1, length);
    // The call above left 17 in `length`, more than `small` holds, so the real capacity is put
    // back.
    length = sizeof small;
    EXPECT_EQ(RECOG_FAILURE, TRAIN_buildUtteranceFileName(small, nullptr, "apple", ".vq", "", 0, &length));
    EXPECT_EQ(RECOG_FAILURE, TRAIN_buildUtteranceFileName(small, "OP1", nullptr, ".vq", "", 0, &length));
    EXPECT_EQ(RECOG_FAILURE, TRAIN_buildUtteranceFileName(small, "OP1", "apple", ".vq", "", 0, nullptr));
    // The longest name a file can carry, and one beyond it, which is not cut to an empty name.
    const std::string longest(148 - 9, 'w');
    const std::string tooLong(600, 'w');
    char out[TRAIN_UTTERANCE_FILE_NAME_LENGTH];
    length = sizeof out;
    EXPECT_EQ(RECOG_SUCCESS,
              TRAIN_buildUtteranceFileName(out, "OP1", longest.c_str(), ".vq", "", 0, &length));
    EXPECT_EQ(148u, length);
    length = sizeof out;
    // A name too long for a file gives RECOG_FAILURE, unlike the RECOG_NAME_TOO_LONG of a short
    // buffer above.
    EXPECT_EQ(RECOG_FAILURE,
              TRAIN_buildUtteranceFileName(out, "OP1", tooLong.c_str(), ".vq", "", 0, &length));
}

TEST_F(UtteranceFiles, EachBuilderNamesItsFileInItsDirectory) {
    // The prefixes end without a slash, so they become part of the file name. Two different ones
    // show which parameter each builder reads: VQ has its own, the other four share the second.
    env.setParameter("GreyFalcon_Train_VQfilePath", "vq_");
    env.setParameter("GreyFalcon_Train_UtteranceFilePath", "utt_");
    // This table and `records` are indexed by the file type's value, so their order must follow
    // the type numbers. A new type without an entry leaves a null here and fails the comparison.
    const char* expected[UTTERANCE_FILE_TYPE_COUNT] = {"vq_OP1_apple_2.vq", "utt_OP1_apple_2.uttCep",
                                                       "utt_OP1_apple_2.uttAC", "utt_OP1_apple_2.uttRaw",
                                                       "utt_OP1_apple_2.raw"};
    const char* records[UTTERANCE_FILE_TYPE_COUNT] = {"UtteranceVQ", "UtteranceCepstra", "UtteranceAC",
                                                      "UtteranceRawAudio", "UtteranceRawAudioOnly"};
    for (uint32_t type = 0; type < UTTERANCE_FILE_TYPE_COUNT; ++type) {
        auto builder = UtteranceBuilder::createUtteranceBuilder(type);
        ASSERT_TRUE(builder) << type;
        EXPECT_STREQ(records[type], builder->getRecordName());
        EXPECT_FALSE(builder->isComplete());
        char out[TRAIN_UTTERANCE_FILE_NAME_LENGTH];
        uint32_t length = sizeof out;
        ASSERT_EQ(RECOG_SUCCESS, builder->buildFileName(out, "OP1", "apple", 2, length));
        EXPECT_STREQ(expected[type], out);
    }
    char out[TRAIN_UTTERANCE_FILE_NAME_LENGTH];
    uint32_t length = sizeof out;
    // The last argument selects the ".vqa" extension; the directory still comes from the VQ path
    // parameter.
    ASSERT_EQ(RECOG_SUCCESS, TRAIN_buildVqFileName(out, "OP1", "apple", 2, &length, true));
    EXPECT_STREQ("vq_OP1_apple_2.vqa", out);

    recogtest::AssertionCatcher asserts;
    // 5 is the first value past the valid types 0 to 4. The factory asserts and still returns an
    // empty pointer, so callers have to test the result.
    EXPECT_FALSE(UtteranceBuilder::createUtteranceBuilder(5));
    EXPECT_TRUE(asserts.holds(L"fileType < UTTERANCE_FILE_TYPE_COUNT"));
    auto fallback = UtteranceBuilder::createDefaultUtteranceBuilder();
    ASSERT_TRUE(fallback);
    EXPECT_STREQ("UtteranceVQ", fallback->getRecordName());
}

// Refused VQ files are deleted at opening, except for bad codeword indexes found by the reader.
TEST_F(UtteranceFiles, VqFileReaderRefusesDamagedFiles) {
    const Bytes empty = vqImage({});
    ASSERT_EQ(18u, empty.size());
    Bytes oneByteMore = empty;
    oneByteMore.push_back(0);
    Bytes threeStreams = vqImage({}, 3);
    Bytes badMagic = empty;
    // The low byte of the magic goes from 0xFF to 0xFE, turning -1 into -2, the magic that the
    // cepstra images further down carry.
    badMagic[0] = 0xFE;
    std::vector<std::vector<int8_t>> bad32(2, std::vector<int8_t>(4, 3));
    // The two bad indexes sit in different places, frame 1 stream 2 and frame 0 stream 0, and on
    // either side of the range, so checking only the first frame or only the upper bound would let
    // one through.
    bad32[1][2] = 32;
    std::vector<std::vector<int8_t>> badNegative(2, std::vector<int8_t>(4, 3));
    badNegative[0][0] = -1;
    struct Case {
        const char* name;
        Bytes bytes;
        RECOG_STATUS status;
        // Whether the file is still there after the read. The size and header faults remove it; a
        // bad index, found only once the frames are read, does not.
        bool kept;
    } cases[] = {
        {"empty.vq", empty, RECOG_SUCCESS, true},
        {"odd.vq", oneByteMore, RECOG_FILE_READ_ERROR, false},
        {"streams.vq", threeStreams, RECOG_FILE_READ_ERROR, false},
        {"magic.vq", badMagic, RECOG_FILE_READ_ERROR, false},
        {"short.vq", Bytes{0xFF, 0xFF, 4}, RECOG_FILE_READ_ERROR, false},
        {"index32.vq", vqImage(bad32), RECOG_FILE_READ_ERROR, true},
        {"indexMinus1.vq", vqImage(badNegative), RECOG_FILE_READ_ERROR, true},
    };
    for (const Case& c : cases) {
        put(c.name, c.bytes);
        TRAIN_VQ_UTTERANCE utterance{};
        EXPECT_EQ(c.status, TRAIN_readVqUtteranceFile(c.name, &utterance)) << c.name;
        EXPECT_EQ(c.kept, exists(c.name)) << c.name;
        // Holds for the successful empty file too, so a null frame pointer alone does not mean
        // failure; the status has to be looked at.
        EXPECT_EQ(nullptr, utterance.ppu8Frames) << c.name;
        EXPECT_EQ(0, utterance.u16NumFrames) << c.name;
    }
    // Starts at 99 so that the 0 checked below must have been written by the failing call.
    uint32_t count = 99;
    EXPECT_EQ(RECOG_FILE_OPEN_ERROR, TRAIN_getVqUtteranceFrameCount("missing.vq", &count));
    EXPECT_EQ(0u, count);
}

TEST_F(UtteranceFiles, VqFileWrittenPieceByPieceReadsBack) {
    std::unique_ptr<Recognizer::RecognizerIncomingFile> file;
    ASSERT_EQ(RECOG_SUCCESS, TRAIN_createVqUtteranceFile("OP1_apple_0.vq", &file));
    const Bytes image = vqImage(framesWithTransitions({1, 2, 3, 4}));
    // Skips the image's 4 header bytes, because creating the file has already written them. The
    // 288 bytes are the twelve frames, and the trailer must follow them.
    ASSERT_TRUE(file->write(image.data() + 4, 12 * 24));
    const UTTERANCE_TRAILER_STRUCT trailer{91.5f, 40.25f, -3.0f, 7};
    ASSERT_EQ(RECOG_SUCCESS, TRAIN_writeVqUtteranceTrailer(file.get(), &trailer));
    // The name holds nothing until the whole file is there.
    EXPECT_FALSE(exists("OP1_apple_0.vq"));
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(image, read(ram("OP1_apple_0.vq")));
    EXPECT_EQ(0600u, modeOf(ram("OP1_apple_0.vq")));
    FILE* handle = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, TRAIN_openVqUtteranceFile("OP1_apple_0.vq", nullptr, nullptr, &handle));
    ASSERT_EQ(RECOG_SUCCESS, TRAIN_closeVqUtteranceFile(&handle));
    EXPECT_EQ(nullptr, handle);
    // Closing sets the handle to null, so a second close is refused and does not reach the same
    // FILE twice.
    EXPECT_EQ(RECOG_FAILURE, TRAIN_closeVqUtteranceFile(&handle));

    uint32_t count = 0;
    EXPECT_EQ(RECOG_SUCCESS, TRAIN_getVqUtteranceFrameCount("OP1_apple_0.vq", &count));
    EXPECT_EQ(12u, count);
    TRAIN_VQ_UTTERANCE utterance{};
    ASSERT_EQ(RECOG_SUCCESS, TRAIN_readVqUtteranceFile("OP1_apple_0.vq", &utterance));
    EXPECT_EQ(12, utterance.u16NumFrames);
    EXPECT_EQ(4, utterance.u16NumStreams);
    // Comparing all 288 bytes from the first frame's pointer relies on the frames lying in one
    // contiguous block.
    EXPECT_EQ(0, memcmp(utterance.ppu8Frames[0], image.data() + 4, 12 * 24));
    float peak;
    // dwPeak carries the bits of a float in an integer field. Copying the bytes recovers 91.5,
    // where a cast would convert the integer's value.
    memcpy(&peak, &utterance.dwPeak, 4);
    EXPECT_EQ(91.5f, peak);
    EXPECT_EQ(7, utterance.u16ClippedSum);
    TRAIN_freeVqUtterance(&utterance);
    EXPECT_EQ(nullptr, utterance.ppu8Frames);
    EXPECT_EQ(0, utterance.u16NumFrames);
}

TEST_F(UtteranceFiles, VqTransitionsLeaveOutTheRepetitionsWithMostAndFewestInStreamTwo) {
    // counts[r] = transitions of streams 0..3 in repetition r.
    struct Case {
        const char* name;
        std::vector<std::vector<int>> counts;
        uint32_t expected;
    } cases[] = {
        // Stream 2: 7 9 9 5 8 leaves out repetitions 1 (the first 9) and 3; stream 0 sums 33 over 0, 2, 4.
        {"five", {{11, 0, 7, 0}, {0, 0, 9, 0}, {11, 0, 9, 0}, {0, 0, 5, 0}, {11, 0, 8, 0}}, 33 / 3},
        // All equal: repetitions 0 and 1 go; stream 3 sums 6 + 9.
        {"four equal", {{11, 0, 4, 11}, {11, 0, 4, 11}, {0, 0, 4, 6}, {0, 0, 4, 9}}, 15 / 2},
        // Two repetitions: the plain mean (N - 2 would divide by zero).
        {"two", {{3, 0, 5, 0}, {6, 0, 1, 0}}, 9 / 2},
        {"one", {{0, 0, 7, 0}}, 7},
    };
    // Shared by all the cases and not adapting until the end of the test, so the ".vq" files are
    // the ones counted up to then.
    TRAIN_SYSTEM train;
    for (const Case& c : cases) {
        const uint32_t n = (uint32_t)c.counts.size();
        for (uint32_t r = 0; r < n; ++r)
            put("OP1_unit_" + std::to_string(r) + ".vq", vqImage(framesWithTransitions(c.counts[r])));
        uint32_t value = 12345;
        EXPECT_EQ(RECOG_SUCCESS, TRAIN_getNumberVqTransitions(&train, "unit", "OP1", n, &value)) << c.name;
        // In each case the expected value is the largest of the per-stream means, rounded down.
        // For "two", stream 0 gives 9 / 2 = 4 and stream 2 gives 6 / 2 = 3, so the answer is 4.
        // Stream 2 picks the repetitions to leave out but need not supply the result.
        EXPECT_EQ(c.expected, value) << c.name;
        // The cases reuse the same names, so the files are removed lest a longer case's
        // repetitions stand in for ones a later case lacks.
        for (uint32_t r = 0; r < n; ++r)
            std::filesystem::remove(ram("OP1_unit_" + std::to_string(r) + ".vq"));
    }
    uint32_t value = 0;
    put("OP1_gap_0.vq", vqImage(framesWithTransitions({1, 1, 1, 1})));
    // Only repetition 0 exists while three are asked for. A missing repetition fails the whole
    // count and is not skipped.
    EXPECT_EQ(RECOG_FILE_OPEN_ERROR, TRAIN_getNumberVqTransitions(&train, "gap", "OP1", 3, &value));
    EXPECT_EQ(RECOG_FAILURE, TRAIN_getNumberVqTransitions(nullptr, "gap", "OP1", 1, &value));
    // While adapting the ".vqa" files count.
    put("OP1_gap_0.vqa", vqImage(framesWithTransitions({5, 1, 1, 1})));
    train.adapting = 1;
    EXPECT_EQ(RECOG_SUCCESS, TRAIN_getNumberVqTransitions(&train, "gap", "OP1", 1, &value));
    // The ".vq" file has 1 transition in every stream and the ".vqa" file has 5 in stream 0, so
    // the value shows which file was read.
    EXPECT_EQ(5u, value);
}

TEST_F(UtteranceFiles, DeletesTouchOnlyTheirOwnExtensions) {
    // Only the utterance path is set, so the VQ names carry no prefix while the other types are
    // looked for behind "utt_".
    env.setParameter("GreyFalcon_Train_UtteranceFilePath", "utt_");
    const char* names[] = {"OP1_a_0.vq",         "OP1_a_0.vqa",     "utt_OP1_a_0.uttAC", "utt_OP1_a_0.uttCep",
                           "utt_OP1_a_0.uttRaw", "utt_OP1_a_0.raw", "OP1_a_0.uttAC"};
    for (const char* name : names)
        put(name, Bytes{1});
    EXPECT_EQ(RECOG_SUCCESS, TRAIN_deleteAllAcFiles());
    EXPECT_EQ(RECOG_SUCCESS, TRAIN_deleteAllCepstraFiles());
    EXPECT_EQ(RECOG_SUCCESS, TRAIN_deleteAllRawFiles());
    EXPECT_EQ(RECOG_SUCCESS, TRAIN_deleteAllVqFiles());
    std::vector<std::string> left;
    for (const char* name : names)
        if (exists(name))
            left.push_back(name);
    // Each survivor marks a limit: ".vqa" is not caught by the ".vq" delete, ".raw" is not caught
    // by the ".uttRaw" delete, and the last name has the right extension but lacks the "utt_"
    // prefix.
    EXPECT_EQ((std::vector<std::string>{"OP1_a_0.vqa", "utt_OP1_a_0.raw", "OP1_a_0.uttAC"}), left);
    // Nothing left to match is no failure.
    EXPECT_EQ(RECOG_SUCCESS, TRAIN_deleteAllVqFiles());
}

// Framed images (header, frames, trailer) want a whole, non-zero number of frames between header and trailer.
TEST_F(UtteranceFiles, ImageParsersRefuseTruncatedAndHostileLengths) {
    // Sizes are written as fixed part plus frames. VQ has 18 + 24 per frame, cepstra 42 + 27, AC
    // 578 + 37 (74 is two frames, 36 is one byte short of one). Raw audio has a 576-byte header
    // and a 14-byte trailer, and is accepted with no samples.
    struct Case {
        const char* name;
        int16_t magic;
        size_t size;
        bool accepted;
    } cases[] = {
        {"VQ no frame", -1, 18, false},
        {"VQ one frame", -1, 42, true},
        {"VQ partial frame", -1, 43, false},
        {"cepstra one frame", -2, 42 + 27, true},
        {"cepstra no frame", -2, 42, false},
        {"cepstra partial", -2, 42 + 26, false},
        {"AC two frames", -3, 578 + 74, true},
        {"AC partial", -3, 578 + 36, false},
        {"raw header only", -4, 576 + 14, true},
        {"raw short header", -4, 575, false},
        {"unknown magic", -5, 100, false},
        {"one byte", -1, 1, false},
        {"empty", -1, 0, false},
    };
    for (const Case& c : cases) {
        Bytes image(c.size, 0);
        // The magic takes two bytes, so the one-byte and empty images are left without one.
        if (c.size >= 2) {
            memcpy(image.data(), &c.magic, 2);
            // Puts 4 in the low byte of the stream count. Without it the zero-filled image would
            // be refused for its streams and the size rows would prove nothing.
            if (c.magic == -1)
                image[2] = 4;
        }
        auto builder = UtteranceBuilder::createUtteranceFromImage(image);
        EXPECT_EQ(c.accepted, (bool)builder) << c.name;
        if (builder) {
            // A builder made from an image is complete at once, unlike one fresh from
            // createUtteranceBuilder.
            EXPECT_TRUE(builder->isComplete()) << c.name;
        }
    }

    // Raw audio: the header's sample count must fit before the 14-byte trailer.
    auto rawImage = [](uint32_t samples, size_t sampleBytes, size_t tail) {
        UTTERANCE_RAW_AUDIO_HEADER_STRUCT header{};
        header.siRawAudioMagicNumber = -4;
        header.dwSampleRate = 11025;
        header.dwNumSamples = samples;
        Bytes out;
        append(out, header);
        out.resize(out.size() + sampleBytes + tail, 0x5A);
        return out;
    };
    // Doubling these counts in 32 bits wraps: 0x80000000 x 2 becomes 0, which would seem to fit.
    // The parser must not trust a byte count worked out that way.
    EXPECT_FALSE(UtteranceBuilder::createUtteranceFromImage(rawImage(0xFFFFFFFFu, 20, 14)));
    EXPECT_FALSE(UtteranceBuilder::createUtteranceFromImage(rawImage(0x80000000u, 20, 14)));
    // Ten samples fill the 20 bytes exactly, but only 13 remain, one short of the trailer.
    EXPECT_FALSE(UtteranceBuilder::createUtteranceFromImage(rawImage(10, 20, 13)));
    // The factory returns the base type; a builder of any other kind makes the cast null and stops
    // the test at the assertion below. Of the 17 tail bytes 14 are the trailer, and the 3 left
    // over become frame flags.
    auto raw = std::dynamic_pointer_cast<RECOG::RawAudioUtteranceBuilder>(
        UtteranceBuilder::createUtteranceFromImage(rawImage(10, 20, 14 + 3)));
    ASSERT_TRUE(raw);
    EXPECT_EQ(10u, raw->samples().size());
    EXPECT_EQ(3u, raw->frameFlags().size());

    // Raw samples carry no magic; an odd byte is reported and dropped.
    recogtest::AssertionCatcher asserts;
    RECOG::RawAudioOnlyUtteranceBuilder samples;
    // Little-endian pairs 1,0 and 2,0 give the samples 1 and 2. The fifth byte raises an
    // assertion, yet parse still succeeds.
    EXPECT_TRUE(samples.parse(Bytes{1, 0, 2, 0, 3}));
    EXPECT_EQ((std::vector<int16_t>{1, 2}), samples.samples());
    EXPECT_TRUE(asserts.holds(L"m_samples.size() * sizeof(m_samples[0]) == buffer.size()"));
}

TEST_F(UtteranceFiles, LoadedFileWritesBackTheSameBytesReadableByItsOwnerOnly) {
    std::vector<std::vector<int8_t>> frames(3, std::vector<int8_t>(4, 5));
    put("in.vq", vqImage(frames));
    auto builder = UtteranceBuilder::loadUtteranceFile("in.vq");
    ASSERT_TRUE(builder);
    EXPECT_STREQ("UtteranceVQ", builder->getRecordName());
    // The name is given without an extension; the builder adds the one for its type, here ".vq".
    ASSERT_TRUE(builder->writeToFile("out", false));
    EXPECT_EQ(read(ram("in.vq")), read(ram("out.vq")));
    EXPECT_EQ(0600u, modeOf(ram("out.vq")));
    // A conversion to its own type is a complete copy; the others cannot be derived from VQ.
    EXPECT_TRUE(builder->convertTo(nullptr, UTTERANCE_FILE_TYPE_VQ));
    EXPECT_FALSE(builder->convertTo(nullptr, UTTERANCE_FILE_TYPE_CEPSTRA));
    // Too large for any utterance: not read into memory.
    std::filesystem::resize_file(ram("in.vq"), (2u << 20) + 18);
    EXPECT_FALSE(UtteranceBuilder::loadUtteranceFile("in.vq"));
    EXPECT_FALSE(UtteranceBuilder::loadUtteranceFile("missing.vq"));
}

// The file-I/O interface with a budget of bytes that its recorded files take before every write
// fails.
class FailingWrites : public Recognizer::VextrelRecognizerFileIOInterfaceImpl {
public:
    FailingWrites(std::string flash, std::string ram, uint32_t budget)
        : VextrelRecognizerFileIOInterfaceImpl(std::move(flash), std::move(ram)), budget(budget) {}
    std::unique_ptr<Recognizer::RecognizerIncomingFile> createIncoming(const char* name, unsigned mode,
                                                                       bool persistent) override {
        // Wraps the real incoming file and charges each write to the budget before passing it on;
        // commit goes through untouched.
        struct Budgeted : Recognizer::RecognizerIncomingFile {
            std::unique_ptr<Recognizer::RecognizerIncomingFile> file;
            // Refers to the interface's own counter, so all files created through one interface
            // draw on the same budget, and the interface must outlive them.
            uint32_t& budget;
            Budgeted(std::unique_ptr<Recognizer::RecognizerIncomingFile> file, uint32_t& budget)
                : file(std::move(file)), budget(budget) {}
            bool write(const void* buffer, uint32_t bytes) override {
                // A write is refused whole, never cut short, and a refusal leaves the budget as it
                // was, so a smaller write could still succeed afterwards.
                if (bytes > budget)
                    return false;
                budget -= bytes;
                return file->write(buffer, bytes);
            }
            bool commit() override { return file->commit(); }
        };
        auto file = VextrelRecognizerFileIOInterfaceImpl::createIncoming(name, mode, persistent);
        // A creation that fails stays a null pointer, so the caller sees the same result as from
        // the real interface.
        return file ? std::make_unique<Budgeted>(std::move(file), budget) : nullptr;
    }
    uint32_t budget;
};

TEST_F(UtteranceFiles, AWriteThatFailsPartWayLeavesTheEarlierFileAndAnIncompleteBuilderIsReported) {
    std::vector<std::vector<int8_t>> frames(3, std::vector<int8_t>(4, 5));
    auto builder = UtteranceBuilder::createUtteranceFromImage(vqImage(frames));
    ASSERT_TRUE(builder);
    // The header goes, the frames do not: no file, and an earlier one stays whole.
    RECOG_setFileIO(std::make_shared<FailingWrites>(env.flash.str(), env.ram.str(), 4));
    EXPECT_FALSE(builder->writeToFile("partial", false));
    EXPECT_FALSE(exists("partial.vq"));
    // One frame (42 bytes) against the builder's three (90 bytes), with other codewords, so even a
    // partial overwrite would show in the comparison.
    const Bytes earlier = vqImage({{1, 2, 3, 4}});
    put("earlier.vq", earlier);
    const auto names = [this] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(env.ram.path()))
            found.push_back(entry.path().filename());
        // Directory iteration has no fixed order; sorting lets two listings be compared directly.
        std::sort(found.begin(), found.end());
        return found;
    };
    // Taken after the earlier file is planted and before the failing write, so any extra name
    // afterwards comes from that write.
    const std::vector<std::string> before = names();
    // A new interface is needed because the header of the first attempt used up the other one's
    // budget.
    RECOG_setFileIO(std::make_shared<FailingWrites>(env.flash.str(), env.ram.str(), 4));
    EXPECT_FALSE(builder->writeToFile("earlier", false));
    EXPECT_EQ(earlier, read(ram("earlier.vq")));
    EXPECT_EQ(before, names()) << "a temporary file stayed";
    // With the normal interface back, the same builder writes the file in full, so the failed
    // attempts did not spoil its contents, and the earlier file is replaced whole.
    RECOG_setFileIO(env.fileIO);
    EXPECT_TRUE(builder->writeToFile("earlier", false));
    EXPECT_EQ(vqImage(frames), read(ram("earlier.vq")));

    recogtest::AssertionCatcher asserts;
    RECOG::VQUtteranceBuilder empty;
    // An incomplete builder asserts but still hands back a non-null piece, so a null check on the
    // piece does not reveal the problem.
    EXPECT_NE(nullptr, empty.getPiece(0));
    EXPECT_TRUE(asserts.holds(L"isComplete()"));
    // Converting to its own type succeeds only for a complete builder, as the loaded file in the
    // test before shows.
    EXPECT_FALSE(empty.convertTo(nullptr, UTTERANCE_FILE_TYPE_VQ));
    // A name that cannot be built writes nothing.
    const std::string longWord(800, 'w');
    // The catcher above is still active and records the assertion on the status, while the caller
    // gets false.
    EXPECT_FALSE(builder->writeNamedFile("OP1", longWord.c_str(), 0));
    EXPECT_TRUE(asserts.holds(L"status == RECOG_SUCCESS"));
}

} // namespace
