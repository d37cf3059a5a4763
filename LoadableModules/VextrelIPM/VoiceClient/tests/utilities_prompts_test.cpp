// The utilities' prompts through the real speech functions: the current task's announcement, the
// operator prompt, the volume answers, the dialogue's error messages, the focus they depend on,
// and the look for a voice application in task packages made by Python's zipfile.
#include "LoadableModules/VextrelIPM/VoiceClient/tests/UtilitiesTestSupport.h"

#include "LoadableModules/NuvoGui/include/SystemMessageNotificationServiceV1.h"
#include "lib_vextrel/SPEAK/Recorded/RecordedSpeech.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <stdexcept>

using utilitiestest::UtilitiesTest;
namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

// Bound while the program's static objects are set up, so processDataRoot() has run before the
// first test starts.
const testsupport::TestDataRoot& dataRoot = testsupport::processDataRoot();

using Dialogs = std::vector<std::pair<uint32_t, std::wstring>>;
using Texts = std::vector<std::wstring>;

// Stands for a message service that is present but drops its handlers. Its mere registration is
// what changes the answer of appHasFocus().
class NoHandlers : public DidaruzuDovodoro::SystemMessageNotificationServiceV1 {
public:
    void addHandler(std::shared_ptr<DidaruzuDovodoro::SystemMessageHandler>) override {}
    void removeHandler(std::shared_ptr<DidaruzuDovodoro::SystemMessageHandler>) override {}
};

class PromptsTest : public UtilitiesTest {
protected:
    void TearDown() override {
        // An empty index unloads the recorded speech (a null one leaves it loaded).
        SPK_RECORDED_PROMPT none{};
        // Done before the base class tears down. The index is not part of this fixture, so a test
        // that loaded one would otherwise hand it on to the next test.
        SPK_setRecordedSpeechIndex(&none, 0);
        UtilitiesTest::TearDown();
    }
    // Sets the package of the runner, from which the announcement takes the task. An empty key
    // stands for no task.
    void setTask(const std::wstring& key, const std::wstring& spokenName) {
        runner->package.primaryKey = key;
        runner->package.spokenName = spokenName;
    }
    // Reads the configuration instead of asking the utilities, so the tests see what was really
    // stored. The 0 for a missing parameter lies outside the range 1 to 10 and cannot pass for a
    // volume.
    int outputVolume() {
        int volume = 0;
        CONFIG_getIntParam("OutputVolume", &volume, 0);
        return volume;
    }
};

} // namespace

