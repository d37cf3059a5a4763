// Test support for the language strings: the shared capturing logger, a data root and a scratch
// folder per test.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace languagetest {

using testsupport::CapturingLogger;

// Each test gets a data root of its own ($BRONTHEIM_HOME) and a scratch folder for its files.
class DataRoot : public ::testing::Test {
protected:
    // Writes bytes to a file in the scratch folder and returns its wide path.
    std::wstring file(const std::string& name, const std::string& bytes) {
        const auto path = root / name;
        testsupport::writeFile(path.string(), bytes);
        return DidaruzuDovodoro::OSIL::widen(path.string());
    }
    void writeDefault(const std::string& bytes) { testsupport::writeFile(defaultFile.string(), bytes); }
    std::string defaultBytes() { return testsupport::readFile(defaultFile.string()); }

    testsupport::TestDataRoot home{{.stem = "systring-home", .setRegistry = false}};
    testsupport::TempDir scratch{"systring"};
    const std::filesystem::path root = scratch.path();
    const std::filesystem::path defaultFile = home.folder() + "Common/BrontheimVoice/Systring/systring.vtx";
};

} // namespace languagetest
