// The device-message dialog in the engine's interpreter: its "devicemessage" record and script
// module, walked node by node as the runtime walks it (entry, link conditions, words) over a
// context that hands the module's calls to the dialog; the queue's rules (priority-prompt-only
// mode, invalid messages and senders that have gone), the prompts from the runner's texts and the
// time-outs.
#include "LoadableModules/TaskRunner/Tonewright/Task/DeviceMessageDialog.h"

#include "LoadableModules/TaskRunner/Task/SystemPromptHelper.h"
#include "LoadableModules/TaskRunner/Tonewright/Extensions/ExtensionFunctions.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/Vad/VadNode.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/TaskRunner/tests/tonewright_extmods_context.h"
#include "LoadableModules/TaskRunner/tests/tonewright_objects_support.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/MapServiceDirectory.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Tonewright::DeviceMessageDialog;
using Tonewright::NodeInstance;
using namespace objectstest;

namespace {

// The lambda runs as the initializer of a namespace-scope constant, so the functions are installed
// once for the process instead of once per case. Nothing reads the bool, hence the attribute that
// silences the unused warning.
[[maybe_unused]] const bool installed = [] {
    Tonewright::installExtensionFunctions();
    return true;
}();

// Both texts are compared word for word with the error log. The helper text is also what the
// thrown exception must say, so a changed wording has to be changed in both places.
const wchar_t* const CALLBACK_GONE = L"Failed to retrieve device message callback";
const wchar_t* const HELPER_GONE = L"No system prompt helper to receive notification";

// The sender of device messages: answers validity from its set and records the outcomes.
class Sender : public MessageCallback {
public:
    // The hook runs before the set is looked up, so a case can act at the very moment the dialog
    // asks about a message.
    bool deviceMessageValid(uint32_t number) override {
        if (onValid) {
            onValid(number);
        }
        // A number that is not in the set counts as valid, so a new Sender accepts every message
        // until a case fills the set.
        return invalid.count(number) == 0;
    }
    void deviceMessageSuccessful(uint32_t number) override {
        // Outcome and number go into one string, so comparing the whole vector checks result,
        // order and absence of repeats at once.
        outcomes.push_back("confirmed " + std::to_string(number));
    }
    void deviceMessageFailure(uint32_t number) override {
        outcomes.push_back("failed " + std::to_string(number));
    }

    // Looked up on each question, so a case can replace it halfway through and turn a message that
    // was valid when queued into an invalid one.
    std::set<uint32_t> invalid;
    std::vector<std::string> outcomes;
    std::function<void(uint32_t)> onValid;
};

// The entry, time-out, more and no-more texts all differ, so a prompt found on a node shows which
// getter supplied it.
class Prompts : public TaskExecution::SystemPromptHelper {
public:
    std::wstring getEntryPrompt() override { return L"A message is waiting. Say continue."; }
    std::wstring getTimeoutPrompt() override { return L"Say continue to confirm."; }
    std::wstring getMoreMessagesPrompt() override { return L"More messages."; }
    std::wstring getNoMoreMessagesPrompt() override { return L"No more messages."; }
    std::wstring getSystemPrompt123() override { return L"Say "; }
    std::wstring getSystemPrompt124() override { return L"or "; }
    std::wstring getEmptySystemPrompt() override { return L""; }
    std::wstring getSystemPrompt132() override { return L"Nothing needs to be said here."; }
};

// Hands the module's calls to the dialog, at the runtime's current node, as the task does.
class DialogContext : public extmodstest::RecordingContext {
public:
    // The node is looked up at the time of the call. The walker sets the current node before it
    // evaluates the entry method, so the prompt lands on the node being entered, and the walker
    // then returns it.
    void speakEntryPrompt() override { dialog->speakEntryPrompt(voiceApplication->getCurrentNode()); }
    void speakMessage() override { dialog->speakMessage(voiceApplication->getCurrentNode()); }
    void ackMessage() override { dialog->ackMessage(); }
    void speakTimeoutPrompt() override { dialog->speakTimeoutPrompt(voiceApplication->getCurrentNode()); }
    void speakMoreMessagesPrompt() override {
        dialog->speakMoreMessagesPrompt(voiceApplication->getCurrentNode());
    }
    void speakNoMoreMessagesPrompt() override {
        dialog->speakNoMoreMessagesPrompt(voiceApplication->getCurrentNode());
    }
    // This asks only whether something is queued. It must not go through hasPendingMessage, which
    // drops invalid messages from the front and reports them as failed.
    bool checkForMoreMessages() override { return dialog->hasMoreMessages(); }
    void increaseEntryTimeout() override { dialog->increaseEntryTimeout(); }
    float getEntryTimeout() override { return dialog->getEntryTimeout(); }
    float getConfirmationTimeout() override { return dialog->getConfirmationTimeout(); }

