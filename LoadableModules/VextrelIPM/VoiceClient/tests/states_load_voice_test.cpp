// The load-voice and headset auto voice load states through the dialogue fixture: already active,
// invalid, switched off, local and downloaded modules, the digest check, a refused switch and the
// platform restart, the loading notice and a shutdown during the download.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/tests/LoadItemTestSupport.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpResourceMgr.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientHeadsetAutoVoiceLoadState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientLoadVoiceState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceModule.h"
#include "testing/dialogue/DialogueFixture.h"
#include "testing/dialogue/FakeUtilities.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Binding the reference at namespace scope makes the call part of static initialisation, so it
// normally runs ahead of the test bodies and not at the first use inside one.
const auto& dataRoot = testsupport::processDataRoot();

using dialoguetest::DialogueFixture;
using dialoguetest::FakeMgmt;

// The fakes log their calls as narrow text, so this spelling goes into the expected call strings.
// Some tests set the same name as a wide literal, and the two spellings have to stay equal.
const std::string MODULE_FILE = "VoiceModule_de_DE.module";

// A download as the management service leaves it: the bytes in the writer's mapping.
class FilledWriter : public Vextrel::MemoryMappedFileWriter {
public:
    // The base gets a capacity equal to the string's length. A test that wants a short download
    // therefore passes a short string, and the order it answers keeps the announced size.
    explicit FilledWriter(const std::string& bytes)
        : MemoryMappedFileWriter(static_cast<uint32_t>(bytes.size()), nullptr) {
        // The mapping was sized from this same string, so the copy fills it exactly.
        std::memcpy(m_view, bytes.data(), bytes.size());
        // The copy bypasses the base class's own writing, so the count of written bytes has to be
        // set by hand. For "the module" it becomes 10.
        m_bytesWritten = static_cast<int32_t>(bytes.size());
    }
};

// Gives the digest as text, the form in which an order names it. The buffer has 16 bytes because
// that is the size of an MD5 digest, and the hex form has 32 characters.
std::string md5Hex(const std::string& bytes) {
    unsigned char digest[16];
    DidaruzuDovodoro::OSIL::md5Digest(bytes.data(), bytes.size(), digest);
    return DidaruzuDovodoro::OSIL::md5Hex(digest);
}

// Keeps the order next to the module made from it. The load reports its outcome on the item, so a
// test needs the item after the machine is done with the module.
struct ItemModule {
    std::shared_ptr<Vextrel::LoadVoiceModuleActionItem> item;
    std::shared_ptr<VoiceModule> module;
};

// A module ordered by a load-voice-module action item (origin 2).
ItemModule orderedModule(const std::string& bytes = "module bytes", std::string md5 = "") {
    // A digest is worked out only when the caller gave none and there are bytes. With the default
    // "module bytes" the order names the real digest and a size of 12; with empty bytes both the
    // URL and the digest stay empty.
    if (md5.empty() && !bytes.empty())
        md5 = md5Hex(bytes);
    ItemModule ordered;
    ordered.item = actionstest::makeVoiceItem(bytes.empty() ? "" : "https://server/voice",
                                              static_cast<int32_t>(bytes.size()), md5, MODULE_FILE);
    ordered.module = std::make_shared<VoiceModule>();
    // The item has to be attached before the next call, which takes no argument and fills the
    // module from it.
    ordered.module->setActionItem(ordered.item);
    ordered.module->populateFromActionItem();
    return ordered;
}

// The tests prepare the fakes, enter the state and then read the recorded calls, the prompts and
// the item's load status: 85 for a completed load, 82 for a failed one, 84 while the download is
// awaited. A load that needs no download runs to its end inside enterWith. A download stops in
// "Load voice" with getVoiceModule pending until the test completes that request.
class LoadVoice : public ::testing::Test {
protected:
    void enterWith(const std::shared_ptr<VoiceModule>& module) {
        // The module reaches the state only through the machine, as enter takes nothing but the
        // state. It must be set first, because the load begins during the entry.
        f.machine->pendingVoiceModule = module;
        f.enter(VoiceClientLoadVoiceState::instance());
    }
    // 60 and 222 belong to the start of a load, 223 to its success and 224 to its failure. False
    // therefore means that neither the start nor the result was spoken.
    bool saidAnyLoadPrompt() const { return f.said(60) || f.said(222) || f.said(223) || f.said(224); }

