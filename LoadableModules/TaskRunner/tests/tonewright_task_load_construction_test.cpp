// Loading a voice-application package: the archive, its version, config.xml and the settings the
// task reads, the speech resources, the browser display and the load errors.
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include "LoadableModules/TaskRunner/Task/IncompatibleTaskVersion.h"
#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"
#include "LoadableModules/TaskRunner/Task/UnknownTaskTypeError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace tonewrighttask;
using Settings = Tonewright::TonewrightTask::LoadedSettings;

namespace {

// Builds the Python expression that the package writer is given for config.xml. One setting
// SuppressRecognition=1 gives config_xml(device_settings={'SuppressRecognition': '1', }). Names
// and values go between single quotes unescaped, so a quote or backslash in one of them would
// change the expression.
std::string configWithDeviceSettings(const std::map<std::string, std::string>& settings) {
    std::string dict = "{";
    // The map is walked in key order, which fixes the order of the entries in the text. The comma
    // left after the last entry is legal in a Python dict.
    for (const auto& [name, value] : settings)
        dict += "'" + name + "': '" + value + "', ";
    return "config_xml(device_settings=" + dict + "})";
}

} // namespace

// The settings read through the configuration service after config.xml's parameters were stored
// there, so that the package's values win. One case per process (one interpreter each).
struct SettingsCase {
    // Doubles as the test's name suffix, so it must be unique within the suite and hold nothing
    // but letters, digits and underscores.
    const char* what;
    // Empty means that the package keeps its default config, for which the test expects the log
    // line about the absent file.
    std::map<std::string, std::string> deviceSettings;
    // Filled by position in the tables below: delay, wakeup, timeout, then the log switches for
    // node entry, conditional, global word, transitions and recognition details. Reordering the
    // members of LoadedSettings would shift these values without a compile error wherever the
    // types still fit.
    Settings expected;
    // Kept beside the expected settings because it is checked through the call the recognizer
    // receives, not through getLoadedSettings.
    bool suppressed;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of SettingsCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.what;
}

class TaskSettings : public ::testing::TestWithParam<SettingsCase> {};

// The delay is written as a difference because the recognizer's 353 is taken off the configured
// value: 400 gives 47 here, and 500 gives 147 in the second case.
const Settings DEFAULTS{400 - 353, 1, 3.0f, false, false, false, true, true};

// The switches start from different defaults. The three script switches are off and go on for "1",
// so "true" and "yes" leave them off. The two dialog switches are on and go off for "0", so
// "false" leaves transitions on. A timeout of "soon" keeps 3.0, and a SuppressRecognition of "2"
// does not suppress.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskSettings,
    ::testing::Values(SettingsCase{"Defaults", {}, DEFAULTS, false},
                      SettingsCase{"DelayLessTheRecognizers353",
                                   {{"SpeechOutSpeechInDelay", "500"}},
                                   {147, 1, 3.0f, false, false, false, true, true},
                                   false},
                      SettingsCase{"SwitchedOnOnlyByOneOffOnlyByZero",
                                   {{"LogVoiceAppNodeEntryScript", "true"},
                                    {"LogVoiceAppConditionalScript", "1"},
                                    {"LogVoiceAppGlobalWordScript", "yes"},
                                    {"LogDialogTransitions", "false"},
                                    {"LogDialogRecogSpeechDetails", "0"}},
                                   {47, 1, 3.0f, false, true, false, true, false},
                                   false},
                      SettingsCase{"NodeEntryOnTransitionsOff",
                                   {{"LogVoiceAppNodeEntryScript", "1"}, {"LogDialogTransitions", "0"}},
                                   {47, 1, 3.0f, true, false, false, false, true},
                                   false},
                      SettingsCase{"TimeoutAndWakeup",
                                   {{"ControlWordTimeout", "7"}, {"SpeechWakeupEnable", "0"}},
                                   {47, 0, 7.0f, false, false, false, true, true},
                                   false},
                      SettingsCase{
                          "NoNumberLeavesTheDefault", {{"ControlWordTimeout", "soon"}}, DEFAULTS, false},
                      SettingsCase{"SuppressionOnlyByOne", {{"SuppressRecognition", "2"}}, DEFAULTS, false},
                      SettingsCase{"Suppressed", {{"SuppressRecognition", "1"}}, DEFAULTS, true}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.what); });

