// A stand-in host for the restart test: on its first run it asks the bridge for a restart, on
// the run PsReviver starts it reports its start; each run records itself in the state file and
// stays until its shutdown event is set.
#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Restart.h"
#include "testing/support/CapturingLogger.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace OSIL = DidaruzuDovodoro::OSIL;

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string statePath = argv[1];
    const bool restarted = std::filesystem::exists(statePath);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    const auto shutdown = OSIL::createNamedShutdownEvent(pid);
    {
        std::ofstream state(statePath, std::ios::app);
        state << (restarted ? "restarted " : "started ") << pid << " "
              << OSIL::narrow(OSIL::getProcessCommandLine()) << "\n";
    }
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    if (restarted) {
        OSIL::signalStartSuccessful();
    } else {
        auto record = std::make_shared<VextrelApplication::ApiInterface>();
        record->logger = logger;
        VextrelApplication::setCurrentApiInterface(record);
        QXLD_RestartPlatform(1);
    }
    const bool stopped = shutdown && shutdown->waitFor(20000);
    std::ofstream state(statePath, std::ios::app);
    for (const std::wstring& line : logger->lines())
        state << "log " << OSIL::narrow(line) << "\n";
    state << (stopped ? "stopped " : "timed out ") << pid << "\n";
    QXLD_releaseApiInterface();
    return stopped ? 0 : 3;
}
