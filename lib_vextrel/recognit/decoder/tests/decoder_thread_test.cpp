// The decoder thread over the engine's front end fed by the clip feeder: a start request, a tone
// burst detected as speech and decoded to the end of its padded speech (event 8 with its frame
// range), the end request back to inactive, a second run after it; end of file input reported once
// the last utterance is done. The start-of-speech queue and its limit without the thread.
#include "lib_vextrel/recognit/decoder/tests/DecoderTestSupport.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"

#include <math.h>
#include <string.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using recogtest::Clip;
using recogtest::EngineTestEnvironment;

// Data root and configuration of this process only.
const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("decoder-thread-registry");

constexpr uint32_t BOUND_MS = 10000;
constexpr uint32_t RATE = 11025;

// Bed, a tone (1 kHz unless told) at -10 dBFS, bed: one burst of speech for the energy detector.
Clip burst(double bedSeconds, double toneSeconds, double tailSeconds, uint32_t seed, double hertz = 1000.0) {
    Clip clip;
    const auto bed = [&](double seconds) {
        uint32_t state = seed;
        for (uint32_t n = 0; n < static_cast<uint32_t>(seconds * RATE); ++n) {
            state = state * 1664525u + 1013904223u;
            clip.samples.push_back(static_cast<int16_t>(static_cast<int32_t>(state >> 16) % 61 - 30));
        }
    };
    bed(bedSeconds);
    for (uint32_t n = 0; n < static_cast<uint32_t>(toneSeconds * RATE); ++n)
        clip.samples.push_back(static_cast<int16_t>(10362.0 * sin(2.0 * M_PI * hertz * n / RATE)));
    bed(tailSeconds);
    return clip;
}

class DecoderThreadTest : public ::testing::Test {
protected:
    void start(bool fileInput, bool ownSilence = false) {
        // The idle bed paced, so that the decoder of a loaded machine is not left a whole frame
        // ring behind the front end (its frames would expire mid-utterance).
        EngineTestEnvironment::Options options;
        options.feeder.idleBedSpeedup = 16;
        env = std::make_unique<EngineTestEnvironment>(options);
        env->setParameter("GreyFalcon_SpeechDetect_DetectorType", "1");
        if (fileInput)
            env->setParameter("GreyFalcon_Audio_FileInputEnable", "1");
        ASSERT_EQ(RECOG_SUCCESS, env->createInstance());
        recog = env->recog;
        ASSERT_NE(nullptr, recog->frontend);
        ASSERT_NE(nullptr, recog->decoder);
        FRONTEND_resetSignalState(recog, 0.0f);
        vocab = RECOGDAT_createVocab(recog);
        ASSERT_NE(vocab, nullptr);
        words["one"] = decodertest::addModelledWord(vocab, "one", 5, 3, 1);
        words["two"] = decodertest::addModelledWord(vocab, "two", 10, 3, 2);
        if (!ownSilence) {
            grammar = decodertest::makeSlotGrammar(recog, vocab, words, {{"one", "two"}});
            return;
        }
        // "&SIL" with a one-state model of its own, not the recognizer's silence model.
        words["&SIL"] =
            RECOGDAT_addWord(vocab, "&SIL", RECOG_WORD_TYPE_SILENCE, false, 0.0f, RECOG_WORD_ID_SILENCE);
        ASSERT_NE(nullptr, words["&SIL"]);
        const uint32_t counts[MODEL_NUM_STREAMS] = {32, 32, 32, 32};
        ASSERT_EQ(RECOG_SUCCESS, MODEL_createModel("&SIL", counts, 1, &ownSilenceModel, true));
        for (int k = 0; k < MODEL_NUM_STREAMS; ++k)
            for (uint32_t n = 0; n < 32; ++n)
                ownSilenceModel->paDistributions[0]->apStream[k][n] = static_cast<uint16_t>(100 + n);
        ASSERT_EQ(RECOG_SUCCESS, MODEL_appendToArray(&words["&SIL"]->models, ownSilenceModel));
        ASSERT_EQ(RECOG_SUCCESS, MODEL_addReference(ownSilenceModel));
        grammar = decodertest::makeSlotGrammar(recog, vocab, words, {{"&SIL"}, {"one", "two"}, {"&SIL"}});
    }
    void TearDown() override {
        if (HasFailure() && env)
            for (const std::wstring& line : env->log().texts(DidaruzuDovodoro::LOG_LEVEL_INFO))
                if (line.find(L"DECODER") != std::wstring::npos ||
                    line.find(L"Received") != std::wstring::npos ||
                    line.find(L"SPCHDET") != std::wstring::npos ||
                    line.find(L"FRONTEND") != std::wstring::npos)
                    printf("%ls\n", line.c_str());
        env.reset();
    }

