// The adaptation thread on its queue: resume and suspend (directly and by the resource monitor),
// runs begun by INITIATE with their embedded-strings file, the end of a run at the training's
// TRAIN_DONE, back-to-back runs, suspension and shutdown while a training runs, and the
// persistent-save filter over runs.
#include "lib_vextrel/recognit/Recognizer/VextrelHostInterfaces.h"
#include "lib_vextrel/recognit/adaptation/tests/AdaptationTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace adapttest {
namespace {

using namespace std::chrono_literals;

// The adaptation controller of the host, with answers a test sets.
class TestController : public Recognizer::RecognizerAdaptationControllerInterface {
public:
    void setResourceReserves(uint32_t, uint32_t, uint32_t) override {}
    bool isAdaptationSupported() override { return supported.load(); }
    bool mayAdaptNow() override { return mayAdapt.load(); }
    void adaptationRefused() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++refusals;
        changed.notify_all();
    }
    bool waitForRefusals(int count, std::chrono::milliseconds bound = 5s) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, bound, [&] { return refusals >= count; });
    }

    std::atomic<bool> supported{true};
    std::atomic<bool> mayAdapt{true};

private:
    std::mutex mutex;
    std::condition_variable changed;
    int refusals = 0;
};

class AdaptationThreadTest : public AdaptationTest {
protected:
    void SetUp() override {
        AdaptationTest::SetUp();
        configure();
    }

    void configure() {
        env->setParameter("GreyFalcon_Adapt_PrintDebugLevel", "2");
        controller = std::make_shared<TestController>();
        env->hostInterfaces = std::make_shared<Recognizer::VextrelRecognizerConfigurationInterfaceImpl>(
            env->fileIO, controller, env->feeder, env->events,
            std::make_shared<Recognizer::VextrelMultiMicSpDetFactoryImpl>([](bool* supported) {
                *supported = false;
                return true;
            }));
    }

    // Everything of this test stopped, then a new environment with these options.
    void restart(recogtest::EngineTestEnvironment::Options options) {
        if (recog != nullptr && ownsAdaptation)
            ADAPT_shutdown(recog);
        if (recog != nullptr && ownsTracker)
            WER_shutdown(recog);
        ownsAdaptation = ownsTracker = false;
        recog = nullptr;
        adapt = nullptr;
        cursor = 0;
        env.reset();
        env = std::make_unique<recogtest::EngineTestEnvironment>(options);
        env->setParameter("GreyFalcon_Train_RandomizeEnable", "0");
        configure();
    }

    bool logged(const std::wstring& text, size_t times = 1) {
        return env->log().waitFor(text, times, 5000ms);
    }

    int32_t state() {
        DidaruzuDovodoro::OSIL::Guard guard(adapt->lock);
        return adapt->state;
    }

    // The thread is up (event 45), the interface allows adaptation and a RESUME made it active.
    void startCollecting(const std::vector<std::string>& words, bool trainingRuns = false) {
        startAdaptation(words, trainingRuns);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(adapt->thread, nullptr);
        ASSERT_TRUE(next(RECOG_EVENT_ADAPT_SUSPENDED).has_value());
        ADAPT_setEnabledByApi(recog, 1);
        ASSERT_EQ(ADAPT_resume(recog), RECOG_SUCCESS);
        ASSERT_TRUE(next(RECOG_EVENT_ADAPT_ENABLED).has_value());
        ASSERT_EQ(state(), ADAPT_STATE_COLLECTING);
    }

    // Three examples each of seven answers "one two", "one two <three>", ... (three do-not-use):
    // 21 usable examples of one and of two.
    void collectOneTwo(uint8_t firstMark = 1) {
        uint8_t mark = firstMark;
        for (int i = 0; i < 7; ++i) {
            std::vector<Said> words = {{"one"}, {"two"}};
            for (int k = 0; k < i; ++k)
                words.push_back({"three", true});
            for (int r = 0; r < 3; ++r)
                keep(words, mark++);
        }
    }

    // Collecting with the training thread held, the examples of "one two" and one adaptable.
    void prepareRun() {
        startCollecting({"one", "two", "three"});
        ASSERT_FALSE(HasFatalFailure());
        collectOneTwo();
        makeAdaptable("one");
    }

