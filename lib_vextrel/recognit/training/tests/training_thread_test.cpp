// The training thread over a live instance: the clip feeder plays tone bursts into the front end,
// the test answers the prompts as the application does and follows the training through its
// recognizer events; the verification and length checks as tables over their functions.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/training/TRAINHELPER.h"
#include "lib_vextrel/recognit/training/tests/TrainingTestSupport.h"

#include <string.h>

#include <filesystem>

namespace traintest {
namespace {

using recogtest::PolledEvent;

TEST_F(TrainingThreadTest, VerificationKeepsTheEnergyAndLengthLimits) {
    start({"yes"});
    const struct {
        float energy;
        int32_t length;
        bool accepted;
    } cases[] = {
        {118.0f, 100, true}, {118.1f, 100, false}, {60.0f, 593, true},
        {60.0f, 594, false}, {60.0f, 600, false},  {118.0f, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.energy << " dB, " << c.length << " frames");
        EXPECT_EQ(TRAIN_verifyUtt(recog, c.energy, c.length), c.accepted);
    }
    // A length rejection is reported with its limit (7 s of frames).
    const auto reports = env->events->events(0x102);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].text, "600 593 7");
    // The limits are parameters.
    env->setParameter("GreyFalcon_Train_MaximumUtteranceEnergy", "90");
    env->setParameter("GreyFalcon_Train_MaximumUttSeconds", "1");
    EXPECT_FALSE(TRAIN_verifyUtt(recog, 90.5f, 10));
    EXPECT_TRUE(TRAIN_verifyUtt(recog, 90.0f, 84));
    EXPECT_FALSE(TRAIN_verifyUtt(recog, 90.0f, 85));
}

TEST_F(TrainingThreadTest, LengthConsistencyRejectsTheRepetitionsTooFarFromTheOthers) {
    start({"yes"});
    training->user = user;
    struct Case {
        std::vector<int16_t> lengths;
        uint8_t rejectionsBefore;
        std::vector<bool> kept;
        uint8_t rejectionsAfter;
    };
    const Case cases[] = {
        // 40 / 140 = 28 % is within 30 %.
        {{100, 100, 140}, 0, {true, true, true}, 0},
        // 50 / 150 = 33 %.
        {{100, 100, 150}, 0, {true, true, false}, 1},
        // The closest other repetition counts, whichever it is.
        {{150, 100, 100}, 2, {false, true, true}, 3},
        // A repetition without frames is rejected, never divided by.
        {{0, 100, 100}, 0, {false, true, true}, 1},
        // The fourth rejection of the prompt records all its repetitions again.
        {{100, 100, 150}, 3, {false, false, false}, 0},
        // Two repetitions far apart: both rejected.
        {{100, 200}, 0, {false, false}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case with " << c.lengths.size() << " repetitions, first "
                                        << c.lengths[0] << ", rejections " << int(c.rejectionsBefore));
        TRAIN_freePrompts(recog);
        ASSERT_EQ(TRAIN_addPrompt(recog, "yes", uint32_t(c.lengths.size()), false, false, false, true),
                  RECOG_SUCCESS);
        auto* prompt = reinterpret_cast<TRAIN_PROMPT*>(LIST_getFirst(&training->prompts));
        storeRepetitions("yes", uint32_t(c.lengths.size()));
        for (size_t r = 0; r < c.lengths.size(); ++r)
            prompt->repetitionRecords[r] = {1, c.lengths[r]};
        prompt->rejections = c.rejectionsBefore;
        prompt->state = TRAIN_PROMPT_RECORDED;
        const bool allKept = std::all_of(c.kept.begin(), c.kept.end(), [](bool k) { return k; });
        EXPECT_EQ(TRAIN_checkLengthConsistency(recog, prompt), allKept);
        for (size_t r = 0; r < c.lengths.size(); ++r) {
            EXPECT_EQ(prompt->repetitionRecords[r].collected != 0, c.kept[r]) << "repetition " << r;
            EXPECT_EQ(std::filesystem::exists(env->ramPath(vqName("yes", uint8_t(r)))), c.kept[r])
                << "VQ file of repetition " << r;
        }
        EXPECT_EQ(prompt->rejections, c.rejectionsAfter);
        EXPECT_EQ(prompt->state, allKept ? TRAIN_PROMPT_RECORDED : TRAIN_PROMPT_TO_RECORD);
    }
    const auto reports = env->events->events(0x104);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].text, "yes 2 33 30");
}

