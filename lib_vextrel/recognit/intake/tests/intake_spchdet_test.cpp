// Speech detection driven frame by frame: back-up, the two hang-over counters, noise-adapted
// thresholds, the high-frequency rule, the weighted score with headset indications, stop and the
// stuck result; then sox-made tone bursts over a noise bed.
#include "lib_vextrel/recognit/intake/SPCHDET.h"

#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/recognit/dsp/PCTFILT.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"

#include "IntakeAudio.h"
#include "testing/support/Files.h"
#include "testing/support/TempRegistry.h"

#include "testing/support/TestDataRoot.h"
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The parameters this test sets stay in a data root of its own process.
const testsupport::TestDataRoot& dataRoot = testsupport::processDataRoot();

testsupport::TempRegistry g_registry("intake-spchdet-registry");

struct RecogEvent {
    uint32_t number;
    std::vector<uint32_t> data;
};

struct Notice {
    uint32_t mask, a, b;
};

// The detector over a frame array of its own, recording what it reports.
class Detector {
public:
    Detector(int detectorType, uint32_t thresholdType) {
        SYSPARAM_setInt(SysParamInt::GreyFalcon_SpeechDetect_DetectorType, detectorType);
        frames.resize(4000);
        SPCHDET_init(&s);
        s.host = {this, &Detector::getFrame, &Detector::notify, &Detector::recog, &Detector::diag};
        SPCHDET_readParameters(&s);
        SPCHDET_configure(&s, thresholdType);
    }

    // One frame: f0 = energy (also the raw energy), f1 = high-frequency energy, the levels.
    uint32_t feed(float energy, float highFrequency = 0.0f) {
        SPCHDET_FEATURES f{};
        f.af[0] = energy;
        f.af[1] = highFrequency;
        f.af[3] = background;
        f.af[4] = hfBackground;
        for (int j = 5; j < 9; ++j)
            f.af[j] = silenceLogProbability;
        f.multiMicDataValid = headsetValid;
        f.multiMicIndication = indication;
        f.multiMicStatus = headsetValid ? 0 : SPCHDET_NO_MULTIMIC_DATA;
        return feedFeatures(f, energy);
    }

    uint32_t feedFeatures(const SPCHDET_FEATURES& f, float energy) {
        const uint32_t n = count++;
        FRONTEND_FRAME& frame = frames.at(n);
        frame = FRONTEND_FRAME{};
        frame.dwFrameNumber = n;
        frame.dwSourceFrameNumber = n;
        frame.au8DetectorData[0] = f.multiMicIndication;
        frame.au8DetectorData[7] = f.multiMicStatus;
        frame.fEnergy = energy;
        frame.fNoiseSubtractedEnergy = f.af[0];
        const uint32_t stuck = SPCHDET_processFrame(&s, &frame, &f, &pdf, 848);
        // The front end finalises a frame once the back-up can no longer reach it.
        const uint32_t backup = SPCHDET_getBackupFrames(&s);
        if (n >= backup)
            SPCHDET_finalizeFrame(&s, &frames[n - backup]);
        return stuck;
    }

    void feedMany(int n, float energy, float highFrequency = 0.0f) {
        for (int i = 0; i < n; ++i)
            feed(energy, highFrequency);
    }

    // Padded-speech begin and end frames as events 1 and 2 reported them.
    std::vector<uint32_t> begins() const { return eventFrames(1); }
    std::vector<uint32_t> ends() const { return eventFrames(2); }
    bool diagnosed(uint16_t id, const std::string& text) const {
        for (const auto& [i, t] : diags)
            if (i == id && t == text)
                return true;
        return false;
    }
    uint8_t padded(uint32_t n) const { return frames[n].speechInfo.ePaddedSpeech; }

