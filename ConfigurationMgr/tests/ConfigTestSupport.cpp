// A temporary data root and registry per test process, and the shared fixtures.
#include "ConfigTestSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace DidaruzuDovodoro::OSIL;

namespace ConfigTest {

namespace {

// Set up before any test runs, so the registry store opens the temporary database.
struct ProcessRoot {
    std::string path;
    pid_t owner;
    ProcessRoot() {
        char pattern[] = "/tmp/configtest-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path = std::string(made ? made : "/tmp/configtest-fallback") + "/";
        owner = ::getpid();
        ::setenv("BRONTHEIM_HOME", path.c_str(), 1);
        ::setenv("BRONTHEIM_REGISTRY", (path + "registry.db").c_str(), 1);
        ::setenv("BRONTHEIM_IPC_NS", ("configtest" + std::to_string(owner)).c_str(), 1);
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

const std::string& dataRoot() {
    return g_root.path;
}

std::vector<CapturingLogger::Line> CapturingLogger::lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

bool CapturingLogger::has(int level, const std::wstring& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Line& line : m_lines) {
        if (line.level == level && line.text == text)
            return true;
    }
    return false;
}

bool CapturingLogger::contains(const std::wstring& fragment) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Line& line : m_lines) {
        if (line.text.find(fragment) != std::wstring::npos)
            return true;
    }
    return false;
}

void CapturingLogger::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

void CapturingLogger::add(int level, const std::wstring& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back({level, text});
}

void ConfigFixture::SetUp() {
    regDeleteTree(HKEY_LOCAL_MACHINE, L"Software\\BrontheimVoice");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = dataRoot() + info->test_suite_name() + "." + info->name();
    for (char& c : folder) {
        if (c == '\\')
            c = '_';
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    configPath = widen(folder) + L"/Common/BrontheimVoice/Configuration.txt";
}

std::unique_ptr<ConfigMgrRegistryBased> ConfigFixture::makeManager() {
    auto manager = std::make_unique<ConfigMgrRegistryBased>(configPath);
    manager->setLogger(logger);
    manager->setConfigParamService(listener);
    return manager;
}

void ConfigFixture::putString(int source, const std::wstring& name, const std::wstring& value) {
    RegKey key;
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
    std::ifstream in(narrow(configPath), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace ConfigTest