// The settings reach the task by the whole route: written into config.xml, stored through the
// configuration service during build, then read back from there. Both ends are checked, the values
// the task holds and the parameters the service was given.
TEST_P(TaskSettings, AreReadAfterThePackagesParametersWereStored) {
    const SettingsCase& c = GetParam();
    TaskHarness harness;
    Package package;
    // The helper is skipped for an empty map because it would still produce a configuration, with
    // an empty dict, and the defaults case is about a package that has none.
    if (!c.deviceSettings.empty())
        package.config = configWithDeviceSettings(c.deviceSettings);
    harness.writePackage(package);
    harness.build();
    const Settings settings = harness.task->getLoadedSettings();
    // Compared field by field, so that a failure names the setting that differs.
    EXPECT_EQ(settings.speechOutSpeechInDelay, c.expected.speechOutSpeechInDelay);
    EXPECT_EQ(settings.speechWakeupEnable, c.expected.speechWakeupEnable);
    EXPECT_EQ(settings.controlWordTimeout, c.expected.controlWordTimeout);
    EXPECT_EQ(settings.logNodeEntryScript, c.expected.logNodeEntryScript);
    EXPECT_EQ(settings.logConditionalScript, c.expected.logConditionalScript);
    EXPECT_EQ(settings.logGlobalWordScript, c.expected.logGlobalWordScript);
    EXPECT_EQ(settings.logDialogTransitions, c.expected.logDialogTransitions);
    EXPECT_EQ(settings.logRecogSpeechDetails, c.expected.logRecogSpeechDetails);
    // This count includes the argument and the next one leaves it out. Both being 1 means that the
    // expected value was sent and that no second call with the other value came before or after
    // it.
    EXPECT_EQ(
        harness.recognizer->count(std::string("setRecognitionSuppressed ") + (c.suppressed ? "1" : "0")), 1u);
    EXPECT_EQ(harness.recognizer->count("setRecognitionSuppressed"), 1u);
    // Without a configuration nothing may be written to the service. The case ends here, since the
    // checks below index the first written entry.
    if (c.deviceSettings.empty()) {
        EXPECT_EQ(harness.logger->count(L"No configuration file present"), 1u);
        EXPECT_TRUE(harness.config->written.empty());
        return;
    }
    // The counterpart of the check above: a package that does carry settings must not be reported
    // as having no configuration.
    EXPECT_EQ(harness.logger->count(L"No configuration file present"), 0u);
    // Stored once, in key order, as the task configuration (kind 4).
    ASSERT_EQ(harness.config->written.size(), 1u);
    EXPECT_EQ(harness.config->written[0].first, 4);
    // The service holds wide strings while the case table is narrow, so names and values are
    // converted before the comparison.
    std::vector<std::pair<std::string, std::string>> stored;
    for (const ConfigParamValue& value : harness.config->written[0].second)
        stored.emplace_back(DidaruzuDovodoro::OSIL::narrow(value.name),
                            DidaruzuDovodoro::OSIL::narrow(value.value));
    // A std::map iterates in key order, so building the vector from it gives the expected order as
    // well: LogDialogTransitions comes before LogVoiceAppNodeEntryScript, however the case lists
    // them.
    EXPECT_EQ(stored, (std::vector<std::pair<std::string, std::string>>(c.deviceSettings.begin(),
                                                                        c.deviceSettings.end())));
}

TEST(TaskConstruction, WithoutARecognizerTheDelayStaysAndNothingIsSuppressed) {
    TaskHarness harness;
    // Has to come before build, where the task looks up its services. The harness keeps its
    // recognizer object, which is why the calls on it can still be counted below.
    harness.removeService(RecognizerServiceV1::REGISTRATION_NAME);
    Package package;
    package.config =
        configWithDeviceSettings({{"SpeechOutSpeechInDelay", "500"}, {"SuppressRecognition", "1"}});
    harness.writePackage(package);
    harness.build();
    // With a recognizer the same setting gives 147. Here there is nothing to subtract, and the
    // request to suppress recognition has no receiver.
    EXPECT_EQ(harness.task->getLoadedSettings().speechOutSpeechInDelay, 500);
    EXPECT_EQ(harness.recognizer->count("setRecognitionSuppressed"), 0u);
}