    // INITIATE begins a run: event 9 and the training's start on its queue.
    void beginRun() {
        ASSERT_EQ(ADAPT_initiate(recog), RECOG_SUCCESS);
        ASSERT_TRUE(next(RECOG_EVENT_ADAPT_BEGIN).has_value());
        ASSERT_EQ(trainingMessage(), std::optional<uint16_t>(RECOG_TRAIN_SYSMSG_START));
        ASSERT_EQ(state(), ADAPT_STATE_TRAINING);
    }

    // The training ends; the run's end is handled.
    void endRun() {
        const size_t ends = env->log().countLines(L"ADAPT: end handling RECOG_EVENT_TRAIN_DONE message");
        finishTraining();
        ASSERT_TRUE(next(RECOG_EVENT_ADAPT_DONE).has_value());
        ASSERT_TRUE(logged(L"ADAPT: end handling RECOG_EVENT_TRAIN_DONE message", ends + 1));
    }

    std::string flashFile(const std::string& name) {
        return std::filesystem::exists(env->flashPath(name)) ? testsupport::readFile(env->flashPath(name))
                                                             : std::string("<none>");
    }

    std::shared_ptr<TestController> controller;
};

TEST_F(AdaptationThreadTest, DisabledInTheConfigurationThereIsNoThreadAndNoEvent) {
    env->setParameter("GreyFalcon_Adaptation_Enable", "0");
    startAdaptation({"one"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(adapt->thread, nullptr);
    EXPECT_EQ(adapt->queueId, ADAPT_NO_QUEUE);
    EXPECT_EQ(ADAPT_resume(recog), RECOG_FAILURE);
    EXPECT_EQ(ADAPT_suspend(recog, 1), RECOG_FAILURE);
    EXPECT_EQ(ADAPT_initiate(recog), RECOG_FAILURE);
    EXPECT_EQ(RECOG_resumeAdaptation(recog), RECOG_FAILURE);
    EXPECT_EQ(RECOG_suspendAdaptation(recog, true), RECOG_FAILURE);
    EXPECT_EQ(ADAPT_getBusyState(recog), -1);
    const std::vector<uint32_t> seen = numbers();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), RECOG_EVENT_ADAPT_ENABLED), 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), RECOG_EVENT_ADAPT_SUSPENDED), 0);
    EXPECT_EQ(ADAPT_shutdown(recog), RECOG_SUCCESS);
    EXPECT_EQ(recog->adaptation, nullptr);
    ownsAdaptation = false;
}

// RESUME becomes active only with the interface's consent, a device whose gain goes down to
// -17 dB, and the host's resources; each refusal says why.
TEST_F(AdaptationThreadTest, ResumeNeedsTheInterfaceTheHardwareAndTheResources) {
    struct Case {
        const char* name;
        bool enabledByApi;
        float deviceMinimumGain;
        const char* agcMinimum; // null: the default
        bool resources;
        const wchar_t* refusal; // null: adaptation becomes active
    };
    const Case cases[] = {
        {"right after start-up", false, -50.0f, nullptr, true,
         L"ADAPT: Ignore resume request because it is disabled by API."},
        {"a device down to -10 dB", true, -10.0f, nullptr, true,
         L"ADAPT: Ignore resume request because of hardware limitation(s)."},
        {"gain control limited to -10 dB", true, -50.0f, "-10", true,
         L"ADAPT: Ignore resume request because of hardware limitation(s)."},
        {"no resources", true, -50.0f, nullptr, false,
         L"ADAPT: Ignore resume request because of resource limits."},
        {"everything allows it", true, -50.0f, nullptr, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recogtest::EngineTestEnvironment::Options options;
        options.feeder.minGainDb = c.deviceMinimumGain;
        restart(options);
        if (c.agcMinimum != nullptr)
            env->setParameter("GreyFalcon_Agc_Minimum", c.agcMinimum);
        controller->supported = c.resources;
        startAdaptation({"one"});
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(next(RECOG_EVENT_ADAPT_SUSPENDED).has_value());
        ADAPT_setEnabledByApi(recog, c.enabledByApi ? 1 : 0);
        ASSERT_EQ(RECOG_resumeAdaptation(recog), RECOG_SUCCESS);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(next(RECOG_EVENT_ADAPT_ENABLED).has_value());
            EXPECT_EQ(state(), ADAPT_STATE_COLLECTING);
            EXPECT_TRUE(logged(L"ADAPT: got a resume request. Adaptation is enabled."));
        } else {
            EXPECT_TRUE(logged(c.refusal));
            EXPECT_EQ(state(), ADAPT_STATE_IDLE);
            const std::vector<uint32_t> seen = numbers();
            EXPECT_EQ(std::count(seen.begin(), seen.end(), RECOG_EVENT_ADAPT_ENABLED), 0);
        }
    }
}