    // Not owned, and used without a null check: SetUp has to fill it in before any script calls
    // the module.
    DeviceMessageDialog* dialog = nullptr;
};

// A small model of how the runtime walks a dialog: entering a node runs its entry method; from a
// node a word takes the vocabulary link holding it, otherwise the first conditional link whose
// condition is True, otherwise the default link, `waited` seconds after the node was entered.
const char* const WALKER = R"PY(
import sys, voice
def check(ok, *what):
    if not ok: raise AssertionError(what)
def here():
    return voice.current_dialog().current_node
def enter(name):
    dialog = voice.current_dialog()
    node = dialog.nodes[name]
    dialog._current_node = node
    node.last_entry_time = voice.current_time()
    if node.on_entry_method:
        eval(node.on_entry_method)()
    return node.prompt
def follow(word=None, waited=0.0):
    node = here()
    node.last_entry_time = voice.current_time() - waited
    for link in node.out_links:
        if word is not None and word in link.vocab:
            return enter(link.dest_node.name)
    if word is not None:
        return None
    for link in node.out_links:
        if link.conditional_method and eval(link.conditional_method)() is True:
            return enter(link.dest_node.name)
    for link in node.out_links:
        if not link.vocab and not link.conditional_method:
            return enter(link.dest_node.name)
    return None
def timeouts():
    import _voice_devicemessage as dm
    return (dm.get_entry_timeout(), dm.get_confirmation_timeout())
)PY";

class DeviceMessages : public ::testing::Test {
protected:
    // The context receives its dialog and runtime pointers before it is installed, so a module
    // call made from then on already finds both.
    void SetUp() override {
        directory->services[ConfigParamSvcV1::REGISTRATION_NAME] = config;
        dialog = std::make_unique<DeviceMessageDialog>(logger, prompts, directory);
        context.dialog = dialog.get();
        context.voiceApplication = &runtime;
        Tonewright::PyRex::setRexContext(&context);
        // Every case builds the module again in the process's one interpreter.
        run("import sys\nsys.modules.pop('devicemessage', None)\n");
        // The returned name is the one enterDialog later creates its instance from. A failed
        // assertion here ends SetUp, and the case body is then not run.
        ASSERT_EQ(dialog->buildDialog(runtime, *Tonewright::PyRex::s_current), L"devicemessage");
        // Defines check, here, enter, follow and timeouts for the later scripts. In follow's
        // result, None means that no link was taken, while an empty string means a node was
        // entered that has no prompt. The waited argument moves the entry time back, so no case
        // has to sleep.
        run(WALKER);
    }
    // Cases leave their dialog entered, so each one still on the runtime is exited here. The
    // context is a fixture member while the interpreter outlives the case, so the pointer to it is
    // withdrawn before the fixture is destroyed.
    void TearDown() override {
        while (!runtime.getCurrentDialog().isNone()) {
            runtime.exitDialog();
        }
        Tonewright::PyRex::setRexContext(nullptr);
        clearError();
    }