// The archive's first declared version, compared as exact text.
class TaskVersions : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

// The first text is a Python tuple, the second the version expected to be refused, empty where the
// package must load. In ('1.2', '3.1') the refused 3.1 stands second and is not looked at. "3.0.0"
// is refused although "3.0" loads, because the texts differ.
INSTANTIATE_TEST_SUITE_P(Cases, TaskVersions,
                         ::testing::Values(std::pair<std::string, std::string>{"('3.0',)", ""},
                                           std::pair<std::string, std::string>{"('1.2', '3.1')", ""},
                                           std::pair<std::string, std::string>{"('3.1',)", "3.1"},
                                           std::pair<std::string, std::string>{"('2',)", "2"},
                                           std::pair<std::string, std::string>{"('3.0.0',)", "3.0.0"}));

TEST_P(TaskVersions, AnUnsupportedOneIsRefusedWithItsText) {
    const auto& [versions, refused] = GetParam();
    TaskHarness harness;
    Package package;
    package.versions = versions;
    harness.writePackage(package);
    // An accepted version leaves no exception and no refused text to check, so the case ends once
    // the build has succeeded.
    if (refused.empty()) {
        EXPECT_NO_THROW(harness.build());
        return;
    }
    // Caught by hand rather than with EXPECT_THROW because the message is checked too. An
    // exception of another type leaves the test body, and googletest reports it as a failure.
    try {
        harness.build();
        ADD_FAILURE() << "loaded";
    } catch (const TaskExecution::IncompatibleTaskVersion& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid task version: " + refused);
    }
    // The refusal must also reach the log, once and as a warning, with the version text that the
    // exception carries.
    EXPECT_EQ(harness.logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_WARN,
                                              L"Incompatible task version detected: " +
                                                  DidaruzuDovodoro::OSIL::widen(refused)),
              1u);
}

// Packages that are not voice applications are left to another task type.
struct OtherTypeCase {
    const char* what;
    // Works on the harness instead of a Package, since a directory without an archive and a file
    // that is no archive are written without writePackage.
    std::function<void(TaskHarness&)> prepare;
};

void PrintTo(const OtherTypeCase& c, std::ostream* out) {
    *out << c.what;
}

class TaskOfAnotherType : public ::testing::TestWithParam<OtherTypeCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, TaskOfAnotherType,
    ::testing::Values(OtherTypeCase{"TwoArchives",
                                    [](TaskHarness& harness) {
                                        // The package itself is a valid one. The second archive
                                        // beside it is the sole reason for the refusal.
                                        Package package;
                                        package.moreVadNames = {"second.vad"};
                                        harness.writePackage(package);
                                    }},
                      OtherTypeCase{"NoArchive",
                                    [](TaskHarness& harness) {
                                        // The directory exists but is empty, so the case is about
                                        // the archive and not about a directory that cannot be
                                        // opened.
                                        std::filesystem::create_directories(harness.taskDirectory());
                                    }},
                      OtherTypeCase{"AnArchiveThatIsNoZip",
                                    [](TaskHarness& harness) {
                                        // writePackage is not called here, so the directory must
                                        // be made first. Otherwise the stream below would fail to
                                        // open without a word and the case would turn into
                                        // NoArchive.
                                        std::filesystem::create_directories(harness.taskDirectory());
                                        // The stream is a temporary that closes at the end of the
                                        // statement, so the text is on disk before build looks for
                                        // it.
                                        std::ofstream(harness.taskDirectory() + "/task.vad")
                                            << "not an archive";
                                    }}),
    [](const ::testing::TestParamInfo<OtherTypeCase>& info) { return std::string(info.param.what); });

TEST_P(TaskOfAnotherType, IsRefusedAsUnknownTaskType) {
    TaskHarness harness;
    GetParam().prepare(harness);
    EXPECT_THROW(harness.build(), TaskExecution::UnknownTaskTypeError);
    // The exception left the build before a task was handed over, so the harness holds none.
    EXPECT_FALSE(harness.task);
}

// Parts that cannot be read fail the load with their fixed texts, logged as errors.
struct UnreadableCase {
    const char* what;
    // Changes one part of an otherwise default package, so that the load error can be traced to
    // that part.
    std::function<void(Package&)> spoil;
    // Compared as the start of the exception's text. In the Script case it ends in a colon and a
    // blank because the Python error follows.
    std::string error;
    std::wstring logged;
};

