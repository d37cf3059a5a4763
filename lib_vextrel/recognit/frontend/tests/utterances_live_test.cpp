// Utterance builders over a running front end: one detected utterance kept at every level and
// written as its named file, each file parsed by an independent reader, the raw audio an exact
// slice of what the audio input delivered, and the VQ frames recomputed offline from the
// cepstra, autocorrelation and raw-audio files equal to the live ones.
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/FrontendInternal.h"
#include "lib_vextrel/recognit/frontend/utterances/CepstraUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/RawAudioOnlyUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/RawAudioUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/VQUtteranceBuilder.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using RECOG::UtteranceBuilder;
using recogtest::EngineTestEnvironment;
using recogtest::WavClipFeeder;

// Binding this reference calls processDataRoot() while the namespace-scope objects are
// initialized, ahead of the fixture creating its environment.
const auto& g_root = testsupport::processDataRoot();

// Limits a single SYSMSG_receive call, not a whole wait: in await() each message of another type
// starts a fresh 10 second period.
constexpr uint32_t BOUND_MS = 10000;
// Samples per second. Clip lengths below are given as sample counts, so 2 * RATE is 22050 samples,
// and RATE / 2 is an integer division giving 5512.
constexpr uint32_t RATE = 11025;

// Splits each line at its first '=', so a value may itself contain '='. Lines without one are
// dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> keyValues(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// Dumps the record's bytes in memory order, low address first, so on a little-endian host an
// int16_t of 0x1234 becomes "3412". Padding would be included too, so the record must have the
// same packed layout as it has in the file.
template <typename T> std::string hexOf(const T& record) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Six significant digits, compared as text with the reader's output. The reader has to print
// floats in the same form, as 0.5f becomes "0.5" and not "0.500000".
std::string floatText(float value) {
    char text[32];
    snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// One tone burst over a noise bed, detected as speech by a front end (built-in codebook) whose
// input is recorded.
class UtteranceBuilders : public ::testing::Test {
protected:
    // Runs once for the suite, because the tests share one captured utterance. The umask leaves
    // read bits for group and others alone, so the 0600 mode checked later has to come from how
    // the files are created; a plain 0666 creation would end up as 0644.
    static void SetUpTestSuite() {
        ::umask(022);
        live = new Live();
        live->run();
    }
    static void TearDownTestSuite() {
        delete live;
        live = nullptr;
    }

    // Owns the environment and the message queue; recog and fe are borrowed from the environment
    // and are valid only as long as it lives.
    struct Live {
        // Returns void because the ASSERT macros return from the enclosing function. A failed step
        // therefore leaves the object allocated with ready still false, which SetUp() checks.
        void run() {
            WavClipFeeder::Options feeder;
            feeder.noiseAmplitude = 100;
            feeder.deliverBedWhenIdle = false;
            EngineTestEnvironment::Options options;
            options.feeder = feeder;
            env = std::make_unique<EngineTestEnvironment>(options);
            env->setParameter("GreyFalcon_SpeechDetect_DetectorType", "1");
            // This prefix shows up in the names of the cepstra, autocorrelation and raw-audio
            // files, as in utt_OP1_apple_0.uttCep, while the VQ file is expected without it.
            env->setParameter("GreyFalcon_Train_UtteranceFilePath", "utt_");
            ASSERT_EQ(RECOG_SUCCESS, env->createInstance());
            recog = env->recog;
            fe = recog->frontend;
            FRONTEND_resetSignalState(recog, 0.0f);
            ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("UTTERANCE_TEST", 64, &queue));
            FRONTEND_setRawAudioUser(fe, true);
            // Recording is switched on before input starts, so that index 0 of delivered() is the
            // first sample of the input. The slice test computes its offset from that point.
            env->feeder->setRecording(true);
            const uint32_t flags =
                FRONTEND_CUSTOMER_NEW_FRAME | FRONTEND_CUSTOMER_SPEECH_EVENT | FRONTEND_CUSTOMER_SPEECH_FRAME;
            // These front end calls return zero on success, hence ASSERT_FALSE. Each request is
            // then confirmed by its own message before the next step is taken.
            ASSERT_FALSE(FRONTEND_register(recog, queue, flags, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH));
            ASSERT_TRUE(await(RECOG_FRONTEND_SYSMSG_REGISTERED));
            ASSERT_FALSE(FRONTEND_startInput(recog, queue));
            ASSERT_TRUE(await(RECOG_FRONTEND_SYSMSG_STARTED));

            // Peaks above full scale are clipped, so the utterance counts clipped samples.
            env->feeder->queueClip(recogtest::toneBurstClip(700.0, 36000.0, 2 * RATE, RATE / 2, 2 * RATE));
            // Ends the input behind the clip; the AUDIO_END wait below depends on it.
            env->feeder->queueEndOfInput();
            // As large as the buffer inside await(), which copies as many bytes as the message
            // carries.
            uint8_t data[64];
            // The speech event has to be awaited before the speech frame: await() throws away
            // messages of other types, so asking in the wrong order would lose the one needed
            // next.
            ASSERT_TRUE(await(RECOG_FRONTEND_SYSMSG_SPEECH_EVENT, data));
            memcpy(&a, data, sizeof a);
            ASSERT_TRUE(await(RECOG_FRONTEND_SYSMSG_SPEECH_FRAME, data));
            uint32_t end;
            memcpy(&end, data, sizeof end);
            // The speech frame message carries the frame after the last one, whereas b is
            // inclusive. With an end of 300, b is 299.
            b = end - 1;
            ASSERT_TRUE(await(RECOG_FRONTEND_SYSMSG_AUDIO_END));
            ASSERT_FALSE(FRONTEND_stopInput(recog, queue));
            ASSERT_TRUE(await(RECOG_FRONTEND_SYSMSG_STOPPED));
            // The utterance must start late enough to have frames before it for the finer levels,
            // and span at least 32 frames (b is at least a + 31).
            ASSERT_GT(a, 80u);
            ASSERT_GT(b, a + 30);
            ready = true;
        }
        // The body runs before the members are destroyed, so the queue is disconnected while the
        // environment still exists. The invalid id means that run() stopped before connecting.
        ~Live() {
            if (queue != PMS_INVALID_ID_NUM)
                SYSMSG_disconnect(queue);
        }
        // Discards messages until one of the wanted type arrives; false means a receive failed or
        // timed out. A caller passing data must provide room for header.dataLen bytes.
        bool await(uint16_t type, uint8_t* data = nullptr) {
            for (;;) {
                PMS_MSG_HEADER header{};
                uint8_t buffer[64] = {};
                if (SYSMSG_receive(queue, &header, buffer, BOUND_MS) != PMS_SUCCESS)
                    return false;
                if (header.msgType == type) {
                    if (data)
                        memcpy(data, buffer, header.dataLen);
                    return true;
                }
            }
        }

        std::unique_ptr<EngineTestEnvironment> env;
        RECOG_INSTANCE* recog = nullptr;
        FRONTEND_SYSTEM* fe = nullptr;
        uint16_t queue = PMS_INVALID_ID_NUM;
        // First and last frame of the utterance, both inclusive, so it has b - a + 1 VQ frames.
        uint32_t a = 0, b = 0;
        bool ready = false;
    };

    // Stops each test here if the shared setup did not finish, before it can use null pointers or
    // frame numbers that were never set.
    void SetUp() override { ASSERT_TRUE(live && live->ready); }

    // A builder of the type filled from the live utterance under the frame lock.
    std::shared_ptr<UtteranceBuilder> built(uint32_t type, uint32_t a, uint32_t b) {
        auto builder = UtteranceBuilder::createUtteranceBuilder(type);
        EXPECT_TRUE(builder);
        // The lock covers the whole build, so that all frames are copied from one state of the
        // front end. It is released on failure as well, and the caller then gets null.
        FRONTEND_lockFrames(live->recog);
        const bool ok = builder && builder->build(live->recog, a, b);
        FRONTEND_unlockFrames(live->recog);
        return ok ? builder : nullptr;
    }

    // Runs the reader script in a child process and parses its key=value output. A failing script
    // is recorded but does not end the test; a key it did not print reads as an empty string and
    // fails its comparison.
    std::map<std::string, std::string> pythonRead(const std::string& name) {
        const auto result =
            testsupport::run({"/usr/bin/python3", UTTERANCE_FILES_SCRIPT, "read", live->env->ramPath(name)});
        EXPECT_EQ(0, result.exitCode) << name << ": " << result.output;
        return keyValues(result.output);
    }

    static Live* live;
};

