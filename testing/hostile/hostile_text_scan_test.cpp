// Outside texts in the real host on the shipped data root: operator names from the management
// server and from "-o", entry names of a task package given with "-f", and module names from
// Bin/module.conf. Each reaches the log (and the module names the host's error stream) escaped,
// every line of the log stays one log call's, and no file is made under a name with a control
// character.
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "testing/hostile/ShippedHostFixture.h"
#include "testing/mgmt-server/FakeMgmtServer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace hostiletest {
namespace {

using DidaruzuDovodoro::loggablePeerTextUtf8;

// The bound of each step of the start: the fake server answers at once, but the operator load and
// the templates' stage after it each wait for the speech before them (up to 30 s).
constexpr std::chrono::seconds LOAD_BOUND{90};

class HostileTextScan : public ShippedHostTest {
protected:
    // The fake management server answering the operator configuration with configParams, and the
    // data root's configuration pointing the voice client at it.
    std::unique_ptr<testsupport::FakeMgmtServer> serveOperatorConfiguration(const std::string& configParams) {
        Json::Value scenario;
        scenario["commands"]["getOperatorConfiguration"]["body"] =
            "<terminalCommandResponse commandID='{commandID}'>" + configParams + "</terminalCommandResponse>";
        const std::string scenarioFile = root() + "mgmt-scenario.json";
        testsupport::writeFile(scenarioFile, Json::writeString(Json::StreamWriterBuilder(), scenario));
        auto server = std::make_unique<testsupport::FakeMgmtServer>(
            testsupport::FakeMgmtServer::Options{.folder = root(), .scenario = scenarioFile});
        EXPECT_TRUE(server->ready());
        const std::string url = server->url("/Harborstaple/Tmgr");
        testsupport::writeFile(
            root() + "Common/config.vrg",
            testsupport::readFile(root() + "Common/config.vrg") +
                "\n[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n" +
                managementServerConfiguration(url));
        return server;
    }

    // Files and folders below the data root whose names hold a control character.
    std::vector<std::string> controlNamedFiles() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root()))
            if (DidaruzuDovodoro::OSIL::hasControlCharacters(entry.path().filename().string()))
                found.push_back(loggablePeerTextUtf8(entry.path().string()));
        return found;
    }
};

TEST_F(HostileTextScan, OperatorNamesAndPackageEntryNamesReachTheLogEscaped) {
    ASSERT_NO_FATAL_FAILURE(prepareShippedRoot());
    const std::string forged = FORGED;
    // "-o": the name the voice client loads at start, then asks the server for its configuration.
    const std::string commandOperator = "anna\r\n" + forged + "-command-operator \x1b[31m red\x1b]0;t\x07";
    // The server's names for it, in its XML (a line break as character references).
    const std::string serverSpoken = "Anna&#13;&#10;" + forged +
                                     "-server-spoken \x1b[2J cleared \xc2\x9b"
                                     "1m";
    const std::string serverId = "ann&#13;&#10;" + forged + "-server-id \x1b[31m";
    // The key names the operator's folder: one that is no operator key is refused (below).
    const std::string serverKey = "101";
    const auto server = serveOperatorConfiguration(
        "<configParams operatorPK='" + serverKey + "' operatorSpokenName='" + serverSpoken +
        "' operatorId='" + serverId + "'><param name='Volume' value='5'/></configParams>");
    ASSERT_TRUE(server->ready());

    // "-f": a task package made by zip from files whose names hold line breaks and escapes.
    const std::string entry = "notes\r\n" + forged + "-entry \x1b[31m.txt";
    const std::string stage = root() + "package-stage/";
    testsupport::writeFile(stage + "task.vad", "not read: the package is refused first");
    testsupport::writeFile(stage + entry, "payload");
    const std::string package = root() + "hostile-package.zip";
    const testsupport::RunResult zipped =
        testsupport::run({"zip", "-q", package, "task.vad", entry}, {.directory = stage});
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
    std::filesystem::remove_all(stage);

    ASSERT_NO_FATAL_FAILURE(startPreparedHost({.arguments = {"-o", commandOperator, "-f", package}}));
    const std::vector<std::string> lines = {
        "Spoken name: <" + loggablePeerTextUtf8(commandOperator) + ">",
        "Spoken name: <Anna\\r\\n" + forged + "-server-spoken \\x1B[2J cleared \\x9B1m>",
        "Oper PK: <101>",
        // The refusal names the entry escaped; the task runner logs that text as outside text.
        "could not create " + loggablePeerTextUtf8(DidaruzuDovodoro::OSIL::escapeControlCharacters(entry)),
    };
    // The package's refusal, then the end of the operator load whose configuration the server gave.
    for (const char* step :
         {"Task load error while loading persisted task: ", "Operator Load complete. Result: <"})
        ASSERT_TRUE(host().waitForLog(step, LOAD_BOUND)) << step;
    for (const std::string& line : lines)
        EXPECT_TRUE(host().logHas(line)) << line;
    // The templates' stage after the load holds what a stop waits for: the dialogue is let past it.
    ASSERT_TRUE(host().waitForLog("Leaving VC state: <Load templates>", LOAD_BOUND));
    stopsCleanly();

    const std::string text = hostLog();
    expectLogLinesWhole(text);
    EXPECT_EQ(controlNamedFiles(), std::vector<std::string>{});
}