    DialogueFixture f;
};

// A module that is already active still has to close its order, so the item gets the same 85 as
// after a real load and the pending load is cleared.
TEST_F(LoadVoice, ModuleThatNeedsNoLoadGoesStraightOn) {
    // Already active: completed, nothing spoken, no busy indication.
    f.voiceModules->setResult("isActiveVoiceModule", 1);
    const ItemModule ordered = orderedModule();
    enterWith(ordered.module);
    EXPECT_EQ(ordered.item->getLoadStatus(), 85);
    EXPECT_FALSE(saidAnyLoadPrompt());
    EXPECT_FALSE(f.utilities->called("setComputationBusy"));
    EXPECT_TRUE(f.utilities->called("clearVoiceModuleLoad"));
    EXPECT_EQ(f.currentStateName(), L"Idle");
    // Prompt 13 stays out here, whereas the switched-off module in the next test does get it.
    EXPECT_FALSE(f.said(13));
}

TEST_F(LoadVoice, InvalidOrSwitchedOffModulesAreNotLoaded) {
    // An ordered module with a URL but no size is invalid: failed, no load prompt.
    ItemModule invalid = orderedModule();
    // The order came with a URL and a size of 12. Only the size is taken away, so the mismatch
    // between the two is what makes the module invalid.
    invalid.module->setSize(0);
    enterWith(invalid.module);
    EXPECT_EQ(invalid.item->getLoadStatus(), 82);
    EXPECT_FALSE(saidAnyLoadPrompt());
    EXPECT_EQ(f.currentStateName(), L"Idle");

    // The operator's module with "AutoVoiceLoadEnable" off: skipped, the idle prompt said.
    f.clearRecords();
    f.utilities->setResult("isAutoVoiceLoadEnabled", 0);
    // No action item is attached, which sets this module apart from an ordered one and makes the
    // "AutoVoiceLoadEnable" switch count.
    auto operatorModule = std::make_shared<VoiceModule>();
    operatorModule->setFilename(L"VoiceModule_de_DE.module");
    enterWith(operatorModule);
    // The switch is looked at before the manager is asked for the module, so a skipped load does
    // not even search for it.
    EXPECT_FALSE(f.voiceModules->called("hasVoiceModule"));
    EXPECT_FALSE(saidAnyLoadPrompt());
    EXPECT_TRUE(f.said(13));
    EXPECT_EQ(f.currentStateName(), L"Idle");
}

TEST_F(LoadVoice, LocalModuleIsActivatedSwitchedAndAnnounced) {
    // A held module takes the local path: no request stays open, and the whole sequence below is
    // finished when enterWith returns.
    f.voiceModules->setResult("hasVoiceModule", 1);
    const ItemModule ordered = orderedModule();
    enterWith(ordered.module);

    EXPECT_TRUE(f.said(60));
    EXPECT_TRUE(f.said(222));
    // The fake logs a call together with its arguments, so this also checks which module was
    // activated and not just that one was.
    EXPECT_TRUE(f.voiceModules->called("activateVoiceModule " + MODULE_FILE));
    EXPECT_TRUE(f.utilities->called("loadNewVoiceModule " + MODULE_FILE));
    EXPECT_TRUE(f.utilities->called("refreshSamplingFrequency"));
    EXPECT_TRUE(f.recognizer->called("setSpokenLanguage"));
    EXPECT_TRUE(f.said(223));
    EXPECT_EQ(ordered.item->getLoadStatus(), 85);
    EXPECT_TRUE(f.utilities->called("completeVoiceModuleLoad"));
    // The beep and the busy indication belong to the load and must both end with it, or the
    // terminal would still appear busy in idle.
    EXPECT_TRUE(f.speak->called("stopPeriodicBeep"));
    EXPECT_TRUE(f.utilities->called("clearComputationBusy"));
    // The "[AVBO]" traces also go to the debug channel.
    EXPECT_TRUE(f.utilities->called("logToDebugChannel"));
    EXPECT_TRUE(f.said(13));
    EXPECT_EQ(f.currentStateName(), L"Idle");
}