    // A new instance of the prototype, started and entered, as the task enters it.
    Tonewright::DialogInstance enterDialog() {
        Tonewright::DialogInstance instance = runtime.createDialog(L"devicemessage", true, false);
        Tonewright::PythonBackedObject done(runtime.initializeDialog(instance.getImpl()), true);
        EXPECT_NE(done.getImpl(), nullptr);
        // Starting sets the time-outs to 15 s and 5 s and makes the dialog active and running, so
        // it comes before the runtime enters the dialog.
        dialog->start();
        runtime.enterDialog(instance);
        return instance;
    }
    // Uses the fixture's sender for every message. Cases that need a sender with a shorter life
    // call addMessage themselves.
    void queue(uint32_t number, const std::wstring& text) { dialog->addMessage(number, text, sender); }
    std::vector<std::wstring> errors() const { return logger->texts(DidaruzuDovodoro::LOG_LEVEL_ERROR); }

    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    // The fixture holds the reference that keeps the helper alive: once a case resets it, the
    // dialog finds no helper. Another lasting copy elsewhere would defeat that case.
    std::shared_ptr<Prompts> prompts = std::make_shared<Prompts>();
    // Left without parameters, which means priority-prompt-only mode. That is why the cases using
    // the fixture's dialog pass true to hasPendingMessage; with false it would answer no even with
    // messages queued.
    std::shared_ptr<ConfigParamSvcStub> config = std::make_shared<ConfigParamSvcStub>();
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<Sender> sender = std::make_shared<Sender>();
    Tonewright::VoiceApplication runtime;
    DialogContext context;
    std::unique_ptr<DeviceMessageDialog> dialog;
};

// Whole dictionaries are compared, so an extra, missing or renamed node or link fails as surely as
// a changed one. The ten function names are seven entry methods and three link conditions, and
// each must evaluate to something callable.
TEST_F(DeviceMessages, RecordHoldsTheEightNodesAndElevenLinksWhoseFunctionsTheModuleDefines) {
    enterDialog();
    run("d = voice.current_dialog()\n"
        "check(d.name == 'devicemessage' and d.start_node.name == 'devicemessageentry', d.start_node)\n"
        "nodes = {n.name: (n.prompt, n.help_prompt, n.prompt_is_priority, n.on_entry_method) for n in "
        "d.nodes.values()}\n"
        "check(nodes == {\n"
        "    'devicemessageentry': ('', '', True, 'devicemessage.on_entry'),\n"
        "    'entrytimeout': ('', '', False, 'devicemessage.on_increase_entry_timeout'),\n"
        "    'speakdevicemessage': ('', '', True, 'devicemessage.on_speak_message'),\n"
        "    'waitforconfirmation': ('', '', False, ''),\n"
        "    'checkformoremessages': ('', '', False, 'devicemessage.on_ack_message'),\n"
        "    'confirmationtimeout': ('', '', False, 'devicemessage.on_confirmation_timeout'),\n"
        "    'moremessages': ('', '', True, 'devicemessage.on_speak_more_messages'),\n"
        "    'nomoremessages': ('', '', True, 'devicemessage.on_speak_no_more_messages')}, nodes)\n"
        // Per node, its links in the order they were added (id order).
        "links = {n.name: [(l.name, l.dest_node.name, list(l.vocab), l.conditional_method, l.link_is_echo)\n"
        "                  for l in n.out_links] for n in d.nodes.values()}\n"
        "check(links == {\n"
        "    'devicemessageentry': [('continue', 'speakdevicemessage', ['continue'], '', False),\n"
        "                           ('timeoutentry', 'entrytimeout', [], "
        "'devicemessage.check_entry_timeout', False)],\n"
        "    'entrytimeout': [('returntoentry', 'devicemessageentry', [], '', False)],\n"
        "    'speakdevicemessage': [('waitforconfirmation', 'waitforconfirmation', [], '', False)],\n"
        "    'waitforconfirmation': [('repeatmessage', 'speakdevicemessage', ['say again'], '', False),\n"
        "        ('timeoutconfirmation', 'confirmationtimeout', [], "
        "'devicemessage.check_confirmation_timeout', False),\n"
        "        ('confirmmessage', 'checkformoremessages', ['continue'], '', False)],\n"
        "    'checkformoremessages': [('checkformoremessages', 'moremessages', [], "
        "'devicemessage.check_for_more_messages', False),\n"
        "                             ('nomoremessages', 'nomoremessages', [], '', False)],\n"
        "    'confirmationtimeout': [('returntoconfirmation', 'waitforconfirmation', [], '', False)],\n"
        "    'moremessages': [('speaknextmessage', 'speakdevicemessage', [], '', False)],\n"
        "    'nomoremessages': []}, links)\n"
        "check(len(d.links) == 11, sorted(d.links))\n"
        "names = [n.on_entry_method for n in d.nodes.values() if n.on_entry_method]\n"
        "names += [l.conditional_method for l in d.links.values() if l.conditional_method]\n"
        "check(len(names) == 10 and all(callable(eval(name)) for name in names), names)\n");

    // An application dialog of the same name is the one refused.
    try {
        // SetUp has already registered the dialog's prototype under this name, so this
        // registration is the second one and has to throw.
        runtime.registerPrototype(Tonewright::VadDialog(L"devicemessage", 0));
        ADD_FAILURE() << "a second devicemessage prototype was registered";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Can not register prototype with duplicate name");
    }
}