TEST_F(AdaptationThreadTest, IdleKeepsOrDeletesTheExamplesAsTheSuspensionSays) {
    startCollecting({"one", "two"});
    ASSERT_FALSE(HasFatalFailure());
    keep({{"one"}, {"two"}}, 1);
    ASSERT_EQ(ADAPT_suspend(recog, 0), RECOG_SUCCESS);
    ASSERT_TRUE(next(RECOG_EVENT_ADAPT_SUSPENDED).has_value());
    EXPECT_EQ(state(), ADAPT_STATE_IDLE);
    EXPECT_EQ(exampleFiles().size(), 1u);

    // INITIATE in IDLE changes nothing.
    ASSERT_EQ(ADAPT_initiate(recog), RECOG_SUCCESS);
    ASSERT_TRUE(logged(L"ADAPT:Received a INITIATE message while in the IDLE state."));
    EXPECT_EQ(state(), ADAPT_STATE_IDLE);
    EXPECT_EQ(exampleFiles().size(), 1u);

    // SUSPEND with deletion in IDLE deletes what was collected.
    ASSERT_EQ(ADAPT_suspend(recog, 1), RECOG_SUCCESS);
    ASSERT_TRUE(next(RECOG_EVENT_ADAPT_SUSPENDED).has_value());
    ASSERT_TRUE(logged(L"ADAPT:Received a SUSPEND message while in the IDLE state."));
    EXPECT_TRUE(exampleFiles().empty());
    EXPECT_EQ(LIST_getCount(&adapt->utterances), 0);
    EXPECT_EQ(LIST_getCount(&adapt->words), 0);
    const std::vector<uint32_t> seen = numbers();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), RECOG_EVENT_ADAPT_BEGIN), 0);
}

// The resource monitor resumes adaptation at its first evaluation, suspends it (deleting the
// collected examples, waiting until it is idle) at a shortage and resumes it only past the
// collect reserve.
TEST_F(AdaptationThreadTest, TheResourceMonitorSuspendsAndResumesAdaptation) {
    RECOG_resetResourceMonitor();
    startAdaptation({"one", "two"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(next(RECOG_EVENT_ADAPT_SUSPENDED).has_value());
    ADAPT_setEnabledByApi(recog, 1);
    RECOG_enableResourceMonitor();
    RECOG_RESOURCE_STATUS status{};
    status.heapAvailable = 10u << 20;
    status.heapReserved = 4u << 20;
    status.ramFileSystemAvailable = 8u << 20;
    status.ramFileSystemReserved = 1u << 20;
    RECOG_updateResourceStatus(status);
    ASSERT_TRUE(next(RECOG_EVENT_ADAPT_ENABLED).has_value());
    ASSERT_EQ(ADAPT_getBusyState(recog), ADAPT_STATE_COLLECTING);
    keep({{"one"}, {"two"}}, 1);
    ASSERT_EQ(exampleFiles().size(), 1u);

    // The heap at its reserve: the synchronous suspension returns once adaptation is idle.
    status.heapAvailable = status.heapReserved;
    RECOG_updateResourceStatus(status);
    EXPECT_EQ(ADAPT_getBusyState(recog), ADAPT_STATE_IDLE);
    EXPECT_TRUE(next(RECOG_EVENT_ADAPT_SUSPENDED).has_value());
    EXPECT_TRUE(exampleFiles().empty());
    EXPECT_TRUE(env->log().containsLine(L"RSA: fTS a=0,"));

    // Back only past the collect reserve (3 MB by default).
    status.heapAvailable = status.heapReserved + 3145728;
    RECOG_updateResourceStatus(status);
    status.heapAvailable += 1;
    RECOG_updateResourceStatus(status);
    EXPECT_TRUE(next(RECOG_EVENT_ADAPT_ENABLED).has_value());
    const std::vector<uint32_t> seen = numbers();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), RECOG_EVENT_ADAPT_ENABLED), 2)
        << "the update at the collect reserve itself resumed nothing";
    RECOG_resetResourceMonitor();
}

