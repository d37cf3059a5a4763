// The file-backed management service over management folders: a tree written by the console
// tool's own operator script, the teams file's grammar and its rewrite, every request's statuses,
// the template package (merged file and archive read by unzip), names from requests kept inside
// their folders, and the fan-out of completions.
#include "LoadableModules/VextrelIPM/Mgmt/service/VoiceClientMgmtSvcFileImpl.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/OperatorConfigCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpResourceMgr.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/tests/MgmtServiceTestSupport.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/platform/Pms.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;
using mgmttest::Items;
using mgmttest::itemsOf;
using mgmttest::RecordingCallback;

namespace {

// The keys of the names by a separate implementation of the 53-multiplier hash.
std::vector<std::string> pythonKeys(const std::vector<std::string>& names) {
    std::vector<std::string> argv{"python3", "-c",
                                  "import sys\n"
                                  "for name in sys.argv[1:]:\n"
                                  "    h = 0\n"
                                  "    b = name.encode('utf-16-le')\n"
                                  "    for i in range(0, len(b), 2):\n"
                                  "        h = (h * 53 + (b[i] | b[i + 1] << 8)) % 2**32\n"
                                  "    print(h)\n"};
    argv.insert(argv.end(), names.begin(), names.end());
    const auto result = testsupport::run(argv);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> keys;
    size_t start = 0;
    for (size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1)
        keys.push_back(result.output.substr(start, end - start));
    return keys;
}

class FileServiceTest : public ::testing::Test {
protected:
    void SetUp() override { makeService(); }
    void makeService() {
        service = std::make_shared<VoiceClientMgmtSvcFileImpl>(log, widen(dir.str()));
        service->registerCallback(callback);
    }
    std::string mgmt(const std::string& relative) const { return dir / relative; }
    void writeTeams(const std::string& text) { testsupport::writeFile(mgmt("team/teams.txt"), text); }
    Items operatorsOf(const std::wstring& team) {
        callback->clear();
        service->getOperList(team);
        const auto completion = callback->only();
        EXPECT_EQ(completion.status, 0);
        return itemsOf(completion.list);
    }
    std::string key(const std::string& name) {
        return narrow(DidaruzuDovodoro::OSIL::hashTextToDecimal(widen(name)));
    }

    testsupport::TempDir dir{"mgmt-files"};
    std::shared_ptr<testsupport::CapturingLogger> log = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<RecordingCallback> callback = std::make_shared<RecordingCallback>();
    std::shared_ptr<VoiceClientMgmtSvcFileImpl> service;
};

TEST_F(FileServiceTest, ATreeWrittenByTheConsoleToolsScriptIsRead) {
    const auto written =
        testsupport::run({"lua5.1", WRITE_MGMT_FILES, CONSOLE_OPERATOR_SCRIPT, dir.str() + "/"});
    ASSERT_EQ(written.exitCode, 0) << written.output;

    service->getOperTeamsList();
    Items teams = itemsOf(callback->only().list);
    ASSERT_EQ(teams.size(), 5u);
    EXPECT_EQ(teams[0], (std::vector<std::string>{"-1", "All operators", ""}));
    EXPECT_EQ(teams[2], (std::vector<std::string>{"-3", "Operator load by number", ""}));
    std::sort(teams.begin() + 3, teams.end());
    EXPECT_EQ(teams[3], (std::vector<std::string>{"blue", "blue", ""}));
    EXPECT_EQ(teams[4], (std::vector<std::string>{"red", "red", ""}));

    Items red = operatorsOf(L"red");
    std::sort(red.begin(), red.end(), [](const auto& a, const auto& b) { return a[1] < b[1]; });
    const std::vector<std::string> keys = pythonKeys({"ann", "ben", "Zo\xC3\xAB"});
    EXPECT_EQ(red, (Items{{keys[0], "ann", ""}, {keys[1], "ben", ""}}));
    Items numbered = operatorsOf(L"-3");
    std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a[2] < b[2]; });
    EXPECT_EQ(numbered, (Items{{keys[0], "ann", "1"}, {keys[1], "ben", "2"}, {keys[2], "Zo\xC3\xAB", "3"}}));
    EXPECT_EQ(operatorsOf(L"-2").size(), 3u) << "the tool puts every operator on the unassigned line too";

    callback->clear();
    service->getOperConfig(widen(keys[0]));
    const auto config = callback->only();
    EXPECT_EQ(config.status, 0);
    ASSERT_NE(config.config, nullptr);
    EXPECT_EQ(*config.config,
              (std::map<std::string, std::string>{{"shift", "Early"},
                                                  {"url", "http://Host/A?b=C"},
                                                  {"OperatorId", "ann"},
                                                  {"OperName", "ann"},
                                                  {"OperPath", "vextrel\\oper\\" + keys[0]}}));
    EXPECT_EQ(config.recent, nullptr);
}