TEST_F(TrainingThreadTest, SpeechDuringThePromptIsKeptOnlyWithinTheOverlapAllowance) {
    for (const bool within : {false, true}) {
        SCOPED_TRACE(within ? "within" : "beyond");
        TearDown();
        SetUp();
        env->setParameter("GreyFalcon_Train_SpeechStartPromptDoneOverlap", within ? "500" : "0");
        start({"yes"});
        ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
        ASSERT_EQ(takePrompt(), "yes_0");
        env->feeder->queueClip(burst());
        const auto during = next(RECOG_EVENT_SPEECH_BEGIN);
        ASSERT_TRUE(during.has_value());
        const uint32_t frame = wordAt(*during, 0);
        if (within) {
            // The front end's notice gives when the speech began, backed up by the detector's
            // padding; the test sends it again as speech that began just now.
            const uint32_t notice[2] = {frame, DidaruzuDovodoro::OSIL::getTickCount()};
            ASSERT_EQ(SYSMSG_send(TRAIN_NO_QUEUE, training->queueId, RECOG_FRONTEND_SYSMSG_SPEECH_EVENT,
                                  notice, sizeof notice, 0),
                      PMS_SUCCESS);
        }
        promptDone();
        if (within) {
            EXPECT_TRUE(waitForLog(L"TRAIN(waitPromptDone): start of speech - prompt overlap: "));
        } else {
            // Speech older than the allowance (0 ms, no output delay) is not the utterance: the
            // thread waits for new speech.
            EXPECT_TRUE(waitForLog(L"TRAIN(waitPromptDone): ignoring utterance starting at frame " +
                                   std::to_wstring(frame)));
            EXPECT_TRUE(waitForLog(L"next state is TRAIN_WAITING_FOR_SPEECH"));
            env->feeder->queueClip(burst());
        }
        ASSERT_NO_FATAL_FAILURE(expectAccepted());
        // The captured utterance (prompt, accepted before, start frame, length) starts at the
        // speech during the prompt only within the allowance.
        const auto captured = env->events->events(0x105);
        ASSERT_EQ(captured.size(), 1u);
        EXPECT_EQ(captured[0].text.rfind("yes 0 " + std::to_string(frame) + " ", 0) == 0, within)
            << captured[0].text;
    }
}

TEST_F(TrainingThreadTest, RenewedSpeechDuringTheEndSilenceDiscardsTheRepetitionUnlessMerging) {
    for (const bool merging : {false, true}) {
        SCOPED_TRACE(merging ? "merging allowed" : "merging not allowed");
        TearDown();
        SetUp();
        env->setParameter("GreyFalcon_Train_EndSilenceMilliseconds", "1500");
        env->setParameter("GreyFalcon_Train_AllowMergingUtterances", merging ? "1" : "0");
        start({"yes"});
        ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
        ASSERT_EQ(answer(twoBursts()), "yes_0");
        if (!merging) {
            ASSERT_TRUE(next(RECOG_EVENT_TRAIN_UTTERANCE).has_value());
            // The same repetition again, and nothing accepted before it.
            EXPECT_EQ(takePrompt(), "yes_0");
            EXPECT_TRUE(waitForLog(L"Speech Detector turned back on while waiting for silence"));
            EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_UTTERANCE), 1u);
            EXPECT_TRUE(env->events->events(0x105).empty());
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(expectAccepted());
        EXPECT_EQ(takePrompt(), "yes_1");
        // The utterance ends with the first burst (0.4 s and the detector's padding, well under
        // the 1.1-s gap).
        const auto captured = env->events->events(0x105);
        ASSERT_EQ(captured.size(), 1u);
        const int length = std::stoi(captured[0].text.substr(captured[0].text.rfind(' ') + 1));
        EXPECT_LT(length, 110) << captured[0].text;
    }
}

