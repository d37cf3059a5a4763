// Fixtures of the registry import tests: a private data root per test process, a fresh registry
// database per test, and helpers that write import files and read back registry values.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace registryimporttest {

// Key of configuration source 0 (DCM_CFG) and of the temporary source, below HKEY_LOCAL_MACHINE.
inline const std::wstring DCM_CFG = L"Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG";
inline const std::wstring UNIT_CFG = L"Software\\BrontheimVoice\\CONFIG_PARAMS\\UNIT_CFG";
inline const std::wstring CONFIG_TEMP = L"Software\\BrontheimVoice\\CONFIG_TEMP";

// The data root of this process ($BRONTHEIM_HOME), ending with '/'.
const std::string& dataRoot();

// Every value below HKEY_LOCAL_MACHINE\Software\BrontheimVoice as "subkey\name" -> type and bytes.
using StoredValues = std::map<std::wstring, std::pair<uint32_t, std::string>>;

class RegistryImportFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The common folder (flash root) as the import takes it.
    std::wstring flashRoot() const;
    std::string configPath() const;
    std::string digestPath() const;
    void writeConfig(const std::string& bytes) const;
    std::optional<std::string> readDigestFile() const;

    static std::optional<DidaruzuDovodoro::OSIL::RegValue>
    readValue(const std::wstring& subKey, const std::wstring& name,
              DidaruzuDovodoro::OSIL::RegKey root = DidaruzuDovodoro::OSIL::HKEY_LOCAL_MACHINE);
    static void putString(const std::wstring& subKey, const std::wstring& name, const std::wstring& text);
    // The REG_SZ text of a value without its terminator, or nothing.
    static std::optional<std::wstring> readText(const std::wstring& subKey, const std::wstring& name);

    static StoredValues configurationValues();

    bool logged(DidaruzuDovodoro::LogLevel level, const std::wstring& text) const;
    bool loggedContaining(DidaruzuDovodoro::LogLevel level, const std::wstring& part) const;

    std::shared_ptr<testsupport::CapturingLogger> capture = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<DidaruzuDovodoro::Logger> logger = capture;
};

} // namespace registryimporttest