// The module's file name is the management server's: the log names it escaped.
TEST_F(LoadVoice, ModuleFileNameIsLoggedEscaped) {
    f.voiceModules->setResult("hasVoiceModule", 1);
    const ItemModule ordered = orderedModule();
    // Set after the module was filled from the order, so it replaces the ordered name. It holds a
    // carriage return, a line feed and an escape character, which could otherwise split or
    // recolour a log line.
    ordered.module->setFilename(L"VoiceModule_de\r\nforged \x1b[31m.module");
    enterWith(ordered.module);
    // The doubled backslashes stand for real backslash characters: the line feed, one character in
    // the name, must appear in the log as the two characters \n, and the escape character as \x1B
    // with an upper-case B.
    const std::wstring shown = L"VoiceModule_de\\r\\nforged \\x1B[31m.module";
    EXPECT_TRUE(f.logger->contains(L"[AVBO]: Voice load needs to occur for: " + shown));
    EXPECT_TRUE(f.logger->contains(L"[AVBO]: loadVoice: Voice load completed. Module Name: " + shown));
    // The two checks above cover known lines. This loop goes through every logged line, so a raw
    // control character in another message is found as well.
    for (const std::wstring& line : f.logger->lines())
        EXPECT_EQ(line.find_first_of(L"\r\n\x1b"), std::wstring::npos)
            << DidaruzuDovodoro::OSIL::narrow(line);
}

// A held module whose digest differs from the one the order names is not activated.
TEST_F(LoadVoice, HeldModuleIsCheckedAgainstTheOrderedDigest) {
    for (const bool matches : {true, false}) {
        SCOPED_TRACE(matches);
        // Each pass needs its own machine and fakes, since the calls and the state of the first
        // pass would otherwise carry over into the second.
        DialogueFixture g;
        const ItemModule ordered = orderedModule("module bytes");
        DidaruzuDovodoro::VoiceModuleInfo held;
        held.fileName = L"VoiceModule_de_DE.module";
        // The matching digest is upper-cased while the order keeps the case md5Hex gives, so the
        // match has to be found whatever the case of the letters.
        held.md5 =
            matches ? DidaruzuDovodoro::OSIL::widen(DidaruzuDovodoro::OSIL::toUpper(md5Hex("module bytes")))
                    : DidaruzuDovodoro::OSIL::widen(md5Hex("other bytes"));
        g.voiceModules->setHeldModules({held});
        // The manager reports the module as present in both passes. Only the digest in the held
        // list can keep it from being activated.
        g.voiceModules->setResult("hasVoiceModule", 1);
        g.machine->pendingVoiceModule = ordered.module;
        g.enter(VoiceClientLoadVoiceState::instance());
        EXPECT_EQ(g.voiceModules->called("activateVoiceModule"), matches);
        EXPECT_EQ(ordered.item->getLoadStatus(), matches ? 85 : 82);
    }
}

// The task's name is spoken again after the load only when the language did change.
TEST_F(LoadVoice, LanguageChangeIsFlaggedOnlyWhenTheLanguageDiffers) {
    for (const bool sameLanguage : {false, true}) {
        SCOPED_TRACE(sameLanguage);
        DialogueFixture g;
        g.voiceModules->setResult("hasVoiceModule", 1);
        g.voiceModules->setResult("isActiveLanguage", sameLanguage ? 1 : 0);
        g.utilities->setResult("isSpeakTaskNameOnLanguageSwitchEnabled", 1);
        // Only the module is needed here, because this test looks at the language calls and not at
        // the order's status.
        g.machine->pendingVoiceModule = orderedModule().module;
        g.enter(VoiceClientLoadVoiceState::instance());
        EXPECT_EQ(g.utilities->called("setVoiceLanguageSwitched"), !sameLanguage);
        // This call is made in both passes. What tells them apart is the flag checked above, so
        // the flag must not be set when the language stayed the same.
        EXPECT_TRUE(g.utilities->called("speakTaskNameAfterLanguageSwitch"));
    }
}