TEST_F(TrainingThreadTest, AlwaysRejectedUtterancesStopTheTrainingAtTheLimit) {
    // Nothing is quiet enough.
    env->setParameter("GreyFalcon_Train_MaximumUtteranceEnergy", "1");
    env->setParameter("GreyFalcon_Train_MaxVerifyUttFailures", "2");
    start({"yes"});
    ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
    // Three rejections exceed the limit of two.
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(answer(burst()), "yes_0") << n;
        ASSERT_TRUE(waitForLog(L"TRAIN: verifyUtt(): Rejecting! ", size_t(n + 1)));
    }
    ASSERT_TRUE(next(RECOG_EVENT_TRAIN_TIMEOUT).has_value());
    expectDone();
    EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_PROMPT), 3u);
    EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_UTTERANCE), 3u) << "speech began three times, never accepted";
    // A rejected repetition leaves no VQ file to be taken as recorded next time.
    EXPECT_FALSE(std::filesystem::exists(env->ramPath(vqName("yes", 0))));
    expectFrontEndReleased();
}

TEST_F(TrainingThreadTest, PromptsWithoutSpeechStopTheTrainingAtTheRetryLimit) {
    env->setParameter("NoSpeechHeardRetryCount", "1");
    start({"yes"});
    ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
    ASSERT_EQ(takePrompt(), "yes_0");
    promptDone();
    // Five seconds without speech.
    ASSERT_TRUE(next(RECOG_EVENT_TRAIN_USER_SPEAK_TIMEOUT).has_value());
    ASSERT_TRUE(next(RECOG_EVENT_TRAIN_TIMEOUT).has_value());
    expectDone();
    EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_PROMPT), 1u);
    EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_DONE), 1u);
}

// A prompt never reported as spoken: once the wait for prompt done runs out the training stops,
// reports the time-out once with the prompt's event data, and ends back in idle.
TEST_F(TrainingThreadTest, AMissingPromptDoneStopsTheTrainingOnce) {
    start({"yes"});
    training->promptDoneWaitMs = 200;
    ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
    ASSERT_EQ(takePrompt(), "yes_0");
    const auto timeout = next(RECOG_EVENT_TRAIN_PROMPT_TIMEOUT);
    ASSERT_TRUE(timeout.has_value());
    EXPECT_EQ(textAt(*timeout, 0), "yes");
    EXPECT_EQ(textAt(*timeout, TRAIN_MAX_PATH + 1), "yes_0");
    expectDone();
    expectFrontEndReleased();
    EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_PROMPT_TIMEOUT), 1u);
    EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_PROMPT), 1u) << "no prompt after the time-out";
    EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_DONE), 1u);
    // A prompt done arriving late changes nothing; a new training starts.
    ASSERT_EQ(RECOG_trainPromptDone(recog), RECOG_SUCCESS);
    ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
    EXPECT_EQ(takePrompt(), "yes_0");
    EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_PROMPT_TIMEOUT), 1u);
}