TEST_F(FileServiceTest, TheTeamsFileExample) {
    writeTeams("# teams of the terminal\r\nDay shift,Anna,Bernd:12,Carla:\r\n,Dora\r\n");
    service->getOperTeamsList();
    const Items teams = itemsOf(callback->only().list);
    ASSERT_EQ(teams.size(), 4u);
    EXPECT_EQ(teams[3], (std::vector<std::string>{"Day shift", "Day shift", ""}));
    EXPECT_EQ(operatorsOf(L"Day shift"),
              (Items{{key("Anna"), "Anna", ""}, {key("Bernd"), "Bernd", ""}, {key("Carla"), "Carla", ""}}));
    EXPECT_EQ(operatorsOf(L"-2"), (Items{{key("Dora"), "Dora", ""}}));
    EXPECT_EQ(operatorsOf(L"-3"), (Items{{key("Bernd"), "Bernd", "12"}, {key("Carla"), "Carla", "0"}}));
    EXPECT_EQ(operatorsOf(L"-1").size(), 4u);
    EXPECT_TRUE(operatorsOf(L"Night shift").empty());
    EXPECT_EQ(key("abc"), "277766");
}

TEST_F(FileServiceTest, TeamLineGrammar) {
    const struct {
        const char* file;
        const wchar_t* team;
        Items operators;
    } cases[] = {
        {"Solo\n", L"Solo", {}}, // a team without operators
        {"  # not a comment for the rewrite\nT,a\n", L"T", {{key("a"), "a", ""}}},
        {"T,a,\n", L"T", {{key("a"), "a", ""}, {"0", "", ""}}}, // a final comma: an empty name
        {"T, lead,trail \t\n", L"T", {{key(" lead"), " lead", ""}, {key("trail"), "trail", ""}}},
        {"\"A,B\",x,\"y,z\"\n", L"\"A", {{key("x"), "x", ""}, {key("y,z"), "y,z", ""}}},
        {"T,a\\\\b,c\\\"d,e\\,f\n",
         L"T",
         {{key("a\\b"), "a\\b", ""}, {key("c\"d"), "c\"d", ""}, {key("e,f"), "e,f", ""}}},
        {"\xEF\xBB\xBFT,a\nT,a\n", L"T", {{key("a"), "a", ""}}}, // a mark skipped; first one wins
    };
    for (const auto& c : cases) {
        writeTeams(c.file);
        EXPECT_EQ(operatorsOf(c.team), c.operators) << c.file;
    }
    writeTeams("T,bad\\q\n");
    EXPECT_THROW(service->getOperList(L"T"), std::runtime_error);
    std::filesystem::remove(mgmt("team/teams.txt"));
    for (auto request : {+[](VoiceClientMgmtSvcFileImpl& s) { s.getOperTeamsList(); },
                         +[](VoiceClientMgmtSvcFileImpl& s) { s.getOperList(L"-1"); },
                         +[](VoiceClientMgmtSvcFileImpl& s) { s.getOperConfig(L"1"); },
                         +[](VoiceClientMgmtSvcFileImpl& s) { s.addOperator(L"x"); }}) {
        try {
            request(*service);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Could not read teams file");
        }
    }
}