UtteranceBuilders::Live* UtteranceBuilders::live = nullptr;

TEST_F(UtteranceBuilders, EveryLevelIsWrittenInItsLayoutAndReadBackByAnIndependentReader) {
    const uint32_t a = live->a, b = live->b;
    // Computed from the same a, b and backup frame count as the live utterance, giving the wider
    // frame ranges that the finer levels store.
    const FRONTEND_FrameRange range =
        FRONTEND_computeFrameRange(a, b, SPCHDET_getBackupFrames(&live->fe->spchDetStruct));
    const uint32_t vqFrames = b - a + 1;
    const uint32_t cepstraFrames = range.dwCepstraEnd - range.dwCepstraStart + 1;
    const uint32_t acFrames = range.dwACEnd - range.dwACStart + 1;
    // The cepstra level holds eight frames more than the VQ level, for example 48 for an utterance
    // of 40.
    ASSERT_EQ(vqFrames + 8, cepstraFrames);

    std::shared_ptr<UtteranceBuilder> builders[UTTERANCE_FILE_TYPE_COUNT];
    // The type numbers run from zero without gaps and serve as array indexes, which is what makes
    // the static casts below correct.
    for (uint32_t type = 0; type < UTTERANCE_FILE_TYPE_COUNT; ++type) {
        builders[type] = built(type, a, b);
        ASSERT_TRUE(builders[type]) << type;
        EXPECT_TRUE(builders[type]->isComplete());
        EXPECT_EQ(a, builders[type]->getStartFrame());
        EXPECT_EQ(b, builders[type]->getEndFrame());
        ASSERT_TRUE(builders[type]->writeNamedFile("OP1", "apple", 0)) << type;
    }
    auto vq = std::static_pointer_cast<RECOG::VQUtteranceBuilder>(builders[UTTERANCE_FILE_TYPE_VQ]);
    auto cepstra =
        std::static_pointer_cast<RECOG::CepstraUtteranceBuilder>(builders[UTTERANCE_FILE_TYPE_CEPSTRA]);
    auto raw =
        std::static_pointer_cast<RECOG::RawAudioUtteranceBuilder>(builders[UTTERANCE_FILE_TYPE_RAW_AUDIO]);
    const UTTERANCE_TRAILER_STRUCT& trailer = vq->trailer();
    EXPECT_GT(trailer.fPeak, 80.0f);

    auto f = pythonRead("OP1_apple_0.vq");
    // A fixed part of 18 bytes plus 24 per frame: 40 frames give 978 bytes. The other levels are
    // checked likewise with their own fixed and per-frame sizes.
    EXPECT_EQ(std::to_string(18 + 24 * vqFrames), f["size"]);
    EXPECT_EQ(std::to_string(vqFrames), f["frames"]);
    EXPECT_EQ(hexOf(vq->frames().front()), f["first"]);
    EXPECT_EQ(hexOf(vq->frames().back()), f["last"]);
    EXPECT_EQ(floatText(trailer.fPeak), f["peak"]);
    EXPECT_EQ(floatText(trailer.fBackground), f["background"]);
    EXPECT_EQ(std::to_string(trailer.u16ClippedSum), f["clipped"]);

    f = pythonRead("utt_OP1_apple_0.uttCep");
    EXPECT_EQ(std::to_string(42 + 27 * cepstraFrames), f["size"]);
    EXPECT_EQ(hexOf(cepstra->frames().front()), f["first"]);
    // Comma-separated without a leading comma, as in "12,-3,7". The same text is expected from the
    // autocorrelation and raw-audio files, so the three levels must agree on the mean.
    std::string mean;
    for (int16_t v : cepstra->header().aiMeanCepstra)
        mean += (mean.empty() ? "" : ",") + std::to_string(v);
    EXPECT_EQ(mean, f["mean"]);
    EXPECT_EQ(floatText(trailer.fPeak), f["peak"]);

    f = pythonRead("utt_OP1_apple_0.uttAC");
    EXPECT_EQ(std::to_string(578 + 37 * acFrames), f["size"]);
    EXPECT_EQ(mean, f["mean"]);

    f = pythonRead("utt_OP1_apple_0.uttRaw");
    EXPECT_EQ("11025", f["rate"]);
    // One flag is stored per autocorrelation frame, not per VQ frame.
    EXPECT_EQ(std::to_string(acFrames), f["flags"]);
    EXPECT_EQ(f["flags_expected"], f["flags"]);
    EXPECT_EQ(std::to_string(raw->samples().size()), f["samples"]);
    EXPECT_EQ(mean, f["mean"]);

    // The samples alone, under their own extension beside the raw-audio file.
    f = pythonRead("utt_OP1_apple_0.raw");
    EXPECT_EQ(std::to_string(raw->samples().size()), f["samples"]);
    // Read directly as 16-bit values in host byte order, two bytes per sample, to compare the
    // contents as well as the count.
    std::ifstream samplesFile(live->env->ramPath("utt_OP1_apple_0.raw"), std::ios::binary);
    std::vector<int16_t> samples(raw->samples().size());
    samplesFile.read(reinterpret_cast<char*>(samples.data()), (std::streamsize)(samples.size() * 2));
    EXPECT_EQ(raw->samples(), samples);

    for (const char* name : {"OP1_apple_0.vq", "utt_OP1_apple_0.uttCep", "utt_OP1_apple_0.uttAC",
                             "utt_OP1_apple_0.uttRaw", "utt_OP1_apple_0.raw"}) {
        struct stat st {};
        ASSERT_EQ(0, ::stat(live->env->ramPath(name).c_str(), &st)) << name;
        EXPECT_EQ(0600u, st.st_mode & 0777) << name;
    }
    // The utterance_file fuzz target's seeds are these files behind its mode bytes.
    if (const char* seeds = getenv("UTTERANCE_FUZZ_SEEDS")) {
        const struct {
            const char* name;
            uint8_t mode;
        } kept[] = {{"OP1_apple_0.vq", 0},        {"utt_OP1_apple_0.uttCep", 0},
                    {"utt_OP1_apple_0.uttAC", 0}, {"utt_OP1_apple_0.uttRaw", 0},
                    {"utt_OP1_apple_0.raw", 0},   {"OP1_apple_0.vq", 1},
                    {"utt_OP1_apple_0.uttCep", 2}};
        for (const auto& seed : kept) {
            std::ifstream in(live->env->ramPath(seed.name), std::ios::binary);
            // The mode goes into the name too, since two of the files are kept under two modes:
            // OP1_apple_0.vq becomes both 0-OP1_apple_0.vq and 1-OP1_apple_0.vq.
            std::ofstream out(std::string(seeds) + "/" + std::to_string(seed.mode) + "-" + seed.name,
                              std::ios::binary);
            out.put((char)seed.mode);
            out << in.rdbuf();
        }
    }
}

