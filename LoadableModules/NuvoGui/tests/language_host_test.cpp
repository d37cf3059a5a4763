// The language change end to end: a real host on the headless window backend, with two voice
// modules installed, is driven through the UI driver socket to choose VoiceModule_null_1; it shuts
// down, the language change program (the stand-in beside the host) starts it again with that voice
// module, and the new host runs until the test stops it.
#include "LoadableModules/NuvoGui/tests/UiDriverClient.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/TestDataRoot.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace OSIL = DidaruzuDovodoro::OSIL;
using nuvoguitest::UiDriverClient;
using testsupport::moduleConfigItem;

constexpr int ID_LANGUAGE_CHANGE = 40013;
constexpr int ID_LIST = 1023;
constexpr int ID_SELECT = 1;
constexpr int VK_DOWN = 0x28;

// The first window of a dump with this control id and class, null when there is none.
const Json::Value* findControl(const Json::Value& node, int id, const std::string& className) {
    if (node.isObject() && node["id"].asInt() == id && node["class"].asString() == className)
        return &node;
    for (const char* list : {"windows", "children"})
        if (node.isObject() && node.isMember(list))
            for (const Json::Value& child : node[list])
                if (const Json::Value* found = findControl(child, id, className))
                    return found;
    return nullptr;
}

// The window that holds a control (its parent) in a dump.
const Json::Value* parentOf(const Json::Value& node, const Json::Value& control) {
    for (const char* list : {"windows", "children"})
        if (node.isObject() && node.isMember(list))
            for (const Json::Value& child : node[list]) {
                if (&child == &control)
                    return &node;
                if (const Json::Value* found = parentOf(child, control))
                    return found;
            }
    return nullptr;
}

std::vector<std::string> itemTexts(const Json::Value& list) {
    std::vector<std::string> texts;
    for (const Json::Value& item : list["items"])
        texts.push_back(item["text"].asString());
    return texts;
}

// Polls the condition until it holds or the bound passes.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds bound = testsupport::HOST_BOUND) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A process of the test's that is not its ChildProcess (adopted: the test is a subreaper), killed
// and reaped when the test ends before it did.
struct AdoptedProcess {
    pid_t pid = 0;
    bool reaped = false;
    int exitCode(std::chrono::milliseconds bound) {
        reaped = true;
        return testsupport::exitCodeOf(pid, static_cast<uint32_t>(bound.count()));
    }
    ~AdoptedProcess() {
        if (pid > 0 && !reaped)
            testsupport::exitCodeOf(pid, 0);
    }
};

class LanguageChangeHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stand-in and the host it starts end up as this process's children.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ::setenv("BRONTHEIM_DISPLAY_BACKEND", "headless", 1);
        ::setenv("BRONTHEIM_UI_DRIVER", socketPath().c_str(), 1);
        ::setenv("LINGUAFLIP_RECORD", record().c_str(), 1);
        ASSERT_TRUE(fs::exists(fs::path(HOST_PROGRAM).parent_path() / "Linguaflip"));

        // The host's log at the level that shows each module it starts.
        testsupport::writeFile(root() + "Common/config.vrg",
                               "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
                               "\"LoggingThreshold\"=\"DEBUG\"\n");
        // The two voice modules as built, each with a module list of the probe, itself and the display.
        fs::create_directories(modules());
        for (const std::string voice : {"VoiceModule_en_US_6", "VoiceModule_null_1"}) {
            fs::copy(fs::path(BUILD_DATA_DIR) / "Common/Modules" / voice, modules() + voice,
                     fs::copy_options::recursive);
            testsupport::writeFile(modules() + voice + "/module.conf",
                                   "VoiceSwitchConfig\n" + voice + "\nNUVOM_NuvoGui\n");
        }
        fs::create_directory(modules() + "VoiceModule_x\"y");
        testsupport::writeFile(modules() + "VoiceModule_z.txt", "not a voice module");
        testsupport::writeFile(root() + "Bin/module.conf",
                               "VoiceSwitchConfig\nVoiceModule_en_US_6\nNUVOM_NuvoGui\n");
        testsupport::writeModuleArchive(
            root(), {.name = "NUVOM_NuvoGui", .items = moduleConfigItem("DisplayBackend", "headless")});
        testsupport::writeModuleArchive(root(), {.name = "VoiceSwitchConfig",
                                                 .items = moduleConfigItem("report", root() + "probe.txt") +
                                                          moduleConfigItem("enableVoiceSwitchMenu", "1"),
                                                 .library = VOICE_SWITCH_CONFIG_MODULE});
        host.emplace(HOST_PROGRAM, root());
    }
    void TearDown() override {
        for (const char* name : {"LINGUAFLIP_RECORD", "BRONTHEIM_UI_DRIVER", "BRONTHEIM_DISPLAY_BACKEND"})
            ::unsetenv(name);
    }

    std::string root() const { return m_root.folder(); }
    std::string modules() const { return root() + "Common/Modules/"; }
    std::string socketPath() const { return root() + "ui.sock"; }
    std::string record() const { return root() + "linguaflip-argv.json"; }
    std::string linguaflipLog() const { return testsupport::readFile(root() + "Log/Linguaflip.log"); }
    std::string log() const {
        return host->log() + testsupport::readFile(root() + "host.err") + linguaflipLog() +
               testsupport::readFile(root() + "Log/Linguaflip-host.out");
    }

    // A fresh dump of the windows, null when the driver does not answer.
    Json::Value dump(UiDriverClient& driver) { return driver.command("dump")["tree"]; }

    testsupport::TestDataRoot m_root{{.stem = "nuvogui-language"}};
    std::optional<testsupport::HostProcessRig> host;
};

