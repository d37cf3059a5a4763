// The task's small script-facing operations over a built task: what the scripts read of the
// application (properties, configuration, vocabulary, paths, environment, config.xml), the
// requests they send to the runner, the at-unload functions, the last prompt with one and with two
// dialogs running, and the device-message operations at the runtime's current node.
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Tonewright::DialogInstance;
using Tonewright::LastPrompt;
using Tonewright::NodeInstance;
using tonewrighttask::Package;
using tonewrighttask::TaskHarness;

namespace {

// Matches whole lines only, so a message with anything appended to it is not counted. The tests
// compare the result with an exact number, which also catches a message written twice.
std::size_t linesWith(const TaskHarness& harness, DidaruzuDovodoro::LogLevel level,
                      const std::wstring& text) {
    std::size_t count = 0;
    for (const std::wstring& line : harness.logger->texts(level)) {
        count += line == text ? 1 : 0;
    }
    return count;
}

// Runs the start script to its end.
void runToCompletion(TaskHarness& harness) {
    // The package must have been written before this call.
    harness.build();
    harness.wake();
    // A fatal assertion in a helper leaves only the helper: the failure is recorded, but the
    // calling test goes on with its next line.
    ASSERT_TRUE(harness.waitForRunState(Tonewright::Completed));
}

// A new initialised instance of the prototype, entered.
DialogInstance enter(Tonewright::VoiceApplication& runtime, const std::wstring& name, bool isGlobal) {
    DialogInstance dialog = runtime.createDialog(name, isGlobal, false);
    // The object holds the call's result to the end of this function. The null check below is not
    // fatal, so the dialog is entered even when it has failed.
    const Tonewright::PythonBackedObject done(runtime.initializeDialog(dialog.getImpl()), true);
    EXPECT_NE(done.getImpl(), nullptr);
    // The caller owes one runtime.exitDialog() for each dialog entered here; the tests below pair
    // them.
    runtime.enterDialog(dialog);
    return dialog;
}

// Turns the task's answers about a message into text such as "confirmed 7", in the order they
// come. It takes no lock, so it suits a test that calls the task's operations itself and reads the
// outcomes afterwards.
class Sender : public MessageCallback {
public:
    // True for whatever number is asked about, so validity has no part in the outcome.
    bool deviceMessageValid(uint32_t) override { return true; }
    void deviceMessageSuccessful(uint32_t number) override {
        outcomes.push_back("confirmed " + std::to_string(number));
    }
    void deviceMessageFailure(uint32_t number) override {
        outcomes.push_back("failed " + std::to_string(number));
    }
    std::vector<std::string> outcomes;
};

// The script logs each value with %r, so None, '' and the quotes of a string stay distinguishable
// in the expected lines. The value set for 'Volume' is not what get_config_value answers: the
// expected row is '' and not '7'.
TEST(TaskScriptOperations, ScriptsReadTheApplicationTheEnvironmentAndTheirConfiguration) {
    TaskHarness harness;
    Package package;
    package.config = "config_xml(properties={'site': 'N\\u00f8rre Lager'}, device_settings={'Aisle': '4'})";
    package.scripts["Main.py"] = R"PY(
import voice
import xml.etree.ElementTree as ET
def main():
    config = ET.fromstring(voice.get_task_configuration())
    voice.set_config_value('Volume', '7')
    rows = [
        ('undefined property', voice.get_voice_application_property('undefined')),
        ('site property', voice.get_voice_application_property('site')),
        ('all properties', sorted(voice.get_all_voice_application_properties().items())),
        ('config value', voice.get_config_value('Volume')),
        ('vocabulary', sorted(voice.get_all_vocabulary_from_vad())),
        ('vad path', voice.get_vad_path()),
        ('store path', voice.get_persistent_store_path()),
        ('environment value', voice.getenv('Site')),
        ('unknown environment value', voice.getenv('Nowhere', 'fallback')),
        ('environment keys', voice.getenvkeys()),
        ('configuration', sorted((e.get('name'), e.findtext('value')) for e in config.iter()
                                 if e.tag in ('descriptor-entry', 'freeform-entry'))),
    ]
    for name, value in rows:
        voice.log_message('%s = %r' % (name, value))
)PY";
    harness.writePackage(package);
    // Set before the run, because the script reads them while it runs. The script does not sort
    // the keys, so the expected order is the one the task hands over.
    harness.environment->values = {{L"Site", L"north"}, {L"Zone", L"A"}};
    runToCompletion(harness);