TEST_F(FileServiceTest, AddOperatorRewritesTheTeamsFileOnlyForANewName) {
    const struct {
        const char* before;
        const char* name;
        const char* after;
    } cases[] = {
        {"# teams\r\nDay shift,Anna,Bernd:12\r\n\r\n,Dora\r\n", "Eva",
         "# teams\r\nDay shift,Anna,Bernd:12\r\n,Dora,Eva\r\n"},
        {"Day shift,Anna,Bernd:12\n,Dora\n", "Bernd", nullptr},    // the name part of Bernd:12 matches
        {"Day shift,Anna\n", "Eva", "Day shift,Anna\r\n,Eva\r\n"}, // an unassigned line is added
        {"\xEF\xBB\xBF,Dora\n", "Eva", "\xEF\xBB\xBF,Dora,Eva\r\n"},
        {"\"A,B\",\"x,y\",a\\\\b\n,c\n", "q\"r", "\"A,B\",\"x,y\",\"a\\\\b\"\r\n,c,\"q\\\"r\"\r\n"},
        {"  #late comment\n,a\n", "b", "  #late comment\r\n,a,b\r\n"},
    };
    for (const auto& c : cases) {
        writeTeams(c.before);
        service->addOperator(widen(c.name));
        EXPECT_EQ(testsupport::readFile(mgmt("team/teams.txt")), c.after ? c.after : c.before) << c.before;
    }
    // What the rewrite wrote reads back as the same fields.
    writeTeams(cases[4].after);
    EXPECT_EQ(operatorsOf(L"\"A"), (Items{{key("x,y"), "x,y", ""}, {key("a\\b"), "a\\b", ""}}));
    EXPECT_EQ(operatorsOf(L"-2"), (Items{{key("c"), "c", ""}, {key("q\"r"), "q\"r", ""}}));
    for (const auto& entry : std::filesystem::directory_iterator(mgmt("team")))
        EXPECT_EQ(entry.path().filename(), "teams.txt") << "no temporary file left";
}

TEST_F(FileServiceTest, OperatorConfigurationStatuses) {
    writeTeams("T,Anna,Zo\xC3\xAB M-1\n");
    const std::string anna = key("Anna");
    testsupport::writeFile(mgmt("oper/" + anna + "/config.txt"),
                           "Shift=Early\r\n\r\nno separator\r\nURL=a=B\nshift=Late\n#x=1\n");
    service->getOperConfig(widen(anna));
    auto completion = callback->only();
    EXPECT_EQ(completion.status, 0);
    EXPECT_EQ(*completion.config,
              (std::map<std::string, std::string>{{"shift", "Late"},
                                                  {"url", "a=B"},
                                                  {"#x", "1"},
                                                  {"OperatorId", "Anna"},
                                                  {"OperName", "Anna"},
                                                  {"OperPath", "vextrel\\oper\\" + anna}}));
    callback->clear();
    service->getOperConfig(widen(key("Zo\xC3\xAB M-1")));
    completion = callback->only();
    EXPECT_EQ(completion.status, 0);
    EXPECT_EQ(completion.config->size(), 3u) << "no configuration file: the three entries only";
    EXPECT_EQ(completion.config->at("OperatorId"), "ZoM-1");

    // Not in the teams file, even with a folder; a key that is no plain name.
    for (const std::string& other : {key("Nobody"), std::string("../") + anna}) {
        testsupport::writeFile(mgmt("oper/" + key("Nobody") + "/config.txt"), "a=b\n");
        callback->clear();
        service->getOperConfig(widen(other));
        completion = callback->only();
        EXPECT_EQ(completion.status, 9) << other;
        EXPECT_EQ(completion.config, nullptr);
        EXPECT_EQ(completion.recent, nullptr);
    }
    EXPECT_EQ(log->count(L"operator is not present in teams.txt file"), 2u);

    // A configuration file that cannot be read.
    std::filesystem::remove(mgmt("oper/" + anna + "/config.txt"));
    std::filesystem::create_directories(mgmt("oper/" + anna + "/config.txt"));
    callback->clear();
    service->getOperConfig(widen(anna));
    completion = callback->only();
    EXPECT_EQ(completion.status, 9);
    EXPECT_EQ(completion.config->size(), 3u);

    callback->clear();
    service->getOperConfigByHeadsetId("H1", "");
    completion = callback->only();
    EXPECT_EQ(completion.status, 9);
    ASSERT_NE(completion.config, nullptr);
    EXPECT_TRUE(completion.config->empty());
    EXPECT_THROW(service->getOperConfigByHeadsetId("", "B"), std::invalid_argument);
}

