// NUVOM_RBLA in the real host program on a temporary data root: settings from the module
// descriptor, files persisted, copied, listed and removed through the service by a probe
// module, and read again after a restart that followed SIGINT or SIGKILL.
#include "LoadableModules/RingBufferModule/tests/LogAppenderTestSupport.h"
#include "testing/support/HostProcessRig.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>
#include <unistd.h>

using appendertest::readFile;
using appendertest::writeFile;
namespace fs = std::filesystem;

namespace {

using testsupport::moduleConfigItem;

int g_counter = 0;

class RingHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = "host" + std::to_string(++g_counter);
        root = appendertest::makeFolder(name);
        ::setenv("BRONTHEIM_HOME", root.c_str(), 1);
        ::setenv("BRONTHEIM_REGISTRY", (root + "registry.db").c_str(), 1);
        ::setenv("BRONTHEIM_IPC_NS", ("ringhost" + std::to_string(::getpid()) + name).c_str(), 1);
        writeFile(root + "Bin/module.conf", "NUVOM_RBLA\nRingProbe\n");
        testsupport::writeModuleArchive(root, {.name = "NUVOM_RBLA",
                                               .items = moduleConfigItem("ringBufferSize", "65536") +
                                                        moduleConfigItem("maxFileIndex", "9") +
                                                        moduleConfigItem("threshold", "INFO")});
        host.emplace(HOST_PROGRAM, root);
    }

    void setProbe(const std::string& actions) {
        fs::remove(report());
        testsupport::writeModuleArchive(
            root, {.name = "RingProbe",
                   .items = moduleConfigItem("actions", actions) + moduleConfigItem("report", report()),
                   .library = RING_PROBE_MODULE});
    }
    std::string report() const { return root + "probe-report.txt"; }

    // Starts the host and waits for its start-up report; the probe has run by then.
    void start(const std::string& name) {
        host->start({.output = name + ".out", .error = name + ".out.err"});
    }

    void stop(int signal, int expectedExit) {
        ASSERT_TRUE(host->process().signal(signal));
        EXPECT_EQ(host->process().exitCode(testsupport::HOST_BOUND), expectedExit);
    }

    // The report's lines, and the paths of its "file" lines.
    std::vector<std::string> reportLines() {
        std::vector<std::string> lines;
        std::istringstream in(readFile(report()));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<std::string> listed() {
        std::vector<std::string> files;
        for (const std::string& line : reportLines())
            if (line.rfind("file ", 0) == 0)
                files.push_back(line.substr(5));
        return files;
    }
    bool contains(const std::string& line) {
        for (const std::string& l : reportLines())
            if (l == line)
                return true;
        return false;
    }

    std::string root;
    std::optional<testsupport::HostProcessRig> host; // kills a host a test leaves running
};

} // namespace

TEST_F(RingHostTest, FilesSurviveAStopBySigint) {
    const std::string source = root + "external.log";
    writeFile(source, "external bytes\r\n");
    setProbe("log|first run marker;persist|snap;add|" + source + "|ext;list|snap;list|ext");
    start("run1");
    ASSERT_TRUE(contains("persist snap 1")) << readFile(report());
    ASSERT_TRUE(contains("add ext 1"));
    const std::vector<std::string> first = listed();
    ASSERT_EQ(first.size(), 2u) << readFile(report());
    const std::string snap = first[0];
    const std::string ext = first[1];
    EXPECT_EQ(fs::path(snap).filename(), "snap1.logfile"); // width 1: maxFileIndex 9 from the descriptor
    EXPECT_EQ(readFile(ext), "external bytes\r\n");
    const std::string persisted = readFile(snap);
    EXPECT_NE(persisted.find(" - "), std::string::npos);
    EXPECT_NE(persisted.find(": first run marker\r\n\r\n"), std::string::npos) << persisted;
    stop(SIGINT, 0);

    setProbe("list|snap;persist|snap;remove|" + ext + ";list|ext");
    start("run2");
    EXPECT_TRUE(contains("list snap 1"));
    EXPECT_TRUE(contains("file " + snap));
    EXPECT_TRUE(contains("persist snap 2"));
    EXPECT_TRUE(contains("remove true"));
    EXPECT_TRUE(contains("list ext 0"));
    stop(SIGINT, 0);
    EXPECT_EQ(readFile(snap), persisted);
    EXPECT_FALSE(fs::exists(ext));
}

TEST_F(RingHostTest, FilesWrittenBeforeASigkillAreIntact) {
    setProbe("log|before the kill;persist|snap;persist|snap;list|snap");
    start("run1");
    const std::vector<std::string> files = listed();
    ASSERT_EQ(files.size(), 2u) << readFile(report());
    const std::string first = readFile(files[0]);
    EXPECT_NE(first.find(": before the kill\r\n\r\n"), std::string::npos) << first;
    stop(SIGKILL, 128 + SIGKILL);

    // Only whole numbered files are in the folder.
    const fs::path folder = fs::path(files[0]).parent_path();
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().extension(), ".logfile") << entry.path();
    EXPECT_EQ(readFile(files[0]), first);

    setProbe("list|snap;persist|snap");
    start("run2");
    EXPECT_TRUE(contains("list snap 2")) << readFile(report());
    EXPECT_TRUE(contains("persist snap 3"));
    stop(SIGINT, 0);
}