TEST_F(TrainingThreadTest, AbortWhileWaitingForSpeechStopsTheFrontEndAndDeletesTheUtterances) {
    env->setParameter("GreyFalcon_Train_UpdateMinimumRepetitions", "2");
    env->setParameter("GreyFalcon_Train_DeleteVqFilesEnable", "1");
    start({"yes"});
    RECOG_WORD yes = RECOGDAT_findWordNode(vocab, "yes");
    ASSERT_NE(yes, nullptr);
    ASSERT_EQ(RECOG_startTrainingWord(recog, yes, user), RECOG_SUCCESS);
    ASSERT_EQ(training->deleteAllAtStart, 1);
    // One repetition is recorded, then the training is aborted while it waits for the second.
    ASSERT_EQ(answer(burst()), "yes_0");
    ASSERT_NO_FATAL_FAILURE(expectAccepted());
    ASSERT_EQ(takePrompt(), "yes_1");
    ASSERT_TRUE(std::filesystem::exists(env->ramPath(vqName("yes", 0))));
    promptDone();
    ASSERT_TRUE(waitForLog(L"next state is TRAIN_WAITING_FOR_SPEECH", 2));
    ASSERT_EQ(RECOG_abortTrain(recog), RECOG_SUCCESS);
    expectDone();
    // The helper confirmed the abort (the aborted training deletes the operator's utterances).
    EXPECT_FALSE(std::filesystem::exists(env->ramPath(vqName("yes", 0))));
    EXPECT_TRUE(waitForLog(L"FRONTEND StopInput: EnC Frame = "));
    expectFrontEndReleased();
    EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_DONE), 1u);
    EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_TIMEOUT) + countOf(RECOG_EVENT_TRAIN_FAILURE), 0u);
    // A new training can start.
    EXPECT_EQ(RECOG_startTrainingWord(recog, yes, user), RECOG_SUCCESS);
    EXPECT_EQ(takePrompt(), "yes_0");
}

TEST_F(TrainingThreadTest, AStartWithNothingToRecordOrTrainEndsThroughTheFailurePath) {
    env->setParameter("GreyFalcon_Train_DiscreteRepetitions", "0");
    start({"yes"});
    ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
    ASSERT_TRUE(next(RECOG_EVENT_TRAIN_FAILURE).has_value());
    expectDone();
    EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_PROMPT), 0u);
    // The recognizer is free again.
    EXPECT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
    ASSERT_TRUE(next(RECOG_EVENT_TRAIN_DONE).has_value());
}

TEST_F(TrainingThreadTest, AFinalTrainingThatCannotStartEndsThroughTheFailurePath) {
    // No batch is trained on the way: the helper's own report of a failed run would add to the events.
    env->setParameter("GreyFalcon_Train_UseHelperThreadEnable", "0");
    start({"yes"});
    training->user = user;
    // Every repetition is stored: the start goes straight to the final training.
    storeRepetitions("yes", 2);
    // The training events go to a queue too small for any event with data, so the start of the
    // computation (event 20) cannot be reported and the final training does not start.
    uint16_t queue = PMS_INVALID_ID_NUM;
    ASSERT_EQ(SYSMSG_connect("TRAIN_TEST_EVENTS", 8, &queue), PMS_SUCCESS);
    ASSERT_EQ(RECOG_registerSysmsgEvent(recog, RECOG_EVENT_CLASS_TRAINING, queue), RECOG_SUCCESS);
    ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
    std::vector<uint32_t> received;
    for (;;) {
        PMS_MSG_HEADER header{};
        uint8_t data[8] = {};
        if (SYSMSG_receive(queue, &header, data, BOUND_MS) != PMS_SUCCESS)
            break;
        uint32_t number = 0;
        memcpy(&number, data, sizeof number);
        received.push_back(number);
        if (number == RECOG_EVENT_TRAIN_DONE)
            break;
    }
    EXPECT_EQ(received, (std::vector<uint32_t>{RECOG_EVENT_TRAIN_FAILURE, RECOG_EVENT_TRAIN_DONE}));
    EXPECT_TRUE(waitForLog(L"Training failing."));
    EXPECT_EQ(recog->mode.load(), RECOG_MODE_IDLE);
    RECOG_unregisterSysmsgEvent(recog, RECOG_EVENT_CLASS_TRAINING, queue);
    SYSMSG_disconnect(queue);
}

// File input: the front end forwards the end of each input file, which ends an utterance and
// stands for silence after a prompt.
class FileInputTrainingTest : public TrainingThreadTest {
protected:
    void SetUp() override {
        TrainingThreadTest::SetUp();
        env->setParameter("GreyFalcon_Audio_FileInputEnable", "1");
    }
};