TEST_F(FileServiceTest, StoredConfigurationIsWrittenInNameOrderAndReadsBackWithItsValues) {
    writeTeams("T,Anna\n");
    const std::string anna = key("Anna");
    service->storeOperConfig(widen(anna), {{"b", "Two"}, {"a", "One=1"}});
    EXPECT_EQ(callback->only().status, 0);
    EXPECT_EQ(testsupport::readFile(mgmt("oper/" + anna + "/config.txt")), "a=One=1\r\nb=Two\r\n");
    callback->clear();
    service->getOperConfig(widen(anna));
    EXPECT_EQ(callback->only().config->at("a"), "One=1");

    for (const auto& bad : std::vector<std::map<std::string, std::string>>{{{"a=b", "1"}}, {{"a", "1\n2"}}}) {
        callback->clear();
        service->storeOperConfig(widen(anna), bad);
        EXPECT_EQ(callback->only().status, 9);
    }
    EXPECT_EQ(testsupport::readFile(mgmt("oper/" + anna + "/config.txt")), "a=One=1\r\nb=Two\r\n") << "kept";
    // Keys that are no operator key name no folder: nothing is made for them.
    for (const std::wstring& other :
         {std::wstring(L"../escape"), std::wstring(L"4\r\n2"), std::wstring(L"x")}) {
        callback->clear();
        service->storeOperConfig(other, {{"a", "1"}});
        EXPECT_EQ(callback->only().status, 9) << narrow(other);
    }
    EXPECT_FALSE(testsupport::fileExists(mgmt("escape/config.txt")));
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(mgmt("oper")))
        folders.push_back(entry.path().filename().string());
    EXPECT_EQ(folders, std::vector<std::string>{anna});
}

TEST_F(FileServiceTest, TaskPackagesAreCopiedFromTheTaskFolderOnly) {
    testsupport::writeFile(mgmt("task/pick.vad"), "package bytes");
    testsupport::writeFile(mgmt("task/plain"), "x");
    testsupport::writeFile(mgmt("task/pick.vad.part"), "a package still arriving");
    service->getTaskList();
    Items tasks = itemsOf(callback->only().list);
    std::sort(tasks.begin(), tasks.end());
    EXPECT_EQ(tasks, (Items{{"pick.vad", "pick", ""}, {"plain", "plain", ""}}));

    const struct {
        const char* name;
        int32_t status;
    } cases[] = {{"pick.vad", 0}, {"missing.vad", 4}, {"../team/teams.txt", 4}, {"/etc/passwd", 4}};
    testsupport::writeFile(mgmt("team/teams.txt"), "T,a\n");
    for (const auto& c : cases) {
        callback->clear();
        const std::string destination =
            dir / ("out/" + std::string(c.status == 0 ? "new/" : "none/") + "task.vad");
        service->getTaskPackage(widen(c.name), widen(destination));
        EXPECT_EQ(callback->only().status, c.status) << c.name;
        EXPECT_EQ(testsupport::fileExists(destination), c.status == 0) << c.name;
    }
    EXPECT_EQ(testsupport::readFile(dir / "out/new/task.vad"), "package bytes");
    EXPECT_FALSE(testsupport::fileExists(dir / "out/none")) << "no folder for a missing package";

    // A destination that cannot be written: every callback hears 9, then the call throws.
    std::filesystem::create_directories(dir / "out/isfolder.vad");
    callback->clear();
    try {
        service->getTaskPackage(L"pick.vad", widen(dir / "out/isfolder.vad"));
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to create destination file at " + (dir / "out/isfolder.vad"));
    }
    EXPECT_EQ(callback->only().status, 9);
}

TEST_F(FileServiceTest, VoiceModulesAreReadIntoTheWriterUnlessMissingForeignOrTooLarge) {
    const std::string module(3000, 'v');
    testsupport::writeFile(mgmt("voice/VoiceModule_en_US_1.module"), module);
    testsupport::writeFile(mgmt("voice/other.bin"), module);
    const struct {
        const char* name;
        uint32_t size;
        int32_t status;
    } cases[] = {
        {"VoiceModule_en_US_1.module", 3000, 0},
        {"VoiceModule_en_US_1.module", 952, 0}, // 952 + 2048 bytes fit
        {"VoiceModule_en_US_1.module", 951, 7}, // one byte too many
        {"VoiceModule_missing.module", 3000, 7},
        {"other.bin", 3000, 7},
        {"../voice/VoiceModule_en_US_1.module", 3000, 7},
    };
    for (const auto& c : cases) {
        callback->clear();
        service->getVoiceModule(widen(c.name), c.size);
        const auto completion = callback->only();
        EXPECT_EQ(completion.status, c.status) << c.name << " " << c.size;
        ASSERT_NE(completion.module, nullptr);
        if (c.status == 0) {
            ASSERT_EQ(completion.module->getBytesWritten(), 3000);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(completion.module->getData()), 3000), module);
        }
    }
}

