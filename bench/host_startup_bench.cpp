// Host start-up (launch to "KolvPsStartSuccessful") and shutdown (shutdown event to exit) with ten
// trivial module libraries and a configuration file, beside a bare program that only loads the
// same ten libraries.
// Usage: host_startup_bench [runs] [host program]   (default 20 runs of the built host; the medians
// are reported, and the best run of each; another host program compares builds side by side).
// Needs zip.
// HOST_BENCH_KEEP=1 keeps the data root (its path is printed) for profiling one start by hand.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace DidaruzuDovodoro;

namespace {

constexpr int MODULE_COUNT = 10;
constexpr uint32_t START_TIMEOUT_MS = 30000;

pid_t spawn(const std::string& program, std::vector<std::string> arguments, const std::string& chdir = {}) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!chdir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, chdir.c_str());
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        throw std::runtime_error("cannot start " + program);
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Common/Modules/<name>/<name>.module: the descriptor and the library under files/.
void makeModuleArchive(const fs::path& root, const std::string& name, const fs::path& library) {
    const fs::path stage = root / "stage" / name;
    fs::create_directories(stage / "files");
    fs::copy_file(library, stage / "files" / (name + ".so"), fs::copy_options::overwrite_existing);
    writeFile(stage / "module-desc.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<module version=\"1.0\">\n  <name>" + name +
                  "</name>\n  <file><from-path>" + name + ".so</from-path><to-path>" + name +
                  ".so</to-path></file>\n  <in-process><dll-path>" + name +
                  ".so</dll-path></in-process>\n</module>\n");
    const fs::path archive = root / "Common" / "Modules" / name / (name + ".module");
    fs::create_directories(archive.parent_path());
    fs::remove(archive);
    if (waitExit(spawn("zip", {"zip", "-q", "-r", "-X", archive.string(), "module-desc.xml", "files"},
                       stage.string())) != 0)
        throw std::runtime_error("zip failed for " + name);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The least value: on a loaded machine the run that was least disturbed.
double best(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct HostRun {
    double startMs;
    double shutdownMs;
};

HostRun runHost(const std::string& program) {
    OSIL::EventHandle started = OSIL::createStartSuccessfulEvent();
    if (!started)
        throw std::runtime_error("cannot open KolvPsStartSuccessful");
    started->reset();
    const Clock::time_point launch = Clock::now();
    const pid_t host = spawn(program, {program});
    if (!started->waitFor(START_TIMEOUT_MS)) {
        ::kill(host, SIGKILL);
        waitExit(host);
        throw std::runtime_error("the host did not report its start (see Log/BrontheimVoice_stderr.txt)");
    }
    const double startMs = msSince(launch);
    const Clock::time_point stop = Clock::now();
    OSIL::signalShutdownEvent(static_cast<uint32_t>(host));
    if (waitExit(host) != 0)
        throw std::runtime_error("the host did not shut down cleanly");
    return {startMs, msSince(stop)};
}

double runBare(const std::vector<std::string>& libraries) {
    std::vector<std::string> arguments{BARE_LOADER};
    arguments.insert(arguments.end(), libraries.begin(), libraries.end());
    const Clock::time_point launch = Clock::now();
    if (waitExit(spawn(BARE_LOADER, arguments)) != 0)
        throw std::runtime_error("the bare loader failed");
    return msSince(launch);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::string program = argc > 2 ? argv[2] : HOST_PROGRAM;
    char pattern[] = "/tmp/host-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path root = pattern;
    ::setenv("BRONTHEIM_HOME", root.c_str(), 1);
    ::setenv("BRONTHEIM_REGISTRY", (root / "registry.db").c_str(), 1);
    ::setenv("BRONTHEIM_IPC_NS", ("host-bench-" + std::to_string(::getpid())).c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");

    int result = 0;
    try {
        std::string moduleList;
        std::vector<std::string> libraries;
        for (int i = 0; i < MODULE_COUNT; ++i) {
            const std::string name = "Trivial" + std::to_string(i);
            makeModuleArchive(root, name, TRIVIAL_MODULE);
            moduleList += name + "\n";
            libraries.push_back((root / "stage" / name / "files" / (name + ".so")).string());
        }
        writeFile(root / "Bin" / "module.conf", moduleList);
        // A configuration file of fifty values, unchanged after the first start: each start
        // imports it again (one digest, and no write when the values are still there).
        std::string config = "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\UNIT_CFG]\n"
                             "\"LoggingThreshold\"=\"OFF\"\n";
        for (int i = 0; i < 49; ++i)
            config += "\"BenchValue" + std::to_string(i) + "\"=\"" + std::string(20, 'a' + i % 26) + "\"\n";
        writeFile(root / "Common" / "config.vrg", config);

        // The first start unpacks the archives; measure the starts after it.
        runHost(program);
        runBare(libraries);
        std::vector<double> bare, start, shutdown;
        for (int i = 0; i < runs; ++i) {
            bare.push_back(runBare(libraries));
            const HostRun run = runHost(program);
            start.push_back(run.startMs);
            shutdown.push_back(run.shutdownMs);
        }
        const double ratio = median(start) / median(bare);
        std::printf("%d runs, %d trivial modules (medians; best of the runs in brackets)\n", runs,
                    MODULE_COUNT);
        std::printf("  bare program, launch to exit:         %8.2f ms  [%8.2f]\n", median(bare), best(bare));
        std::printf("  host, launch to KolvPsStartSuccessful: %8.2f ms  [%8.2f]\n", median(start),
                    best(start));
        std::printf("  host, shutdown event to exit:          %8.2f ms  [%8.2f]\n", median(shutdown),
                    best(shutdown));
        std::printf("  start-up ratio host / bare:            %8.2f     [%8.2f] (goal < 3: %s)\n", ratio,
                    best(start) / best(bare), ratio < 3.0 ? "met" : "missed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "host_startup_bench: %s\n", e.what());
        result = 1;
    }
    std::error_code ignored;
    if (const char* keep = std::getenv("HOST_BENCH_KEEP"); keep && std::string(keep) == "1")
        std::printf("data root kept: %s\n", root.c_str());
    else
        fs::remove_all(root, ignored);
    return result;
}