// A run: the examples of the adaptable word go to the embedded-strings file, the training starts
// with the two callbacks, and at TRAIN_DONE the examples are booked and the file deleted.
TEST_F(AdaptationThreadTest, ARunListsItsExamplesAndBooksThemWhenTheTrainingEnds) {
    prepareRun();
    ASSERT_FALSE(HasFatalFailure());
    beginRun();
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(wordsToAdapt(), std::vector<std::string>{"one"});
    EXPECT_TRUE(ADAPT_isWordBeingAdapted(recog, "ONE"));
    EXPECT_FALSE(ADAPT_isWordBeingAdapted(recog, "two"));
    EXPECT_FALSE(ADAPT_isWordBeingAdapted(recog, nullptr));
    EXPECT_TRUE(ADAPT_isPersistentSaveDue(recog, word("one"))) << "every run saves by default";
    EXPECT_EQ(recog->eventHub.classQueueIds[RECOG_EVENT_CLASS_TRAINING], adapt->queueId);
    EXPECT_EQ(recog->training->adapting, 1);
    // One line per example, newest first in each answer.
    std::string expected;
    for (int i = 0; i < 7; ++i) {
        std::string line = "\tone\ttwo\t";
        for (int k = 0; k < i; ++k)
            line += "^dnu^three\t";
        expected += line + "\n" + line + "\n" + line + "\n";
    }
    EXPECT_EQ(flashFile("ADAPT.EMB"), expected);
    EXPECT_TRUE(logged(L"ADAPT: Adaptation begins for 1 words."));
    EXPECT_TRUE(logged(L"ADAPT: adapting model: one"));

    endRun();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(state(), ADAPT_STATE_COLLECTING);
    EXPECT_TRUE(logged(L"ADAPT: model adapted: one"));
    EXPECT_TRUE(logged(L"ADAPT: Adaptation complete."));
    EXPECT_EQ(flashFile("ADAPT.EMB"), "<none>");
    EXPECT_EQ(recog->eventHub.classQueueIds[RECOG_EVENT_CLASS_TRAINING], RECOG_EVENT_NO_QUEUE);
    EXPECT_TRUE(wordsToAdapt().empty());
    EXPECT_FALSE(ADAPT_isWordBeingAdapted(recog, "one"));
    // Every word of every example was used or do-not-use except two: the examples stay, with one
    // used.
    ASSERT_EQ(utterances().size(), 7u);
    for (ADAPT_UTTERANCE* utt : utterances())
        for (int32_t e = 0; e < utt->numExamples; ++e) {
            EXPECT_EQ(utt->used[0 * ADAPT_MAX_EXAMPLES + e], 1);
            EXPECT_EQ(utt->used[1 * ADAPT_MAX_EXAMPLES + e], 0);
        }
    EXPECT_FALSE(WER_isWordAdaptable(recog, word("one"))) << "its error statistics start again";
    EXPECT_EQ(exampleFiles().size(), 21u);

    // A second INITIATE finds nothing new: no run.
    ASSERT_EQ(ADAPT_initiate(recog), RECOG_SUCCESS);
    ASSERT_EQ(ADAPT_resume(recog), RECOG_SUCCESS);
    ASSERT_TRUE(logged(L"ADAPT:Received a RESUME message while in the COLLECTING state."));
    const std::vector<uint32_t> seen = numbers();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), RECOG_EVENT_ADAPT_BEGIN), 1);
}

