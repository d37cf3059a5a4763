// A temporary data root, registry and event namespace, set before any test runs.
#include "Main/Host/tests/HostTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace HostTest {

namespace {

struct ProcessRoot {
    std::string path;
    pid_t owner;
    ProcessRoot() {
        char pattern[] = "/tmp/hosttest-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = std::string(pattern) + "/";
        owner = ::getpid();
        ::setenv("BRONTHEIM_HOME", path.c_str(), 1);
        ::setenv("BRONTHEIM_REGISTRY", (path + "registry.db").c_str(), 1);
        ::setenv("BRONTHEIM_IPC_NS", ("hosttest" + std::to_string(owner)).c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~ProcessRoot() {
        if (::getpid() != owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

ProcessRoot& processRoot() {
    static ProcessRoot root;
    return root;
}

const ProcessRoot& g_root = processRoot();

} // namespace

const std::string& dataRoot() { return g_root.path; }

std::string makeFolder(const std::string& name) {
    const std::string folder = dataRoot() + name + "/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

} // namespace HostTest