TEST_F(LoadVoice, ActivationThatFailsReportsTheFailure) {
    f.voiceModules->setResult("hasVoiceModule", 1);
    // The module is found but cannot be activated. The load has to stop there: the order fails,
    // 224 is spoken and no switch to the module is tried.
    f.voiceModules->setResult("activateVoiceModule", 0);
    const ItemModule ordered = orderedModule();
    enterWith(ordered.module);
    EXPECT_EQ(ordered.item->getLoadStatus(), 82);
    EXPECT_TRUE(f.said(224));
    EXPECT_FALSE(f.utilities->called("loadNewVoiceModule"));
    EXPECT_EQ(f.currentStateName(), L"Idle");
}

// A module that cannot be switched in is completed by a restart, or fails when none can start.
TEST_F(LoadVoice, RefusedSwitchRestartsThePlatformOnlyWhenItCan) {
    for (const bool canRestart : {true, false}) {
        SCOPED_TRACE(canRestart);
        DialogueFixture g;
        g.voiceModules->setResult("hasVoiceModule", 1);
        // Activation works in this test and only the switch of the running recognizer is refused,
        // which is the one case that leads to the restart question.
        g.utilities->setResult("loadNewVoiceModule", 0);
        g.utilities->setResult("canRestartPlatform", canRestart ? 1 : 0);
        const ItemModule ordered = orderedModule();
        g.machine->pendingVoiceModule = ordered.module;
        g.enter(VoiceClientLoadVoiceState::instance());

        // The properties are sent in both passes, whether or not the platform can restart.
        EXPECT_TRUE(g.mgmt->called("sendVoiceModuleProperties"));
        // With a restart possible the order already counts as completed (85), although the module
        // is not in use yet. Otherwise nothing would bring it in, so the order fails with 82.
        EXPECT_EQ(ordered.item->getLoadStatus(), canRestart ? 85 : 82);
        EXPECT_EQ(g.utilities->called("rebootTerminal"), canRestart);
        // Success is not spoken even when the order gets 85, because the terminal is about to
        // restart.
        EXPECT_FALSE(g.said(223));
        EXPECT_EQ(g.said(224), !canRestart);
    }
}

TEST_F(LoadVoice, DownloadWaitsWithLoadingNoticesUntilTheModuleArrives) {
    const std::string bytes = "a downloaded voice module";
    const ItemModule ordered = orderedModule(bytes);
    enterWith(ordered.module);
    // The rest of the test answers an open request, so it makes sense only while the state is
    // waiting; hence the ASSERT.
    ASSERT_EQ(f.currentStateName(), L"Load voice");
    ASSERT_EQ(f.mgmt->pendingRequests(), std::vector<std::string>{"getVoiceModule"});
    EXPECT_EQ(ordered.item->getLoadStatus(), 84);
    EXPECT_TRUE(f.speak->called("startSystemBusyBeep"));

    // The notice repeats once per interval from message 3008 on.
    f.speak->clearSpoken();
    f.post(3008);
    // The interval is 30000 in this fixture, so each advance by that amount fires the timer
    // exactly once.
    EXPECT_EQ(f.advance(30000), 1);
    EXPECT_EQ(f.spoken(), std::vector<std::wstring>{L"#222"});
    EXPECT_EQ(f.advance(30000), 1);
    EXPECT_EQ(f.spoken().size(), 2u);

    FakeMgmt::Reply reply;
    reply.module = std::make_shared<FilledWriter>(bytes);
    // Completing the request carries the load on to its end before the call returns, so the
    // results can be checked right away.
    ASSERT_TRUE(f.mgmt->complete("getVoiceModule", reply));
    // The size handed to the manager is the number of delivered bytes, 25 for this string.
    EXPECT_TRUE(f.voiceModules->called("addAndActivateVoiceModule " + MODULE_FILE + " " +
                                       std::to_string(bytes.size())));
    EXPECT_EQ(ordered.item->getLoadStatus(), 85);
    EXPECT_EQ(f.currentStateName(), L"Idle");
    // The timer was stopped: no notice after the load.
    EXPECT_EQ(f.advance(60000), 0);
}