TEST_F(AdaptationThreadTest, TheHostMayRefuseARun) {
    prepareRun();
    ASSERT_FALSE(HasFatalFailure());
    controller->mayAdapt = false;
    ASSERT_EQ(ADAPT_initiate(recog), RECOG_SUCCESS);
    ASSERT_TRUE(controller->waitForRefusals(1));
    ASSERT_EQ(ADAPT_resume(recog), RECOG_SUCCESS);
    ASSERT_TRUE(logged(L"ADAPT:Received a RESUME message while in the COLLECTING state."));
    EXPECT_EQ(state(), ADAPT_STATE_COLLECTING);
    EXPECT_TRUE(wordsToAdapt().empty());
    for (ADAPT_UTTERANCE* utt : utterances())
        for (int32_t i = 0; i < utt->numWords * ADAPT_MAX_EXAMPLES; ++i)
            EXPECT_EQ(utt->selected[i], 0) << "a refused run books nothing";
    EXPECT_EQ(exampleFiles().size(), 21u);
    const std::vector<uint32_t> seen = numbers();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), RECOG_EVENT_ADAPT_BEGIN), 0);
}

// An INITIATE during a run begins the next run at TRAIN_DONE when the selection finds words
// again.
TEST_F(AdaptationThreadTest, AnInitiateDuringARunLeadsToABackToBackRun) {
    prepareRun();
    ASSERT_FALSE(HasFatalFailure());
    beginRun();
    ASSERT_FALSE(HasFatalFailure());
    makeAdaptable("two");
    ASSERT_EQ(ADAPT_initiate(recog), RECOG_SUCCESS);
    finishTraining();
    ASSERT_TRUE(next(RECOG_EVENT_ADAPT_DONE).has_value());
    ASSERT_TRUE(logged(L"ADAPT: back-to-back"));
    ASSERT_TRUE(next(RECOG_EVENT_ADAPT_BEGIN).has_value());
    ASSERT_EQ(trainingMessage(), std::optional<uint16_t>(RECOG_TRAIN_SYSMSG_START));
    // The first run's TRAIN_DONE is handled to its end with the second run begun.
    ASSERT_TRUE(logged(L"ADAPT: end handling RECOG_EVENT_TRAIN_DONE message"));
    EXPECT_EQ(state(), ADAPT_STATE_TRAINING);
    EXPECT_EQ(wordsToAdapt(), std::vector<std::string>{"two"});
    EXPECT_EQ(recog->eventHub.classQueueIds[RECOG_EVENT_CLASS_TRAINING], adapt->queueId)
        << "registered through both runs";

    endRun();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(state(), ADAPT_STATE_COLLECTING);
    // Both words used: every example is used up and gone.
    EXPECT_TRUE(exampleFiles().empty());
    EXPECT_TRUE(utterances().empty());
    EXPECT_EQ(LIST_getCount(&adapt->words), 0);
}

// SUSPEND with deletion while the training runs aborts it; the run is still booked at TRAIN_DONE,
// then adaptation is idle and everything collected is deleted.
TEST_F(AdaptationThreadTest, ASuspensionDuringARunTakesEffectAtTrainDone) {
    prepareRun();
    ASSERT_FALSE(HasFatalFailure());
    keep({{"two"}, {"three"}}, 100);
    beginRun();
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_EQ(ADAPT_suspend(recog, 1), RECOG_SUCCESS);
    ASSERT_EQ(trainingMessage(), std::optional<uint16_t>(RECOG_TRAIN_SYSMSG_ABORT));
    EXPECT_EQ(state(), ADAPT_STATE_TRAINING);
    EXPECT_EQ(exampleFiles().size(), 22u);

    endRun();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(next(RECOG_EVENT_ADAPT_SUSPENDED).has_value());
    EXPECT_EQ(state(), ADAPT_STATE_IDLE);
    EXPECT_FALSE(env->log().containsLine(L"ADAPT: model adapted:")) << "not logged for a suspended run";
    EXPECT_TRUE(exampleFiles().empty());
    EXPECT_TRUE(utterances().empty());
    EXPECT_EQ(flashFile("ADAPT.EMB"), "<none>");
    EXPECT_EQ(recog->eventHub.classQueueIds[RECOG_EVENT_CLASS_TRAINING], RECOG_EVENT_NO_QUEUE);
}