TEST_F(DeviceMessages, ConversationConfirmsEachMessageAndTimesOut) {
    // Two messages make the walk take both ways out of checkformoremessages: the conditional link
    // after the first confirmation, the default link after the second.
    queue(1, L"Dock door 4 is closed");
    queue(2, L"Report to the office");
    EXPECT_FALSE(dialog->isActive() || dialog->isRunning());
    enterDialog();
    EXPECT_TRUE(dialog->isActive() && dialog->isRunning());
    // Each limit is tried half a second to either side, which leaves room for the real time the
    // script takes. Entry: 14.5 s stays, 15.5 s times out and raises the limit to 20; 20.5 s times
    // out again and the limit stays 20. Confirmation: 4.5 s stays, 5.5 s raises the limit from 5
    // to 10, after which 9.5 s stays. The next message resets only the confirmation limit.
    run("check(timeouts() == (15.0, 5.0), timeouts())\n"
        "check(enter('devicemessageentry') == 'A message is waiting. Say continue.')\n"
        "check(follow(waited=14.5) is None)\n"
        // The entry time-out speaks the entry prompt again and allows 20 s from then on.
        "check(follow(waited=15.5) == '' and here().name == 'entrytimeout')\n"
        "check(timeouts() == (20.0, 5.0), timeouts())\n"
        "check(follow() == 'A message is waiting. Say continue.' and here().name == 'devicemessageentry')\n"
        "check(follow(waited=19.5) is None)\n"
        "check(follow(waited=20.5) == '' and follow() is not None and timeouts()[0] == 20.0, timeouts())\n"
        "check(follow('continue') == 'Dock door 4 is closed')\n"
        "check(follow() == '' and here().name == 'waitforconfirmation')\n"
        // Say again speaks the same message; it stays queued.
        "check(follow('say again') == 'Dock door 4 is closed' and follow() == '')\n"
        "check(follow(waited=4.5) is None)\n"
        "check(follow(waited=5.5) == 'Say continue to confirm.' and timeouts() == (20.0, 10.0), timeouts())\n"
        "check(follow() == '' and follow(waited=9.5) is None, here())\n"
        "check(follow('continue') == '' and here().name == 'checkformoremessages')\n"
        "check(follow() == 'More messages.')\n"
        // The next message brings the confirmation time-out back to 5 s.
        "check(follow() == 'Report to the office' and timeouts() == (20.0, 5.0), timeouts())\n"
        "check(follow() == '' and follow('continue') == '' and follow() == 'No more messages.')\n"
        "check(here().name == 'nomoremessages' and follow() is None)\n");
    // Saying a message again adds no outcome: message 1 was spoken twice but is confirmed once.
    EXPECT_EQ(sender->outcomes, (std::vector<std::string>{"confirmed 1", "confirmed 2"}));
    EXPECT_FALSE(dialog->hasMoreMessages());

    dialog->stop();
    EXPECT_FALSE(dialog->isActive() || dialog->isRunning());
    // Raising the limit after the stop makes sure that start finds a value above 15 s, so the 15 s
    // read below can only come from start itself.
    dialog->increaseEntryTimeout();
    dialog->start();
    EXPECT_EQ(dialog->getEntryTimeout(), 15.0f);
    EXPECT_EQ(dialog->getConfirmationTimeout(), 5.0f);
}