TEST_F(UtteranceBuilders, RawAudioIsAnExactSliceOfTheDeliveredInput) {
    auto raw = built(UTTERANCE_FILE_TYPE_RAW_AUDIO, live->a, live->b);
    ASSERT_TRUE(raw);
    ASSERT_TRUE(raw->writeToFile("slice", false));
    const std::vector<int16_t> delivered = live->env->feeder->delivered();
    const std::string audio = live->env->ramPath("delivered.pcm");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script opens it.
    std::ofstream(audio, std::ios::binary)
        .write(reinterpret_cast<const char*>(delivered.data()), (std::streamsize)(delivered.size() * 2));
    const auto result = testsupport::run(
        {"/usr/bin/python3", UTTERANCE_FILES_SCRIPT, "slice", live->env->ramPath("slice.uttRaw"), audio});
    EXPECT_EQ(0, result.exitCode) << result.output;
    // The slice starts with the frame before the AC range's first.
    const FRONTEND_FrameRange range =
        FRONTEND_computeFrameRange(live->a, live->b, SPCHDET_getBackupFrames(&live->fe->spchDetStruct));
    // The whole output is compared, newline included. If dwACStart were 101, the expected offset
    // would be 100 * FRONTEND_FRAME_STEP samples.
    EXPECT_EQ("offset=" + std::to_string((range.dwACStart - 1) * FRONTEND_FRAME_STEP) + "\n", result.output);
}