// A suspension while the run's start still waits on the training queue goes behind it: ahead of
// it, the idle training thread would drop the abort and the run would train to its end.
TEST_F(AdaptationThreadTest, ASuspensionBeforeTheTrainingTookTheStartFollowsIt) {
    prepareRun();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ADAPT_initiate(recog), RECOG_SUCCESS);
    ASSERT_TRUE(next(RECOG_EVENT_ADAPT_BEGIN).has_value());
    ASSERT_EQ(ADAPT_suspend(recog, 1), RECOG_SUCCESS);
    // The queue is first in, first out: once the resume behind it is handled, so is the suspend.
    ASSERT_EQ(ADAPT_resume(recog), RECOG_SUCCESS);
    ASSERT_TRUE(logged(L"ADAPT:Received a RESUME message while in the TRAINING state."));

    EXPECT_EQ(trainingMessage(), std::optional<uint16_t>(RECOG_TRAIN_SYSMSG_START));
    EXPECT_EQ(trainingMessage(), std::optional<uint16_t>(RECOG_TRAIN_SYSMSG_ABORT));
    endRun();
}

// Shutdown while a training runs waits for its end: the exit aborts the training, and the thread
// ends once TRAIN_DONE has booked the run and everything collected is deleted.
TEST_F(AdaptationThreadTest, ShutdownDuringARunWaitsForTheTrainingsEnd) {
    prepareRun();
    ASSERT_FALSE(HasFatalFailure());
    beginRun();
    ASSERT_FALSE(HasFatalFailure());

    auto shutdown = std::async(std::launch::async, [&] { return ADAPT_shutdown(recog); });
    ASSERT_EQ(trainingMessage(), std::optional<uint16_t>(RECOG_TRAIN_SYSMSG_ABORT));
    EXPECT_EQ(shutdown.wait_for(0ms), std::future_status::timeout) << "the thread waits for TRAIN_DONE";
    finishTraining();
    ASSERT_EQ(shutdown.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(shutdown.get(), RECOG_SUCCESS);
    ownsAdaptation = false;
    EXPECT_EQ(recog->adaptation, nullptr);
    EXPECT_TRUE(next(RECOG_EVENT_ADAPT_DONE).has_value());
    EXPECT_TRUE(next(RECOG_EVENT_ADAPT_SUSPENDED).has_value());
    EXPECT_TRUE(exampleFiles().empty());
    EXPECT_EQ(flashFile("ADAPT.EMB"), "<none>");
}

TEST_F(AdaptationThreadTest, ShutdownWhileCollectingDeletesTheExamples) {
    startCollecting({"one", "two"});
    ASSERT_FALSE(HasFatalFailure());
    keep({{"one"}, {"two"}}, 1);
    ASSERT_EQ(exampleFiles().size(), 1u);
    EXPECT_EQ(ADAPT_shutdown(recog), RECOG_SUCCESS);
    ownsAdaptation = false;
    EXPECT_EQ(recog->adaptation, nullptr);
    EXPECT_TRUE(next(RECOG_EVENT_ADAPT_SUSPENDED).has_value());
    EXPECT_TRUE(exampleFiles().empty());
}

// A receive failure ends the thread through the clean-up; shutdown then frees the record.
TEST_F(AdaptationThreadTest, AThreadEndedByALostQueueIsCleanedUpAndFreed) {
    startCollecting({"one", "two"});
    ASSERT_FALSE(HasFatalFailure());
    keep({{"one"}, {"two"}}, 1);
    ASSERT_EQ(SYSMSG_disconnect(adapt->queueId), PMS_SUCCESS);
    ASSERT_TRUE(next(RECOG_EVENT_ADAPT_SUSPENDED).has_value());
    EXPECT_TRUE(exampleFiles().empty());
    EXPECT_EQ(ADAPT_shutdown(recog), RECOG_FAILURE) << "the thread could not be told";
    ownsAdaptation = false;
    EXPECT_EQ(recog->adaptation, nullptr);
}

// With the training thread itself: the adaptation training reads the embedded-strings file and
// the example files of the run, and its end books the run.
TEST_F(AdaptationThreadTest, TheTrainingThreadTrainsFromTheExamplesAndEndsTheRun) {
    startCollecting({"one", "two", "three"}, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(recog->training->thread, nullptr);
    collectOneTwo();
    makeAdaptable("one");
    ASSERT_EQ(ADAPT_initiate(recog), RECOG_SUCCESS);
    ASSERT_TRUE(next(RECOG_EVENT_ADAPT_BEGIN).has_value());
    ASSERT_TRUE(next(RECOG_EVENT_ADAPT_DONE, 60000).has_value());
    ASSERT_TRUE(logged(L"ADAPT: end handling RECOG_EVENT_TRAIN_DONE message"));
    EXPECT_EQ(state(), ADAPT_STATE_COLLECTING);
    EXPECT_EQ(recog->eventHub.classQueueIds[RECOG_EVENT_CLASS_TRAINING], RECOG_EVENT_NO_QUEUE);
    EXPECT_EQ(flashFile("ADAPT.EMB"), "<none>");
    EXPECT_EQ(exampleFiles().size(), 21u) << "two was not adapted: the examples stay";
}

// With two runs between persistent saves, the filter answers true on a word's third, sixth and
// ninth run.
TEST_F(AdaptationThreadTest, PersistentSavesComeEveryThirdRunOfAWord) {
    env->setParameter("GreyFalcon_Adapt_NumAdaptBetweenPersistentSaves", "2");
    env->setParameter("GreyFalcon_Adapt_NumExamplesToTriggerAdaptation", "1");
    env->setParameter("GreyFalcon_Adapt_MinNumExamplesToAdapt", "1");
    startCollecting({"one"});
    ASSERT_FALSE(HasFatalFailure());
    std::vector<bool> answers;
    for (int run = 1; run <= 9; ++run) {
        SCOPED_TRACE(run);
        keep({{"one"}}, uint8_t(run));
        makeAdaptable("one");
        beginRun();
        ASSERT_FALSE(HasFatalFailure());
        answers.push_back(ADAPT_isPersistentSaveDue(recog, word("one")));
        endRun();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(exampleFiles().empty()) << "the used example went";
    }
    EXPECT_EQ(answers, (std::vector<bool>{false, false, true, false, false, true, false, false, true}));
    EXPECT_TRUE(logged(L"seconds since last adaptation"));
}

// File names from the settings stay in their folders: an embedded-strings file or an example
// directory that would leave them is refused, and the run or the example does not happen.
TEST_F(AdaptationThreadTest, NamesFromTheSettingsStayInTheirFolders) {
    env->setParameter("GreyFalcon_Train_AdaptingEmbeddedFileName", "../ADAPT.EMB");
    prepareRun();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ADAPT_initiate(recog), RECOG_SUCCESS);
    ASSERT_TRUE(logged(L"ADAPT: cannot open the embedded-strings file '../ADAPT.EMB'"));
    ASSERT_EQ(ADAPT_resume(recog), RECOG_SUCCESS);
    ASSERT_TRUE(logged(L"ADAPT:Received a RESUME message while in the COLLECTING state."));
    EXPECT_EQ(state(), ADAPT_STATE_COLLECTING);
    EXPECT_FALSE(std::filesystem::exists(env->flash.path().parent_path() / "ADAPT.EMB"));
    EXPECT_EQ(trainingMessage(0), std::nullopt) << "no training was started";
    const std::vector<uint32_t> seen = numbers();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), RECOG_EVENT_ADAPT_BEGIN), 0);
    for (ADAPT_UTTERANCE* utt : utterances())
        for (int32_t i = 0; i < utt->numWords * ADAPT_MAX_EXAMPLES; ++i)
            EXPECT_EQ(utt->selected[i], 0) << "a run that did not begin books nothing";

    // An example directory outside the RAM folder: the example is not kept.
    env->setParameter("GreyFalcon_Train_VQfilePath", "../");
    const auto examples = [&] {
        int32_t n = 0;
        for (ADAPT_UTTERANCE* utt : utterances())
            n += utt->numExamples;
        return n;
    };
    const int32_t kept = examples();
    EXPECT_EQ(keep({{"one"}, {"three"}}, 90), nullptr);
    EXPECT_EQ(examples(), kept);
    for (const auto& entry : std::filesystem::directory_iterator(env->ram.path().parent_path()))
        EXPECT_NE(entry.path().extension(), UTTERANCE_VQ_ADAPTING_EXTENSION) << entry.path();
}

} // namespace
} // namespace adapttest