    // The harness gives this path as a narrow string, while the logged lines are wide.
    const std::wstring taskDirectory = DidaruzuDovodoro::OSIL::widen(harness.taskDirectory());
    // The whole list is compared, so a missing, extra or reordered line fails too.
    EXPECT_EQ(harness.scriptLines(), (std::vector<std::wstring>{
                                         // The task answers "", which the script sees as None.
                                         L"undefined property = None",
                                         L"site property = 'N\u00f8rre Lager'",
                                         L"all properties = [('site', 'N\u00f8rre Lager')]",
                                         L"config value = ''",
                                         L"vocabulary = ['ready']",
                                         L"vad path = '" + taskDirectory + L"/task.vad'",
                                         L"store path = '" + harness.storage.getTaskDataDirectory() + L"'",
                                         L"environment value = 'north'",
                                         L"unknown environment value = 'fallback'",
                                         L"environment keys = ['Site', 'Zone']",
                                         L"configuration = [('Aisle', '4'), ('site', 'N\u00f8rre Lager')]",
                                     }));
}

TEST(TaskScriptOperations, WithoutItsServiceAndFileTheyAnswerEmpty) {
    TaskHarness harness;
    harness.writePackage(Package());
    // Taken away before the task is built, so there is no moment at which this task has the
    // service.
    harness.removeService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME);
    // The task is built but not woken: the start script stays out of it and the test calls the
    // operations directly.
    const auto task = harness.build();

    // Preset to a recognisable text, so that an output left alone can be told from one that was
    // cleared.
    std::wstring value = L"kept";
    EXPECT_FALSE(task->getEnvironmentValue(L"Site", value));
    EXPECT_EQ(value, L"kept");
    EXPECT_TRUE(task->getEnvironmentKeys().empty());
    // One error for each of the two calls above, the value and the keys.
    EXPECT_EQ(linesWith(harness, DidaruzuDovodoro::LOG_LEVEL_ERROR, L"Failed to obtain environment service"),
              2u);

    // A missing file gives an empty string and a debug line, not an error. The line is counted
    // before the next two calls, so it belongs to this one.
    EXPECT_EQ(task->getTaskConfiguration(), L"");
    EXPECT_EQ(linesWith(harness, DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Unable to load config.xml"), 1u);
    EXPECT_EQ(task->getConfigValue(L"anything"), L"");
    EXPECT_EQ(task->getVoiceApplicationProperty(L"undefined"), L"");
}

// The script makes six calls, and each appears as one request code at the same position in the
// list. pause_processing gives the first RequestSleep, the third code.
TEST(TaskScriptOperations, RequestsReachTheRunnerInOrder) {
    TaskHarness harness;
    Package package;
    package.scripts["Main.py"] = "import voice\n"
                                 "def main():\n"
                                 "    voice.increase_volume()\n"
                                 "    voice.decrease_volume()\n"
                                 "    voice.pause_processing()\n"
                                 "    voice.power_status_processing()\n"
                                 "    voice.report_problem_processing()\n"
                                 "    voice.notify_task_can_be_unloaded()\n";
    harness.writePackage(package);
    runToCompletion(harness);
    // The last one is the script thread's own pause request at its end.
    ASSERT_TRUE(harness.requests->waitFor(Tonewright::RequestSleep, 2));
    // The wait above is needed first: without it the list could be compared before the closing
    // sleep request has arrived, with six codes instead of seven.
    EXPECT_EQ(harness.requests->codes(),
              (std::vector<int32_t>{Tonewright::RequestVolumeUp, Tonewright::RequestVolumeDown,
                                    Tonewright::RequestSleep, Tonewright::RequestPowerStatus,
                                    Tonewright::RequestReportProblem, Tonewright::RequestCanBeUnloaded,
                                    Tonewright::RequestSleep}));
}

// Covers three cases: registered and kept (first, third), registered and removed (second), and
// removed without having been registered (never). The reference counts show that register and
// unregister balance for second and that unregister leaves never as it was. The loop variable ends
// on third, so it does not add to the count of second.
TEST(TaskScriptOperations, UnloadFunctionsRunAtShutdownUnlessUnregistered) {
    TaskHarness harness;
    Package package;
    package.scripts["Main.py"] = R"PY(
import sys, voice, voice.atunload as atunload
def first(): voice.log_message('first')
def second(): voice.log_message('second')
def third(): voice.log_message('third')
def never(): voice.log_message('never')
def main():
    before = (sys.getrefcount(second), sys.getrefcount(never))
    for function in (first, second, third):
        atunload.register(function)
    atunload.unregister(second)
    atunload.unregister(never)
    after = (sys.getrefcount(second), sys.getrefcount(never))
    voice.log_message('references as before: %r' % (before == after,))
)PY";
    harness.writePackage(package);
    runToCompletion(harness);
    // Must come before the lines are read: first and third are logged only while the task shuts
    // down, in the order they were registered.
    harness.shutdown();
    EXPECT_EQ(harness.scriptLines(),
              (std::vector<std::wstring>{L"references as before: True", L"first", L"third"}));
}

