// Registry export text import for voice modules, confined to the engine's own keys.
#include "Main/LanguageTtsService/VoiceModuleRegImport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace DidaruzuDovodoro::Language {

namespace {

constexpr std::size_t MAX_LINE_BYTES = 2048;
constexpr std::size_t MAX_KEY_BYTES = 2047;
constexpr std::size_t MAX_WIDE_CHARS = 4096;
constexpr std::size_t MAX_STRING_CHARS = 2047;

bool utf8ToWide(const std::string& text, std::wstring& out) {
    out = OSIL::widen(text);
    return !out.empty() && out.size() + 1 <= MAX_WIDE_CHARS;
}

std::wstring stripLeadingSeparators(std::wstring key) {
    const std::size_t first = key.find_first_not_of(L'\\');
    return first == std::wstring::npos ? std::wstring() : key.substr(first);
}

void appendUtf16(std::string& bytes, const std::wstring& text) {
    bytes += OSIL::toUtf16LEBytes(text);
    bytes.append(2, '\0');
}

bool isHexDigit(wchar_t c) {
    return c < 128 && std::isxdigit(static_cast<int>(c));
}

void skipSpaces(const std::wstring& text, std::size_t& pos) {
    while (pos < text.size() && text[pos] == L' ')
        ++pos;
}

bool setRegistryValue(OSIL::RegKey hive, const std::wstring& key, const std::wstring& valueName,
                      uint32_t type, const std::string& data) {
    OSIL::RegKey opened;
    if (OSIL::regCreateKey(hive, key, opened, nullptr, OSIL::KEY_ALL_ACCESS) != 0)
        return false;
    const uint32_t result =
        OSIL::regSetValue(opened, valueName, type, data.data(), static_cast<uint32_t>(data.size()));
    OSIL::regCloseKey(opened);
    return result == 0;
}

bool parseValue(const std::wstring& value, uint32_t& type, std::string& data) {
    // A quoted value is text whatever words it holds.
    const bool quoted = !value.empty() && value[0] == L'"';
    std::size_t at;
    if (!quoted && (at = value.find(L"dword:")) != std::wstring::npos) {
        std::size_t pos = at + 6;
        skipSpaces(value, pos);
        if (pos >= value.size() || !isHexDigit(value[pos]))
            return false;
        const uint32_t number = static_cast<uint32_t>(std::wcstoul(value.c_str() + pos, nullptr, 16));
        type = OSIL::REG_DWORD;
        data.assign(reinterpret_cast<const char*>(&number), sizeof number);
        return true;
    }
    if (!quoted && (at = value.find(L"hex:")) != std::wstring::npos) {
        std::size_t pos = at + 4;
        skipSpaces(value, pos);
        data.clear();
        while (pos < value.size() && isHexDigit(value[pos])) {
            const unsigned long byte = std::wcstoul(value.c_str() + pos, nullptr, 16);
            data.push_back(static_cast<char>(byte & 0xFF));
            pos += 2;
            while (pos < value.size() && (value[pos] == L' ' || value[pos] == L','))
                ++pos;
        }
        type = OSIL::REG_BINARY;
        return true;
    }
    if (!quoted && (at = value.find(L"multi_sz:")) != std::wstring::npos) {
        std::size_t pos = at + 9;
        skipSpaces(value, pos);
        if (pos >= value.size() || value[pos] != L'"')
            return false;
        data.clear();
        for (;;) {
            const std::size_t close = value.find(L'"', pos + 1);
            if (close == std::wstring::npos)
                return false;
            appendUtf16(data, value.substr(pos + 1, close - pos - 1));
            pos = close + 1;
            if (pos < value.size() && value[pos] == L',') {
                ++pos;
                if (pos >= value.size() || value[pos] != L'"')
                    return false;
                continue;
            }
            break;
        }
        data.append(2, '\0');
        type = OSIL::REG_MULTI_SZ;
        return true;
    }
    if (!quoted)
        return false;
    const std::size_t close = value.find(L'"', 1);
    std::wstring text = value.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
    if (text.size() > MAX_STRING_CHARS)
        text.resize(MAX_STRING_CHARS);
    while (!text.empty() && (std::iswspace(static_cast<wint_t>(text.back())) || text.back() == L'"'))
        text.pop_back();
    data.clear();
    appendUtf16(data, text);
    type = OSIL::REG_SZ;
    return true;
}

} // namespace

