// A temporary data root per test process and a fresh registry database per test.
#include "Main/RegistryImport/tests/RegistryImportTestSupport.h"

#include "Main/RegistryImport/RegistryImport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/TestDataRoot.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;

namespace registryimporttest {

namespace {

const testsupport::TestDataRoot& root() {
    return testsupport::processDataRoot({.stem = "registryimport"});
}

// Set up during static initialisation, before anything opens the registry or the configuration.
const testsupport::TestDataRoot& g_root = root();

int g_testNumber = 0;

} // namespace

const std::string& dataRoot() {
    return root().folder();
}

void RegistryImportFixture::SetUp() {
    std::error_code ignored;
    std::filesystem::remove_all(dataRoot() + "Common", ignored);
    std::filesystem::create_directories(dataRoot() + "Common");
    regUseDatabase(dataRoot() + "registry-" + std::to_string(++g_testNumber) + ".db");
    clearKeyPrefixSubstitutions();
    setKeyPrefixSubstitution("HKEY_LOCAL_MACHINE\\Brontheim", "HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice");
}

void RegistryImportFixture::TearDown() {
    clearKeyPrefixSubstitutions();
}

std::wstring RegistryImportFixture::flashRoot() const {
    return widen(dataRoot()) + L"Common/";
}

std::string RegistryImportFixture::configPath() const {
    return dataRoot() + "Common/config.vrg";
}

std::string RegistryImportFixture::digestPath() const {
    return dataRoot() + "Common/LastVrgMd5FileName.txt";
}

void RegistryImportFixture::writeConfig(const std::string& bytes) const {
    std::ofstream out(configPath(), std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good());
}

std::optional<std::string> RegistryImportFixture::readDigestFile() const {
    std::ifstream in(digestPath(), std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<RegValue> RegistryImportFixture::readValue(const std::wstring& subKey, const std::wstring& name,
                                                         RegKey root) {
    RegKey key;
    if (regOpenKey(root, subKey, key, KEY_READ) != OS_ERROR_SUCCESS)
        return std::nullopt;
    RegValue value;
    const uint32_t error = regQueryValue(key, name, value);
    regCloseKey(key);
    if (error != OS_ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

void RegistryImportFixture::putString(const std::wstring& subKey, const std::wstring& name,
                                      const std::wstring& text) {
    RegKey key;
    ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, subKey, key), OS_ERROR_SUCCESS);
    ASSERT_EQ(regSetString(key, name, text, false), OS_ERROR_SUCCESS);
    regCloseKey(key);
}

std::optional<std::wstring> RegistryImportFixture::readText(const std::wstring& subKey,
                                                            const std::wstring& name) {
    const std::optional<RegValue> value = readValue(subKey, name);
    if (!value)
        return std::nullopt;
    std::wstring text = fromUtf16LEBytes(value->data);
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

namespace {

void collectValues(const std::wstring& subKey, StoredValues& values) {
    RegKey key;
    if (regOpenKey(HKEY_LOCAL_MACHINE, subKey, key, KEY_READ) != OS_ERROR_SUCCESS)
        return;
    std::vector<RegValue> stored;
    if (regEnumValues(key, stored) == OS_ERROR_SUCCESS) {
        for (const RegValue& value : stored)
            values[subKey + L"\\" + value.name] = {value.type, value.data};
    }
    std::vector<std::wstring> children;
    std::wstring child;
    for (uint32_t i = 0; regEnumKey(key, i, child) == OS_ERROR_SUCCESS; ++i)
        children.push_back(child);
    regCloseKey(key);
    for (const std::wstring& name : children)
        collectValues(subKey + L"\\" + name, values);
}

} // namespace

StoredValues RegistryImportFixture::configurationValues() {
    StoredValues values;
    collectValues(L"Software\\BrontheimVoice", values);
    return values;
}

bool RegistryImportFixture::logged(LogLevel level, const std::wstring& text) const {
    for (const std::wstring& line : capture->texts(level)) {
        if (line == text)
            return true;
    }
    return false;
}

bool RegistryImportFixture::loggedContaining(LogLevel level, const std::wstring& part) const {
    for (const std::wstring& line : capture->texts(level)) {
        if (line.find(part) != std::wstring::npos)
            return true;
    }
    return false;
}

} // namespace registryimporttest
