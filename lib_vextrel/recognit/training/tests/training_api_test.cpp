// The training API over an instance: what each start sets in the training record, the start
// message on the training queue, the busy statuses, nothing to train, stored repetitions, abort
// and prompt done, the builders of the wanted file types and the raw-utterance callback.
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/frontend/utterances/UtteranceBuilder.h"
#include "lib_vextrel/recognit/training/tests/TrainingTestSupport.h"

#include <filesystem>
#include <set>

namespace traintest {
namespace {

// The defaulted comparison lets one EXPECT_EQ check the whole training record. The struct is
// filled by position in fieldsOf and in the case table, and its first ten members share one type,
// so a changed order would still compile and compare the wrong settings.
struct Fields {
    int32_t update, adapting, helper, trainerMode, deleteAll, deleteVqAfter, smooth, adaptSilence, iterations,
        embeddedIterations;
    uint32_t wordsPerLine;
    std::string fileName;
    bool operator==(const Fields&) const = default;
};

// Googletest finds this operator through the namespace of Fields and prints both records on a
// mismatch, where it would otherwise show raw bytes.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
    return out << "update " << f.update << " adapting " << f.adapting << " helper " << f.helper << " mode "
               << f.trainerMode << " deleteAll " << f.deleteAll << " deleteVqAfter " << f.deleteVqAfter
               << " smooth " << f.smooth << " adaptSilence " << f.adaptSilence << " iterations "
               << f.iterations << "/" << f.embeddedIterations << " words " << f.wordsPerLine << " file "
               << f.fileName;
}

// The order follows the declaration of Fields, not that of TRAIN_SYSTEM; a new member has to be
// added here, in the printer and in each row of the case table.
Fields fieldsOf(const TRAIN_SYSTEM* t) {
    return {t->update,
            t->adapting,
            t->useHelperThread,
            t->trainerMode,
            t->deleteAllAtStart,
            t->deleteVqAfter,
            t->smooth,
            t->adaptSilence,
            t->iterations,
            t->embeddedIterations,
            t->wordsPerEmbeddedLine,
            t->embeddedFileName};
}

// The selection callback of the tests: it accepts exactly "yes", so in a vocabulary of "yes" and
// "no" the second word shows whether the selection was honoured.
bool onlyYes(RECOG_HANDLE, const char* text) {
    return strcmp(text, "yes") == 0;
}

class TrainingApiTest : public TrainingTest {
protected:
    // The four parameters hold different numbers, so a record field filled from the wrong one
    // shows up. With adaptation, iterations and embeddedIterations are both expected to be 7, and
    // smooth to be 2 although the parameter here says 1.
    void SetUp() override {
        TrainingTest::SetUp();
        env->setParameter("GreyFalcon_Train_Smooth", "1");
        env->setParameter("GreyFalcon_Train_Iterations", "5");
        env->setParameter("GreyFalcon_Train_NumEmbeddedIterations", "2");
        env->setParameter("GreyFalcon_Train_AdaptingIterations", "7");
    }
    // Every start leaves the record with a START message on the queue and nothing after it.
    void expectStartMessage() {
        // This also takes the message off the queue, which later checks for an empty queue rely
        // on. A failed ASSERT leaves just this helper; the calling test runs on.
        const auto header = receive();
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->msgType, RECOG_TRAIN_SYSMSG_START);
        EXPECT_EQ(header->dataLen, 0);
        EXPECT_FALSE(receive(0).has_value());
    }
    // Events drained here are kept in env->polled and the search covers that whole list. An event
    // taken by an earlier call is therefore still found, and the answer means "seen so far", not
    // "seen since the last call".
    bool eventSeen(uint32_t number) {
        for (const recogtest::PolledEvent& e : env->drainEvents())
            env->polled.push_back(e);
        for (const recogtest::PolledEvent& e : env->polled)
            if (e.number == number)
                return true;
        return false;
    }
};

