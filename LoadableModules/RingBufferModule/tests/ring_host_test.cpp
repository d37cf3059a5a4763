// NUVOM_RBLA in the real host program on a temporary data root: settings from the module
// descriptor, files persisted, copied, listed and removed through the service by a probe
// module, and read again after a restart that followed SIGINT or SIGKILL.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "LoadableModules/RingBufferModule/tests/LogAppenderTestSupport.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <unistd.h>

using namespace DidaruzuDovodoro;
using appendertest::readFile;
using appendertest::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t BOUND_MS = 30000;

int run(const std::vector<std::string>& arguments, const std::string& directory) {
    return testsupport::run(arguments, {.directory = directory}, std::chrono::milliseconds(BOUND_MS))
        .exitCode;
}

std::string item(const std::string& name, const std::string& value) {
    return "<config-item><name>" + name + "</name><value>" + value + "</value></config-item>";
}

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
        makeArchive("NUVOM_RBLA", "", "NUVOM_RBLA.so",
                    item("ringBufferSize", "65536") + item("maxFileIndex", "9") + item("threshold", "INFO"));
        startSuccessful = OSIL::createStartSuccessfulEvent();
        ASSERT_NE(startSuccessful, nullptr);
    }

    // Common/Modules/<name>/<name>.module; library, when given, is carried in the archive.
    void makeArchive(const std::string& name, const std::string& library, const std::string& dllPath,
                     const std::string& items) {
        const std::string stage = root + "stage-" + name + "/";
        fs::remove_all(stage);
        fs::create_directories(stage + "files");
        std::string files;
        if (!library.empty()) {
            fs::copy_file(library, stage + "files/" + dllPath);
            files = "<file><from-path>" + dllPath + "</from-path><to-path>" + dllPath + "</to-path></file>";
        }
        writeFile(stage + "module-desc.xml", "<module version=\"1.0\"><name>" + name + "</name>" + files +
                                                 "<in-process><dll-path>" + dllPath +
                                                 "</dll-path></in-process><configuration>" + items +
                                                 "</configuration></module>");
        const std::string archive = root + "Common/Modules/" + name + "/" + name + ".module";
        fs::create_directories(fs::path(archive).parent_path());
        fs::remove(archive);
        ASSERT_EQ(run({"zip", "-q", "-r", "-X", archive, "module-desc.xml", "files"}, stage), 0);
    }

    void setProbe(const std::string& actions) {
        fs::remove(report());
        makeArchive("RingProbe", RING_PROBE_MODULE, "RingProbe.so",
                    item("actions", actions) + item("report", report()));
    }
    std::string report() const { return root + "probe-report.txt"; }

    // Starts the host and waits for its start-up report; the probe has run by then.
    void start(const std::string& name) {
        startSuccessful->reset();
        const std::string out = root + name + ".out";
        host = testsupport::ChildProcess::start(
            {HOST_PROGRAM},
            {.output = testsupport::Redirect::file(out), .error = testsupport::Redirect::file(out + ".err")});
        ASSERT_TRUE(host.started());
        OSIL::OSHandle process = OSIL::openProcess(static_cast<uint32_t>(host.pid()));
        ASSERT_TRUE(process);
        OSIL::ProcessControlTimeouts timeouts = OSIL::getProcessControlTimeouts();
        timeouts.startupWindowMs = BOUND_MS;
        OSIL::setProcessControlTimeouts(timeouts);
        ASSERT_TRUE(OSIL::waitForProcessStartup(process)) << readFile(out + ".err");
    }

    void stop(int signal, int expectedExit) {
        ASSERT_TRUE(host.signal(signal));
        EXPECT_EQ(host.exitCode(std::chrono::milliseconds(BOUND_MS)), expectedExit);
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
    testsupport::ChildProcess host; // killed by the fixture when a test leaves it running
    OSIL::EventHandle startSuccessful;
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
