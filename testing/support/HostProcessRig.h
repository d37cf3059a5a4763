// The host program run as a real process by a test, on the data root the test has set up: module
// archives written into that root, a start waited on through the host's start-up report, a stop by
// its named shutdown event within a bound, its log and the report files of probe modules read.
// Users link NUVO_DidaruzuDovodoro (the named events and the process control).
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// The bound of each wait on the host: its start, its end, a line to appear.
inline constexpr std::chrono::milliseconds HOST_BOUND{30000};

// The host and the tools this process starts run as on a terminal without a screen or sound card,
// whatever the test's session has: no wave device or display named, the headless display backend.
inline void useHeadlessTerminal() {
    for (const char* name : {"BRONTHEIM_WAVE_DEVICE", "DISPLAY", "WAYLAND_DISPLAY"})
        ::unsetenv(name);
    ::setenv("BRONTHEIM_DISPLAY_BACKEND", "headless", 1);
}

// One <config-item> of a module descriptor.
inline std::string moduleConfigItem(const std::string& name, const std::string& value) {
    return "<config-item><name>" + name + "</name><value>" + value + "</value></config-item>";
}

struct ModuleArchive {
    std::string name;
    std::string items{};   // <config-item> elements (moduleConfigItem)
    std::string library{}; // a library carried in the archive; empty: the host's own <name>.so
};

// <root>Common/Modules/<name>/<name>.module made afresh with `zip`: a module-desc.xml whose
// in-process library is <name>.so, with the module's items. Staged in <root>stage-<name>/.
inline void writeModuleArchive(const std::string& root, const ModuleArchive& module,
                               std::chrono::milliseconds bound = HOST_BOUND) {
    namespace fs = std::filesystem;
    const std::string dllPath = module.name + ".so";
    const std::string stage = root + "stage-" + module.name + "/";
    fs::remove_all(stage);
    fs::create_directories(stage + "files");
    std::string files;
    if (!module.library.empty()) {
        fs::copy_file(module.library, stage + "files/" + dllPath);
        files = "<file><from-path>" + dllPath + "</from-path><to-path>" + dllPath + "</to-path></file>";
    }
    writeFile(stage + "module-desc.xml", "<module version=\"1.0\"><name>" + module.name + "</name>" + files +
                                             "<in-process><dll-path>" + dllPath +
                                             "</dll-path></in-process><configuration>" + module.items +
                                             "</configuration></module>");
    const std::string archive = root + "Common/Modules/" + module.name + "/" + module.name + ".module";
    fs::create_directories(fs::path(archive).parent_path());
    fs::remove(archive); // zip would add to an old archive
    const RunResult zipped =
        run({"zip", "-q", "-r", "-X", archive, "module-desc.xml", "files"}, {.directory = stage}, bound);
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
}

// Waits, within the bound, for the start-up report of the host process; false when it ends first
// or the bound passes.
inline bool waitForHostStart(pid_t pid, std::chrono::milliseconds bound = HOST_BOUND) {
    DidaruzuDovodoro::OSIL::OSHandle process =
        DidaruzuDovodoro::OSIL::openProcess(static_cast<uint32_t>(pid));
    if (!process)
        return false;
    DidaruzuDovodoro::OSIL::ProcessControlTimeouts timeouts =
        DidaruzuDovodoro::OSIL::getProcessControlTimeouts();
    timeouts.startupWindowMs = static_cast<uint32_t>(bound.count());
    DidaruzuDovodoro::OSIL::setProcessControlTimeouts(timeouts);
    return DidaruzuDovodoro::OSIL::waitForProcessStartup(process);
}

// True when the text holds the line whole (each line ends with '\n').
inline bool textHasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// One start: its arguments, the console files, below the data root, and the bound of the wait
// for its report.
struct HostStart {
    std::vector<std::string> arguments{};
    std::string output = "host.out";
    std::string error = "host.err";
    std::chrono::milliseconds bound = HOST_BOUND;
};

// One host process at a time on the data root (ending with '/'); a host still running when the
// rig goes is killed. The start-successful event is held from the first start on, so that the
// host's report cannot vanish with the last handle.
class HostProcessRig {
public:
    HostProcessRig(std::string program, std::string root)
        : m_program(std::move(program)), m_root(std::move(root)) {}

    ChildProcess& process() { return m_host; }
    pid_t pid() const { return m_host.pid(); }

    // Starts the host and waits for its start-up report; a failed start fails the test with
    // explain's text (by default the console error file's).
    void start(const HostStart& options = {}, const std::function<std::string()>& explain = {}) {
        if (!m_startSuccessful)
            m_startSuccessful = DidaruzuDovodoro::OSIL::createStartSuccessfulEvent();
        ASSERT_NE(m_startSuccessful, nullptr);
        m_startSuccessful->reset();
        const std::string error = m_root + options.error;
        m_errorFile = error;
        std::vector<std::string> argv{m_program};
        argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
        m_host = ChildProcess::start(argv, {.program = m_program,
                                            .output = Redirect::file(m_root + options.output),
                                            .error = Redirect::file(error)});
        ASSERT_TRUE(m_host.started()) << m_program << ": " << std::strerror(m_host.startError());
        ASSERT_TRUE(waitForHostStart(m_host.pid(), options.bound)) << (explain ? explain() : readFile(error));
    }

    // Asks the host to stop by its named shutdown event: its exit code, -1 when it did not end
    // within the bound (it is then killed).
    int shutDown(std::chrono::milliseconds bound = HOST_BOUND) {
        DidaruzuDovodoro::OSIL::signalShutdownEvent(static_cast<uint32_t>(m_host.pid()));
        return m_host.exitCode(bound);
    }

    std::string log() const { return readFile(m_root + "Log/BrontheimVoice.log"); }
    // What the last start wrote on its standard error (a sanitizer's report among others).
    std::string consoleErrors() const { return m_errorFile.empty() ? std::string() : readFile(m_errorFile); }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }

    // Polls, within the bound and while the host runs, until the condition holds; it is asked
    // once more after the host ended, for what the host did last.
    bool waitWhileRunning(const std::function<bool()>& condition,
                          std::chrono::milliseconds bound = HOST_BOUND) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline || !m_host.running())
                return condition();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    bool waitForLog(const std::string& text, std::chrono::milliseconds bound = HOST_BOUND) {
        return waitWhileRunning([&] { return logHas(text); }, bound);
    }
    // A line in a file that is rewritten whole for each line (a probe module's report); the
    // file is the root's.
    bool waitForLine(const std::string& file, const std::string& line,
                     std::chrono::milliseconds bound = HOST_BOUND) {
        return waitWhileRunning([&] { return textHasLine(readFile(m_root + file), line); }, bound);
    }

private:
    std::string m_program;
    std::string m_root;
    std::string m_errorFile;
    DidaruzuDovodoro::OSIL::EventHandle m_startSuccessful;
    ChildProcess m_host;
};

} // namespace testsupport
