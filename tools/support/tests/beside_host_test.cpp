// The tools that run the host's modules, run beside a host on the same data root, seeded as ./run.sh
// seeds it: each plays into a file of its own (Audio/<tool>.wav), and what the host says afterwards
// still reaches the host's own Audio/waveout.wav; a device named by $BRONTHEIM_WAVE_DEVICE is used
// as named.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/FreePort.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::RunResult;

constexpr auto TOOL_BOUND = std::chrono::seconds(90);

// How the tools run. Under AddressSanitizer a tool beside the host ends in the leak checker's
// crash ("Tracer caught signal 11" on a dynamic TLS block of an unloaded module, a fault of the
// sanitizer's runtime with this C library), so the tools run without the leak check there; their
// leaks are checked by their own suites.
testsupport::ChildOptions toolOptions() {
    testsupport::ChildOptions options;
#if defined(__SANITIZE_ADDRESS__)
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
#endif
    return options;
}

struct FileId {
    ino_t inode = 0;
    off_t size = -1; // -1: no file
};

FileId fileId(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {st.st_ino, st.st_size};
}

class BesideHostTest : public ::testing::Test {
protected:
    // Without a trailing '/', as ./run.sh sets it.
    testsupport::TestDataRoot dataRoot{{.stem = "besidehost", .homeEndsWithSlash = false}};
    const std::string root = dataRoot.folder();
    const std::string hostAudio = root + "Audio/waveout.wav";
    const uint16_t remotePort = testsupport::freeLoopbackPort();
    testsupport::HostProcessRig host{HOST_PROGRAM, root};

    void SetUp() override {
        for (const char* name :
             {"BRONTHEIM_WAVE_DEVICE", "BRONTHEIM_TTS_STANDIN", "DISPLAY", "WAYLAND_DISPLAY"})
            ::unsetenv(name);
        ::setenv("BRONTHEIM_DISPLAY_BACKEND", "headless", 1);
        const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(SOURCE_DATA_DIR, root, options);
        fs::copy(BUILD_DATA_DIR, root, options);
        // The ports of their own, so that hosts of other tests running beside keep theirs.
        char port[16];
        std::snprintf(port, sizeof port, "dword:%08x", unsigned(remotePort));
        testsupport::writeFile(
            root + "Common/config.vrg",
            testsupport::readFile(root + "Common/config.vrg") +
                "\n[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
                "\"GreyFalcon_CommandPort\"=" +
                port + "\n\"WebServerPort\"=\"" + std::to_string(testsupport::freeLoopbackPort()) + "\"\n");
        ASSERT_NO_FATAL_FAILURE(host.start({}, [&] { return host.consoleErrors() + host.log(); }));
        ASSERT_TRUE(host.waitForLog("REMOTE: listening on 127.0.0.1:" + std::to_string(remotePort)))
            << host.log();
    }

    void TearDown() override {
        if (host.process().running())
            EXPECT_EQ(host.shutDown(), 0) << host.consoleErrors();
    }

    // The README banner's line: a speak prompt to the remote-control port; the host has said it
    // once its speech output reports it done.
    void hostSays(const std::string& text) {
        char length[8];
        std::snprintf(length, sizeof length, "\\x%02x", unsigned(text.size()));
        const std::string line = "import socket; socket.create_connection(('127.0.0.1', " +
                                 std::to_string(remotePort) + ")).sendall(b'_SP" + length + text + "')";
        const RunResult sent = testsupport::run({"/usr/bin/python3", "-c", line}, {}, TOOL_BOUND);
        ASSERT_EQ(sent.exitCode, 0) << sent.output;
        ASSERT_TRUE(host.waitForLog("Done Speaking: **" + text + "**")) << host.log();
    }

    // The host's output file, as it was before the tool ran (`before`), once the host has said the
    // text: the same file, grown by what it said.
    void hostKeepsItsOutputWhileSaying(const std::string& text, const FileId& before) {
        EXPECT_EQ(fileId(hostAudio).inode, before.inode) << "Audio/waveout.wav was replaced";
        const off_t size = fileId(hostAudio).size;
        ASSERT_NO_FATAL_FAILURE(hostSays(text));
        EXPECT_TRUE(host.waitWhileRunning([&] { return fileId(hostAudio).size > size; }))
            << text << " did not reach Audio/waveout.wav: " << size << " bytes before, "
            << fileId(hostAudio).size << " after";
    }
};

} // namespace

TEST_F(BesideHostTest, EachToolPlaysIntoItsOwnFileAndTheHostKeepsItsOutput) {
    // What the host says at its start is over once it has said this.
    ASSERT_NO_FATAL_FAILURE(hostSays("ready"));
    // A second of raw silence: an input that names no output.
    const std::string input = root + "silence.raw";
    testsupport::writeFile(input, std::string(22050, '\0'));
    const std::vector<std::vector<std::string>> tools = {
        {BVSAY_PROGRAM, "words of the tool"}, {VXDEMO_PROGRAM}, {VXDEMO_PROGRAM, "--input", input}};
    for (const std::vector<std::string>& argv : tools) {
        const std::string tool = fs::path(argv[0]).filename().string();
        const std::string own = root + "Audio/" + tool + ".wav";
        SCOPED_TRACE(testing::PrintToString(argv));
        fs::remove(own);
        const FileId before = fileId(hostAudio);
        ASSERT_GT(before.size, 44) << "the host has not played into " << hostAudio;
        const RunResult run = testsupport::run(argv, toolOptions(), TOOL_BOUND);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_GT(fileId(own).size, 44) << "no samples in " << own;
        ASSERT_NO_FATAL_FAILURE(hostKeepsItsOutputWhileSaying("after " + tool, before));
    }
}

// A device the environment names is the tool's, whatever the tool's own file would be.
TEST_F(BesideHostTest, ADeviceTheEnvironmentNamesIsUsedAsNamed) {
    ASSERT_NO_FATAL_FAILURE(hostSays("ready"));
    const FileId before = fileId(hostAudio);
    const std::string named = root + "named.wav";
    const RunResult run =
        testsupport::run({BVSAY_PROGRAM, "named words"},
                         {.environment = {"BRONTHEIM_WAVE_DEVICE=file:out=" + named}}, TOOL_BOUND);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GT(fileId(named).size, 44) << run.output;
    EXPECT_FALSE(fs::exists(root + "Audio/bvsay.wav"));
    ASSERT_NO_FATAL_FAILURE(hostKeepsItsOutputWhileSaying("after the named device", before));
}