TEST_F(LanguageChangeHostTest, ChoosingTheNullVoiceRestartsTheHostWithIt) {
    host->start();
    UiDriverClient driver;
    ASSERT_TRUE(host->waitWhileRunning([&] { return driver.connect(socketPath()); })) << log();

    // The tools menu's language change opens the dialog: exactly the two voice modules, sorted,
    // the first selected.
    Json::Value menu;
    menu["id"] = ID_LANGUAGE_CHANGE;
    ASSERT_TRUE(host->waitWhileRunning([&] { return driver.command("menu", menu)["ok"].asBool(); }))
        << dump(driver).toStyledString() << log();
    Json::Value tree;
    const Json::Value* list = nullptr;
    ASSERT_TRUE(host->waitWhileRunning([&] {
        tree = dump(driver);
        list = findControl(tree, ID_LIST, "ListBox");
        return list != nullptr && (*list)["visible"].asBool();
    })) << tree.toStyledString();
    EXPECT_EQ(itemTexts(*list), (std::vector<std::string>{"VoiceModule_en_US_6", "VoiceModule_null_1"}))
        << list->toStyledString();
    EXPECT_EQ((*list)["selected"].asInt(), 0);
    const Json::Value* dialog = parentOf(tree, *list);
    ASSERT_NE(dialog, nullptr);
    const Json::UInt dialogHandle = (*dialog)["handle"].asUInt();

    // The dialog has passed the focus on to its list: a Down key selects the null voice.
    Json::Value down;
    down["vk"] = VK_DOWN;
    ASSERT_TRUE(driver.command("key", down)["ok"].asBool());
    tree = dump(driver);
    list = findControl(tree, ID_LIST, "ListBox");
    ASSERT_NE(list, nullptr) << tree.toStyledString();
    ASSERT_EQ((*list)["selected"].asInt(), 1) << list->toStyledString();

    // Select, and OK in the confirmation: the host shuts down.
    Json::Value ok;
    ok["value"] = 1;
    ok["queue"] = true;
    ASSERT_TRUE(driver.command("answer", ok)["ok"].asBool());
    Json::Value select;
    select["id"] = ID_SELECT;
    select["parent"] = dialogHandle;
    driver.command("click", select); // the answer may be lost with the host
    const pid_t firstHost = host->pid();
    EXPECT_EQ(host->process().exitCode(testsupport::HOST_BOUND), 0) << log();

    // The language change program was given the host, the flash root and the chosen voice module.
    // (written whole and renamed into place by the program, which may still be starting)
    ASSERT_TRUE(waitUntil([&] { return fs::exists(record()); })) << log();
    Json::Value argv;
    {
        std::ifstream in(record());
        Json::CharReaderBuilder reader;
        std::string errors;
        ASSERT_TRUE(Json::parseFromStream(reader, in, &argv, &errors)) << errors;
    }
    ASSERT_EQ(argv.size(), 6u) << argv.toStyledString();
    EXPECT_EQ(argv[0].asString(), "-ApplicationPath");
    EXPECT_EQ(fs::canonical(argv[1].asString()), fs::canonical(HOST_PROGRAM));
    EXPECT_EQ(argv[2].asString(), "-deviceFlashRoot");
    EXPECT_EQ(argv[3].asString(), root() + "Common/BrontheimVoice/");
    EXPECT_EQ(argv[4].asString(), "-NewLanguage");
    EXPECT_EQ(argv[5].asString(), modules() + "VoiceModule_null_1");

    std::wstring firstBoot = L"<none>";
    OSIL::readRegistryString(OSIL::HKEY_LOCAL_MACHINE, L"Brontheim\\CONFIG_PARAMS\\DIAG_FILE", L"firstBoot",
                             firstBoot);
    EXPECT_EQ(firstBoot, L"0");

    // The program waited for the first host's end and started the host again with "-l null_1".
    const std::regex started("Linguaflip\\[([0-9]+)\\]: host " + std::to_string(firstHost) +
                             " ended; started (\\S+) -l null_1 as ([0-9]+)\n");
    std::smatch match;
    std::string linguaflip;
    ASSERT_TRUE(waitUntil([&] {
        linguaflip = linguaflipLog();
        return std::regex_search(linguaflip, match, started);
    })) << log();
    AdoptedProcess program{static_cast<pid_t>(std::stol(match[1]))};
    AdoptedProcess second{static_cast<pid_t>(std::stol(match[3]))};
    EXPECT_EQ(fs::canonical(match[2].str()), fs::canonical(HOST_PROGRAM));
    EXPECT_EQ(program.exitCode(testsupport::HOST_BOUND), 0);

    // The new host runs the null voice: the voice module's list became the host's, and its frame
    // answers the driver.
    ASSERT_TRUE(waitUntil([&] { return host->logHas("Finished init of: 'VoiceModule_null_1'"); })) << log();
    EXPECT_EQ(testsupport::readFile(root() + "Bin/module.conf"),
              "VoiceSwitchConfig\nVoiceModule_null_1\nNUVOM_NuvoGui\n");
    UiDriverClient again;
    ASSERT_TRUE(waitUntil([&] { return again.connect(socketPath()); })) << log();
    ASSERT_TRUE(waitUntil([&] { return dump(again)["windows"].size() == 1u; }))
        << dump(again).toStyledString();
    EXPECT_EQ(::kill(second.pid, 0), 0);

    // Stopped by its shutdown event, it ends cleanly.
    OSIL::signalShutdownEvent(static_cast<uint32_t>(second.pid));
    EXPECT_EQ(second.exitCode(testsupport::HOST_BOUND), 0) << log();
}

