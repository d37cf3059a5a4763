// The "commandword" script module in the engine's interpreter, over a recording context and a
// voice-application runtime whose current dialog is a voice.Dialog at a test node: what each
// entry method sets on the node or asks of the task, the time-out condition, the say-again switch
// and the global-word call.
#include "LoadableModules/TaskRunner/Tonewright/Extensions/ExtensionFunctions.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/CommandWordModule.h"
#include "LoadableModules/TaskRunner/tests/tonewright_extmods_context.h"
#include "LoadableModules/TaskRunner/tests/tonewright_objects_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using extmodstest::RecordingContext;
using namespace objectstest;

namespace {

// The initialiser runs during static initialisation, before main() and therefore before any test.
// The constant exists only for this effect, hence maybe_unused.
[[maybe_unused]] const bool installed = [] {
    Tonewright::installExtensionFunctions();
    return true;
}();

class CommandWordModule : public ::testing::Test {
protected:
    // Compiled once for the whole suite from the source held in the C++ constants. Adding it as a
    // global module is what lets the snippets below write commandword.on_help() without an import.
    static void SetUpTestSuite() {
        Tonewright::PyRex::s_current->compileModule(Tonewright::COMMAND_WORD_MODULE_NAME,
                                                    Tonewright::COMMAND_WORD_MODULE_SOURCE);
        Tonewright::PyRex::s_current->addGlobalModule(std::string(Tonewright::COMMAND_WORD_MODULE_NAME));
    }

    void SetUp() override {
        Tonewright::PyRex::setRexContext(&context);
        application = std::make_unique<Tonewright::VoiceApplication>();
        context.voiceApplication = application.get();
        // check() raises with the value it saw, so a failing snippet shows it. The node is
        // assigned to _current_node directly because it is not in the dialog's nodes dictionary,
        // and setCurrentNode() would refuse it.
        run("import voice, voice.globalwords\n"
            "def check(ok, *what):\n"
            "    if not ok: raise AssertionError(what)\n"
            "dialog = voice.Dialog('commandword')\n"
            "node = voice.Node('sayagain', prompt='', prompt_is_priority=False)\n"
            "dialog._current_node = node\n"
            "voice.last_prompt_spoken = 'Aisle 4, slot 12'\n"
            "voice.last_prompt_is_priority = True\n"
            "voice.disable_sayagain_one_time = False\n");
        application->enterDialog(Tonewright::DialogInstance(eval("dialog").getImpl(), false));
        // Drops whatever the set-up recorded, so that each test compares only the calls its own
        // snippet causes.
        context.calls.clear();
    }
    void TearDown() override {
        application.reset();
        Tonewright::PyRex::setRexContext(nullptr);
        clearError();
    }

