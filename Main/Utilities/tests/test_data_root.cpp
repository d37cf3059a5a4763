// Creates the temporary data root before the tests run and removes it afterwards.
#include "Main/Utilities/tests/TestDataRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace hostparts_testing {

namespace {

std::string g_root;

class DataRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/hostparts_root_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        g_root = made;
        std::filesystem::create_directory(g_root + "/Common");
        std::ofstream(g_root + "/Common/encryption-phrases.txt")
            << "[versions]\nVXA2100_V3.1.4=alpha-phrase\n";
        setenv("BRONTHEIM_HOME", g_root.c_str(), 1);
        setenv("BRONTHEIM_REGISTRY", (g_root + "/registry.db").c_str(), 1);
        setenv("BRONTHEIM_IPC_NS", std::filesystem::path(g_root).filename().c_str(), 1);
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(g_root, ignored);
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DataRootEnvironment);

} // namespace

const std::string& testDataRoot() {
    return g_root;
}

} // namespace hostparts_testing