TEST_F(FileInputTrainingTest, TheEndOfTheInputFileEndsTheUtterance) {
    start({"yes"});
    ASSERT_EQ(training->fileInput, 1);
    ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
    ASSERT_EQ(takePrompt(), "yes_0");
    promptDone();
    // The file ends while the tone still sounds.
    env->feeder->queueClip(recogtest::toneBurstClip(700.0, 8000.0, RATE / 2, RATE, 0));
    env->feeder->queueEndOfInput();
    ASSERT_NO_FATAL_FAILURE(expectAccepted());
    EXPECT_EQ(takePrompt(), "yes_1");
    // The end came while the frames were taken, before the speech detector ended the utterance.
    EXPECT_TRUE(env->log().contains(L"TRAIN(waitEndSil) - received END_OF_INPUT_FILE with frame "));
    EXPECT_TRUE(env->log().contains(L"TRAIN(waitEndSil): End of input file reached at dwFrameToGet: "));
    EXPECT_EQ(countOf(RECOG_EVENT_END_OF_INPUT_FILE), 1u);
}

TEST_F(FileInputTrainingTest, EachInputFileWithoutSpeechCountsAsNoSpeech) {
    start({"yes"});
    ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
    // The default limit: the fourth file without speech stops the training.
    for (int n = 0; n < 4; ++n) {
        ASSERT_EQ(takePrompt(), "yes_0") << n;
        promptDone();
        env->feeder->queueSilence(RATE / 2);
        env->feeder->queueEndOfInput();
        ASSERT_TRUE(next(RECOG_EVENT_TRAIN_USER_SPEAK_TIMEOUT).has_value()) << n;
    }
    ASSERT_TRUE(next(RECOG_EVENT_TRAIN_TIMEOUT).has_value());
    expectDone();
    EXPECT_EQ(countOf(RECOG_EVENT_TRAIN_PROMPT), 4u);
    EXPECT_EQ(countOf(RECOG_EVENT_END_OF_INPUT_FILE), 4u);
}

TEST(TrainingThreads, TheInstanceRunsBothThreadsAndAFailedHelperQueueUnwindsTraining) {
    recogtest::EngineTestEnvironment env;
    ASSERT_EQ(env.createInstance(), RECOG_SUCCESS);
    TRAIN_SYSTEM* training = env.recog->training;
    ASSERT_NE(training->thread, nullptr);
    ASSERT_NE(training->helperThread, nullptr);
    EXPECT_EQ(training->thread->getName(), RECOG_TRAIN_THREAD_NAME);
    EXPECT_EQ(training->helperThread->getName(), RECOG_TRAIN_HELPER_THREAD_NAME);
    uint16_t id = PMS_INVALID_ID_NUM;
    EXPECT_EQ(SYSMSG_getIdFromName(RECOG_TRAIN_HELPER_QUEUE_NAME, &id), PMS_SUCCESS);
    ASSERT_EQ(env.destroyInstance(), RECOG_SUCCESS);
    EXPECT_NE(SYSMSG_getIdFromName(RECOG_TRAIN_QUEUE_NAME, &id), PMS_SUCCESS);
    EXPECT_NE(SYSMSG_getIdFromName(RECOG_TRAIN_HELPER_QUEUE_NAME, &id), PMS_SUCCESS);

    // Another node holds the helper queue's name: the training queue is given up again.
    uint16_t squatter = PMS_INVALID_ID_NUM;
    ASSERT_EQ(SYSMSG_connect(RECOG_TRAIN_HELPER_QUEUE_NAME, 8, &squatter), PMS_SUCCESS);
    RECOG_HANDLE recog = RECOG_INVALID_HANDLE;
    EXPECT_NE(RECOG_createInstance(&recog, env.hostInterfaces), RECOG_SUCCESS);
    EXPECT_NE(SYSMSG_getIdFromName(RECOG_TRAIN_QUEUE_NAME, &id), PMS_SUCCESS);
    ASSERT_EQ(SYSMSG_disconnect(squatter), PMS_SUCCESS);
    ASSERT_EQ(env.createInstance(), RECOG_SUCCESS);
}

} // namespace
} // namespace traintest
