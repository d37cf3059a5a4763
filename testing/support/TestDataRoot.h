// A private data root for one test process (processDataRoot) or one test: $BRONTHEIM_HOME,
// $BRONTHEIM_REGISTRY and $BRONTHEIM_IPC_NS point at fresh values while it lives, and the folder is
// removed when it goes.
#pragma once

#include "testing/support/ChildProcess.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace testsupport {

struct DataRootOptions {
    // Start of the folder name below /tmp and of the IPC namespace.
    std::string stem = "brontheim-test";
    // $BRONTHEIM_HOME ends with '/' (else it is the bare folder name).
    bool homeEndsWithSlash = true;
    // Also point $BRONTHEIM_REGISTRY at "registry.db" in the root.
    bool setRegistry = true;
    // Variables removed from the environment, so the tests do not use the caller's.
    std::vector<std::string> unset = {"XDG_RUNTIME_DIR"};
};

class TestDataRoot {
public:
    explicit TestDataRoot(const DataRootOptions& options = {}) : m_owner(::getpid()) {
        std::string pattern = "/tmp/" + options.stem + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        m_path = pattern;
        m_folder = m_path + "/";
        m_namespace = options.stem + "-" + std::to_string(m_owner);
        ::setenv("BRONTHEIM_HOME", options.homeEndsWithSlash ? m_folder.c_str() : m_path.c_str(), 1);
        if (options.setRegistry)
            ::setenv("BRONTHEIM_REGISTRY", (folder() + "registry.db").c_str(), 1);
        ::setenv("BRONTHEIM_IPC_NS", m_namespace.c_str(), 1);
        for (const std::string& name : options.unset)
            ::unsetenv(name.c_str());
    }

    // Only the process that made the root removes it (not a forked child that exits normally).
    ~TestDataRoot() {
        if (::getpid() != m_owner)
            return;
        std::error_code ignored;
        // The named events live in its "run" folder ($XDG_RUNTIME_DIR is unset): they go with it.
        std::filesystem::remove_all(m_path, ignored);
    }

    TestDataRoot(const TestDataRoot&) = delete;
    TestDataRoot& operator=(const TestDataRoot&) = delete;

    // The root without a trailing '/'.
    const std::string& path() const { return m_path; }
    // The root ending with '/'.
    const std::string& folder() const { return m_folder; }
    const std::string& ipcNamespace() const { return m_namespace; }

    // Seeds the root as ./run.sh seeds it with its sync script (scripts/sync-data.sh): the source
    // tree's data/ without replacing what the root holds, then the build's data/. Empty when done,
    // else what the script said.
    std::string seedAsRunShDoes(const std::string& script, const std::string& sourceData,
                                const std::string& buildData) const {
        for (const std::vector<std::string>& sync :
             {std::vector<std::string>{script, "--keep-existing", sourceData, m_path},
              std::vector<std::string>{script, buildData, m_path}}) {
            const RunResult seeded = run(sync);
            if (seeded.exitCode != 0)
                return seeded.output.empty() ? "the seeding failed" : seeded.output;
        }
        return {};
    }

private:
    pid_t m_owner;
    std::string m_path;
    std::string m_folder;
    std::string m_namespace;
};

// The data root of this test process. The first call makes it, with the options given there;
// call it during static initialisation (from a namespace-scope initialiser) so that the
// environment is set before anything reads it.
inline TestDataRoot& processDataRoot(const DataRootOptions& options = {}) {
    static TestDataRoot root(options);
    return root;
}

} // namespace testsupport