    SPCHDET_STRUCT s;
    std::vector<FRONTEND_FRAME> frames;
    uint32_t count = 0;
    float background = 0.0f;
    float hfBackground = 0.0f;
    float silenceLogProbability = 0.0f;
    uint8_t headsetValid = 0;
    uint8_t indication = 0;
    FEVQ_SILENCE_PDF pdf{};
    std::vector<RecogEvent> events;
    std::vector<std::pair<uint16_t, std::string>> diags;
    std::vector<Notice> notices;

private:
    std::vector<uint32_t> eventFrames(uint32_t number) const {
        std::vector<uint32_t> out;
        for (const RecogEvent& e : events)
            if (e.number == number && !e.data.empty())
                out.push_back(e.data[0]);
        return out;
    }
    static uint32_t getFrame(void* context, uint32_t n, FRONTEND_FRAME** frame) {
        auto* self = static_cast<Detector*>(context);
        if (n >= self->count) {
            *frame = nullptr;
            return FRONTEND_FRAME_NOT_AVAILABLE;
        }
        *frame = &self->frames[n];
        return FRONTEND_FRAME_SUCCESS;
    }
    static void notify(void* context, uint32_t mask, uint32_t a, uint32_t b) {
        static_cast<Detector*>(context)->notices.push_back({mask, a, b});
    }
    static void recog(void* context, uint32_t number, const uint32_t* data, uint32_t words) {
        static_cast<Detector*>(context)->events.push_back(
            {number, std::vector<uint32_t>(data, data + words)});
    }
    static void diag(void* context, uint16_t id, const char* text) {
        static_cast<Detector*>(context)->diags.emplace_back(id, text);
    }
};

constexpr float QUIET = 50.0f;
constexpr float LOUD = 90.0f;

// The detector type is the parameter's from initialisation on, so a front end started without a
// gain preset (which resets the signal state) still detects speech.
TEST(SpeechDetection, InitialisationTakesTheDetectorTypeFromTheParameters) {
    const struct {
        int parameter;
        SPCHDET_TYPE type;
    } cases[] = {{1, SPCHDET_TYPE_ENERGY}, {2, SPCHDET_TYPE_WEIGHTED}};
    for (const auto& c : cases) {
        SYSPARAM_setInt(SysParamInt::GreyFalcon_SpeechDetect_DetectorType, c.parameter);
        SPCHDET_STRUCT s;
        ASSERT_EQ(RECOG_SUCCESS, SPCHDET_init(&s));
        EXPECT_EQ(c.type, s.eSpchDetType) << c.parameter;
    }
}

TEST(SpeechDetection, FourLoudFramesBeginPaddedSpeechThirtyFramesEarlier) {
    Detector d(1, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH);
    EXPECT_EQ(30u, SPCHDET_getBackupFrames(&d.s));
    d.feedMany(60, QUIET);
    d.feedMany(3, LOUD);
    EXPECT_TRUE(d.begins().empty());
    EXPECT_EQ(0u, d.frames[62].u8DetectionFlag);
    d.feed(LOUD); // frame 63, the fourth
    ASSERT_EQ((std::vector<uint32_t>{33}), d.begins());
    EXPECT_EQ((std::vector<uint32_t>{33, 1}), d.events.at(0).data);
    EXPECT_EQ(1u, d.frames[63].u8DetectionFlag);
    EXPECT_EQ(1u, d.frames[63].u8SpeechFlag);
    for (uint32_t n = 33; n <= 63; ++n) {
        EXPECT_EQ(SPCHDET_DETECT_ON, d.padded(n)) << n;
        EXPECT_EQ(SPCHDET_DETECT_OFF, d.frames[n].speechInfo.eBackground) << n;
        EXPECT_EQ(&d.pdf, d.frames[n].pSilencePdf) << n;
    }
    EXPECT_EQ(SPCHDET_DETECT_ON, d.frames[63].speechInfo.eSpeech);
    EXPECT_EQ(SPCHDET_DETECT_OFF, d.frames[33].speechInfo.eSpeech);
    EXPECT_EQ(LOUD, d.frames[63].fMaxUtteranceEnergy);
    // Frame 32 was finalised as background before the detection.
    EXPECT_EQ(SPCHDET_DETECT_OFF, d.padded(32));
    EXPECT_EQ(SPCHDET_DETECT_ON, d.frames[32].speechInfo.eBackground);
    EXPECT_TRUE(d.diagnosed(517, "1|33"));
    EXPECT_TRUE(d.diagnosed(544, "33"));
    EXPECT_TRUE(d.diagnosed(518, "2|63"));
    ASSERT_EQ(1u, d.notices.size());
    EXPECT_EQ(FRONTEND_CUSTOMER_SPEECH_EVENT, d.notices[0].mask);
    EXPECT_EQ(33u, d.notices[0].a);
    EXPECT_FALSE(d.s.noSpeechEvent.waitForSingle(0));
}