// The server's operator key becomes the operator's folder ("OperPath" in the operator's stored
// settings, "<key>.voo"): a key that is no operator key is refused with an ERROR that names it
// escaped, the operator load fails, and nothing is stored or made under it.
struct ServerOperatorKey {
    const char* name;
    std::string xml;    // as the server's reply writes it
    std::string logged; // as the refusal names it
    std::string part;   // a part of it that no stored setting and no file name may hold
};

void PrintTo(const ServerOperatorKey& key, std::ostream* out) {
    *out << key.name;
}

class HostileOperatorKey : public HostileTextScan, public ::testing::WithParamInterface<ServerOperatorKey> {};

TEST_P(HostileOperatorKey, ServerKeyThatIsNoOperatorKeyIsRefused) {
    namespace fs = std::filesystem;
    ASSERT_NO_FATAL_FAILURE(prepareShippedRoot());
    const ServerOperatorKey& key = GetParam();
    const auto server = serveOperatorConfiguration("<configParams operatorPK='" + key.xml +
                                                   "' operatorSpokenName='Anna' operatorId='anna'/>");
    ASSERT_TRUE(server->ready());
    ASSERT_NO_FATAL_FAILURE(startPreparedHost({.arguments = {"-o", "anna"}}));
    const std::string refusal = "Operator configuration refused: the server's operator key \"" + key.logged +
                                "\" is not one to ten digits";
    ASSERT_TRUE(host().waitForLog(refusal, LOAD_BOUND)) << refusal;
    ASSERT_TRUE(host().waitForLog("Operload config response failed", LOAD_BOUND));
    stopsCleanly();

    expectLogLinesWhole(hostLog());
    EXPECT_EQ(controlNamedFiles(), std::vector<std::string>{});
    // No stored setting (the operator's "OperPath" among them) and no file name holds the key.
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
        EXPECT_EQ(entry.path().string().find(key.part), std::string::npos) << entry.path();
        if (entry.is_regular_file() &&
            (entry.path().extension() == ".voo" || entry.path().extension() == ".cfg"))
            EXPECT_EQ(testsupport::readFile(entry.path().string()).find(key.part), std::string::npos)
                << entry.path();
    }
    const fs::path base = fs::path(root()).parent_path();
    for (const fs::path& beside : {base.parent_path() / "x", base.parent_path().parent_path() / "x"})
        EXPECT_FALSE(fs::exists(beside)) << beside;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HostileOperatorKey,
    ::testing::Values(ServerOperatorKey{"ParentFolders", "../../x", "../../x", "../../x"},
                      ServerOperatorKey{"LineBreak", "101&#13;&#10;forged-key", "101\\r\\nforged-key",
                                        "forged-key"}),
    [](const ::testing::TestParamInfo<ServerOperatorKey>& info) { return info.param.name; });

TEST_F(HostileTextScan, ModuleNamesFromTheListReachTheLogAndTheTerminalEscaped) {
    ASSERT_NO_FATAL_FAILURE(prepareShippedRoot());
    const std::string forged = FORGED;
    // A name that is no module name stops the start at its load; a line commented out is logged.
    const std::string commented = "#\x1b]0;title\x07 commented\r" + forged + "-comment";
    const std::string module = "NUVOM_\x1b[31mRed\r" + forged + "-module";
    const std::string list = root() + "Bin/module.conf";
    testsupport::writeFile(list, commented + "\n" + module + "\n" + testsupport::readFile(list));

    const testsupport::RunResult run =
        testsupport::run({HOST_PROGRAM},
                         {.output = testsupport::Redirect::file(root() + "host.out"),
                          .error = testsupport::Redirect::file(root() + "host.err")},
                         testsupport::HOST_BOUND);
    EXPECT_EQ(run.exitCode, 1) << log();

    const std::string text = testsupport::readFile(root() + "Log/BrontheimVoice.log");
    for (const std::string& name : {commented, module}) {
        SCOPED_TRACE(loggablePeerTextUtf8(name));
        EXPECT_NE(text.find(loggablePeerTextUtf8(name)), std::string::npos)
            << loggablePeerTextUtf8(text, 100000);
    }
    expectLogLinesWhole(text);
    // What the terminal the host was started from is told.
    const std::string terminal =
        testsupport::readFile(root() + "host.err") + testsupport::readFile(root() + "host.out");
    EXPECT_EQ(terminal.find_first_of("\r\x1b"), std::string::npos) << loggablePeerTextUtf8(terminal);
    EXPECT_NE(terminal.find("Invalid module name '" + loggablePeerTextUtf8(module) + "'"), std::string::npos)
        << loggablePeerTextUtf8(terminal);
    EXPECT_EQ(controlNamedFiles(), std::vector<std::string>{});
}

} // namespace
} // namespace hostiletest
