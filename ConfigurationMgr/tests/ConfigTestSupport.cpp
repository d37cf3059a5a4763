// The data root of the test process and the shared fixtures.
#include "ConfigTestSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/TestDataRoot.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace DidaruzuDovodoro::OSIL;

namespace configtest {

namespace {

const testsupport::TestDataRoot& root() {
    return testsupport::processDataRoot({.stem = "configtest"});
}

// Set up before any test runs, so the registry store opens the temporary database.
const testsupport::TestDataRoot& g_root = root();

} // namespace

// The string comes back by reference and ends with '/', so callers append a name to it directly.
const std::string& dataRoot() {
    return root().folder();
}

void ConfigFixture::SetUp() {
    // All tests of the process share one registry, so values left by an earlier test would be read
    // by the next manager if the tree stayed. A key that is not there is no error here, since the
    // result is not looked at.
    regDeleteTree(HKEY_LOCAL_MACHINE, L"Software\\BrontheimVoice");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = dataRoot() + info->test_suite_name() + "." + info->name();
    for (char& c : folder) {
        if (c == '\\')
            c = '_';
    }
    // The overload with an error code does not throw. After it, no Configuration.txt from an
    // earlier run of the same test is left, and the folder itself is made only when something is
    // written.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    configPath = widen(folder) + L"/Common/BrontheimVoice/Configuration.txt";
}

std::unique_ptr<ConfigMgrRegistryBased> ConfigFixture::makeManager() {
    // The constructor already reads Configuration.txt, before the logger and listener are
    // attached. Neither of them sees that first read, so a test that checks its log lines or
    // notifications must call readConfigFile again.
    auto manager = std::make_unique<ConfigMgrRegistryBased>(configPath);
    manager->setLogger(logger);
    manager->setConfigParamService(listener);
    return manager;
}

void ConfigFixture::putString(int source, const std::wstring& name, const std::wstring& value) {
    RegKey key;
    // A failed ASSERT in a helper returns from the helper only; the calling test runs on.
    ASSERT_EQ(0u, regCreateKey(HKEY_LOCAL_MACHINE, ConfigMgrRegistryBased::sourceKeyPath(source), key));
    ASSERT_EQ(0u, regSetString(key, name, value, false));
    regCloseKey(key);
}

void ConfigFixture::putDword(int source, const std::wstring& name, uint32_t value) {
    RegKey key;
    ASSERT_EQ(0u, regCreateKey(HKEY_LOCAL_MACHINE, ConfigMgrRegistryBased::sourceKeyPath(source), key));
    ASSERT_EQ(0u, regSetDword(key, name, value));
    regCloseKey(key);
}

void ConfigFixture::writeConfigText(const std::string& bytes) {
    const std::filesystem::path path(narrow(configPath));
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ConfigFixture::readConfigText() {
    // If the file is missing, nothing is copied and the result is an empty string.
    std::ifstream in(narrow(configPath), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace configtest