TEST(SpeechDetection, DetectionsBeforeFrameNineNeverStartAndTheStartIsAtLeastFrameFour) {
    Detector d(1, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH);
    d.feedMany(9, LOUD); // frames 0..8; detection from frame 3 on
    EXPECT_TRUE(d.begins().empty());
    EXPECT_EQ(1u, d.frames[8].u8DetectionFlag);
    EXPECT_EQ(SPCHDET_DETECT_UNINITIALIZED, d.padded(8));
    d.feed(LOUD); // frame 9
    EXPECT_EQ((std::vector<uint32_t>{4}), d.begins());
    EXPECT_EQ(SPCHDET_DETECT_UNINITIALIZED, d.padded(3));
}

// After the last loud frame T, 27 frames without the speech flag end padded speech (counter B);
// a tail above the template threshold keeps the flag on and counter A ends it after 54.
TEST(SpeechDetection, HangOverCountersEndPaddedSpeech) {
    struct Case {
        const char* name;
        float tail;
        uint32_t after;
    };
    for (const Case c : {Case{"quiet after", QUIET, 27}, Case{"70 dB tail", 70.0f, 54}}) {
        Detector d(1, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH);
        d.feedMany(60, QUIET);
        d.feedMany(20, LOUD); // frames 60..79
        d.feedMany(100, c.tail);
        ASSERT_EQ(1u, d.begins().size()) << c.name;
        ASSERT_EQ((std::vector<uint32_t>{79 + c.after}), d.ends()) << c.name;
        const uint32_t end = 79 + c.after;
        EXPECT_EQ(SPCHDET_DETECT_ON, d.padded(end - 1)) << c.name;
        EXPECT_EQ(SPCHDET_DETECT_OFF, d.padded(end)) << c.name;
        EXPECT_EQ(LOUD, d.frames[end].fMaxUtteranceEnergy) << c.name;
        EXPECT_EQ(0.0f, d.s.fMaxUtteranceEnergy) << c.name;
        EXPECT_TRUE(d.diagnosed(545, std::to_string(end - 1))) << c.name;
        EXPECT_TRUE(d.s.noSpeechEvent.waitForSingle(0)) << c.name;
        EXPECT_EQ(FRONTEND_CUSTOMER_SPEECH_FRAME, d.notices.back().mask) << c.name;
        EXPECT_EQ(end, d.notices.back().a) << c.name;
    }
}

TEST(SpeechDetection, TheNextStartIsNotBeforeTheFrameAfterThePreviousEnd) {
    Detector d(1, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH);
    d.feedMany(60, QUIET);
    d.feedMany(10, LOUD);  // 60..69
    d.feedMany(30, QUIET); // ends at 69 + 27 = 96
    ASSERT_EQ((std::vector<uint32_t>{96}), d.ends());
    d.feedMany(4, LOUD); // 100..103: detection at 103, 30 back would be 73
    EXPECT_EQ((std::vector<uint32_t>{33, 97}), d.begins());
}

