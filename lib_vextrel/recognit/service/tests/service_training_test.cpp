// The recognizer service's noise samples and training runs over a live instance fed by the clip
// feeder, the terminal library's noise-sample and training threads, and the test as the speech
// thread that says the prompted words: an operator preparation from its noise sample through the
// training of an untrained word, an update word's run, all numbers with nothing to train, an
// aborted training and an aborted noise sample; each with the service's events in their order.
#include "lib_vextrel/recognit/service/RecognizerServiceImplGreyfalcon.h"
#include "lib_vextrel/recognit/service/tests/ServiceTestSupport.h"

#include "lib_vextrel/SYSAUDIO/NodeWait.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/TMPLSEND/TSND.h"
#include "lib_vextrel/TRAIN/TRAIN.h"
#include "lib_vextrel/TRAIN/TrainPause.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/noisesample/NOISESAMP.h"
#include "lib_vextrel/recognit/noisesample/tests/NoiseSampleTestSupport.h"
#include "lib_vextrel/recognit/testsupport/SpeechPeer.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/TempRegistry.h"
#include "tools/recogtools/tests/SpokenWords.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("recog-service-training-registry");

constexpr uint32_t BOUND_MS = 30000;
// The training thread has taken a prompt as done.
constexpr uint32_t PROMPT_DONE_TAKEN = 0x108;

using Events = std::vector<std::pair<int32_t, int32_t>>;

class RecordingCallback : public RecognizerServiceCallbackV1 {
public:
    void onRecognizerEvent(const RecognitionEvent& event) override {
        std::lock_guard<std::mutex> lock(mutex);
        events.emplace_back(event.type, event.detail);
        changed.notify_all();
    }
    // The events from `from` on, once there are `count` of them (bounded).
    Events waitFor(size_t from, size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(BOUND_MS),
                         [&] { return events.size() >= from + count; });
        return Events(events.begin() + long(std::min(from, events.size())), events.end());
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    Events events;
};

recogtest::EngineTestEnvironment::Options environmentOptions() {
    recogtest::EngineTestEnvironment::Options options;
    options.feeder.noiseAmplitude = noisesampletest::NOISE_AMPLITUDE;
    options.feeder.idleBedSpeedup = 16;
    options.feeder.maxFramesAhead = 100;
    return options;
}

class ServiceRunsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        answers = {};
        const std::vector<recogtest::Clip> prompts = noisesampletest::promptWords();
        for (size_t i = 0; i < prompts.size(); ++i)
            answers[noisesampletest::PROMPT_WORDS[i]] = {{prompts[i]}, NOISESAMP_EVENT_SPEECH_PROMPT_END};
        testsupport::TempDir dir("service-training-words");
        for (const recogtoolstest::Variant& v : {recogtoolstest::Variant{150, 45}, {180, 55}})
            answers["one"].clips.push_back(
                recogtest::readWavClip(recogtoolstest::speakWord(dir.path(), "one", v, 11025)));
        answers["one"].listening = PROMPT_DONE_TAKEN;
    }
    static void TearDownTestSuite() { answers.clear(); }

    void SetUp() override {
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, const char*>>{{"NoiseSamplePrompts", "red;green;blue"},
                                                              {"GreyFalcon_Train_RandomizeEnable", "0"},
                                                              {"GreyFalcon_SpeechDetect_DetectorType", "1"},
                                                              {"GreyFalcon_Train_EmbeddedRepetitions", "0"},
                                                              {"GreyFalcon_Train_DiscreteRepetitions", "2"},
                                                              {"GreyFalcon_Train_DeleteVqFilesEnable", "0"},
                                                              {"NoiseSampleTimeout", "2000000000"}})
            env.setParameter(name, value);
        ASSERT_EQ(RECOG_SUCCESS, env.createInstance());
        FRONTEND_resetSignalState(env.recog, 0.0f);
        Vextrel::Train::setPromptPause([](uint32_t) {});
        ASSERT_NO_FATAL_FAILURE(servicetest::startService(env, service, log, callback));
    }
    void TearDown() override {
        if (HasFailure())
            for (const std::wstring& line : env.log().texts(DidaruzuDovodoro::LOG_LEVEL_INFO))
                if (line.find(L"NOISE") != std::wstring::npos || line.find(L"Noise") != std::wstring::npos ||
                    line.find(L"TRAIN") != std::wstring::npos || line.find(L"ASSERT") != std::wstring::npos)
                    printf("%ls\n", line.c_str());
        peer.reset();
        EXPECT_TRUE(
            Vextrel::Sysaudio::waitForNodeToGo("V_TRAIN", std::chrono::milliseconds(BOUND_MS), [] {}));
        EXPECT_TRUE(
            Vextrel::Sysaudio::waitForNodeToGo("V_NOISE_SAMPLE", std::chrono::milliseconds(BOUND_MS), [] {}));
        Vextrel::Train::setPromptPause({});
        service->clearVocabulary();
        service->shutdown();
        service.reset();
        SYSAUDIO_shutdown();
        // Template send runs until told to end (the next start-up starts it again).
        EXPECT_TRUE(TSND_shutdown(5000));
        servicetest::stopServiceThreads();
    }
    // The operator and the speech thread; untrained: whether every word counts as trained.
    void startOperator(bool untrained, std::map<std::string, speechtest::Answer> said = answers) {
        env.setParameter("GreyFalcon_System_BypassRecognizerEnable", untrained ? "0" : "1");
        env.setParameter("Disable_NoiseSample", "1");
        service->setOperator(L"op7", false);
        peer = std::make_unique<speechtest::SpeechPeer>(env, std::move(said));
    }
    size_t timesSpoken(const std::string& text) const {
        const std::vector<std::string> spoken = peer->spoken();
        return size_t(std::count(spoken.begin(), spoken.end(), text));
    }

    static inline std::map<std::string, speechtest::Answer> answers;
    recogtest::EngineTestEnvironment env{environmentOptions()};
    std::shared_ptr<testsupport::CapturingLogger> log = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<RecordingCallback> callback = std::make_shared<RecordingCallback>();
    std::unique_ptr<Recognizer::RecognizerServiceImplGreyfalcon> service;
    std::unique_ptr<speechtest::SpeechPeer> peer;
};

// An untrained word keeps the noise sample due: the sample runs first, its end starts the
// training, and the training's end completes the preparation.
TEST_F(ServiceRunsTest, APreparationSamplesTheNoiseThenTrainsTheUntrainedWord) {
    startOperator(true);
    ASSERT_TRUE(service->hasUntrainedWords());
    service->requestNoiseSample();
    const size_t before = callback->size();
    EXPECT_TRUE(service->prepareOperator());
    const Events expected = {{RECOG_EVENT_OPER_PREP_STARTED, 0},     {RECOG_EVENT_NOISE_SAMPLE_STARTED, 0},
                             {RECOG_EVENT_NOISE_SAMPLE_COMPLETE, 0}, {RECOG_EVENT_TRAINING_STARTED, 0},
                             {RECOG_EVENT_TRAINING_COMPLETE, 0},     {RECOG_EVENT_OPER_PREP_COMPLETE, 3}};
    EXPECT_EQ(expected, callback->waitFor(before, expected.size()));
    EXPECT_TRUE(service->isOperatorReady());
    EXPECT_FALSE(service->hasUntrainedWords());
    for (const char* word : {"red", "green", "blue"})
        EXPECT_EQ(1u, timesSpoken(word)) << word;
    EXPECT_EQ(2u, timesSpoken("one"));
}