void PrintTo(const UnreadableCase& c, std::ostream* out) {
    *out << c.what;
}

class TaskUnreadablePart : public ::testing::TestWithParam<UnreadableCase> {};

// The descriptor and the configuration are XML whose elements are not closed, the script is a
// Python syntax error, and the start module names Other, for which no script is given. A bytes
// literal takes the place of the usual application_xml or config_xml call.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskUnreadablePart,
    ::testing::Values(
        UnreadableCase{
            "Descriptor",
            [](Package& package) { package.application = "b'<voiceApplication><dialog name=\"x\">'"; },
            "Failed to parse task descriptor", L"VA Task c'tor caught exc while parsing VAD archive d'tor: "},
        UnreadableCase{
            "ConfigFile",
            [](Package& package) { package.config = "b'<vad-descriptor><group name=\"properties\">'"; },
            "Failed to parse configuration file",
            L"VA Task c'tor caught exc while parsing config file d'tor "},
        UnreadableCase{"Script",
                       [](Package& package) {
                           package.scripts = {{"Main.py", "def main(:\n"}};
                       },
                       "Failed to import application scripts: ", L"Failed to import application scripts: "},
        UnreadableCase{"StartModule",
                       [](Package& package) { package.application = "application_xml(start='Other.main')"; },
                       "Failed to import application scripts: Start script module not found",
                       L"Failed to import application scripts: Start script module not found"}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.what); });

TEST_P(TaskUnreadablePart, FailsTheLoadWithItsText) {
    const UnreadableCase& c = GetParam();
    TaskHarness harness;
    Package package;
    c.spoil(package);
    harness.writePackage(package);
    // The handler for UnknownTaskTypeError stands first, so that this type is reported with its
    // own message however the two exception types are related. These packages are voice
    // applications, and a refusal as another type would be the wrong outcome.
    try {
        harness.build();
        ADD_FAILURE() << "loaded";
    } catch (const TaskExecution::UnknownTaskTypeError& error) {
        ADD_FAILURE() << "refused as of another type: " << error.what();
    } catch (const TaskExecution::TaskLoadError& error) {
        // rfind with position 0 tests the start of the text alone, so the details after the fixed
        // words may vary.
        EXPECT_EQ(std::string(error.what()).rfind(c.error, 0), 0u) << error.what();
    }
    EXPECT_EQ(harness.logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_ERROR, c.logged), 1u);
}

// No package is written and the record's name is cleared. The build then succeeds with a bare
// task, unlike a named package whose directory has no archive, which is refused.
TEST(TaskConstruction, AnEmptyPackageNameGivesATaskWithNothingLoaded) {
    TaskHarness harness;
    harness.packageRecord.name.clear();
    harness.build();
    // Stops the test before the checks below dereference an empty pointer.
    ASSERT_TRUE(harness.task);
    EXPECT_EQ(harness.task->getVoiceApplication(), nullptr);
    EXPECT_EQ(harness.task->getVadPath(), L"");
    EXPECT_TRUE(harness.task->canUnload());
    EXPECT_EQ(harness.speak->count("unloadRecordedSpeech"), 0u);
    EXPECT_EQ(harness.recognizer->count("setRecognitionSuppressed"), 0u);
    // The set starts with a word in it to show that getAllVocab empties its argument, instead of
    // leaving it untouched when no application is loaded.
    std::set<std::wstring> words{L"stale"};
    harness.task->getAllVocab(words);
    EXPECT_TRUE(words.empty());
}

