// Parameter line splitting, export quoting and log masking.
#include "ConfigurationMgr/ConfigLineFormat.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstdint>
#include <cwctype>

namespace DidaruzuDovodoro::ConfigLineFormat {

namespace {

bool isQuote(wchar_t c) {
    return c == L'"' || c == L'\'';
}

constexpr const wchar_t* MASK = L"********";

} // namespace

std::vector<std::wstring> splitParamLine(std::wstring_view line) {
    std::vector<std::wstring> fields;
    if (line.empty())
        return fields;

    std::wstring field;
    bool quoted = false;
    bool split = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const wchar_t c = line[i];
        if (isQuote(c)) {
            if (quoted && i + 1 < line.size() && line[i + 1] == c) {
                field += c; // doubled quote inside quotes
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == L'=' && !quoted && !split) {
            fields.push_back(std::move(field));
            field.clear();
            split = true;
        } else {
            field += c;
        }
    }
    fields.push_back(std::move(field));
    return fields;
}

std::wstring quoteField(std::wstring_view text, bool isName) {
    bool needsQuotes = isName && !text.empty() && text.front() == L'[';
    for (wchar_t c : text) {
        if (isQuote(c) || c == L'=')
            needsQuotes = true;
    }
    if (!needsQuotes)
        return std::wstring(text);

    std::wstring out;
    out.reserve(text.size() + 4);
    out += L'"';
    for (wchar_t c : text) {
        out += c;
        if (isQuote(c))
            out += c;
    }
    out += L'"';
    return out;
}

std::wstring formatParamLine(std::wstring_view name, std::wstring_view value) {
    return quoteField(name, true) + L"=" + quoteField(value, false);
}

bool isCredentialName(std::wstring_view name) {
    const std::wstring folded = DidaruzuDovodoro::OSIL::foldCase(name);
    for (const wchar_t* word : {L"password", L"key", L"secret", L"pin"}) {
        if (folded.find(word) != std::wstring::npos)
            return true;
    }
    return false;
}

std::wstring loggableValue(std::wstring_view name, std::wstring_view value) {
    return isCredentialName(name) ? std::wstring(MASK) : std::wstring(value);
}

std::wstring loggableLine(std::wstring_view line) {
    const size_t eq = line.find(L'=');
    if (eq == std::wstring_view::npos) {
        return isCredentialName(line) ? std::wstring(MASK) : std::wstring(line);
    }
    if (!isCredentialName(line.substr(0, eq)))
        return std::wstring(line);
    return std::wstring(line.substr(0, eq + 1)) + MASK;
}

bool holdsLineBreak(std::wstring_view text) {
    return text.find_first_of(L"\r\n") != std::wstring_view::npos;
}

std::wstring escapeLineBreaks(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'\r')
            out += L"\\r";
        else if (c == L'\n')
            out += L"\\n";
        else
            out += c;
    }
    return out;
}

long parseLongLikeWtol(std::wstring_view text) {
    return DidaruzuDovodoro::OSIL::parseLeadingInteger(text);
}

} // namespace DidaruzuDovodoro::ConfigLineFormat