TEST_F(FileServiceTest, TemplatePackagesMergeTheOperatorsTemplatesIntoOneArchiveEntry) {
    const std::string folder = mgmt("oper/42/");
    auto templateFile = [](uint32_t first, uint32_t second, size_t dataBytes, char fill) {
        std::string bytes;
        for (uint32_t word : {first, second, 1u})
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<char>(word >> (8 * i)));
        return bytes + std::string(dataBytes, fill);
    };
    testsupport::writeFile(folder + "42_Hello.7", templateFile(0x01020304, 0xA0B0C0D0, 100, 'h'));
    // Named as the recognizer's training names the template of "Stop sign".
    testsupport::writeFile(folder + "42_Stop$_sign.7", templateFile(5, 6, 50, 's'));
    testsupport::writeFile(folder + "42_Other.8", templateFile(7, 8, 10, 'o'));

    const std::string package = dir / "package.zip";
    service->getAllOperTemplates(L"42", widen(package), "7");
    EXPECT_EQ(callback->only().status, 0);
    const std::string merged = testsupport::readFile(folder + "42_");
    ASSERT_EQ(merged.size(), 162u);
    EXPECT_EQ(merged.substr(0, 8), templateFile(0x01020304, 0xA0B0C0D0, 0, 0).substr(0, 8))
        << "the first merged file's words";
    EXPECT_EQ(merged.substr(8, 4), std::string("\x02\x00\x00\x00", 4));
    const auto listing = testsupport::run({"unzip", "-l", package});
    EXPECT_NE(listing.output.find("      162  "), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find(" 42_\n"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("1 file"), std::string::npos) << listing.output;
    EXPECT_EQ(testsupport::run({"unzip", "-p", package, "42_"}).output, merged);

    // Words through the recognizer's file-name escapes; a missing word is skipped.
    callback->clear();
    service->getOperTemplatePackage(L"42", {L"Hello", L"Stop sign", L"Absent"}, widen(package), "7");
    EXPECT_EQ(callback->only().status, 0);
    EXPECT_EQ(testsupport::readFile(folder + "42_").size(), 162u);
    callback->clear();
    service->getOperTemplatePackage(L"42", {L"Hello"}, widen(package), "7");
    EXPECT_EQ(callback->only().status, 0);
    EXPECT_EQ(testsupport::readFile(folder + "42_").substr(8, 4), std::string("\x01\x00\x00\x00", 4));

    // No template of that version, a truncated template, no operator folder: 9.
    testsupport::writeFile(folder + "42_Short.9", "tiny");
    const struct {
        const wchar_t* key;
        const char* version;
    } failures[] = {{L"42", "5"}, {L"42", "9"}, {L"77", "7"}, {L"../42", "7"}, {L"42", "../7"}};
    for (const auto& c : failures) {
        callback->clear();
        std::filesystem::remove(package);
        service->getAllOperTemplates(c.key, widen(package), c.version);
        EXPECT_EQ(callback->only().status, 9) << narrow(c.key) << " " << c.version;
        EXPECT_FALSE(testsupport::fileExists(package));
    }
    EXPECT_FALSE(testsupport::fileExists(mgmt("oper/77"))) << "nothing made for an unknown operator";
    EXPECT_THROW(service->getOperTemplatePackage(L"42", {}, widen(package), "7"), std::invalid_argument);
}

TEST_F(FileServiceTest, StoredTemplatesKeepTheirFileName) {
    testsupport::writeFile(dir / "incoming/42_Stop.7", "template");
    testsupport::writeFile(dir / "incoming/empty.7", "");
    service->storeOperTemplate(L"42", widen(dir / "incoming/42_Stop.7"), "7");
    EXPECT_EQ(callback->only().status, 0);
    EXPECT_EQ(testsupport::readFile(mgmt("oper/42/42_Stop.7")), "template");
    try {
        service->storeOperTemplate(L"42", widen(dir / "incoming/empty.7"), "7");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(),
                     "VoiceClientMgmtSvcFileImpl::storeOperTemplate: template has file size of 0");
    }
    EXPECT_THROW(service->storeOperTemplate(L"42", widen(dir / "incoming/none.7"), "7"), std::runtime_error);
    EXPECT_THROW(service->storeOperTemplate(L"..", widen(dir / "incoming/42_Stop.7"), "7"),
                 std::invalid_argument);
    EXPECT_EQ(callback->completions().size(), 1u);
}

