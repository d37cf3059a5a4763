// Test support for the language strings: the shared capturing logger and a temporary data root.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace LanguageTest {

using testsupport::CapturingLogger;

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