    void startRecognition() {
        env->polled.clear();
        const DECODER_HINT_LIST hints{"one"};
        ASSERT_EQ(RECOG_SUCCESS, DECODER_sendStart(recog, grammar, grammar->firstNode, nullptr, 0,
                                                   RECOG_START_MODE_START, 0, 0, &hints));
        ASSERT_TRUE(env->waitForEvent(RECOG_EVENT_RECOGNITION_STARTED, BOUND_MS));
        EXPECT_EQ(DECODER_AWAITING_SPEECH, DECODER_getState(recog));
    }

    // The decoder thread sets its state last when an utterance ends.
    bool waitForState(int32_t state) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BOUND_MS);
        while (DECODER_getState(recog) != state)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::yield();
        return true;
    }

    // The frame range of the next event 8 (events polled before are forgotten first).
    std::pair<uint32_t, uint32_t> awaitStopped() {
        std::erase_if(env->polled, [](const recogtest::PolledEvent& e) {
            return e.number == RECOG_EVENT_RECOGNITION_STOPPED;
        });
        const auto event = env->waitForEvent(RECOG_EVENT_RECOGNITION_STOPPED, BOUND_MS);
        EXPECT_TRUE(event.has_value());
        std::pair<uint32_t, uint32_t> range{0, 0};
        if (event) {
            memcpy(&range.first, event->data.data(), 4);
            memcpy(&range.second, event->data.data() + 4, 4);
        }
        return range;
    }

    RECOG_DECODER_STRUCT* online() { return &recog->decoder->recogDecoderStruct[RECOGDAT_ONLINE_DECODER]; }

    // The frames of the last utterance (frames from first) whose observation or energy the decoder
    // did not take from that frame of the ring: one skipped or taken twice shifts all after it.
    std::vector<uint32_t> framesDecodedOtherwise(uint32_t first, uint32_t frames) {
        const RECOG_DECODER_STRUCT* pds = online();
        std::vector<uint32_t> differing;
        FRONTEND_lockFrames(recog);
        for (uint32_t t = 0; t < frames; ++t) {
            FRONTEND_FRAME* frame = nullptr;
            if (FRONTEND_getFrame(recog, first + t, &frame) != FRONTEND_FRAME_SUCCESS || frame == nullptr ||
                memcmp(&frame->vqFrame, &pds->aObservationHistory[t], sizeof(FEVQ_FRAME)) != 0 ||
                frame->fNoiseSubtractedEnergy + frame->fGainDeficit != pds->afEnergyHistory[t])
                differing.push_back(first + t);
        }
        FRONTEND_unlockFrames(recog);
        return differing;
    }

    std::unique_ptr<EngineTestEnvironment> env;
    RECOG_HANDLE recog = nullptr;
    RECOG_VOCAB vocab = nullptr;
    RECOG_GRAMMAR grammar = nullptr;
    std::map<std::string, RECOG_WORD> words;
    MODEL_WORD_MODEL* ownSilenceModel = nullptr;
};