TEST_F(TrainingApiTest, EachStartConfiguresTheRecord) {
    struct Case {
        const char* name;
        bool sendVq;
        Fields expected;
        int32_t mode;
    };
    // Sending the VQ files to the host clears deleteVqAfter in both kinds of start, and for a word
    // it clears deleteAll as well: the word row goes from 1, 1 to 0, 0, while the first enrolment
    // goes from 0, 1 to 0, 0.
    const Case cases[] = {
        {"first enrolment", false, {0, 0, 1, 4, 0, 1, 1, 0, 5, 2, 5, "TASK.EMB"}, RECOG_MODE_TRAINING},
        {"first enrolment, VQ files to the host",
         true,
         {0, 0, 1, 4, 0, 0, 1, 0, 5, 2, 5, "TASK.EMB"},
         RECOG_MODE_TRAINING},
        {"word", false, {1, 0, 0, 1, 1, 1, 1, 0, 5, 2, 5, "TASK.EMB"}, RECOG_MODE_TRAINING},
        {"word, VQ files to the host",
         true,
         {1, 0, 0, 1, 0, 0, 1, 0, 5, 2, 5, "TASK.EMB"},
         RECOG_MODE_TRAINING},
        {"selected", false, {1, 0, 0, 1, 1, 1, 1, 0, 5, 2, 5, "TASK.EMB"}, RECOG_MODE_TRAINING},
        {"adaptation", false, {0, 1, 0, 0x8000, 0, 0, 2, 3, 7, 7, 64, "ADAPT.EMB"}, RECOG_MODE_IDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Googletest has already run SetUp for the first case and will run TearDown after the
        // last, so each turn closes the old environment before opening a new one. Without this,
        // the mode and the parameters of one case would carry over into the next.
        TearDown();
        SetUp();
        if (c.sendVq)
            env->setParameter("GreyFalcon_Train_SendVqFilesToHostEnable", "1");
        start({"yes", "no"});
        // The beginning of the name picks the start function, and the checks below use it again. A
        // row whose name begins with none of the three prefixes runs the adaptation start.
        const std::string name = c.name;
        RECOG_STATUS status = RECOG_FAILURE;
        if (name.starts_with("first"))
            status = RECOG_startTraining(recog, vocab, user);
        else if (name.starts_with("word"))
            status = RECOG_startTrainingWord(recog, word("yes"), user);
        else if (name.starts_with("selected"))
            status = RECOG_startTrainingSelected(recog, vocab, user, onlyYes);
        else
            status = RECOG_startAdaptationTraining(recog, vocab, user, onlyYes, nullptr);
        ASSERT_EQ(status, RECOG_SUCCESS);
        EXPECT_EQ(fieldsOf(training), c.expected);
        // The enrolment and update starts take the recognizer into training mode; adaptation
        // leaves it idle.
        EXPECT_EQ(recog->mode.load(), c.mode);
        EXPECT_EQ(training->user, user);
        EXPECT_NE(training->startTime, 0);
        expectStartMessage();
        // A first enrolment trains both words; the others only "yes".
        EXPECT_EQ(prompt("no").has_value(), name.starts_with("first"));
        // An ASSERT, because the next check dereferences the prompt. The repetitions expected
        // there are 4 for a first enrolment, 10 for the word and selected updates and 0 for
        // adaptation.
        ASSERT_TRUE(prompt("yes").has_value());
        // Adaptation records nothing and so announces no recording.
        EXPECT_EQ(prompt("yes")->repetitions, name == "adaptation" ? 0 : name.starts_with("first") ? 4 : 10);
        EXPECT_EQ(eventSeen(RECOG_EVENT_TRAIN_INITIAL_PROMPT), name != "adaptation");
    }
}

TEST_F(TrainingApiTest, BusyRecognizerRefusesEveryStartButAdaptation) {
    start({"yes"});
    // A running first enrolment keeps its settings through the refused starts.
    ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
    // The message of the accepted start has to be taken off first, or the empty-queue checks in
    // the loop would find it and blame a refused start.
    expectStartMessage();
    const Fields running = fieldsOf(training);
    const size_t runningPrompts = prompts().size();
    // Each busy mode has a status of its own; RECOG_MODE_NONE has none and ends in the general
    // failure.
    const std::pair<int32_t, RECOG_STATUS> cases[] = {
        {RECOG_MODE_TRAINING, RECOG_BUSY_TRAINING},
        {RECOG_MODE_RECOGNIZING, RECOG_BUSY_RECOGNIZING},
        {RECOG_MODE_NOISE_SAMPLING, RECOG_BUSY_NOISE_SAMPLING},
        {RECOG_MODE_NONE, RECOG_FAILURE},
    };
    for (const auto& [mode, busy] : cases) {
        SCOPED_TRACE(mode);
        // The mode is simply stored, so no recognition or noise sampling has to run for the starts
        // to be refused.
        recog->mode.store(mode);
        EXPECT_EQ(RECOG_startTraining(recog, vocab, user), busy);
        EXPECT_EQ(RECOG_startTrainingWord(recog, word("yes"), user), busy);
        EXPECT_EQ(RECOG_startTrainingSelected(recog, vocab, user, onlyYes), busy);
        EXPECT_FALSE(receive(0).has_value()) << "a refused start sends nothing";
        EXPECT_EQ(recog->mode.load(), mode);
        EXPECT_EQ(fieldsOf(training), running);
        EXPECT_EQ(prompts().size(), runningPrompts);
    }
    // The same mode that refused the other three starts lets adaptation through, and it must still
    // be set afterwards, since adaptation does not take the recognizer over.
    recog->mode.store(RECOG_MODE_RECOGNIZING);
    EXPECT_EQ(RECOG_startAdaptationTraining(recog, vocab, user, onlyYes, nullptr), RECOG_SUCCESS);
    expectStartMessage();
    EXPECT_EQ(recog->mode.load(), RECOG_MODE_RECOGNIZING);
}

TEST_F(TrainingApiTest, NothingToTrainAndMissingArguments) {
    start({"yes"});
    const auto none = [](RECOG_HANDLE, const char*) { return false; };
    // The selection turns down every word. The start has to find this out before it touches the
    // record, the mode or the queue, which the next four checks confirm.
    EXPECT_EQ(RECOG_startTrainingSelected(recog, vocab, user, none), RECOG_NOTHING_TO_TRAIN);
    EXPECT_FALSE(receive(0).has_value());
    EXPECT_EQ(recog->mode.load(), RECOG_MODE_IDLE);
    EXPECT_TRUE(prompts().empty());
    EXPECT_EQ(training->user, nullptr);

    // The recognizer is still idle here, so these failures come from the null argument and not
    // from a busy mode. Each call leaves out just one argument.
    EXPECT_EQ(RECOG_startTraining(nullptr, vocab, user), RECOG_FAILURE);
    EXPECT_EQ(RECOG_startTraining(recog, nullptr, user), RECOG_FAILURE);
    EXPECT_EQ(RECOG_startTraining(recog, vocab, nullptr), RECOG_FAILURE);
    EXPECT_EQ(RECOG_startTrainingWord(recog, nullptr, user), RECOG_FAILURE);
    EXPECT_EQ(RECOG_startTrainingSelected(recog, vocab, user, nullptr), RECOG_FAILURE);
    EXPECT_EQ(RECOG_startAdaptationTraining(recog, vocab, nullptr, onlyYes, nullptr), RECOG_FAILURE);
    EXPECT_FALSE(receive(0).has_value());
}

TEST_F(TrainingApiTest, StoredRepetitionsCountAsCollected) {
    start({"yes", "no"});
    // "yes" gets its four repetitions; "no" gets numbers 0 and 2, which leaves a gap at 1.
    // Counting stops at the gap, so number 2 does not count: 4 + 1 = 5 collected out of 2 * 4 = 8.
    storeRepetitions("yes", 4);
    storeRepetitions("no", 1, 0);
    storeRepetitions("no", 1, 2);
    // A raw file left over from before the start, which the start is expected to remove.
    testsupport::writeFile(env->ramPath("left.raw"), "raw");
    ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
    expectStartMessage();
    // All four of "yes", and "no" up to its first missing file.
    EXPECT_EQ(training->collectedRepetitions, 5u);
    EXPECT_EQ(training->totalRepetitions, 8u);
    EXPECT_TRUE(eventSeen(RECOG_EVENT_TRAIN_INITIAL_PROMPT));
    EXPECT_FALSE(std::filesystem::exists(env->ramPath("left.raw")));
}

TEST_F(TrainingApiTest, EveryRepetitionStoredAnnouncesNoRecording) {
    start({"yes"});
    storeRepetitions("yes", 4);
    ASSERT_EQ(RECOG_startTraining(recog, vocab, user), RECOG_SUCCESS);
    expectStartMessage();
    // With 4 of 4 repetitions collected there is nothing to record, so no initial prompt is
    // announced, yet the start message is sent and the mode changes as in any other enrolment.
    EXPECT_EQ(training->collectedRepetitions, 4u);
    EXPECT_FALSE(eventSeen(RECOG_EVENT_TRAIN_INITIAL_PROMPT));
    EXPECT_EQ(recog->mode.load(), RECOG_MODE_TRAINING);
}

TEST_F(TrainingApiTest, AnUpdateDeletesTheStoredUtterancesFirst) {
    start({"yes"});
    const std::string stored = vqName("yes", 0);
    storeRepetitions("yes", 1);
    // The name ends in ".vqa", which merely begins like the extension ".vq". It must survive, so
    // the deletion has to match the whole extension.
    testsupport::writeFile(env->ramPath("OP1_yes_0.vqa"), "x");
    ASSERT_EQ(RECOG_startTrainingWord(recog, word("yes"), user), RECOG_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(env->ramPath(stored)));
    EXPECT_TRUE(std::filesystem::exists(env->ramPath("OP1_yes_0.vqa")));
    // Zero shows that the files are deleted before the stored repetitions are counted; in the
    // other order the count would be 1.
    EXPECT_EQ(training->collectedRepetitions, 0u);
}

TEST_F(TrainingApiTest, AbortAndPromptDoneReachTheTrainingQueue) {
    start({"yes"});
    EXPECT_EQ(RECOG_trainPromptDone(recog), RECOG_SUCCESS);
    EXPECT_EQ(RECOG_abortTrain(recog), RECOG_SUCCESS);
    // The abort is sent with the higher priority.
    std::vector<std::pair<uint16_t, uint16_t>> received;
    // The loop ends at the first receive that brings nothing, so a surplus message is collected
    // too.
    while (auto header = receive(1000))
        received.emplace_back(header->msgType, header->priority);
    using Messages = std::set<std::pair<uint16_t, uint16_t>>;
    const Messages expected = {{RECOG_TRAIN_SYSMSG_PROMPT_DONE, 0}, {RECOG_TRAIN_SYSMSG_ABORT, 1}};
    // Compared as sets, because the order of arrival is not what is checked here. A set hides
    // duplicates, hence the separate count of two.
    EXPECT_EQ(Messages(received.begin(), received.end()), expected);
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(RECOG_abortTrain(nullptr), RECOG_FAILURE);
    EXPECT_EQ(RECOG_trainPromptDone(nullptr), RECOG_FAILURE);
    EXPECT_EQ(RECOG_trainVerificationResponse(1, 2), RECOG_SUCCESS);
}

TEST_F(TrainingApiTest, BuildersOfTheWantedFileTypes) {
    start({"yes"});
    // The wanted value is a bit mask over the builder types: 6 is 2 + 4 and gives types 1 and 2,
    // 24 is 8 + 16 and gives types 3 and 4. Type 0 is made whatever the mask says, even for "0".
    const std::pair<const char*, std::set<uint32_t>> cases[] = {
        {"0", {0}}, {"1", {0}}, {"6", {0, 1, 2}}, {"24", {0, 3, 4}}, {"31", {0, 1, 2, 3, 4}},
    };
    for (const auto& [wanted, types] : cases) {
        SCOPED_TRACE(wanted);
        env->setParameter("GreyFalcon_Train_FileTypesWanted", wanted);
        // Both flags start as the opposite of what is expected, so the call has to write them.
        bool sendVq = true, deleteVq = false;
        ASSERT_EQ(TRAIN_readConfiguration(recog, &sendVq, &deleteVq), RECOG_SUCCESS);
        EXPECT_FALSE(sendVq);
        EXPECT_TRUE(deleteVq);
        static const char* const extensions[] = {".vq", ".uttCep", ".uttAC", ".uttRaw", ".raw"};
        std::set<uint32_t> made;
        for (const auto& [type, builder] : training->builders) {
            ASSERT_NE(builder, nullptr);
            // This guards the index into the extension table on the next line, which is ordered by
            // type.
            ASSERT_LT(type, 5u);
            EXPECT_STREQ(builder->getFileExtension(), extensions[type]) << "builder of type " << type;
            made.insert(type);
        }
        // The cases share one instance, so each read has to replace the builders of the one
        // before: types 1 and 2 of mask 6 must be gone again for mask 24.
        EXPECT_EQ(made, types);
    }
}

TEST_F(TrainingApiTest, RawUtteranceCallbackGetsItsArguments) {
    start({"yes"});
    // The callback is a lambda without captures, so what it sees reaches the test through the data
    // pointer. The strings are copies, and the call count is raised from its old value, so a
    // second call would show as 2.
    struct Seen {
        std::string prompt, file;
        RECOG_USER user = nullptr;
        RECOG_HANDLE recog = nullptr;
        int calls = 0;
    } seen;
    EXPECT_EQ(RECOG_reportRawUtterance("yes", "f.raw", user, recog), RECOG_SUCCESS) << "no callback: nothing";
    ASSERT_EQ(RECOG_setRawUtteranceCallback(
                  recog,
                  [](const char* prompt, const char* file, RECOG_USER u, RECOG_HANDLE r, void* data) {
                      auto* s = static_cast<Seen*>(data);
                      *s = {prompt, file, u, r, s->calls + 1};
                  },
                  &seen),
              RECOG_SUCCESS);
    EXPECT_EQ(RECOG_reportRawUtterance("yes", "f.raw", user, recog), RECOG_SUCCESS);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.prompt, "yes");
    EXPECT_EQ(seen.file, "f.raw");
    EXPECT_EQ(seen.user, user);
    EXPECT_EQ(seen.recog, recog);
    EXPECT_EQ(RECOG_reportRawUtterance(nullptr, "f.raw", user, recog), RECOG_FAILURE);
    EXPECT_EQ(RECOG_reportRawUtterance("yes", nullptr, user, recog), RECOG_FAILURE);
    EXPECT_EQ(RECOG_reportRawUtterance("yes", "f.raw", nullptr, recog), RECOG_FAILURE);
    EXPECT_EQ(RECOG_reportRawUtterance("yes", "f.raw", user, nullptr), RECOG_FAILURE);
    // Still 1: a report with a null argument fails before it reaches the callback.
    EXPECT_EQ(seen.calls, 1);
}

} // namespace
} // namespace traintest