TEST(TaskConstruction, SpeechResourcesOfThePackageGoToTheSpeechAndRecognizerServices) {
    TaskHarness harness;
    Package package;
    package.entries["resources/prompts.vaf"] = "b'VAF-BYTES'";
    package.config = "config_xml(phrases=[['pick', 'up'], ['ready']], "
                     "phonetics=[('en_US', 'SKU', 'skew', 'S K U'), ('de_DE', 'Nr', 'Nummer', 'Nr.')])";
    harness.writePackage(package);
    harness.build();

    const std::vector<std::string> speak = harness.speak->calls();
    // Position of a call in the recorded list, matched as full text with its arguments. A text
    // that is not found gives speak.size(), one past the last position.
    const auto at = [&](const std::string& call) {
        return std::find(speak.begin(), speak.end(), call) - speak.begin();
    };
    // The speech recorded for an earlier package goes before the new one is stored. The 9 is the
    // byte count of VAF-BYTES.
    EXPECT_LT(at("unloadRecordedSpeech"), at("storeRecordedSpeech 9"));
    EXPECT_LT(at("clearPhoneticSubstitutions"), at("insertPhoneticSubstitution en_US 0 SKU skew S K U"));
    EXPECT_LT(at("insertPhoneticSubstitution en_US 0 SKU skew S K U"),
              at("insertPhoneticSubstitution de_DE 0 Nr Nummer Nr."));
    // Shows that the last substitution was really inserted. The two before it have smaller
    // positions by the checks above, so this one line proves the presence of the whole chain.
    EXPECT_NE(at("insertPhoneticSubstitution de_DE 0 Nr Nummer Nr."), static_cast<long>(speak.size()));

    // The recognizer records other calls too, setRecognitionSuppressed among them, so the embedded
    // training calls are picked out. Comparing the full list then fixes their order and rules out
    // extra ones, with the phrase ['pick', 'up'] joined by a blank.
    std::vector<std::string> emb;
    for (const std::string& call : harness.recognizer->calls())
        if (call.rfind("deleteEmbeddedTrainingFile", 0) == 0 ||
            call.rfind("appendEmbeddedTrainingPhrase", 0) == 0)
            emb.push_back(call);
    EXPECT_EQ(emb,
              (std::vector<std::string>{"deleteEmbeddedTrainingFile", "appendEmbeddedTrainingPhrase pick up",
                                        "appendEmbeddedTrainingPhrase ready"}));
    EXPECT_EQ(harness.logger->count(L"Found 2 EMB prompts in configuration file"), 1u);
    EXPECT_EQ(harness.logger->count(L"Found 2 FIL strings in configuration file"), 1u);
    EXPECT_EQ(harness.scanner->count("disableScanners"), 1u);
}

// The browser display: the application's page on the loopback interface.
struct DisplayCase {
    const char* what;
    std::string properties;
    // Compared as the complete list of pages before the unload, so an empty list means that the
    // display was not touched by the load.
    std::vector<std::wstring> urls;
    bool warned;
};

void PrintTo(const DisplayCase& c, std::ostream* out) {
    *out << c.what;
}

class TaskBrowserDisplay : public ::testing::TestWithParam<DisplayCase> {};

// The page is shown for the exact text 'true': 'True' leaves the display alone and gives no
// warning. An empty URI with the server asked for is the case that warns. Without a port 80 is
// used, and a URI without a leading slash gets one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskBrowserDisplay,
    ::testing::Values(
        DisplayCase{"SlashPutInFrontPort80",
                    "{'useHTTPServer': 'true', 'applicationURI': 'app/index.html'}",
                    {L"http://127.0.0.1:80/app/index.html"},
                    false},
        DisplayCase{"PortGiven",
                    "{'useHTTPServer': 'true', 'applicationURI': '/x', 'httpServerPort': '8080'}",
                    {L"http://127.0.0.1:8080/x"},
                    false},
        DisplayCase{"NoUri", "{'useHTTPServer': 'true', 'applicationURI': ''}", {}, true},
        DisplayCase{"NotAskedFor", "{'useHTTPServer': 'True', 'applicationURI': '/x'}", {}, false}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.what); });

TEST_P(TaskBrowserDisplay, ShowsThePageAndUnloadingClearsIt) {
    const DisplayCase& c = GetParam();
    TaskHarness harness;
    Package package;
    package.config = "config_xml(properties=" + c.properties + ")";
    harness.writePackage(package);
    harness.build();
    // Must be read before the unload, which adds an entry of its own to this list.
    EXPECT_EQ(harness.httpDisplay->urls(), c.urls);
    EXPECT_EQ(harness.logger->count(
                  L"Application supports HTTP display but registered no URI; display not enabled."),
              c.warned ? 1u : 0u);
    harness.task->unload();
    // Guards the call of back(), which is undefined on an empty vector. In the last two cases the
    // list was empty until now, so the unload clears the display even where no page was shown.
    ASSERT_FALSE(harness.httpDisplay->urls().empty());
    EXPECT_EQ(harness.httpDisplay->urls().back(), L"");
}