TEST_F(DecoderThreadTest, AToneBurstIsDecodedToTheEndOfItsPaddedSpeechThenTheRunEndsAndStartsAgain) {
    start(false);
    startRecognition();
    env->feeder->queueClip(burst(0.6, 0.4, 1.2, 7));
    const auto [first, last] = awaitStopped();
    // The burst's 34 frames, backed up and padded by the detector (frame numbers count from the
    // start of input, bed included).
    EXPECT_GE(last - first + 1, 34u);
    EXPECT_LT(last - first + 1, 848u);
    EXPECT_TRUE(env->log().waitFor(L"DECODER: Utt Start Frame: " + std::to_wstring(first) + L";   End: " +
                                   std::to_wstring(last) + L";   Length: " +
                                   std::to_wstring(last - first + 1)));
    EXPECT_TRUE(waitForState(DECODER_IDLE));
    // No word results yet: no gain update, the utterance's maximum is logged instead.
    EXPECT_TRUE(env->log().containsLine(L"DECODER: This utterance:  NoiseSubUttMax = "));
    {
        std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> lock(online()->mutex);
        EXPECT_TRUE(online()->pendingHintLists.empty()); // the start's hints were taken
    }

    ASSERT_FALSE(DECODER_sendEnd(recog, 0));
    awaitStopped();
    EXPECT_EQ(DECODER_INACTIVE, DECODER_getState(recog));
    EXPECT_TRUE(recog->decoder->bDecoderStopped);

    // A second run on the same thread and front end.
    startRecognition();
    env->feeder->queueClip(burst(0.6, 0.4, 1.2, 11));
    const auto again = awaitStopped();
    EXPECT_GT(again.second, again.first + 34u);
    ASSERT_FALSE(DECODER_sendEnd(recog, 0));
    awaitStopped();
    EXPECT_EQ(DECODER_INACTIVE, DECODER_getState(recog));
}

// The decoder takes the frames the ring holds in stretches: every frame of an utterance is still
// decoded once and in order, and a second run (whose frames may carry the numbers of the first's)
// decodes its own frames, not the first run's.
TEST_F(DecoderThreadTest, EveryFrameOfAnUtteranceIsDecodedOnceInOrderInEachRun) {
    start(false);
    for (const auto& [seed, hertz] : {std::pair{3u, 700.0}, std::pair{13u, 1900.0}}) {
        SCOPED_TRACE(hertz);
        startRecognition();
        // 1.5 s of tone: a utterance of several stretches of fetched frames.
        env->feeder->queueClip(burst(0.6, 1.5, 1.2, seed, hertz));
        const auto [first, last] = awaitStopped();
        ASSERT_TRUE(waitForState(DECODER_IDLE));
        const uint32_t frames = last - first + 1;
        ASSERT_GE(frames, 127u);
        ASSERT_LT(frames, 848u);
        const std::vector<uint32_t> differing = framesDecodedOtherwise(first, frames);
        EXPECT_TRUE(differing.empty()) << differing.size() << " frames differ, the first " << differing[0];
        ASSERT_FALSE(DECODER_sendEnd(recog, 0));
        awaitStopped();
    }
}

// A decoder that has caught up sleeps until the front end wakes it: for the frames it asked for,
// and at once when padded speech ends. With no deadline to fall back on, a lost wake-up leaves the
// utterance undecoded past the bound. At real time the decoder catches up over and over.
TEST_F(DecoderThreadTest, ACaughtUpDecoderIsWokenForItsFramesAndAtOnceAtTheUtterancesEnd) {
    start(false);
    const uint64_t toneSamples = RATE * 3;
    for (const uint32_t wakeFrames : {100000u, 8u}) {
        SCOPED_TRACE(wakeFrames);
        // Woken only by the front end: the frames asked for never come in the first run, so only
        // the end of padded speech can wake it there.
        online()->dwWakeFrames = wakeFrames;
        online()->dwWakeDeadlineMs = 20 * BOUND_MS;
        startRecognition();
        env->feeder->setClipSpeedup(1);
        const uint64_t clipStart = env->feeder->queueClip(burst(0.6, 3.0, 1.2, 17));
        const uint64_t toneStart = clipStart + uint64_t(0.6 * RATE);
        if (wakeFrames < 100000u) {
            // Mid-utterance, woken every few frames: 100 frames past the start of speech are decoded
            // while the tone is still being delivered (the end of speech cannot have woken it yet).
            ASSERT_TRUE(waitForState(DECODER_PROCESSING_SPEECH));
            const uint32_t target = online()->dwNextFrame.load() + 100;
            const auto toneDelivered = [&] {
                return env->feeder->deliveredSampleCount() >= toneStart + toneSamples;
            };
            bool reached = false;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BOUND_MS);
            while (!reached && !toneDelivered() && std::chrono::steady_clock::now() < deadline) {
                reached = online()->dwNextFrame.load() >= target && !toneDelivered();
                std::this_thread::yield();
            }
            EXPECT_TRUE(reached) << "the decoder was not woken for its frames before the tone ended";
        }
        const auto [first, last] = awaitStopped();
        ASSERT_TRUE(waitForState(DECODER_IDLE));
        env->feeder->setClipSpeedup(0);
        const uint32_t frames = last - first + 1;
        ASSERT_GE(frames, 250u);
        ASSERT_LT(frames, 848u);
        // Every frame once, in order.
        const std::vector<uint32_t> differing = framesDecodedOtherwise(first, frames);
        EXPECT_TRUE(differing.empty()) << differing.size() << " frames differ, the first " << differing[0];
        ASSERT_FALSE(DECODER_sendEnd(recog, 0));
        awaitStopped();
    }
}

