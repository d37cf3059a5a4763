// The fixture of the host tests on the shipped data root (the repository's data/ and the build's
// data/, as ./run.sh seeds it) with ports of its own, and ./run.sh run on it and this build.
#pragma once

#include "Main/Host/tests/HostTestSupport.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/FreePort.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace hosttest {

inline const std::string CONFIG_KEY = "HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG";

class ShippedRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int rootCounter = 0;
        const std::string name = "shipped-root" + std::to_string(++rootCounter);
        m_root = makeFolder(name);
        ::setenv("BRONTHEIM_HOME", m_root.c_str(), 1);
        ::setenv("BRONTHEIM_REGISTRY", (m_root + "registry.db").c_str(), 1);
        ::setenv("BRONTHEIM_IPC_NS", ("shippedroot" + std::to_string(::getpid()) + "-" + name).c_str(), 1);
        for (const char* variable : {"BRONTHEIM_WAVE_DEVICE", "BRONTHEIM_DISPLAY_BACKEND",
                                     "BRONTHEIM_UI_DRIVER", "BUILD_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
            ::unsetenv(variable);
        namespace fs = std::filesystem;
        const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(SOURCE_DATA_DIR, m_root, options);
        fs::copy(BUILD_DATA_DIR, m_root, options);
        m_commandPort = testsupport::freeLoopbackPort();
        m_webPort = testsupport::freeLoopbackPort();
        char port[16];
        std::snprintf(port, sizeof port, "dword:%08x", unsigned(m_commandPort));
        writeFile(m_root + "Common/config.vrg", readFile(m_root + "Common/config.vrg") + "\n[" + CONFIG_KEY +
                                                    "]\n\"GreyFalcon_CommandPort\"=" + port +
                                                    "\n\"WebServerPort\"=\"" + std::to_string(m_webPort) +
                                                    "\"\n");
    }

    // A script a failed check left running, and its host, go (the host holds the script lock).
    void TearDown() override {
        for (const pid_t group : m_scriptGroups)
            ::kill(-group, SIGKILL);
    }

    // ./run.sh on this data root and the build, its output and error collected together, in a
    // process group of its own that its host shares (killed as one when the test ends); or, given a
    // terminal (a pty's side), in a session of its own whose controlling terminal that is, as its
    // standard streams. One at a time (a lock in the build folder, held until the script ends):
    // each runs ninja there.
    testsupport::ChildProcess startScript(const std::vector<std::string>& arguments,
                                          std::vector<std::string> environment, int terminal = -1) {
        std::vector<std::string> argv = {"/bin/bash",
                                         "-c",
                                         "exec 9>\"$1\" && flock 9 && exec /bin/bash \"${@:2}\"",
                                         "run-sh-lock",
                                         std::string(BUILD_DIR) + "/run-sh-test.lock",
                                         RUN_SCRIPT};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        environment.push_back(std::string("BUILD_DIR=") + BUILD_DIR);
        testsupport::ChildOptions options;
        options.environment = environment;
        if (terminal >= 0) {
            // Not a group leader, so setsid makes the session without a fork: the pid is the script's.
            argv.insert(argv.begin(), {"/usr/bin/setsid", "--ctty"});
            options.input = options.output = options.error = testsupport::Redirect::descriptor(terminal);
        } else {
            options.processGroup = 0;
            options.output = testsupport::Redirect::capture();
            options.error = testsupport::Redirect::sameAsOutput();
        }
        testsupport::ChildProcess script = testsupport::ChildProcess::start(argv, options);
        if (script.started())
            m_scriptGroups.push_back(script.pid());
        return script;
    }

    // run.sh installs missing packages before anything else; a test never does.
    static bool packagesMissing() {
        const testsupport::RunResult check =
            testsupport::run({"/bin/bash", "-c",
                              "for p in $(grep -v -E '^\\s*(#|$)' \"$1\"); do dpkg-query "
                              "-W -f='${Status}' \"$p\" 2>/dev/null | "
                              "grep -q 'install ok installed' || echo \"$p\"; done",
                              "check", PACKAGE_LIST});
        return check.exitCode != 0 || !check.output.empty();
    }

    std::string m_root;
    std::vector<pid_t> m_scriptGroups;
    uint16_t m_commandPort = 0;
    uint16_t m_webPort = 0;
};

} // namespace hosttest