TEST_F(LoadVoice, NoticeIntervalOfZeroOrBeyondTheTimerGivesNoNotice) {
    // The second value is the first whole number of seconds whose milliseconds no longer fit 32
    // bits: 4294968 * 1000 is 4294968000, above the limit of 4294967295. Cut to 32 bits it would
    // become 704 ms.
    for (const int64_t seconds : {0, 4294968}) {
        SCOPED_TRACE(seconds);
        DialogueFixture g;
        g.utilities->setResult("getLoadingModelsNoticeInterval", seconds);
        g.machine->pendingVoiceModule = orderedModule("a downloaded voice module").module;
        g.enter(VoiceClientLoadVoiceState::instance());
        ASSERT_EQ(g.currentStateName(), L"Load voice");
        g.speak->clearSpoken();
        g.post(3008);
        // Ten minutes are long enough to show a wrapped interval of 704 ms, which would fire
        // hundreds of times.
        EXPECT_EQ(g.advance(600000), 0);
        EXPECT_TRUE(g.spoken().empty());
    }
}

// A download that does not hold the announced bytes is never activated.
TEST_F(LoadVoice, DownloadIsCheckedAgainstItsDigestBeforeActivation) {
    struct Case {
        const char* name;
        std::string delivered;
        int32_t status;
        int32_t expected;
    };
    const std::string bytes = "the module as announced";
    // "altered" has the same 23 bytes in length as the announced module, so only the digest can
    // reject it. "short" delivers 10 of the 23. "failed" delivers the right bytes with status 3,
    // so the status alone must stop the load.
    for (const Case& c : {Case{"matching", bytes, 0, 85}, Case{"altered", "the module as altered!!", 0, 82},
                          Case{"short", "the module", 0, 82}, Case{"failed", bytes, 3, 82}}) {
        SCOPED_TRACE(c.name);
        DialogueFixture g;
        const ItemModule ordered = orderedModule(bytes);
        g.machine->pendingVoiceModule = ordered.module;
        g.enter(VoiceClientLoadVoiceState::instance());
        FakeMgmt::Reply reply;
        reply.status = c.status;
        reply.module = std::make_shared<FilledWriter>(c.delivered);
        ASSERT_TRUE(g.mgmt->complete("getVoiceModule", reply));
        EXPECT_EQ(ordered.item->getLoadStatus(), c.expected);
        // A rejected download must not reach the manager at all, since this one call both stores
        // and activates the module.
        EXPECT_EQ(g.voiceModules->called("addAndActivateVoiceModule"), c.expected == 85);
        EXPECT_EQ(g.currentStateName(), L"Idle");
    }
}

// The host's built-in manager refuses a downloaded module by throwing: the load fails.
TEST_F(LoadVoice, ActivationThatThrowsFailsTheLoad) {
    // Overrides just the call that takes downloaded bytes; the rest of the fake behaves as in the
    // other tests.
    class RefusingManager : public dialoguetest::FakeVoiceModuleManager {
    public:
        bool addAndActivateVoiceModule(const std::wstring&, const unsigned char*, uint32_t, bool) override {
            throw std::runtime_error("not supported by builtin module manager");
        }
    };
    // The set-up is held back so that the manager can be exchanged first. setUpMachine has to come
    // after the exchange, or the machine would be built with the default fake.
    DialogueFixture g(dialoguetest::DialogueFixtureOptions{.setUp = false});
    g.voiceModules = std::make_shared<RefusingManager>();
    g.setUpMachine();
    const std::string bytes = "module bytes";
    const ItemModule ordered = orderedModule(bytes);
    g.machine->pendingVoiceModule = ordered.module;
    g.enter(VoiceClientLoadVoiceState::instance());
    FakeMgmt::Reply reply;
    reply.module = std::make_shared<FilledWriter>(bytes);
    // The exception is raised while this reply is handled. It must end inside the load and be
    // turned into the status 82 and prompt 224, not escape to the caller.
    ASSERT_TRUE(g.mgmt->complete("getVoiceModule", reply));
    EXPECT_EQ(ordered.item->getLoadStatus(), 82);
    EXPECT_TRUE(g.said(224));
    EXPECT_FALSE(g.utilities->called("loadNewVoiceModule"));
    EXPECT_EQ(g.currentStateName(), L"Idle");
}