TEST_F(DecoderThreadTest, EndOfFileInputIsReportedAfterTheLastUtterance) {
    start(true);
    startRecognition();
    env->feeder->queueClip(burst(0.6, 0.4, 1.2, 5));
    env->feeder->queueEndOfInput();
    awaitStopped();
    EXPECT_TRUE(env->waitForEvent(RECOG_EVENT_END_OF_INPUT_FILE, BOUND_MS));
    // Input ended (while the utterance was decoded or after it): reported once it was done.
    EXPECT_TRUE(
        env->log().waitFor(L"Successfully reported END_OF_INPUT_FILE to app in DECODER_processEOIFstatus"));
    EXPECT_EQ(0xFFFFFFFFu, online()->dwLastVQCompleteFrameOfFile);
    ASSERT_FALSE(DECODER_sendEnd(recog, 0));
    awaitStopped();
}

// Only the recognizer's silence model takes the front end's silence PDFs: one the vocabulary brings
// keeps its own distributions through an utterance, while the recognizer's follows the frames.
TEST_F(DecoderThreadTest, AVocabularysOwnSilenceModelKeepsItsDistributions) {
    start(false, true);
    MODEL_STATE_ENTRY** own = ownSilenceModel->paDistributions;
    const uint16_t* ownCosts = own[0]->apStream[0];
    startRecognition();
    EXPECT_EQ(ownSilenceModel, online()->pSilenceModel);
    env->feeder->queueClip(burst(0.6, 0.4, 1.2, 9));
    awaitStopped();
    ASSERT_TRUE(waitForState(DECODER_IDLE));

    FRONTEND_lockFrames(recog);
    {
        DidaruzuDovodoro::OSIL::Guard guard(recog->frontend->sSilencePDFRingBuffer.lock);
        EXPECT_EQ(own, ownSilenceModel->paDistributions);
        EXPECT_EQ(ownCosts, ownSilenceModel->paDistributions[0]->apStream[0]);
        EXPECT_EQ(131u, ownCosts[31]);
        const FEVQ_SILENCE_PDF* framePdf = online()->currentFrame.pSilencePdf;
        EXPECT_NE(nullptr, framePdf);
        if (framePdf != nullptr && recog->silenceModel->paDistributions != nullptr)
            EXPECT_EQ(framePdf->au16Cost[0], recog->silenceModel->paDistributions[0]->apStream[0]);
        else
            ADD_FAILURE() << "the recognizer's silence model has no PDF";
    }
    FRONTEND_unlockFrames(recog);
    ASSERT_FALSE(DECODER_sendEnd(recog, 0));
    awaitStopped();
}

using StartOfSpeechQueue = decodertest::DecoderTest;

TEST_F(StartOfSpeechQueue, KeepsOrderAndDropsTheOldestOfA501stEntry) {
    RECOG_DECODER_STRUCT* pds = online();
    for (uint32_t frame = 0; frame < DECODER_START_OF_SPEECH_QUEUE_SIZE + 1; ++frame)
        DECODER_queueStartOfSpeech(pds, 1000 + frame);
    EXPECT_EQ(1u, debugLinesHolding(L"DECODER: WARNING -- discarding item in Start of Speech queue"));
    EXPECT_EQ(static_cast<uint32_t>(DECODER_START_OF_SPEECH_QUEUE_SIZE), pds->dwStartOfSpeechQueueCount);
    uint32_t frame = 0;
    ASSERT_TRUE(DECODER_takeStartOfSpeech(pds, &frame));
    EXPECT_EQ(1001u, frame);
    ASSERT_TRUE(DECODER_takeStartOfSpeech(pds, &frame));
    EXPECT_EQ(1002u, frame);
    DECODER_clearStartOfSpeechQueue(pds);
    EXPECT_FALSE(DECODER_takeStartOfSpeech(pds, &frame));
}

