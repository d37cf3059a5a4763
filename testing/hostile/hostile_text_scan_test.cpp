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
    const std::string serverKey = "101&#13;&#10;" + forged + "-server-key";
    Json::Value scenario;
    scenario["commands"]["getOperatorConfiguration"]["body"] =
        "<terminalCommandResponse commandID='{commandID}'><configParams operatorPK='" + serverKey +
        "' operatorSpokenName='" + serverSpoken + "' operatorId='" + serverId +
        "'><param name='Volume' value='5'/></configParams></terminalCommandResponse>";
    const std::string scenarioFile = root() + "mgmt-scenario.json";
    testsupport::writeFile(scenarioFile, Json::writeString(Json::StreamWriterBuilder(), scenario));
    testsupport::FakeMgmtServer server({.folder = root(), .scenario = scenarioFile});
    ASSERT_TRUE(server.ready());
    const std::string url = server.url("/Harborstaple/Tmgr");
    testsupport::writeFile(root() + "Common/config.vrg",
                           testsupport::readFile(root() + "Common/config.vrg") +
                               "\n[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n" +
                               managementServerConfiguration(url));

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
        "Oper PK: <101\\r\\n" + forged + "-server-key>",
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