TEST(TaskScriptOperations, SetLastPromptReachesTheDialogBelowOnly) {
    TaskHarness harness;
    harness.writePackage(Package());
    const auto task = harness.build();
    Tonewright::VoiceApplication& runtime = *task->getVoiceApplication();

    // Both dialogs are made from the prototype "main" but are separate instances, so the prompt
    // saved in each can be checked by itself.
    const DialogInstance lower = enter(runtime, L"main", false);
    // Starts with the priority flag set, because setLastPrompt of the task passes only a text; a
    // flag that got lost would show as false below.
    runtime.setLastPrompt(LastPrompt{L"Ready", true});
    task->setLastPrompt(L"Pick 3");
    EXPECT_EQ(task->getLastPrompt(), L"Pick 3");
    // The priority flag stays; with one dialog no saved prompt changes.
    EXPECT_EQ(runtime.getLastPrompt().prompt, L"Pick 3");
    EXPECT_TRUE(runtime.getLastPrompt().priority);
    EXPECT_EQ(lower.getLastPrompt().prompt, L"");

    // From here on lower is the dialog below, and upper is the one running.
    const DialogInstance upper = enter(runtime, L"main", false);
    task->setLastPrompt(L"Say ready");
    // The saved prompt of lower takes the new text together with the runtime's priority flag,
    // while upper's own stays empty.
    EXPECT_EQ(lower.getLastPrompt().prompt, L"Say ready");
    EXPECT_TRUE(lower.getLastPrompt().priority);
    EXPECT_EQ(upper.getLastPrompt().prompt, L"");
    runtime.exitDialog();
    // Leaving upper keeps the text, so what was set while upper ran is what lower would repeat.
    EXPECT_EQ(task->getLastPrompt(), L"Say ready");
    runtime.exitDialog();
}

TEST(TaskScriptOperations, DeviceMessageOperationsActOnTheCurrentNode) {
    TaskHarness harness;
    harness.writePackage(Package());
    const auto task = harness.build();
    Tonewright::VoiceApplication& runtime = *task->getVoiceApplication();
    const DialogInstance dialog = enter(runtime, L"devicemessage", true);
    auto sender = std::make_shared<Sender>();
    // Queued before the steps, since speakMessage takes its text from this message. The test holds
    // the sender until its end, so it can still be told of the outcome.
    task->enqueueMessage(7, L"Dock door 4 is closed", sender);

    // One row: the node to make current, the operation to call through a member pointer, and the
    // prompt that node must then have.
    struct Step {
        const wchar_t* node;
        void (Tonewright::TonewrightTask::*operation)();
        const wchar_t* prompt;
    };
    const Step steps[] = {
        {L"devicemessageentry", &Tonewright::TonewrightTask::speakEntryPrompt, L"entry prompt"},
        {L"speakdevicemessage", &Tonewright::TonewrightTask::speakMessage, L"Dock door 4 is closed"},
        {L"confirmationtimeout", &Tonewright::TonewrightTask::speakTimeoutPrompt, L"timeout prompt"},
        {L"moremessages", &Tonewright::TonewrightTask::speakMoreMessagesPrompt, L"more messages prompt"},
        {L"nomoremessages", &Tonewright::TonewrightTask::speakNoMoreMessagesPrompt,
         L"no more messages prompt"},
    };
    for (const Step& step : steps) {
        const NodeInstance node = dialog.getNodeByName(step.node);
        // The operations take no node as argument but write to the runtime's current one, so it
        // has to be set before each call. For "speakdevicemessage" the prompt then read back is
        // the text of message 7.
        runtime.setCurrentNode(node);
        ((*task).*step.operation)();
        EXPECT_EQ(node.getPrompt(), step.prompt) << step.node;
    }
    EXPECT_EQ(task->getConfirmationTimeout(), 10.0f);
    // One increase, after which the entry timeout reads 20 while the confirmation timeout was read
    // as 10 before it.
    task->increaseEntryTimeout();
    EXPECT_EQ(task->getEntryTimeout(), 20.0f);

    // The message counts as waiting until it is acknowledged. ackMessage removes it and reports it
    // to its sender, hence true before, false after, and exactly one outcome.
    EXPECT_TRUE(task->checkForMoreMessages());
    task->ackMessage();
    EXPECT_FALSE(task->checkForMoreMessages());
    EXPECT_EQ(sender->outcomes, std::vector<std::string>{"confirmed 7"});
    runtime.exitDialog();
}

} // namespace
