// A temporary data root, registry and IPC namespace for the test process, removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace zedov32_test {

class TestDataRoot {
public:
    TestDataRoot()
    {
        char pattern[] = "/tmp/zedov32-test-XXXXXX";
        const char* dir = mkdtemp(pattern);
        m_path = dir != nullptr ? dir : "/tmp";
        setenv("BRONTHEIM_HOME", (m_path + "/").c_str(), 1);
        setenv("BRONTHEIM_REGISTRY", (m_path + "/registry.db").c_str(), 1);
        setenv("BRONTHEIM_IPC_NS", ("zedov32-" + std::to_string(getpid())).c_str(), 1);
        unsetenv("BRONTHEIM_WAVE_DEVICE");
    }
    ~TestDataRoot()
    {
        std::error_code ignored;
        if (m_path != "/tmp")
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline TestDataRoot& dataRoot()
{
    static TestDataRoot root;
    return root;
}

} // namespace zedov32_test
