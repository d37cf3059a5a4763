// The embedded default started and stopped as ./run.sh runs it: the shipped data root and the
// build's module archives, no display, only the listening ports moved to free ones. Its log holds
// no ERROR or FATAL line, so that a real one stands out.
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"
#include "Main/Host/tests/HostTestSupport.h"
#include "testing/support/FreePort.h"
#include "testing/support/HostProcessRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The point where the embedded default settles: no task is loaded, and it has said so.
constexpr const char* SETTLED = "Done Speaking: **No task is loaded.**";

class CleanStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = hosttest::makeFolder("clean-start");
        ::setenv("BRONTHEIM_HOME", m_root.c_str(), 1);
        ::setenv("BRONTHEIM_REGISTRY", (m_root + "registry.db").c_str(), 1);
        ::setenv("BRONTHEIM_IPC_NS", ("cleanstart" + std::to_string(::getpid())).c_str(), 1);
        for (const char* name : {"BRONTHEIM_WAVE_DEVICE", "BRONTHEIM_DISPLAY_BACKEND", "BRONTHEIM_UI_DRIVER",
                                 "DISPLAY", "WAYLAND_DISPLAY"})
            ::unsetenv(name);
        namespace fs = std::filesystem;
        const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(SOURCE_DATA_DIR, m_root, options);
        fs::copy(BUILD_DATA_DIR, m_root, options);
        char port[16];
        std::snprintf(port, sizeof port, "dword:%08x", unsigned(testsupport::freeLoopbackPort()));
        testsupport::writeFile(
            m_root + "Common/config.vrg",
            testsupport::readFile(m_root + "Common/config.vrg") +
                "\n[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
                "\"GreyFalcon_CommandPort\"=" +
                port + "\n\"WebServerPort\"=\"" + std::to_string(testsupport::freeLoopbackPort()) + "\"\n");
    }

    // The log with its backups, oldest first.
    std::string wholeLog() const {
        std::string text;
        for (const char* suffix : {".2", ".1", ""})
            text += testsupport::readFile(m_root + "Log/BrontheimVoice.log" + suffix);
        return text;
    }

    std::string m_root;
    std::optional<testsupport::HostProcessRig> m_host;
};

TEST_F(CleanStartTest, TheEmbeddedDefaultStartsSettlesAndStopsWithoutAnErrorLine) {
    m_host.emplace(HOST_PROGRAM, m_root);
    ASSERT_NO_FATAL_FAILURE(m_host->start());
    ASSERT_TRUE(m_host->waitForLog(SETTLED)) << wholeLog();
    EXPECT_EQ(m_host->shutDown(), 0);

    // Each error line, and the lines before it that say what the host was doing.
    const std::vector<std::string> lines = DidaruzuDovodoro::OSIL::splitLines(wholeLog());
    std::string errors, context;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(" -- ERROR ") == std::string::npos &&
            lines[i].find(" -- FATAL ") == std::string::npos)
            continue;
        errors += lines[i] + "\n";
        for (size_t j = i < 12 ? 0 : i - 12; j <= i; ++j)
            context += lines[j] + "\n";
        context += "--\n";
    }
    EXPECT_EQ(errors, "") << context;
    for (const char* marker : {"STARTUP - ", SETTLED, "SHUTDOWN - "})
        EXPECT_NE(wholeLog().find(marker), std::string::npos) << marker;
}

} // namespace