// Each finer file, loaded and converted offline, gives the live VQ frames; so does the chain of
// conversions one level at a time.
TEST_F(UtteranceBuilders, VqRecomputedFromTheStoredFilesEqualsTheLiveFrames) {
    const uint32_t a = live->a, b = live->b;
    auto vq = std::static_pointer_cast<RECOG::VQUtteranceBuilder>(built(UTTERANCE_FILE_TYPE_VQ, a, b));
    ASSERT_TRUE(vq);
    // Relies on the type order, from cepstra through autocorrelation to raw audio. The
    // samples-only type is outside the loop because it cannot be turned into VQ frames, as the end
    // of this test shows.
    for (uint32_t type = UTTERANCE_FILE_TYPE_CEPSTRA; type <= UTTERANCE_FILE_TYPE_RAW_AUDIO; ++type) {
        auto builder = built(type, a, b);
        ASSERT_TRUE(builder);
        // Each type appends its own extension, so the shared base name still gives separate files.
        ASSERT_TRUE(builder->writeToFile("offline", false));
        auto loaded = UtteranceBuilder::loadUtteranceFile(
            (std::string("offline") + builder->getFileExtension()).c_str());
        ASSERT_TRUE(loaded) << type;
        EXPECT_STREQ(builder->getRecordName(), loaded->getRecordName());
        auto recomputed = loaded->toVqUtterance(live->recog);
        ASSERT_TRUE(recomputed) << type;
        EXPECT_TRUE(recomputed->isComplete());
        ASSERT_EQ(vq->frames().size(), recomputed->frames().size()) << type;
        // Compared frame by frame and byte for byte, so that a failure names the absolute frame
        // number; nearly equal values do not pass.
        for (size_t i = 0; i < vq->frames().size(); ++i)
            ASSERT_EQ(0, memcmp(&vq->frames()[i], &recomputed->frames()[i], sizeof(UTTERANCE_VQ_FRAME)))
                << "type " << type << ", frame " << a + i;
        EXPECT_EQ(0, memcmp(&vq->trailer(), &recomputed->trailer(), sizeof(UTTERANCE_TRAILER_STRUCT)))
            << type;
    }
    auto raw = built(UTTERANCE_FILE_TYPE_RAW_AUDIO, a, b);
    ASSERT_TRUE(raw);
    // Goes down one level per step, raw audio to autocorrelation to cepstra, and must end at the
    // same bytes as the cepstra copied live.
    auto ac = raw->convertTo(live->recog, UTTERANCE_FILE_TYPE_AUTOCORRELATION);
    ASSERT_TRUE(ac);
    auto cepstra = ac->convertTo(live->recog, UTTERANCE_FILE_TYPE_CEPSTRA);
    ASSERT_TRUE(cepstra);
    auto liveCepstra =
        std::static_pointer_cast<RECOG::CepstraUtteranceBuilder>(built(UTTERANCE_FILE_TYPE_CEPSTRA, a, b));
    ASSERT_TRUE(liveCepstra);
    const auto& offline = std::static_pointer_cast<RECOG::CepstraUtteranceBuilder>(cepstra)->frames();
    // The sizes must match first, since the memcmp below uses the offline length for both buffers.
    ASSERT_EQ(liveCepstra->frames().size(), offline.size());
    EXPECT_EQ(0, memcmp(liveCepstra->frames().data(), offline.data(),
                        offline.size() * sizeof(UTTERANCE_CEPSTRA_FRAME)));
    auto samples = raw->convertTo(live->recog, UTTERANCE_FILE_TYPE_RAW_AUDIO_ONLY);
    ASSERT_TRUE(samples);
    EXPECT_EQ(std::static_pointer_cast<RECOG::RawAudioUtteranceBuilder>(raw)->samples(),
              std::static_pointer_cast<RECOG::RawAudioOnlyUtteranceBuilder>(samples)->samples());
    EXPECT_FALSE(samples->toVqUtterance(live->recog));
}