    RecordingContext context;
    std::unique_ptr<Tonewright::VoiceApplication> application;
};

TEST_F(CommandWordModule, SayAgainRepeatsTheLastPromptUnlessSwitchedOffOnce) {
    // on_sayagain() copies the voice module's last prompt and priority onto the node, which starts
    // with '' and False so that the copy shows. The second call leaves the node empty although
    // 'Pick 3' is waiting, and the third, with the switch cleared, delivers it.
    run("commandword.on_sayagain()\n"
        "check(node.prompt == 'Aisle 4, slot 12' and node.prompt_is_priority is True, node.prompt)\n"
        "check(voice.disable_sayagain_one_time is False)\n"
        // Switched off: nothing is repeated this once, and the switch is cleared.
        "node.prompt, node.prompt_is_priority = '', False\n"
        "voice.last_prompt_spoken, voice.last_prompt_is_priority = 'Pick 3', False\n"
        "voice.disable_sayagain_one_time = True\n"
        "commandword.on_sayagain()\n"
        "check(node.prompt == '' and node.prompt_is_priority is False, node.prompt)\n"
        "check(voice.disable_sayagain_one_time is False)\n"
        // The next one repeats again.
        "commandword.on_sayagain()\n"
        "check(node.prompt == 'Pick 3' and node.prompt_is_priority is False, node.prompt)\n");
}

TEST_F(CommandWordModule, HelpSpeaksTheInterruptedNodesHelpAsAnOrdinaryPrompt) {
    context.texts["makeHelpPrompt"] = L"Say the check digit";
    // Priority is set beforehand so that the False checked afterwards must come from on_help().
    // The recorded calls show that the text is fetched through the task's voice application.
    run("node.prompt_is_priority = True\n"
        "commandword.on_help()\n"
        "check(node.prompt == 'Say the check digit', node.prompt)\n"
        "check(node.prompt_is_priority is False)\n");
    EXPECT_EQ(context.calls, (std::vector<std::string>{"getVoiceApplication()", "makeHelpPrompt()"}));
}

TEST_F(CommandWordModule, RequestMethodsAskTheTaskOnceEach) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"on_louder", "increaseVolume()"},
        {"on_softer", "decreaseVolume()"},
        {"on_sleep", "pauseProcessing()"},
        {"on_noisesample", "startNoiseSample()"},
        {"on_powerstatus", "powerStatusProcessing()"},
        {"on_reportproblem", "reportProblemProcessing()"},
    };
    for (const auto& [function, call] : cases) {
        SCOPED_TRACE(function);
        // Cleared for each function, so the comparison proves exactly one call to the task and no
        // other.
        context.calls.clear();
        run("commandword." + function + "()\n");
        EXPECT_EQ(context.calls, std::vector<std::string>{call});
    }
    // A refused request (the recognizer suppressed) reaches the script as its error.
    context.calls.clear();
    // The C++ exception thrown in the context has to cross into Python as a RuntimeError with the
    // same text, where a script can catch it.
    context.throwing["startNoiseSample"] = [] { throw std::runtime_error("recognition suppressed"); };
    runRaising("commandword.on_noisesample()\n");
    EXPECT_EQ(pendingError(), "RuntimeError: recognition suppressed");
    clearError();
}

// seconds_since_entry of the current node against the control-word timeout, strictly greater.
TEST_F(CommandWordModule, TimeoutConditionComparesTheWaitAtTheNodeWithTheControlWordTimeout) {
    struct Case {
        const char* entry;
        float timeout;
        bool expired;
    };
    // With a timeout of 3, a wait of 5 seconds has expired and one of 1 second has not. An entry
    // time in the future gives a negative wait, about -60, and is not expired. A node without an
    // entry time does not expire even at timeout 0.
    const std::vector<Case> cases = {
        {"voice.current_time() - 5.0", 3.0f, true},
        {"voice.current_time() - 1.0", 3.0f, false},
        {"voice.current_time() + 60.0", 3.0f, false},
        // Timeout 0: true once any time has passed, not before the node was entered.
        {"voice.current_time() - 0.01", 0.0f, true},
        {"None", 0.0f, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.entry) + " against " + std::to_string(row.timeout));
        context.number = row.timeout;
        run(std::string("node.last_entry_time = ") + row.entry + "\n");
        EXPECT_EQ(reprOf("commandword.check_timeout()"), row.expired ? "True" : "False");
    }
}

TEST_F(CommandWordModule, GlobalWordCallsTheTargetOfTheWordAfterTheFirstBlank) {
    // Only the first blank separates the prefix, so 'global check digit' looks up 'check digit'
    // and not 'digit'. The word with no target is accepted and calls nothing, which is why two
    // entries are expected from three names.
    run("called = []\n"
        "gw = voice.globalwords\n"
        "gw.words = gw.GlobalVocabulary()\n"
        "gw.words['stock'] = gw.GlobalWord('stock', target=lambda: called.append('stock'))\n"
        "gw.words['check digit'] = gw.GlobalWord('check digit', target=lambda: called.append('check'))\n"
        "gw.words['quiet'] = gw.GlobalWord('quiet', target=None)\n"
        "for name in ('global stock', 'global check digit', 'global quiet'):\n"
        "    node.name = name\n"
        "    commandword.call_globalword()\n"
        "check(called == ['stock', 'check'], called)\n");
    // A word the table does not hold is the script's KeyError.
    runRaising("node.name = 'global nowhere'\n"
               "commandword.call_globalword()\n");
    EXPECT_EQ(pendingError(), "KeyError: 'nowhere'");
    clearError();
}

} // namespace