TEST_F(ServiceRunsTest, AnUpdateWordIsTrainedByItself) {
    startOperator(false);
    service->noiseSampleDone(true); // a recent sample: none is due
    service->setUpdateWord(L"one");
    const size_t before = callback->size();
    EXPECT_TRUE(service->prepareOperator());
    const Events expected = {{RECOG_EVENT_OPER_PREP_STARTED, 0},
                             {RECOG_EVENT_TRAINING_STARTED, 0},
                             {RECOG_EVENT_UPDATE_TRAINING_COMPLETE, 0},
                             {RECOG_EVENT_OPER_PREP_COMPLETE, 4}};
    EXPECT_EQ(expected, callback->waitFor(before, expected.size()));
    EXPECT_GE(timesSpoken("one"), 1u);
    EXPECT_TRUE(service->isOperatorReady());
    // A word the vocabulary does not hold starts nothing.
    const size_t after = callback->size();
    EXPECT_FALSE(service->trainWord(L"absent"));
    EXPECT_EQ(after, callback->size());
}

// No word is made of digits: the run has nothing to train and ends at once.
TEST_F(ServiceRunsTest, AllNumbersWithoutDigitWordsEndAtOnce) {
    startOperator(false);
    service->noiseSampleDone(true);
    service->requestUpdateAllNumbers();
    const size_t before = callback->size();
    EXPECT_TRUE(service->prepareOperator());
    const Events expected = {{RECOG_EVENT_OPER_PREP_STARTED, 0},
                             {RECOG_EVENT_UPDATE_TRAINING_COMPLETE, 0},
                             {RECOG_EVENT_OPER_PREP_COMPLETE, 4}};
    EXPECT_EQ(expected, callback->waitFor(before, expected.size()));
    EXPECT_TRUE(service->isOperatorReady());
    // Only that the training is done (language string 167) was said.
    EXPECT_EQ(std::vector<std::string>{DidaruzuDovodoro::OSIL::narrow(SPK_VLoadString(167))}, peer->spoken());
}

TEST_F(ServiceRunsTest, AnAbortedTrainingFailsThePreparation) {
    startOperator(true, {}); // the operator says nothing
    service->noiseSampleDone(true);
    const size_t before = callback->size();
    EXPECT_TRUE(service->prepareOperator());
    const Events started = {{RECOG_EVENT_OPER_PREP_STARTED, 0}, {RECOG_EVENT_TRAINING_STARTED, 0}};
    ASSERT_EQ(started, callback->waitFor(before, started.size()));
    ASSERT_TRUE(peer->waitForSpoken(1));
    service->abortOperatorPreparation();
    Events expected = started;
    expected.insert(expected.end(), {{RECOG_EVENT_TRAINING_FAILED, 0}, {RECOG_EVENT_OPER_PREP_FAILED, 0}});
    EXPECT_EQ(expected, callback->waitFor(before, expected.size()));
    EXPECT_FALSE(service->isOperatorReady());
    EXPECT_TRUE(service->hasUntrainedWords());
}

// The abort reaches the terminal's noise-sample thread, which reports the sample interrupted.
TEST_F(ServiceRunsTest, AnAbortedNoiseSampleFailsThePreparation) {
    startOperator(true, {}); // the operator says nothing
    service->requestNoiseSample();
    const size_t before = callback->size();
    EXPECT_TRUE(service->prepareOperator());
    const Events started = {{RECOG_EVENT_OPER_PREP_STARTED, 0}, {RECOG_EVENT_NOISE_SAMPLE_STARTED, 0}};
    ASSERT_EQ(started, callback->waitFor(before, started.size()));
    ASSERT_TRUE(peer->waitForSpoken(1));
    service->abortOperatorPreparation();
    Events expected = started;
    expected.insert(expected.end(),
                    {{RECOG_EVENT_NOISE_SAMPLE_FAILED, 0}, {RECOG_EVENT_OPER_PREP_FAILED, 0}});
    EXPECT_EQ(expected, callback->waitFor(before, expected.size()));
    EXPECT_TRUE(
        env.log().waitFor(L"RRREPLAY MARKER:  Noise sample interrupted", 1, std::chrono::milliseconds(0)));
    EXPECT_FALSE(service->isOperatorReady());
}

} // namespace