TEST_F(LoadVoice, ShutdownDuringTheDownloadCancelsItAndEndsInShutdown) {
    // With this flag a finished load normally returns to "Startup", as
    // StartupChainReturnsToStartup shows. The shutdown has to take precedence over it.
    f.machine->startupChainActive = true;
    const ItemModule ordered = orderedModule();
    enterWith(ordered.module);
    f.post(6010);
    EXPECT_TRUE(f.mgmt->called("cancelVoiceModuleRetries"));
    // The state does not leave on the message itself. It asks for the retries to be cancelled and
    // waits for the open request to be answered, so the order still gets its final status.
    EXPECT_EQ(f.currentStateName(), L"Load voice");
    FakeMgmt::Reply cancelled;
    cancelled.status = 3;
    ASSERT_TRUE(f.mgmt->complete("getVoiceModule", cancelled));
    EXPECT_EQ(ordered.item->getLoadStatus(), 82);
    EXPECT_EQ(f.currentStateName(), L"Shutdown");
}

// A module of the headset's operator is loaded without the load's own prompts.
TEST_F(LoadVoice, HeadsetModuleLoadsSilentlyApartFromTheResult) {
    f.voiceModules->setResult("hasVoiceModule", 1);
    auto module = std::make_shared<VoiceModule>();
    module->setFilename(L"VoiceModule_de_DE.module");
    // The headset state leaves its modules with the same value. Here prompts 60, 222 and 13 stay
    // out, while the result (223) is still spoken.
    module->setLoadPending(VoiceModule::LOAD_NONE);
    enterWith(module);
    EXPECT_FALSE(f.said(60));
    EXPECT_FALSE(f.said(222));
    EXPECT_TRUE(f.said(223));
    EXPECT_FALSE(f.said(13));
    EXPECT_EQ(f.currentStateName(), L"Idle");
}

TEST_F(LoadVoice, StartupChainReturnsToStartup) {
    f.voiceModules->setResult("isActiveVoiceModule", 1);
    f.machine->startupChainActive = true;
    enterWith(orderedModule().module);
    // The list of entered states is used because the current one may already be further on. Entry
    // 0 is the load-voice state itself, so entry 1 is where it led.
    const auto entered = f.enteredStates();
    ASSERT_GE(entered.size(), 2u);
    EXPECT_EQ(entered[1], L"Startup");
}

TEST_F(LoadVoice, ButtonsAreSilentOtherMessagesWarned) {
    // The module is not held, so the state stays waiting for the download and the messages below
    // are handled by it.
    enterWith(orderedModule().module);
    for (const uint16_t button : {6000, 6001, 6002, 6003})
        f.post(button);
    // The log is searched from its beginning, so this check has to come before 6006 adds its
    // warning.
    EXPECT_FALSE(f.logger->contains(L"Unhandled message in load voice state handler"));
    f.post(6006);
    EXPECT_TRUE(f.logger->contains(L"Unhandled message in load voice state handler: 6006"));
    EXPECT_EQ(f.currentStateName(), L"Load voice");
}

// These tests drive the step before the load: the state asks for the configuration of the
// headset's operator with getOperConfigByHeadsetId and, from the answer, either puts a module into
// pendingVoiceModule and goes to "Load voice" or returns to idle.
class HeadsetAutoVoiceLoad : public ::testing::Test {
protected:
    // The headset's address stays empty here: the idle state would take a new one for another
    // headset check.
    void enterWanted() {
        // Without this result the state leaves at once and no request is open, so a test that
        // completes one has to come through here or set it itself.
        f.utilities->setResult("isHeadsetVoiceCheckNeeded", 1);
        f.enter(VoiceClientHeadsetAutoVoiceLoadState::instance());
    }
    DialogueFixture f;
};