// Validity is asked before the dialog is entered. Messages that become invalid while it runs are
// still there for it: spoken, said again and confirmed in the same run.
TEST_F(DeviceMessages, MessagesThatBecameInvalidWhileTheDialogRunsAreSpokenInTheSameRun) {
    queue(1, L"Dock door 4 is closed");
    queue(2, L"Cancelled by the server");
    queue(3, L"Report to the office");
    // All three are still valid here, so the question drops nothing and the dialog starts with the
    // full queue.
    ASSERT_TRUE(dialog->hasPendingMessage(true));
    enterDialog();
    run("enter('devicemessageentry')\n"
        "check(follow('continue') == 'Dock door 4 is closed')\n"
        "follow()\n");
    // Message 1 has been spoken but not confirmed at this point. It stays valid, while the two
    // behind it turn invalid before their turn comes.
    sender->invalid = {2, 3};
    run("check(follow('continue') == '' and here().name == 'checkformoremessages')\n");
    // Only messages that are no longer valid are left, and there are more messages.
    EXPECT_TRUE(dialog->hasMoreMessages());
    run("check(follow() == 'More messages.')\n"
        "check(follow() == 'Cancelled by the server' and follow() == '')\n"
        "check(follow('say again') == 'Cancelled by the server' and follow() == '')\n"
        "check(follow('continue') == '' and follow() == 'More messages.')\n"
        "check(follow() == 'Report to the office' and follow() == '')\n"
        "check(follow('continue') == '' and follow() == 'No more messages.')\n");
    // There is no "failed" entry although 2 and 3 were invalid: speaking and confirming do not ask
    // for validity, only hasPendingMessage does.
    EXPECT_EQ(sender->outcomes, (std::vector<std::string>{"confirmed 1", "confirmed 2", "confirmed 3"}));
    EXPECT_FALSE(dialog->hasMoreMessages());
}

TEST_F(DeviceMessages, PriorityPromptOnlyUnlessTheParameterIsZero) {
    // An empty value means the parameter is not set. With service false, the directory does not
    // offer the parameter service at all.
    struct Case {
        bool service;
        std::optional<std::wstring> value;
        bool pendingWithoutForce;
    };
    // Only "0" switches the mode off. A missing service, a missing parameter, a negative number
    // and text that is not a number all leave it on.
    const Case cases[] = {
        {false, std::nullopt, false}, {true, std::nullopt, false}, {true, L"1", false},
        {true, L"-3", false},         {true, L"none", false},      {true, L"0", true},
    };
    for (const Case& c : cases) {
        // Two rows have no value, so the trace names them by whether the service is there.
        SCOPED_TRACE(c.value.value_or(c.service ? L"(absent)" : L"(no service)"));
        auto localConfig = std::make_shared<ConfigParamSvcStub>();
        if (c.value) {
            localConfig->params[L"DeviceMessagePriorityPromptOnly"] = *c.value;
        }
        auto localDirectory = std::make_shared<testsupport::MapServiceDirectory>();
        if (c.service) {
            localDirectory->services[ConfigParamSvcV1::REGISTRATION_NAME] = localConfig;
        }
        auto localSender = std::make_shared<Sender>();
        // The stale message at the front is the probe: as soon as the dialog examines the queue,
        // "failed 1" appears among the outcomes.
        localSender->invalid = {1};
        DeviceMessageDialog local(logger, prompts, localDirectory);
        local.addMessage(1, L"stale", localSender);
        local.addMessage(2, L"fresh", localSender);

        // Without force, the mode decides before the queue is looked at: nothing is dropped.
        EXPECT_EQ(local.hasPendingMessage(false), c.pendingWithoutForce);
        // For "0" the unforced call drops message 1 and finds message 2, so there is an outcome.
        // For "1" it returns false with the outcomes still empty.
        EXPECT_EQ(localSender->outcomes.empty(), !c.pendingWithoutForce);
        EXPECT_TRUE(local.hasPendingMessage(true));
        // One failure in every row: either the unforced call has already removed message 1, or
        // this forced call does. It is not reported twice.
        EXPECT_EQ(localSender->outcomes, (std::vector<std::string>{"failed 1"}));
    }
}