// Started without a host (nothing holds the host's lock), the program records its arguments and
// restarts nothing; it refuses a folder that is missing or not a voice module's name.
TEST_F(LanguageChangeHostTest, TheProgramRefusesOtherFoldersAndRestartsNothingWithoutAHost) {
    struct Case {
        std::string folder;
        int exitCode;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {modules() + "VoiceModule_x\"y", 2, "refused voice module folder"},
        {modules() + "VoiceModule_z.txt", 2, "refused voice module folder"},
        {modules() + "VoiceModule_gone", 2, "refused voice module folder"},
        {modules() + "VoiceModule_null_1", 0, "not started by a running host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::remove(root() + "Log/Linguaflip.log");
        fs::remove(record());
        const testsupport::RunResult run =
            testsupport::run({LINGUAFLIP_PROGRAM, "-ApplicationPath", HOST_PROGRAM, "-deviceFlashRoot",
                              root() + "Common/BrontheimVoice/", "-NewLanguage", c.folder},
                             {}, testsupport::HOST_BOUND);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(linguaflipLog().find(c.logged), std::string::npos) << linguaflipLog();
        EXPECT_TRUE(fs::exists(record()));
    }
    EXPECT_FALSE(fs::exists(root() + "Log/Linguaflip-host.out"));
    EXPECT_EQ(testsupport::readFile(root() + "Bin/module.conf"),
              "VoiceSwitchConfig\nVoiceModule_en_US_6\nNUVOM_NuvoGui\n");

    const testsupport::RunResult incomplete =
        testsupport::run({LINGUAFLIP_PROGRAM, "-ApplicationPath", HOST_PROGRAM}, {}, testsupport::HOST_BOUND);
    EXPECT_EQ(incomplete.exitCode, 2) << incomplete.output;
}

} // namespace