// The state handlers without the thread: starts from idle (a queued start of speech, a restart
// inside and outside the decoded frames), a start of speech while awaiting and while processing.
class DecoderStates : public decodertest::DecoderTest {
protected:
    void SetUp() override {
        DecoderTest::SetUp();
        words["one"] = addWord("one", 5);
        grammar = makeGrammar({{"one"}});
        DECODER_InitForRecog(recog, online(), grammar);
    }
    uint32_t deliver(uint16_t type, const void* data, uint16_t length) {
        PMS_MSG_HEADER header{};
        header.msgType = type;
        header.dataLen = length;
        alignas(8) uint8_t buffer[sizeof(DECODER_START_RECORD)] = {};
        memcpy(buffer, data, length);
        return DECODER_handleMessage(recog, online(), &header, buffer);
    }
    uint32_t start(uint32_t mode, uint32_t frame) {
        DECODER_START_RECORD record{};
        record.hGrammar = grammar;
        record.hStartNode = grammar->firstNode;
        record.startMode = mode;
        record.restartFrame = frame;
        record.hintListKey = DECODER_storeHints(online(), nullptr, nullptr);
        return deliver(SYSMSG_START, &record, sizeof record);
    }
    RECOG_GRAMMAR grammar = nullptr;
};

TEST_F(DecoderStates, StartsFromIdleAndStartsOfSpeech) {
    RECOG_DECODER_STRUCT* pds = online();
    const struct {
        const char* name;
        uint32_t mode, frame, next;
        bool queued;
        int32_t state;
        int32_t offset;
    } cases[] = {
        {"queued start of speech", RECOG_START_MODE_START, 0, 0, true, DECODER_PROCESSING_SPEECH, 1200},
        {"nothing queued", RECOG_START_MODE_START, 0, 0, false, DECODER_AWAITING_SPEECH, -1},
        {"restart inside the decoded frames", RECOG_START_MODE_RESTART_AT_FRAME, 400, 500, false,
         DECODER_PROCESSING_SPEECH, 400},
        {"restart at the next frame - 1", RECOG_START_MODE_RESTART_AT_FRAME, 499, 500, false,
         DECODER_AWAITING_SPEECH, -1},
    };
    for (const auto& c : cases) {
        pds->decoderState.store(DECODER_IDLE);
        pds->iUttFrameOffset = -1;
        pds->dwNextFrame.store(c.next);
        DECODER_clearStartOfSpeechQueue(pds);
        if (c.queued)
            DECODER_queueStartOfSpeech(pds, 1200);
        start(c.mode, c.frame);
        EXPECT_EQ(c.state, pds->decoderState.load()) << c.name;
        EXPECT_EQ(c.offset, pds->iUttFrameOffset) << c.name;
        EXPECT_TRUE(pds->pendingHintLists.empty()) << c.name;
    }
    EXPECT_EQ(1u, debugLinesHolding(L"Starting from queued start of speech frame 1200 in idle"));
    EXPECT_EQ(1u, debugLinesHolding(
                      L"DECODER: Tried to restart outside spchdet bounds!  Going to AWAITING_SPEECH state"));

    // Awaiting: a start of speech begins the utterance there; processing: it is queued.
    const DECODER_SPEECH_EVENT speech{77, 5000};
    EXPECT_EQ(0u, deliver(RECOG_FRONTEND_SYSMSG_SPEECH_EVENT, &speech, sizeof speech));
    EXPECT_EQ(DECODER_PROCESSING_SPEECH, pds->decoderState.load());
    EXPECT_EQ(77, pds->iUttFrameOffset);
    EXPECT_EQ(77u, pds->dwNextFrame.load());
    const DECODER_SPEECH_EVENT later{300, 6000};
    deliver(RECOG_FRONTEND_SYSMSG_SPEECH_EVENT, &later, sizeof later);
    EXPECT_EQ(1u, pds->dwStartOfSpeechQueueCount);
    EXPECT_EQ(300u, pds->dwStartOfSpeechFrame);
    EXPECT_EQ(77, pds->iUttFrameOffset);
}

} // namespace