TEST(SpeechDetection, BackgroundLevelsRaiseTheThresholds) {
    struct Case {
        uint32_t type;
        float maxAllowed;
    };
    for (const Case c :
         {Case{SPCHDET_HIGHTHRESH_DECODE_DEFSPCH, 78.0f}, Case{SPCHDET_HIGHTHRESH_TRAIN_DEFSPCH, 78.0f},
          Case{SPCHDET_HIGHTHRESH_GAINSETSPCH, 80.0f}, Case{SPCHDET_HIGHTHRESH_NONE, 78.0f}}) {
        Detector d(1, c.type);
        SPCHDET_updateThresholds(&d.s, 70.0f);
        EXPECT_EQ(74.0f, d.s.fTemplateThreshold) << c.type;
        EXPECT_EQ(84.0f, d.s.fGainsetThreshold) << c.type;
        float level = 0.0f;
        EXPECT_EQ(RECOG_SUCCESS, SPCHDET_getMaxAllowedBackgroundLevel(&d.s, &level));
        EXPECT_EQ(c.maxAllowed, level) << c.type;
        EXPECT_EQ(c.type == SPCHDET_HIGHTHRESH_NONE ? 0u : 1u, SPCHDET_isActive(&d.s));
    }
    // The template threshold never exceeds the definite threshold for types 2 and 3.
    Detector d(1, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH);
    SPCHDET_updateThresholds(&d.s, 90.0f);
    EXPECT_EQ(83.0f, d.s.fTemplateThreshold);
    EXPECT_EQ(94.0f, d.s.fGainsetThreshold);

    Detector unknown(1, 7);
    float level = 0.0f;
    EXPECT_EQ(RECOG_FAILURE, SPCHDET_getMaxAllowedBackgroundLevel(&unknown.s, &level));
}

TEST(SpeechDetection, HighFrequencyEnergyCountsAsSpeechBelowTheTemplateThreshold) {
    Detector d(1, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH);
    d.feedMany(3, QUIET, 65.0f);
    EXPECT_EQ(0u, d.frames[2].u8SpeechFlag);
    d.feed(QUIET, 65.0f);
    EXPECT_EQ(1u, d.frames[3].u8SpeechFlag);
    EXPECT_EQ(0u, d.frames[3].u8DetectionFlag);
    EXPECT_TRUE(d.diagnosed(522, "65.00|5.33|60.00"));
    // Below the high-frequency threshold the energy alone decides.
    Detector quiet(1, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH);
    quiet.feedMany(4, QUIET, 55.0f);
    EXPECT_EQ(0u, quiet.frames[3].u8SpeechFlag);
}

TEST(SpeechDetection, WeightedScoreWithHeadsetIndications) {
    {
        // f0 = 75 is not above 75.5: score 20, no detection whatever the headset says.
        Detector d(2, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH);
        EXPECT_EQ(25u, SPCHDET_getBackupFrames(&d.s));
        d.headsetValid = 1;
        d.indication = 0x0F;
        d.feedMany(40, 75.0f);
        EXPECT_TRUE(d.begins().empty());
        EXPECT_EQ(0u, d.frames[39].u8SpeechFlag);
    }
    struct Case {
        const char* name;
        uint8_t valid;
        uint8_t indication;
        bool detects;
    };
    // f0 = 95 (group 4) with the silence model at -1 per stream scores about 50.5; the headset's
    // missing speech indication costs 30, a noise indication of 15 costs 1000, a speech
    // indication of 15 gives 90 back (threshold type 3).
    for (const Case c :
         {Case{"no headset data", 0, 0x00, true}, Case{"noise indication 15", 1, 0xF0, false},
          Case{"speech indication 15", 1, 0x0F, true}, Case{"no indication", 1, 0x00, false}}) {
        Detector d(2, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH);
        d.silenceLogProbability = -1.0f;
        d.headsetValid = c.valid;
        d.indication = c.indication;
        d.feedMany(60, 60.0f);
        d.feedMany(6, 95.0f);
        EXPECT_TRUE(d.begins().empty()) << c.name;
        d.feed(95.0f); // the 7th of 9
        EXPECT_EQ(c.detects ? 1u : 0u, d.begins().size()) << c.name;
        if (c.detects) {
            EXPECT_EQ(66u - 25u, d.begins()[0]) << c.name; // frame 66 backed up 25
        }
    }
}