TEST_F(PromptsTest, TheCurrentTaskIsAnnouncedByItsSpokenNameInLowerCaseOrByItsKey) {
    struct Case {
        const char* what;
        std::wstring key;
        std::wstring spokenName;
        bool show;
        bool closing;
        Texts spoken;
        Dialogs shown;
    };
    // A text such as #2 is what this fixture gives for systring 2. The announcement is systring 2,
    // a space, the name in lower case and, if a closing is wanted, systring 3 directly after it.
    // Without a task only the closing is left, and it is systring 4 instead.
    const Case cases[] = {
        {"no task, no closing phrase", L"", L"", true, false, {}, {}},
        {"no task, closing phrase", L"", L"", true, true, {L"#4"}, {{8, L"#4"}}},
        {"spoken name",
         L"17",
         L"Picking Aisle",
         true,
         true,
         {L"#2 picking aisle#3"},
         {{8, L"#2 picking aisle#3"}}},
        {"empty spoken name, not shown", L"17", L"", false, false, {L"#2 17"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setTask(c.key, c.spokenName);
        utilities->speakCurrentTask(c.show, c.closing);
        // Both spoken() and take() hand over what has gathered since their last call, so each case
        // sees its own output only.
        EXPECT_EQ(c.spoken, spoken());
        EXPECT_EQ(c.shown, display->take());
    }
}

TEST_F(PromptsTest, WithRecordedSpeechTheOpeningIsPlayedAndAClosingNotRecordedIsSpokenWithoutLeadingPeriods) {
    std::wstring opening = L"#2";
    // The prompt points into opening, so that string stays alive for the whole announcement.
    // Systring 2 alone is recorded; the name and the closing have to be synthesized.
    std::vector<SPK_RECORDED_PROMPT> prompts = {{opening.data(), 100, SPK_RECORDED_FORMAT_PCM8}};
    SPK_setRecordedSpeechIndex(prompts.data(), static_cast<uint32_t>(prompts.size()));
    systrings->setText(3, L"... is loaded");
    setTask(L"17", L"Picking");

    utilities->speakCurrentTask(true, true);
    const Texts said = spoken();
    // The announcement falls into three parts because only its opening has a recording. ASSERT
    // stops here if there are fewer, as the next lines index all three.
    ASSERT_EQ(3u, said.size());
    EXPECT_EQ(0u, said[0].rfind(L"rec:", 0)) << OSIL::narrow(said[0]);
    EXPECT_EQ(L"picking", said[1]);
    EXPECT_EQ(L"is loaded", said[2]);
    // The periods are dropped from the speech only; the display still shows the full text in one
    // piece.
    EXPECT_EQ((Dialogs{{8, L"#2 picking... is loaded"}}), display->take());
}

// Needs both the setting and a switch that has taken place. With the setting alone the first call
// stays silent.
TEST_F(PromptsTest, TheTaskNameIsSpokenOnceAfterALanguageSwitch) {
    setTask(L"17", L"Picking");
    put(L"SpeakCurrentTaskNameIfLanguageChanges", L"1");
    utilities->speakTaskNameAfterLanguageSwitch();
    EXPECT_EQ(Texts{}, spoken());

    utilities->setVoiceLanguageSwitched();
    utilities->speakTaskNameAfterLanguageSwitch();
    EXPECT_EQ(Texts{L"#2 picking"}, spoken());
    // The announcement has used up the switch, so a second call says nothing until the language is
    // switched again.
    utilities->speakTaskNameAfterLanguageSwitch();
    EXPECT_EQ(Texts{}, spoken());
}

TEST_F(PromptsTest, TheOperatorPromptNamesTheOperatorTwiceAndAsksForTheExtendedWaitWhenSet) {
    // No operator loaded: systring 19 first.
    utilities->speakOperatorPrompt(L"Anna");
    EXPECT_EQ((Texts{L"#19", L"#190 Anna. #191 Anna. #159"}), spoken());

    // From here on the leading systring 19 is no longer spoken, and the prompt is a single
    // utterance.
    utilities->setOperatorLoaded();
    put(L"OperName", L"Anna");
    utilities->setExtendedWait();
    utilities->speakOperatorPrompt(L"Anna");
    // The extended wait adds systring 246 just before the final 159.
    EXPECT_EQ((Texts{L"#190 Anna. #191 Anna. #246 #159"}), spoken());

    // A long name is cut to the prompt's 512 characters.
    utilities->clearExtendedWait();
    // The name appears twice, so 400 characters already make 800 before the systrings are added,
    // well over the limit.
    utilities->speakOperatorPrompt(std::wstring(400, L'n'));
    const Texts said = spoken();
    ASSERT_EQ(1u, said.size());
    EXPECT_EQ(512u, said[0].size());
}

// The answer depends on the volume after the step. Going up from 9 reaches 10 and gets the limit
// answer 22 just as going up from 10 does, while 5 to 6 gets 23. Downwards 2 and 1 both end at 1
// with 24, and 5 to 4 gets 25.
TEST_F(PromptsTest, VolumeStepsStayWithinOneToTenAndSayWhenALimitIsReached) {
    struct Case {
        int start;
        bool up;
        int expected;
        std::wstring answer;
    };
    const Case cases[] = {
        {10, true, 10, L"#22"}, {9, true, 10, L"#22"}, {5, true, 6, L"#23"},
        {1, false, 1, L"#24"},  {2, false, 1, L"#24"}, {5, false, 4, L"#25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + (c.up ? " up" : " down"));
        utilities->setOutputVolume(c.start);
        // Confirms the starting value in the configuration first, so that a step is not measured
        // from a wrong start.
        EXPECT_EQ(c.start, outputVolume());
        if (c.up)
            utilities->volumeUp();
        else
            utilities->volumeDown();
        EXPECT_EQ(c.expected, outputVolume());
        EXPECT_EQ(Texts{c.answer}, spoken());
    }
}

TEST_F(PromptsTest, EachDialogueErrorSpeaksItsSystringAndShowsItsText) {
    // Each row holds the error number, the systring to be spoken and the text to be shown. The
    // shown text is fixed English and does not come from the systring.
    const std::pair<int32_t, std::pair<int, std::wstring>> errors[] = {
        {4611, {87, L"OperLoad failed -- TmplSend busy"}},
        {4612, {88, L"Operator load failed."}},
        {4615, {164, L"No operators in this team."}},
        {4616, {91, L"Unable to retrieve operator files."}},
        {4617, {92, L"Internal error loading operator."}},
        {4618, {82, L"Task load failed."}},
        {4620, {94, L"No task list file found.  Task unchanged."}},
        {4621, {93, L"Software error while changing task.  Task unchanged."}},
    };
    for (const auto& [number, expected] : errors) {
        SCOPED_TRACE(number);
        utilities->reportDialogError(number);
        EXPECT_EQ(Texts{L"#" + std::to_wstring(expected.first)}, spoken());
        EXPECT_EQ((Dialogs{{0, expected.second}}), display->take());
    }
}

TEST_F(PromptsTest, AnUnknownDialogueErrorThrowsWithItsNumberAndSaysNothing) {
    // These are the gaps between the known numbers, and zero.
    for (const int32_t number : {4613, 4614, 4619, 0}) {
        SCOPED_TRACE(number);
        try {
            utilities->reportDialogError(number);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ("Unknown error num: " + std::to_string(number), error.what());
        }
        // The exception must come before any output, so the operator gets neither speech nor a
        // dialog for a number that has no text.
        EXPECT_EQ(Texts{}, spoken());
        EXPECT_EQ(Dialogs{}, display->take());
    }
}

TEST_F(PromptsTest, WithoutASystemMessageServiceTheApplicationHasTheFocusWithOneItAsksTheBridge) {
    EXPECT_TRUE(utilities->appHasFocus());

    // The bridge's focus handler is not there: the application has no focus and the error's
    // systring stays silent.
    put(L"IgnoreFocusLoss", L"0");
    const auto messages = std::make_shared<NoHandlers>();
    // From this point appHasFocus() finds a message service and no longer takes the focus for
    // granted.
    directory->registerService(DidaruzuDovodoro::SystemMessageNotificationServiceV1::REGISTRATION_NAME,
                               messages);
    EXPECT_FALSE(utilities->appHasFocus());
    utilities->reportDialogError(4618);
    // Only systring 82, the text of error 4618, is ruled out here; other speech would not fail the
    // test.
    for (const std::wstring& text : spoken())
        EXPECT_EQ(std::wstring::npos, text.find(L"#82")) << OSIL::narrow(text);
    // Losing the focus silences the error but does not hide it: the dialog is still shown.
    EXPECT_EQ((Dialogs{{0, L"Task load failed."}}), display->take());
}

// The name has to end in the extension with its dot: app/Main.VAD counts in spite of its folder
// and capitals, while a bare vad and x.vaf do not.
TEST_F(PromptsTest, AVoiceApplicationIsAnEntryEndingInDotVadInAnyCase) {
    testsupport::TempDir folder{"utilities-vad"};
    struct Case {
        const char* file;
        std::vector<std::string> entries;
        bool expected;
    };
    const Case cases[] = {
        {"upper.zip", {"readme.txt", "app/Main.VAD"}, true},
        {"lower.zip", {"task.vad"}, true},
        {"bare.zip", {"vad", "x.vaf"}, false},
        {"empty.zip", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder.str() + "/" + c.file;
        // With -c the package path is sys.argv[1] and the entries follow it. Without entries the
        // script still writes a valid empty archive, so empty.zip tests a package that opens but
        // holds nothing.
        std::vector<std::string> argv{"python3", "-c",
                                      "import sys, zipfile\n"
                                      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                      "    for name in sys.argv[2:]:\n"
                                      "        z.writestr(name, b'data')\n",
                                      path};
        argv.insert(argv.end(), c.entries.begin(), c.entries.end());
        const auto made = testsupport::run(argv);
        ASSERT_EQ(0, made.exitCode) << made.output;
        EXPECT_EQ(c.expected, utilities->taskPackageHasVadFile(OSIL::widen(path)));
    }

    const std::wstring missing = OSIL::widen(folder.str() + "/missing.zip");
    // A package that cannot be opened counts as one without a voice application, and the log has
    // only an info line for it.
    EXPECT_FALSE(utilities->taskPackageHasVadFile(missing));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"ZIP EXTRACTION: failed to open zip file = " + missing));
}

TEST_F(PromptsTest, TheCurrentOperatorIsNamedAfterTheStartUpTimeStampsWhenOneIsConfigured) {
    // The time stamps are looked at even when there is no operator to name; that leaves a debug
    // line but no speech.
    utilities->speakCurrentOperator();
    EXPECT_EQ(Texts{}, spoken());
    EXPECT_TRUE(debugSaid(L"TIMESTAMP: Unable to read shutdown timestamp file"));

    // The configured name alone is enough for the announcement; no operator has been loaded here.
    put(L"OperName", L"Anna");
    utilities->speakCurrentOperator();
    EXPECT_EQ(Texts{L"#20 Anna"}, spoken());
}