// Without the utterance-start state of its cepstra start a finer level cannot be kept; VQ frames
// need none. Reset builders collect the same trailer again; without the reset it accumulates.
TEST_F(UtteranceBuilders, FailedCopiesLeaveTheBuilderIncompleteAndTheTrailerAccumulatesUntilReset) {
    // Starting one frame late moves the cepstra start off the frame that has the utterance-start
    // state.
    const uint32_t a = live->a + 1, b = live->b;
    EXPECT_TRUE(built(UTTERANCE_FILE_TYPE_VQ, a, b));
    for (uint32_t type = UTTERANCE_FILE_TYPE_CEPSTRA; type < UTTERANCE_FILE_TYPE_COUNT; ++type) {
        auto builder = UtteranceBuilder::createUtteranceBuilder(type);
        FRONTEND_lockFrames(live->recog);
        EXPECT_FALSE(builder->build(live->recog, a, b)) << type;
        FRONTEND_unlockFrames(live->recog);
        EXPECT_FALSE(builder->isComplete()) << type;
    }

    auto vq =
        std::static_pointer_cast<RECOG::VQUtteranceBuilder>(built(UTTERANCE_FILE_TYPE_VQ, live->a, live->b));
    ASSERT_TRUE(vq);
    // A copy, because trailer() refers to the builder's own record, which the next builds change.
    const UTTERANCE_TRAILER_STRUCT first = vq->trailer();
    // Held across both builds and the reset, so that the trailers being compared come from the
    // same frames.
    FRONTEND_lockFrames(live->recog);
    ASSERT_TRUE(vq->build(live->recog, live->a, live->b));
    const UTTERANCE_TRAILER_STRUCT twice = vq->trailer();
    vq->reset();
    EXPECT_FALSE(vq->isComplete());
    EXPECT_TRUE(vq->frames().empty());
    ASSERT_TRUE(vq->build(live->recog, live->a, live->b));
    FRONTEND_unlockFrames(live->recog);
    // A nonzero count is needed for the doubling check to mean anything, since zero doubled is
    // still zero.
    ASSERT_GT(first.u16ClippedSum, 0);
    // The peak is a maximum, so adding the same frames again leaves it alone, while the clipped
    // count is a sum: 5 becomes 10.
    EXPECT_EQ(first.fPeak, twice.fPeak);
    EXPECT_EQ(2 * first.u16ClippedSum, twice.u16ClippedSum);
    EXPECT_EQ(0, memcmp(&first, &vq->trailer(), sizeof first));
}

} // namespace