TEST_F(DeviceMessages, InvalidFrontsAreDroppedWithFailureUntilAValidOne) {
    // Two invalid messages in a row show that a single call keeps dropping until it reaches
    // message 3, instead of removing one per call.
    sender->invalid = {1, 2};
    queue(1, L"one");
    queue(2, L"two");
    queue(3, L"three");
    EXPECT_TRUE(dialog->hasPendingMessage(true));
    EXPECT_EQ(sender->outcomes, (std::vector<std::string>{"failed 1", "failed 2"}));
    // The valid one stays queued and is asked again next time.
    EXPECT_TRUE(dialog->hasPendingMessage(true));
    // Still two outcomes: asking again about a valid message neither reports nor removes anything.
    EXPECT_EQ(sender->outcomes.size(), 2u);

    // Message 3 was valid on both earlier calls and now is not. It is dropped in its turn, which
    // empties the queue, so the answer becomes false.
    sender->invalid = {3};
    EXPECT_FALSE(dialog->hasPendingMessage(true));
    EXPECT_FALSE(dialog->hasMoreMessages());
    EXPECT_EQ(sender->outcomes, (std::vector<std::string>{"failed 1", "failed 2", "failed 3"}));
    // An invalid message is an ordinary outcome reported to its sender. The error log is for
    // senders that no longer exist.
    EXPECT_TRUE(errors().empty());
}

TEST_F(DeviceMessages, MessageOfAGoneSenderIsDroppedAndLoggedOnce) {
    // This is the only owning pointer, so the reset below destroys the sender. The dialog must not
    // keep senders alive, otherwise the message would still find its callback.
    auto gone = std::make_shared<Sender>();
    dialog->addMessage(1, L"from a sender that has gone", gone);
    gone.reset();
    queue(2, L"Report to the office");
    const NodeInstance node(Tonewright::VadNode(2, L"speakdevicemessage", L"", L"", L"", true));

    EXPECT_TRUE(dialog->hasPendingMessage(true));
    // The first call removed message 1, so the second meets message 2 at the front and logs
    // nothing more.
    EXPECT_TRUE(dialog->hasPendingMessage(true));
    EXPECT_EQ(errors(), std::vector<std::wstring>{CALLBACK_GONE});
    dialog->speakMessage(node);
    EXPECT_EQ(node.getPrompt(), L"Report to the office");

    // Gone between speaking and confirming: the message leaves, nothing is raised.
    auto leaving = std::make_shared<Sender>();
    dialog->addMessage(3, L"Third", leaving);
    // Confirms message 2, which makes message 3 the front one for the next speakMessage.
    dialog->ackMessage();
    dialog->speakMessage(node);
    EXPECT_EQ(node.getPrompt(), L"Third");
    leaving.reset();
    EXPECT_NO_THROW(dialog->ackMessage());
    EXPECT_FALSE(dialog->hasMoreMessages());
    // Messages 1 and 3 leave no outcome because nobody is left to tell. Each accounts for one of
    // the two log entries instead, message 1 when it was asked about and message 3 when it was
    // confirmed.
    EXPECT_EQ(sender->outcomes, (std::vector<std::string>{"confirmed 2"}));
    EXPECT_EQ(errors(), (std::vector<std::wstring>{CALLBACK_GONE, CALLBACK_GONE}));
}