TEST_F(HeadsetAutoVoiceLoad, NotWantedGoesBackWithoutAsking) {
    f.enter(VoiceClientHeadsetAutoVoiceLoadState::instance());
    EXPECT_FALSE(f.mgmt->called("getOperConfigByHeadsetId"));
    EXPECT_EQ(f.currentStateName(), L"Idle");
    // The busy indication of the visit is switched off again.
    EXPECT_TRUE(f.utilities->called("clearComputationBusy"));
    EXPECT_TRUE(f.speak->called("stopPeriodicBeep"));
}

// Only a usable voice module of the headset's operator goes on to the load-voice state.
TEST_F(HeadsetAutoVoiceLoad, AnswerDecidesWhetherTheOperatorsModuleIsLoaded) {
    struct Case {
        const char* name;
        int32_t status;
        std::map<std::string, std::string> config;
        bool loads;
    };
    const std::map<std::string, std::string> fileOnly{{"AvboLoadVoiceModuleFilename", MODULE_FILE}};
    const std::map<std::string, std::string> partial{{"AvboLoadVoiceModuleFilename", MODULE_FILE},
                                                     {"AvboLoadVoiceModuleUrl", "https://server/voice"}};
    // A file name alone is enough. A URL without the rest of the download data makes the entry
    // unusable, even though the file name is there. Status 9 comes with a good configuration,
    // which shows that the status is decisive by itself.
    for (const Case& c :
         {Case{"file name only", 0, fileOnly, true}, Case{"partial", 0, partial, false},
          Case{"no module", 0, {{"OperName", "Jane"}}, false}, Case{"no association", 9, fileOnly, false}}) {
        SCOPED_TRACE(c.name);
        DialogueFixture g;
        g.utilities->setResult("isHeadsetVoiceCheckNeeded", 1);
        g.enter(VoiceClientHeadsetAutoVoiceLoadState::instance());
        ASSERT_TRUE(g.mgmt->called("getOperConfigByHeadsetId"));
        ASSERT_TRUE(g.mgmt->complete("getOperConfigByHeadsetId", FakeMgmt::configReply(c.status, c.config)));
        if (c.loads) {
            ASSERT_TRUE(g.machine->pendingVoiceModule);
            // This value is what keeps the following load from speaking its own start prompts.
            EXPECT_EQ(g.machine->pendingVoiceModule->getLoadPending(), VoiceModule::LOAD_NONE);
            EXPECT_EQ(g.currentStateName(), L"Load voice");
        } else {
            EXPECT_EQ(g.currentStateName(), L"Idle");
        }
    }
}

TEST_F(HeadsetAutoVoiceLoad, SuccessWithoutAConfigurationIsNoModule) {
    enterWanted();
    // The reply keeps its default status, which counts as success, but carries no configuration.
    // The state must cope with that and treat it as an operator without a module.
    FakeMgmt::Reply empty;
    ASSERT_TRUE(f.mgmt->complete("getOperConfigByHeadsetId", empty));
    EXPECT_EQ(f.currentStateName(), L"Idle");
}

TEST_F(HeadsetAutoVoiceLoad, ShutdownWhileWaitingLeavesAtOnceAndTheLateAnswerIsDropped) {
    enterWanted();
    // A headset connect message does not disturb the wait.
    f.post(1012);
    EXPECT_EQ(f.currentStateName(), L"Auto voice load");
    f.post(6010);
    EXPECT_EQ(f.currentStateName(), L"Shutdown");
    // The request outlives the state that made it, so it can still be answered. The answer holds a
    // loadable module on purpose: if it were not dropped, pendingVoiceModule would be set after
    // the shutdown.
    ASSERT_TRUE(f.mgmt->complete("getOperConfigByHeadsetId",
                                 FakeMgmt::configReply(0, {{"AvboLoadVoiceModuleFilename", MODULE_FILE}})));
    EXPECT_FALSE(f.machine->pendingVoiceModule);
    EXPECT_EQ(f.currentStateName(), L"Shutdown");
}

} // namespace