TEST_F(FileServiceTest, ConstructionMakesTheFoursFoldersAndChecksTheRoot) {
    for (const char* folder : {"task", "oper", "team", "voice"})
        EXPECT_TRUE(std::filesystem::is_directory(mgmt(folder))) << folder;
    EXPECT_EQ(service->folder(), widen(dir.str() + "/"));
    EXPECT_EQ(VoiceClientMgmtSvcFileImpl(nullptr, widen(dir.str() + "/")).folder(), widen(dir.str() + "/"));
    EXPECT_EQ(log->count(L"VoiceClientMgmt Service (file version) was created"), 1u);
    try {
        VoiceClientMgmtSvcFileImpl(nullptr, L"");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "filepath is empty string");
    }
    testsupport::writeFile(dir / "blocked", "a file");
    EXPECT_THROW(VoiceClientMgmtSvcFileImpl(nullptr, widen(dir / "blocked")), std::invalid_argument);
}

TEST_F(FileServiceTest, CompletionsReachTheNewestCallbackFirstAndSurviveFailingOnes) {
    writeTeams("T,a\n");
    std::vector<std::string> order;
    callback->noteInto(&order);
    auto second = std::make_shared<RecordingCallback>("B");
    auto throwing = std::make_shared<RecordingCallback>("C");
    second->noteInto(&order);
    throwing->noteInto(&order);
    throwing->throwAfterRecording("refused");
    auto expired = std::make_shared<RecordingCallback>("D");
    service->registerCallback(second);
    service->registerCallback(second);
    service->registerCallback(throwing);
    service->registerCallback(expired);
    expired.reset();
    service->getOperList(L"T");
    service->getOperList(L"T"); // no pending-request check
    EXPECT_EQ(order, (std::vector<std::string>{"C:0", "B:0", ":0", "C:0", "B:0", ":0"}));
    EXPECT_EQ(
        log->count(L"VoiceClientMgmtSvcFileImpl::getOperList: Unable to lock weak_ptr to perform callback."),
        2u);
    EXPECT_EQ(log->count(L"VCMS CALLBACK VoiceClientMgmtSvcFileImpl::getOperList failed with refused"), 2u);

    VoiceClientMgmtSvcFileImpl lonely(nullptr, widen(dir.str()));
    try {
        lonely.getTaskList();
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "VoiceClientMgmtSvcFileImpl::verifyCallback: No callback objects registered");
    }
    EXPECT_THROW(service->getOperList(L""), std::invalid_argument);
}

TEST_F(FileServiceTest, MessagesAndReportsSendNothingButTheTerminalStateAnswer) {
    const auto pms = std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr);
    DidaruzuDovodoro::setPmsService(pms);
    uint16_t requester = 0;
    ASSERT_EQ(PMS_connect("requester", 16, &requester), 0u);
    EXPECT_TRUE(service->sendTerminalState(2, 0xFFFF));
    EXPECT_TRUE(service->sendTerminalState(2, requester));
    PMS_MSG_HEADER header{};
    unsigned char data[16] = {};
    ASSERT_EQ(PMS_receiveRaw(requester, &header, data, 5000), 0u);
    EXPECT_EQ(header.msgType, 1004);
    EXPECT_EQ(header.dataLen, 0);
    EXPECT_NE(PMS_receiveRaw(requester, &header, data, 0), 0u) << "exactly one message";

    EXPECT_TRUE(service->notifyStartupReady());
    EXPECT_TRUE(service->sendTerminalCommand(nullptr, requester));
    // A parked value that is no terminal command is logged and dropped.
    const int32_t token = PMS_Park(std::any(42));
    EXPECT_EQ(service->postMessage(1018, &token, sizeof token), 0);
    EXPECT_EQ(log->count(L"Unexpected type received: "), 1u);
    EXPECT_EQ(service->postMessage(1004, &token, sizeof token), 0);
    EXPECT_EQ(log->count(L"Unexpected type received: "), 1u);
    // A terminal command is named by its element and id; what it carries is not logged.
    auto command = Vextrel::SendOperatorConfigurationCommand::create("42", 2, nullptr);
    command->setProperty("password", "hunter2");
    const int32_t commandToken = PMS_Park(std::any(std::shared_ptr<Vextrel::TerminalCommand>(command)));
    EXPECT_EQ(service->postMessage(1018, &commandToken, sizeof commandToken), 0);
    EXPECT_EQ(log->count(L"VCMS received terminalCommad : sendOperatorConfiguration id " +
                         std::to_wstring(command->getCommandId())),
              1u);
    EXPECT_EQ(log->count(L"hunter2"), 0u);
    EXPECT_EQ(log->count(L"<"), 0u) << "no XML";
    PMS_disconnect(requester);
    DidaruzuDovodoro::setPmsService(nullptr);
}

} // namespace
