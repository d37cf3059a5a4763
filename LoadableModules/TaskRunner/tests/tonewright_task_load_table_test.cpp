// The runner's questions and hand-overs to a loaded task: the vocabularies, device messages, the
// application's unload permission and the wake-up request.
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tonewrighttask;

namespace {

// A sender of device messages that answers the validity the test set and records the rest.
class RecordingSender : public MessageCallback, public dialoguetest::CallRecorder {
public:
    // The validity is fixed for the sender's life, so a test that needs both answers makes two
    // senders.
    explicit RecordingSender(bool valid) : m_valid(valid) {}
    void deviceMessageSuccessful(uint32_t number) override { record("successful " + std::to_string(number)); }
    void deviceMessageFailure(uint32_t number) override { record("failure " + std::to_string(number)); }
    // The question itself is recorded as well as the outcome, so a test sees that the task asked
    // and in what order it went on: "valid 8" comes before "failure 8".
    bool deviceMessageValid(uint32_t number) override {
        record("valid " + std::to_string(number));
        return m_valid;
    }

private:
    bool m_valid;
};

bool contains(const std::set<std::wstring>& words, const std::wstring& word) {
    return words.count(word) != 0;
}

} // namespace

TEST(TaskTable, VocabulariesOfTheApplicationTheGlobalWordsAndTheCurrentNode) {
    TaskHarness harness;
    Package package;
    package.application = "application_xml(vocabulary=['pallet'])";
    package.scripts["Main.py"] = launchMainDialogScript();
    harness.writePackage(package);
    harness.build();

    std::map<int32_t, std::wstring> commandWords;
    harness.task->getControlWords(commandWords);
    ASSERT_FALSE(commandWords.empty());
    // The map is ordered by its key, so this is the command word with the lowest key. Which word
    // it is does not matter to the checks below; the assertion before it keeps begin() from being
    // read on an empty map.
    const std::wstring commandWord = commandWords.begin()->second;

    // A word placed in the set beforehand shows whether the call replaces the set or adds to it:
    // "stale" must be gone afterwards.
    std::set<std::wstring> all{L"stale"};
    harness.task->getAllVocab(all);
    EXPECT_TRUE(contains(all, L"ready"));
    EXPECT_TRUE(contains(all, commandWord));
    EXPECT_FALSE(contains(all, L"stale"));

    std::set<std::wstring> extra{L"stale"};
    harness.task->getExtraVocab(extra);
    // The whole set is compared, so neither the command words nor the dialog's "ready" may appear
    // among the application's extra words.
    EXPECT_EQ(extra, std::set<std::wstring>{L"pallet"});

    // No current node yet: the command words, not the dialog's words.
    std::set<std::wstring> active{L"stale"};
    harness.task->getActiveVocab(active);
    EXPECT_TRUE(contains(active, commandWord));
    EXPECT_FALSE(contains(active, L"ready"));
    EXPECT_FALSE(contains(active, L"stale"));

    harness.wake();
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Ready"));
    // Polled, not checked once: the script runs on its own thread, and hearing the prompt does not
    // prove that the node's words are already active.
    EXPECT_TRUE(harness.waitFor([&] { return harness.task->isActiveVocabWord(L"ready"); }));
    // The command words stay active at a node, next to the words of its links.
    EXPECT_TRUE(harness.task->isActiveVocabWord(commandWord));
    EXPECT_FALSE(harness.task->isActiveVocabWord(L"nonsense"));
}

TEST(TaskTable, DeviceMessagesAreQueuedOnlyWhenTheirSenderHoldsThemValid) {
    TaskHarness harness;
    harness.writePackage(Package{});
    harness.build();
    const auto valid = std::make_shared<RecordingSender>(true);
    const auto invalid = std::make_shared<RecordingSender>(false);
    harness.task->enqueueMessage(7, L"truck at door 4", valid);
    harness.task->enqueueMessage(8, L"withdrawn", invalid);
    // An exact list: the valid sender is asked once and told nothing more. Queuing is not yet
    // success, and no script runs here that could take the message.
    EXPECT_EQ(valid->calls(), std::vector<std::string>{"valid 7"});
    EXPECT_EQ(invalid->calls(), (std::vector<std::string>{"valid 8", "failure 8"}));
}

TEST(TaskTable, AnEmptyTaskRefusesDeviceMessages) {
    TaskHarness harness;
    // The record's name is cleared before the build and no package is written, which is what makes
    // this task the empty one.
    harness.packageRecord.name.clear();
    harness.build();
    const auto sender = std::make_shared<RecordingSender>(true);
    harness.task->enqueueMessage(3, L"hello", sender);
    // Counted, not compared as a whole list, so the test leaves open whether the task asks for the
    // validity before it refuses.
    EXPECT_EQ(sender->count("failure 3"), 1u);
}

TEST(TaskTable, UnloadingFollowsTheApplicationsProhibitor) {
    TaskHarness harness;
    Package package;
    package.scripts["Main.py"] = "import voice\n"
                                 "def main():\n"
                                 "    voice.task_unload_prohibitor.prohibit()\n"
                                 "    dialog = voice.Dialog('main')\n"
                                 "    voice.initialize_dialog(dialog)\n"
                                 "    voice.launch_dialog(dialog)\n";
    harness.writePackage(package);
    harness.build();
    // The task is built but not woken, so main() has not yet run and nothing has been prohibited.
    EXPECT_TRUE(harness.task->canUnload());
    harness.wake();
    // The prompt comes from launch_dialog, which main() reaches after prohibit(). Hearing it
    // therefore proves that the prohibition is in place; without this wait the next check would
    // race with the script.
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Ready"));
    EXPECT_FALSE(harness.task->canUnload());
    // The runner's freeze and thaw reach the prohibitor without error.
    harness.task->enableUnloadProhibitor();
    EXPECT_FALSE(harness.task->canUnload());
    harness.task->disableUnloadProhibitor();
    // The application's own prohibition outlasts both calls: the thaw does not lift what the
    // script has set.
    EXPECT_FALSE(harness.task->canUnload());
}

TEST(TaskTable, RequestWakeupAsksTheRunner) {
    TaskHarness harness;
    harness.writePackage(Package{});
    harness.build();
    harness.task->requestWakeup();
    // The whole list of codes is compared, so the call must lead to exactly one request and no
    // other kind.
    EXPECT_EQ(harness.requests->codes(), std::vector<int32_t>{Tonewright::RequestWakeUp});
}