TEST_F(DeviceMessages, PromptsComeFromTheRunnersTextsAndNeedTheHelper) {
    using Speak = void (DeviceMessageDialog::*)(const NodeInstance&);
    // Pairs a member function with the text it must put on the node, so the same table serves the
    // runs with and without the helper.
    struct Case {
        Speak speak;
        std::wstring text;
    };
    const Case cases[] = {
        {&DeviceMessageDialog::speakEntryPrompt, L"A message is waiting. Say continue."},
        {&DeviceMessageDialog::speakTimeoutPrompt, L"Say continue to confirm."},
        {&DeviceMessageDialog::speakMoreMessagesPrompt, L"More messages."},
        {&DeviceMessageDialog::speakNoMoreMessagesPrompt, L"No more messages."},
    };
    const NodeInstance node(Tonewright::VadNode(0, L"devicemessageentry", L"", L"", L"", true));
    for (const Case& c : cases) {
        ((*dialog).*c.speak)(node);
        EXPECT_EQ(node.getPrompt(), c.text);
    }

    // Releases the helper while the dialog lives on, so the same four calls now have to fail.
    prompts.reset();
    for (const Case& c : cases) {
        // The node still carries the last prompt from the loop above. A marker text shows that the
        // exception comes before the prompt is touched.
        node.setPrompt(L"unchanged");
        try {
            ((*dialog).*c.speak)(node);
            ADD_FAILURE() << "no error without the helper";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "No system prompt helper to receive notification");
        }
        EXPECT_EQ(node.getPrompt(), L"unchanged");
    }
    // One entry for each of the four calls: the error is logged as well as thrown, every time.
    EXPECT_EQ(errors(), std::vector<std::wstring>(4, HELPER_GONE));
}

// The sender calls addMessage from inside the validity question, on the same thread. A dialog that
// held a non-recursive lock during that callback would block here.
TEST_F(DeviceMessages, SenderMayHandInANewMessageWhileItIsAsked) {
    sender->onValid = [&](uint32_t number) {
        if (number == 1) {
            sender->onValid = nullptr;
            queue(2, L"handed in while asked");
        }
    };
    queue(1, L"first");
    EXPECT_TRUE(dialog->hasPendingMessage(true));
    const NodeInstance node(Tonewright::VadNode(2, L"speakdevicemessage", L"", L"", L"", true));
    // Speaking and confirming once removes the first message, so the second speakMessage can only
    // show the one queued during the question.
    dialog->speakMessage(node);
    dialog->ackMessage();
    dialog->speakMessage(node);
    EXPECT_EQ(node.getPrompt(), L"handed in while asked");
}

// Messages arrive on the delivery thread while the script thread speaks and confirms them.
TEST_F(DeviceMessages, MessagesQueuedOnAnotherThreadAreConfirmedInOrder) {
    // The last outcome is compared with the literal "confirmed 300" below, so the two have to be
    // changed together.
    constexpr uint32_t COUNT = 300;
    const NodeInstance node(Tonewright::VadNode(2, L"speakdevicemessage", L"", L"", L"", true));
    // Set only after the last message has been queued, so a reader that sees true knows that no
    // more will arrive.
    std::atomic<bool> delivered{false};
    {
        // The inner block ends the thread object's life before the outcomes are checked, while the
        // node and the flag that outlive it are still valid.
        testsupport::TestThread delivery("device message delivery", [&] {
            for (uint32_t number = 1; number <= COUNT; ++number) {
                queue(number, L"message " + std::to_wstring(number));
            }
            delivered = true;
        });
        uint32_t confirmed = 0;
        while (confirmed < COUNT) {
            if (dialog->hasPendingMessage(true)) {
                dialog->speakMessage(node);
                // Numbers start at 1, so with confirmed at 0 the text must be "message 1". A lost,
                // repeated or swapped message fails at the first wrong text.
                ASSERT_EQ(node.getPrompt(), L"message " + std::to_wstring(confirmed + 1));
                dialog->ackMessage();
                ++confirmed;
            } else {
                // The flag is read first and the queue asked again after it. If the last message
                // arrives between the failed question above and this line, the flag may be true,
                // but the second question finds the message and the assertion holds. Only an empty
                // queue after complete delivery means a loss.
                ASSERT_FALSE(delivered.load() && !dialog->hasPendingMessage(true))
                    << "lost after " << confirmed;
                std::this_thread::yield();
            }
        }
    }
    // Fatal on a wrong count, because front and back must not be called on an empty vector.
    ASSERT_EQ(sender->outcomes.size(), COUNT);
    EXPECT_EQ(sender->outcomes.front(), "confirmed 1");
    EXPECT_EQ(sender->outcomes.back(), "confirmed 300");
}

} // namespace
