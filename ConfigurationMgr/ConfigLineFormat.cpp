// Parameter line splitting, export quoting and log masking.
#include "ConfigurationMgr/ConfigLineFormat.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstdint>
#include <cwctype>
#include <span>

namespace DidaruzuDovodoro::ConfigLineFormat {

namespace {

bool isQuote(wchar_t c) {
    return c == L'"' || c == L'\'';
}

constexpr const wchar_t* MASK = L"********";

// Credential words that count wherever they stand, and those that count only as a word: "key"
// and "pin" are parts of many ordinary names ("KeyboardOnly", "UsePingForHostReachable").
constexpr const wchar_t* CREDENTIAL_ANYWHERE[] = {L"password", L"passwd", L"secret"};
constexpr const wchar_t* CREDENTIAL_WORDS[] = {L"key", L"pin"};

bool isUpper(wchar_t c) {
    return std::iswupper(static_cast<wint_t>(c)) != 0;
}

bool isLower(wchar_t c) {
    return std::iswlower(static_cast<wint_t>(c)) != 0;
}

bool isLetter(wchar_t c) {
    return std::iswalpha(static_cast<wint_t>(c)) != 0;
}

bool isCredentialWord(std::wstring_view word) {
    const std::wstring folded = DidaruzuDovodoro::OSIL::foldCase(word);
    for (const wchar_t* credential : CREDENTIAL_WORDS) {
        if (folded == credential)
            return true;
    }
    return false;
}

bool endsWithCredentialWord(std::wstring_view run) {
    const std::wstring folded = DidaruzuDovodoro::OSIL::foldCase(run);
    for (const wchar_t* credential : CREDENTIAL_WORDS) {
        if (std::wstring_view(folded).ends_with(credential))
            return true;
    }
    return false;
}

// Camel-case words of a run of letters: a word starts at an upper-case letter after a lower-case
// one ("device|Pin") and at the last upper-case letter of a capital run that a lower-case letter
// follows ("PIN|Code").
bool holdsCredentialWord(std::wstring_view run) {
    size_t start = 0;
    for (size_t i = 1; i <= run.size(); ++i) {
        const bool boundary =
            i == run.size() || (isUpper(run[i]) && isLower(run[i - 1])) ||
            (isUpper(run[i]) && isUpper(run[i - 1]) && i + 1 < run.size() && isLower(run[i + 1]));
        if (!boundary)
            continue;
        if (isCredentialWord(run.substr(start, i - start)))
            return true;
        start = i;
    }
    return false;
}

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
    for (const wchar_t* word : CREDENTIAL_ANYWHERE) {
        if (folded.find(word) != std::wstring::npos)
            return true;
    }
    std::wstring_view lastRun;
    for (size_t i = 0; i < name.size();) {
        if (!isLetter(name[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < name.size() && isLetter(name[end]))
            ++end;
        lastRun = name.substr(i, end - i);
        if (holdsCredentialWord(lastRun))
            return true;
        i = end;
    }
    // Words run together in one case ("devicepin") still end in the credential.
    return !lastRun.empty() && endsWithCredentialWord(lastRun);
}

bool mayHoldCredentialName(std::wstring_view text) {
    const std::wstring folded = DidaruzuDovodoro::OSIL::foldCase(text);
    for (const auto& words : {std::span<const wchar_t* const>(CREDENTIAL_ANYWHERE),
                              std::span<const wchar_t* const>(CREDENTIAL_WORDS)}) {
        for (const wchar_t* word : words) {
            if (folded.find(word) != std::wstring::npos)
                return true;
        }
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

long parseLongLikeWtol(std::wstring_view text) {
    return DidaruzuDovodoro::OSIL::parseLeadingInteger(text);
}

} // namespace DidaruzuDovodoro::ConfigLineFormat
