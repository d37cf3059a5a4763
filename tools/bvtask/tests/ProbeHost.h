// The real host on a private data root with the probe module NUVOM_TaskProbe, which has the task
// runner load the remembered package (or the one named with "-f") and logs what it then holds:
// one run until its start-up is complete, stopped with SIGTERM, answers the probe's lines.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "tools/bvtask/tests/SampleDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bvtasktest {

class ProbeHost {
public:
    static constexpr const char* MODULES = "PSUtils\nVoiceModule_null_1\nNUVOM_TaskRunner\nNUVOM_TaskProbe\n";

    explicit ProbeHost(SampleDataRoot& data) : m_data(data) {}

    // Runs the host with the arguments until its start-up is complete, stops it with SIGTERM and
    // answers the probe's lines of that run ("Task probe: ...").
    std::vector<std::string> run(const std::vector<std::string>& arguments) {
        const std::string& root = m_data.folder();
        const std::string log = root + "Log/BrontheimVoice.log";
        std::error_code ignored;
        std::filesystem::remove(log, ignored);
        // Held from before the start, so that the host's report cannot vanish with its handle; made
        // anew for each run (the last run's report goes with the last handle).
        m_startSuccessful.reset();
        m_startSuccessful = DidaruzuDovodoro::OSIL::createStartSuccessfulEvent();
        EXPECT_NE(m_startSuccessful, nullptr);
        std::vector<std::string> argv{HOST_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        testsupport::ChildProcess host =
            testsupport::ChildProcess::start(argv, {.output = testsupport::Redirect::file(root + "host.out"),
                                                    .error = testsupport::Redirect::file(root + "host.err")});
        EXPECT_TRUE(host.started());
        DidaruzuDovodoro::OSIL::OSHandle process =
            DidaruzuDovodoro::OSIL::openProcess(static_cast<uint32_t>(host.pid()));
        DidaruzuDovodoro::OSIL::ProcessControlTimeouts timeouts =
            DidaruzuDovodoro::OSIL::getProcessControlTimeouts();
        timeouts.startupWindowMs = START_BOUND_MS;
        DidaruzuDovodoro::OSIL::setProcessControlTimeouts(timeouts);
        EXPECT_TRUE(process && DidaruzuDovodoro::OSIL::waitForProcessStartup(process))
            << testsupport::readFile(root + "host.err");
        ::kill(host.pid(), SIGTERM);
        EXPECT_EQ(host.exitCode(EXIT_BOUND), 0) << testsupport::readFile(root + "host.err");

        std::vector<std::string> lines;
        const std::string text = testsupport::readFile(log);
        for (size_t at = text.find("Task probe: "); at != std::string::npos;
             at = text.find("Task probe: ", at)) {
            const size_t end = text.find_first_of("\r\n", at);
            lines.push_back(text.substr(at, end - at));
            at = end;
        }
        return lines;
    }

    // The key of the package the probe found current ("" for none) and its vocabulary line.
    struct Current {
        std::string key;
        std::string vocabulary;
    };
    static Current currentOf(const std::vector<std::string>& lines) {
        Current current;
        const std::string package = "Task probe: package '";
        for (const std::string& line : lines) {
            if (line.starts_with(package))
                current.key = line.substr(package.size(), line.find('\'', package.size()) - package.size());
            else if (line.starts_with("Task probe: vocabulary:"))
                current.vocabulary = line;
        }
        return current;
    }

private:
    static constexpr auto EXIT_BOUND = std::chrono::seconds(60);
    static constexpr uint32_t START_BOUND_MS = 60000;

    SampleDataRoot& m_data;
    DidaruzuDovodoro::OSIL::EventHandle m_startSuccessful;
};

} // namespace bvtasktest