TEST(SpeechDetection, StopEndsPaddedSpeechWithoutData) {
    Detector d(1, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH);
    d.feedMany(40, QUIET);
    d.feedMany(10, LOUD);
    ASSERT_EQ(1u, d.begins().size());
    EXPECT_EQ(RECOG_SUCCESS, SPCHDET_stop(&d.s));
    ASSERT_EQ(2u, d.events.size());
    EXPECT_EQ(2u, d.events[1].number);
    EXPECT_TRUE(d.events[1].data.empty());
    EXPECT_TRUE(d.diagnosed(521, ""));
    EXPECT_EQ(0, d.s.bInEPaddedSpeech);
    EXPECT_TRUE(d.s.noSpeechEvent.waitForSingle(0));
    // A stop without padded speech posts nothing.
    SPCHDET_stop(&d.s);
    EXPECT_EQ(2u, d.events.size());
}

TEST(SpeechDetection, PaddedSpeechAsLongAsTheRingIsStuck) {
    Detector d(1, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH);
    d.feedMany(40, QUIET);
    d.feedMany(4, LOUD); // begins at 13
    ASSERT_EQ((std::vector<uint32_t>{13}), d.begins());
    uint32_t stuckAt = 0;
    for (int i = 0; i < 900 && stuckAt == 0; ++i)
        if (d.feed(LOUD) == 1)
            stuckAt = d.count - 1;
    EXPECT_EQ(13u + 848u, stuckAt);
}

// A noise above the template threshold but below the definite one sets the speech flag of every
// frame without a detection, so no frame is background and the levels never move: after a ring's
// length of such frames the detector reports itself stuck, once per run of 848 flagged frames.
TEST(SpeechDetection, ASpeechFlagSetForARingLengthOutsidePaddedSpeechIsStuck) {
    constexpr float NOISE = 71.0f; // above 68, below 83
    struct Segment {
        int frames;
        float energy;
    };
    struct Case {
        const char* name;
        int detectorType;
        uint32_t thresholdType;
        std::vector<Segment> input;
        std::vector<uint32_t> stuck;
    };
    const Case cases[] = {
        // The flag needs four frames above the threshold: set from frame 3, the 848th at 850.
        {"noise only", 1, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH, {{1800, NOISE}}, {850, 850 + 848}},
        // A quiet frame clears the flag and the count: 3 + 847 flagged, then frame 851 and
        // 854..1701.
        {"broken by a quiet frame",
         1,
         SPCHDET_HIGHTHRESH_DECODE_DEFSPCH,
         {{850, NOISE}, {1, QUIET}, {900, NOISE}},
         {854 + 847}},
        {"below the threshold", 1, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH, {{1800, QUIET}}, {}},
        {"no detection without a client", 1, SPCHDET_HIGHTHRESH_NONE, {{1800, NOISE}}, {}},
    };
    for (const Case& c : cases) {
        Detector d(c.detectorType, c.thresholdType);
        std::vector<uint32_t> stuck;
        for (const Segment& segment : c.input)
            for (int i = 0; i < segment.frames; ++i)
                if (d.feed(segment.energy) == 1)
                    stuck.push_back(d.count - 1);
        EXPECT_EQ(c.stuck, stuck) << c.name;
        EXPECT_TRUE(d.events.empty()) << c.name;
    }
}

// Padded speech keeps its own limit: flagged frames inside it do not count toward the other, and
// the count starts again after the end. The front end's reset ends padded speech at the stuck
// frame; outside padded speech that end does nothing.
TEST(SpeechDetection, FlaggedFramesInPaddedSpeechDoNotCountAndAnEndWithoutPaddedSpeechIsANoOp) {
    constexpr float NOISE = 71.0f;
    Detector d(1, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH);
    d.feedMany(400, NOISE);
    d.feedMany(4, LOUD); // detection at 403: begins at 373
    ASSERT_EQ((std::vector<uint32_t>{373}), d.begins());
    std::vector<uint32_t> stuck;
    for (int i = 0; i < 1000; ++i)
        if (d.feed(NOISE) == 1)
            stuck.push_back(d.count - 1);
    // Counter A ends padded speech 54 frames after the last detection, at 457; the flag stays
    // set, so the run is frames 458..1305.
    ASSERT_EQ((std::vector<uint32_t>{457}), d.ends());
    EXPECT_EQ((std::vector<uint32_t>{457 + 848}), stuck);

    const size_t events = d.events.size();
    const size_t notices = d.notices.size();
    EXPECT_EQ(RECOG_SUCCESS, SPCHDET_speechDetectedEnd(&d.s, d.count - 1, 0));
    EXPECT_EQ(events, d.events.size());
    EXPECT_EQ(notices, d.notices.size());
    EXPECT_EQ(457u, d.s.dwLastPaddedSpeechEndFrame);
}

