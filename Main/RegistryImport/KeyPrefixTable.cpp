// The key-prefix substitution table of the registry import and the keys the import may write.
#include "Main/RegistryImport/RegistryImport.h"

#include "Main/RegistryImport/ImportSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <map>
#include <mutex>
#include <vector>

using namespace DidaruzuDovodoro::OSIL;
using RegistryImportDetail::bytesToWide;

namespace {

std::mutex g_tableMutex;

// Ordered byte by byte: std::string compares its characters as unsigned bytes.
std::map<std::string, std::string>& table() {
    static std::map<std::string, std::string> entries;
    return entries;
}

// Trees below HKEY_LOCAL_MACHINE that a configuration file may fill: the configuration sources,
// the start-time statistics, the device-specific settings, and the diagnostics key that the
// speech adapters read directly when no substitution moved it.
const wchar_t* const ALLOWED_TREES[] = {
    L"Software\\BrontheimVoice\\CONFIG_PARAMS",
    L"Software\\BrontheimVoice\\CONFIG_TEMP",
    L"Software\\Brontheim\\Brontheim Voice Client\\Statistics",
    L"Software\\Brontheim\\Brontheim Voice Client\\DeviceSpecific",
    L"Brontheim\\CONFIG_PARAMS",
};

std::vector<std::wstring> components(const std::wstring& path) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (true) {
        const size_t end = path.find(L'\\', start);
        parts.push_back(path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    // A trailing separator names the same key.
    if (parts.size() > 1 && parts.back().empty())
        parts.pop_back();
    return parts;
}

} // namespace

void setKeyPrefixSubstitution(const std::string& keyPath, const std::string& replacement) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    table()[keyPath] = replacement;
}

void clearKeyPrefixSubstitutions() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    table().clear();
}

std::string substituteKeyPrefix(const std::string& keyPath) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    const std::wstring widePath = bytesToWide(keyPath);
    for (const auto& [key, replacement] : table()) {
        if (key == keyPath)
            return replacement;
        if (isKeyPathPrefix(bytesToWide(key), widePath))
            return replacement + keyPath.substr(key.size());
    }
    return keyPath;
}

bool isImportKeyAllowed(RegKey root, const std::wstring& subKey) {
    if (root != HKEY_LOCAL_MACHINE)
        return false;
    const std::vector<std::wstring> parts = components(subKey);
    for (const wchar_t* tree : ALLOWED_TREES) {
        const std::vector<std::wstring> allowed = components(tree);
        if (parts.size() < allowed.size())
            continue;
        bool inside = true;
        for (size_t i = 0; i < allowed.size() && inside; ++i)
            inside = equalsNoCase(parts[i], allowed[i]);
        // Below the tree no component may be empty, so the path names one key of it.
        for (size_t i = allowed.size(); i < parts.size() && inside; ++i)
            inside = !parts[i].empty();
        if (inside)
            return true;
    }
    return false;
}