bool isOwnRegistryKey(OSIL::RegKey hive, const std::wstring& key,
                      const std::vector<RegistryKeyScope>& ownKeys) {
    const std::wstring wanted = OSIL::foldCase(stripLeadingSeparators(key));
    for (const RegistryKeyScope& scope : ownKeys) {
        if (!(scope.hive == hive))
            continue;
        const std::wstring prefix = OSIL::foldCase(stripLeadingSeparators(scope.keyPath));
        if (prefix.empty())
            continue;
        if (wanted == prefix ||
            (wanted.size() > prefix.size() && wanted.compare(0, prefix.size(), prefix) == 0 &&
             wanted[prefix.size()] == L'\\'))
            return true;
    }
    return false;
}

bool writeRegValueLine(OSIL::RegKey hive, const std::wstring& key, const std::string& line) {
    std::wstring wideLine;
    if (key.empty() || !utf8ToWide(line, wideLine))
        return false;
    const std::size_t equals = wideLine.find(L'=');
    if (equals == std::wstring::npos)
        return false;
    std::size_t pos = 0;
    skipSpaces(wideLine, pos);
    std::wstring valueName;
    if (pos < equals && wideLine[pos] == L'@') {
        ++pos;
    } else if (pos < equals && wideLine[pos] == L'"') {
        const std::size_t close = wideLine.find(L'"', pos + 1);
        if (close == std::wstring::npos || close > equals)
            return false;
        valueName = wideLine.substr(pos + 1, close - pos - 1);
    } else {
        return false;
    }
    std::size_t valueStart = equals + 1;
    skipSpaces(wideLine, valueStart);
    uint32_t type = OSIL::REG_NONE;
    std::string data;
    if (!parseValue(wideLine.substr(valueStart), type, data))
        return false;
    return setRegistryValue(hive, key, valueName, type, data);
}

RegImportResult importRegText(const std::string& text, const std::vector<RegistryKeyScope>& ownKeys,
                              const std::shared_ptr<Logger>& logger) {
    RegImportResult result;
    const bool logging = isLoggingOn(logger);
    OSIL::RegKey hive = OSIL::HKEY_LOCAL_MACHINE;
    std::wstring key;
    bool keyAllowed = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lineStart = pos;
        while (pos < text.size() &&
               (text[pos] == '\0' || std::isspace(static_cast<unsigned char>(text[pos]))))
            ++pos;
        if (pos >= text.size())
            break;
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        const std::size_t lineBytes = end - lineStart;
        pos = end;
        if (lineBytes >= MAX_LINE_BYTES) {
            ++result.linesSkipped;
            if (logging)
                logger->warn(L"VoiceModule.reg: skipping a line of " + std::to_wstring(lineBytes) +
                             L" bytes");
            continue;
        }
        const char first = line[0];
        if (first == '!' || first == ':' || first == ';')
            continue;
        if (first == '[') {
            const std::size_t backslash = line.find('\\');
            if (backslash == std::string::npos)
                continue;
            const std::string hiveName = line.substr(1, backslash - 1);
            if (hiveName == "HKEY_LOCAL_MACHINE")
                hive = OSIL::HKEY_LOCAL_MACHINE;
            else if (hiveName == "HKEY_CURRENT_USER")
                hive = OSIL::HKEY_CURRENT_USER;
            else if (hiveName == "HKEY_CLASSES_ROOT")
                hive = OSIL::HKEY_CLASSES_ROOT;
            else {
                result.stoppedAtForeignHive = true;
                break;
            }
            std::string keyText = line.substr(backslash + 1);
            const std::size_t close = keyText.find(']');
            if (close != std::string::npos)
                keyText.resize(close);
            if (keyText.size() > MAX_KEY_BYTES)
                keyText.resize(MAX_KEY_BYTES);
            key = stripLeadingSeparators(OSIL::widen(keyText));
            keyAllowed = isOwnRegistryKey(hive, key, ownKeys);
            if (!keyAllowed && logging)
                logger->warn(L"VoiceModule.reg: refusing key outside the engine's own keys: " +
                             OSIL::regRootName(hive) + L"\\" + key);
            continue;
        }
        if (first != '"' && first != '@')
            continue;
        if (key.empty()) {
            ++result.linesSkipped;
            continue;
        }
        if (!keyAllowed) {
            ++result.valuesRefused;
            continue;
        }
        if (writeRegValueLine(hive, key, line))
            ++result.valuesWritten;
        else
            ++result.linesSkipped;
    }
    return result;
}

} // namespace DidaruzuDovodoro::Language