TEST(SpeechDetection, ThresholdTypeOneDetectsNothing) {
    Detector d(1, SPCHDET_HIGHTHRESH_NONE);
    d.feedMany(40, LOUD);
    EXPECT_TRUE(d.events.empty());
    EXPECT_EQ(0u, d.frames[39].u8DetectionFlag);
    EXPECT_EQ(0u, d.frames[39].u8SpeechFlag);
}

// sox signals at 11025 Hz: 0.5 s noise bed (vol 0.001) + 0.4 s 1-kHz tone at -10 dBFS (+ an
// optional tail) + 1 s bed, framed by the pre-processor; the front end's energies of each frame;
// the background levels are the percentile estimators' over the first 42 frames.
class ToneBursts : public ::testing::Test {
protected:
    std::vector<intaketest::FrameEnergy> make(const std::string& name, double tailSeconds, double tailGain) {
        const std::string dir = m_dir.str() + "/";
        const std::string bed = dir + name + "-bed.wav";
        const std::string tone = dir + name + "-tone.wav";
        const std::string mix = dir + name + ".wav";
        const double total = 0.5 + 0.4 + tailSeconds + 1.0;
        EXPECT_TRUE(intaketest::runTool({"sox", "-R", "-n", "-r", "11025", "-b", "16", "-c", "1", bed,
                                         "synth", std::to_string(total), "whitenoise", "vol", "0.001"}));
        std::vector<std::string> toneCommand = {"sox",
                                                "-R",
                                                "-n",
                                                "-r",
                                                "11025",
                                                "-b",
                                                "16",
                                                "-c",
                                                "1",
                                                tone,
                                                "synth",
                                                "0.4",
                                                "sine",
                                                "1000",
                                                "vol",
                                                "0.316228",
                                                "pad",
                                                "0.5",
                                                std::to_string(tailSeconds + 1.0)};
        EXPECT_TRUE(intaketest::runTool(toneCommand));
        if (tailSeconds > 0.0) {
            const std::string tail = dir + name + "-tail.wav";
            EXPECT_TRUE(intaketest::runTool({"sox", "-R", "-n", "-r", "11025", "-b", "16", "-c", "1", tail,
                                             "synth", std::to_string(tailSeconds), "sine", "1000", "vol",
                                             std::to_string(0.316228 * tailGain), "pad", "0.9", "1.0"}));
            const std::string both = dir + name + "-both.wav";
            EXPECT_TRUE(intaketest::runTool({"sox", "-m", "-v", "1", tone, "-v", "1", tail, both}));
            EXPECT_TRUE(intaketest::runTool({"sox", "-m", "-v", "1", bed, "-v", "1", both, mix}));
        } else {
            EXPECT_TRUE(intaketest::runTool({"sox", "-m", "-v", "1", bed, "-v", "1", tone, mix}));
        }
        const std::vector<int16_t> samples = intaketest::readSamples(mix, 11025);
        std::vector<intaketest::FrameEnergy> energies;
        for (const RECOG::WindowedFrame& frame : intaketest::frameAudio(samples, 11025))
            energies.push_back(intaketest::frameEnergy(frame));
        return energies;
    }

