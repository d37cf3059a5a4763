// Test support for the language strings: a capturing logger and a temporary data root.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace LanguageTest {

class CapturingLogger : public DidaruzuDovodoro::Logger {
public:
    std::wstring getName() const override { return L"SystringSvc"; }
    void fatal(const std::wstring& t) override { add(DidaruzuDovodoro::LOG_LEVEL_FATAL, t); }
    void fatal(const wchar_t* t) override { add(DidaruzuDovodoro::LOG_LEVEL_FATAL, t); }
    void error(const std::wstring& t) override { add(DidaruzuDovodoro::LOG_LEVEL_ERROR, t); }
    void error(const wchar_t* t) override { add(DidaruzuDovodoro::LOG_LEVEL_ERROR, t); }
    void perf(const std::wstring& t) override { add(DidaruzuDovodoro::LOG_LEVEL_PERF, t); }
    void perf(const wchar_t* t) override { add(DidaruzuDovodoro::LOG_LEVEL_PERF, t); }
    void warn(const std::wstring& t) override { add(DidaruzuDovodoro::LOG_LEVEL_WARN, t); }
    void warn(const wchar_t* t) override { add(DidaruzuDovodoro::LOG_LEVEL_WARN, t); }
    void info(const std::wstring& t) override { add(DidaruzuDovodoro::LOG_LEVEL_INFO, t); }
    void info(const wchar_t* t) override { add(DidaruzuDovodoro::LOG_LEVEL_INFO, t); }
    void debug(const std::wstring& t) override { add(DidaruzuDovodoro::LOG_LEVEL_DEBUG, t); }
    void debug(const wchar_t* t) override { add(DidaruzuDovodoro::LOG_LEVEL_DEBUG, t); }
    std::shared_ptr<Logger> getSubLogger(const std::wstring&) override { return nullptr; }
    bool isLoggingEnabled() override { return enabled; }

    // Lines at the level equal to text.
    size_t count(int level, const std::wstring& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const auto& [l, t] : lines) {
            n += (l == level && t == text) ? 1 : 0;
        }
        return n;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return lines.size();
    }

    bool enabled = true;
    std::vector<std::pair<int, std::wstring>> lines;

private:
    void add(int level, const std::wstring& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines.emplace_back(level, text);
    }
    std::mutex m_mutex;
};

// Each test gets its own data root in $BRONTHEIM_HOME and a scratch folder for its files.
class DataRoot : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = (std::filesystem::temp_directory_path() / "systringXXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        root = name;
        const char* old = std::getenv("BRONTHEIM_HOME");
        savedHome = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("BRONTHEIM_HOME", (root / "home").c_str(), 1);
        defaultFile = root / "home/Common/BrontheimVoice/Systring/systring.vtx";
    }
    void TearDown() override {
        if (savedHome) {
            ::setenv("BRONTHEIM_HOME", savedHome->c_str(), 1);
        } else {
            ::unsetenv("BRONTHEIM_HOME");
        }
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // Writes bytes to a file in the scratch folder and returns its wide path.
    std::wstring file(const std::string& name, const std::string& bytes) {
        const auto path = root / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return DidaruzuDovodoro::OSIL::widen(path.string());
    }
    void writeDefault(const std::string& bytes) {
        std::filesystem::create_directories(defaultFile.parent_path());
        std::ofstream(defaultFile, std::ios::binary) << bytes;
    }
    std::string defaultBytes() {
        std::ifstream in(defaultFile, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::filesystem::path root;
    std::filesystem::path defaultFile;
    std::optional<std::string> savedHome;
};

} // namespace LanguageTest
