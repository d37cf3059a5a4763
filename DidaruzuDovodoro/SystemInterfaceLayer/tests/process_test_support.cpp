// Shared pieces of the process and named-event tests.
#include "DidaruzuDovodoro/SystemInterfaceLayer/tests/process_test_support.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/TestDataRoot.h"

#include <atomic>
#include <stdexcept>

namespace processtest {

namespace {
// Every test process (and the helpers it starts) gets its own event namespace and data root.
const testsupport::TestDataRoot& g_isolation = testsupport::processDataRoot(
    {.stem = "osil-process-test", .homeEndsWithSlash = false, .setRegistry = false});
// Atomic, so that threads asking at the same time get different numbers.
std::atomic<int> g_counter{0};
} // namespace

// One counter serves every stem: "a" and then "b" give "a.1" and "b.2".
std::string uniqueName(const std::string& stem) {
    return stem + "." + std::to_string(++g_counter);
}
// Draws a number of its own, so it never matches an earlier uniqueName result for the same stem.
std::wstring uniqueWideName(const std::string& stem) {
    return DidaruzuDovodoro::OSIL::widen(uniqueName(stem));
}

std::string helperPath() {
    return PROCESS_TEST_HELPER;
}

// Only joins the path; no file is created.
std::string tempPath(const std::string& name) {
    return g_isolation.path() + "/" + name;
}

// args is the whole argument vector, its first entry being argv[0]. The caller has to wait for the
// returned pid.
pid_t spawnProgram(const std::string& path, const std::vector<std::string>& args) {
    testsupport::ChildProcess child = testsupport::ChildProcess::start(args, {.program = path});
    if (!child)
        throw std::runtime_error("posix_spawn failed: " + std::to_string(child.startError()));
    return child.release();
}

pid_t spawnHelper(const std::vector<std::string>& script) {
    // The path fills argv[0], since the helper reads its script from argv[1] on.
    std::vector<std::string> argv{helperPath()};
    argv.insert(argv.end(), script.begin(), script.end());
    return spawnProgram(helperPath(), argv);
}

} // namespace processtest