    // Levels as the front end forms them from background frames: one block of 42.
    static void levels(const std::vector<intaketest::FrameEnergy>& energies, float* background, float* hf) {
        PCTFILT_init(PCTFILT_BKGND, 4.0f, 1.0f, 85, 42);
        PCTFILT_init(PCTFILT_HF, 4.0f, 1.0f, 85, 42);
        for (size_t i = 0; i < 42; ++i) {
            PCTFILT_addValue(PCTFILT_BKGND, energies[i].noiseSubtracted);
            PCTFILT_addValue(PCTFILT_HF, energies[i].highFrequency);
        }
        *background = PCTFILT_getValue(PCTFILT_BKGND);
        *hf = PCTFILT_getValue(PCTFILT_HF);
    }

    testsupport::TempDir m_dir{"intake-bursts"};
};

// The frame of the fourth of four consecutive frames above the threshold, and the last frame
// above it.
void loudRun(const std::vector<intaketest::FrameEnergy>& e, float threshold, uint32_t* fourth,
             uint32_t* last) {
    *fourth = 0;
    *last = 0;
    uint32_t run = 0;
    for (uint32_t n = 0; n < e.size(); ++n) {
        run = e[n].noiseSubtracted > threshold ? run + 1 : 0;
        if (run == 4 && *fourth == 0)
            *fourth = n;
        if (run > 0)
            *last = n;
    }
}

TEST_F(ToneBursts, OneBeginAndEndPairBackedUpAndHeldByTheCounters) {
    const std::vector<intaketest::FrameEnergy> plain = make("plain", 0.0, 1.0);
    ASSERT_GT(plain.size(), 150u);
    float background = 0.0f, hf = 0.0f;
    levels(plain, &background, &hf);
    // The bed lies well below the thresholds, the tone well above.
    EXPECT_LT(background + 4.0f, 68.0f) << background;
    EXPECT_GT(plain[60].energy, 95.0f);

    // A tail at about 72 dB: above the template threshold, below the definite one.
    const float tailGain = std::pow(10.0f, (72.0f - plain[60].energy) / 20.0f);
    const std::vector<intaketest::FrameEnergy> tailed = make("tailed", 0.8, tailGain);
    ASSERT_GT(tailed.size(), 200u);
    EXPECT_NEAR(72.0f, tailed[100].energy, 1.5f);

    struct Case {
        const char* name;
        const std::vector<intaketest::FrameEnergy>* energies;
        uint32_t thresholdType;
        float definite;
        uint32_t hangOver;
    };
    const Case cases[] = {
        {"decode, counter B", &plain, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH, 83.0f, 27},
        {"train, counter B", &plain, SPCHDET_HIGHTHRESH_TRAIN_DEFSPCH, 85.0f, 27},
        {"decode, 70-dB tail, counter A", &tailed, SPCHDET_HIGHTHRESH_DECODE_DEFSPCH, 83.0f, 54},
        {"train, 70-dB tail, counter A", &tailed, SPCHDET_HIGHTHRESH_TRAIN_DEFSPCH, 85.0f, 54},
    };
    for (const Case& c : cases) {
        Detector d(1, c.thresholdType);
        levels(*c.energies, &d.background, &d.hfBackground);
        SPCHDET_updateThresholds(&d.s, d.background);
        for (const intaketest::FrameEnergy& e : *c.energies)
            d.feed(e.noiseSubtracted, e.highFrequency);

        uint32_t fourth = 0, last = 0;
        loudRun(*c.energies, c.definite, &fourth, &last);
        // The tone starts at 0.5 s, frame 42.4, and ends at 0.9 s, frame 76.3.
        EXPECT_NEAR(44.0, fourth, 2.0) << c.name;
        EXPECT_NEAR(76.0, last, 2.0) << c.name;
        ASSERT_EQ(1u, d.begins().size()) << c.name;
        ASSERT_EQ(1u, d.ends().size()) << c.name;
        EXPECT_EQ(fourth - 30, d.begins()[0]) << c.name;
        EXPECT_NEAR(last + c.hangOver, d.ends()[0], 2.0) << c.name << ": last loud frame " << last;
    }
}

} // namespace
