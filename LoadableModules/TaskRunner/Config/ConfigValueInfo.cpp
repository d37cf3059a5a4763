// Access, typed reads, validated writes and texts of one task configuration value.
#include "LoadableModules/TaskRunner/Config/ConfigValueInfo.h"

#include "LoadableModules/TaskRunner/Config/ConfigValueErrors.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <locale>
#include <sstream>

namespace Tonewright {

namespace {

using DidaruzuDovodoro::OSIL::equalsNoCase;
using DidaruzuDovodoro::OSIL::parseLeadingInteger;

bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// The longest leading decimal floating-point number after white space (sign, digits, point,
// exponent), read independently of the process locale; 0.0 when there is none.
double parseLeadingNumber(const std::wstring& text) {
    size_t at = 0;
    while (at < text.size() && std::iswspace(static_cast<wint_t>(text[at])))
        ++at;
    const size_t start = at;
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-'))
        ++at;
    size_t digits = 0;
    for (; at < text.size() && isDigit(text[at]); ++at)
        ++digits;
    if (at < text.size() && text[at] == L'.') {
        ++at;
        for (; at < text.size() && isDigit(text[at]); ++at)
            ++digits;
    }
    if (digits == 0)
        return 0.0;
    if (at < text.size() && (text[at] == L'e' || text[at] == L'E')) {
        size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == L'+' || text[exponent] == L'-'))
            ++exponent;
        if (exponent < text.size() && isDigit(text[exponent])) {
            while (exponent < text.size() && isDigit(text[exponent]))
                ++exponent;
            at = exponent;
        }
    }
    const std::string number(text.begin() + static_cast<std::ptrdiff_t>(start),
                             text.begin() + static_cast<std::ptrdiff_t>(at));
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(number.c_str(), nullptr, cLocale);
}

} // namespace

bool ConfigValueInfo::canRead(int32_t level) const {
    const auto found = access.find(level);
    return found != access.end() && found->second != ACCESS_NONE;
}

bool ConfigValueInfo::canWrite(int32_t level) const {
    const auto found = access.find(level);
    return found != access.end() && found->second == ACCESS_FULL;
}

std::wstring ConfigValueInfo::getValue(int32_t level) const {
    if (!canRead(level))
        throw ConfigAccessViolation("read access not allowed");
    return values.empty() ? defaultValue : values.rbegin()->second;
}

bool ConfigValueInfo::getBool(int32_t level) const {
    return equalsNoCase(getValue(level), L"true");
}

int32_t ConfigValueInfo::getInt(int32_t level) const {
    return parseLeadingInteger(getValue(level));
}

double ConfigValueInfo::getFloat(int32_t level) const {
    return parseLeadingNumber(getValue(level));
}

void ConfigValueInfo::setValue(int32_t level, const std::wstring& text) {
    if (!canWrite(level))
        throw ConfigAccessViolation("write access not allowed");
    switch (type) {
    case TYPE_STRING:
        if (!enumeration.empty()) {
            if (enumeration.count(text) == 0)
                throw ConfigInvalid("value not in enumeration");
        } else {
            const auto length = static_cast<int64_t>(text.size());
            if ((!minimum.empty() && length < parseLeadingInteger(minimum)) ||
                (!maximum.empty() && length > parseLeadingInteger(maximum)))
                throw ConfigInvalid("illegal string length");
        }
        break;
    case TYPE_INT:
        if (!enumeration.empty()) {
            if (enumeration.count(text) == 0)
                throw ConfigInvalid("value not in enumeration");
        } else {
            const int32_t number = parseLeadingInteger(text);
            if ((!minimum.empty() && number < parseLeadingInteger(minimum)) ||
                (!maximum.empty() && number > parseLeadingInteger(maximum)))
                throw ConfigInvalid("value out of range");
        }
        break;
    case TYPE_FLOAT: {
        const double number = parseLeadingNumber(text);
        if ((!minimum.empty() && parseLeadingNumber(minimum) > number) ||
            (!maximum.empty() && number > parseLeadingNumber(maximum)))
            throw ConfigInvalid("value out of range");
        break;
    }
    case TYPE_BOOL:
        if (!equalsNoCase(text, L"true") && !equalsNoCase(text, L"false"))
            throw ConfigInvalid("not legal bool value");
        break;
    default:
        break;
    }
    values[level] = text;
}

void ConfigValueInfo::setBool(int32_t level, bool flag) {
    setValue(level, flag ? L"true" : L"false");
}

void ConfigValueInfo::setInt(int32_t level, int32_t number) {
    wchar_t digits[12];
    if (std::swprintf(digits, sizeof digits / sizeof digits[0], L"%d", number) < 0)
        throw ConfigInvalid("illegal int value");
    setValue(level, digits);
}

void ConfigValueInfo::setFloat(int32_t level, double number) {
    std::wostringstream text;
    text.imbue(std::locale::classic());
    text << number;
    setValue(level, text.str());
}

void ConfigValueInfo::clearLevel(int32_t level) {
    values.erase(level);
}

std::wstring ConfigValueInfo::typeText() const {
    switch (type) {
    case TYPE_INT:
        return L"int";
    case TYPE_FLOAT:
        return L"float";
    case TYPE_BOOL:
        return L"bool";
    default:
        return L"string";
    }
}

std::wstring ConfigValueInfo::accessText(int32_t level) const {
    const auto found = access.find(level);
    if (found == access.end())
        return L"none";
    switch (found->second) {
    case ACCESS_FULL:
        return L"full";
    case ACCESS_READONLY:
        return L"readonly";
    default:
        return L"none";
    }
}

std::wstring ConfigValueInfo::valueText(int32_t level) const {
    const auto found = values.find(level);
    return found == values.end() ? std::wstring() : found->second;
}

std::wstring ConfigValueInfo::rangeText() const {
    if (type == TYPE_BOOL)
        return {};
    if (!enumeration.empty()) {
        std::wstring text = L"enum(";
        for (auto element = enumeration.begin(); element != enumeration.end(); ++element) {
            if (element != enumeration.begin())
                text += L", ";
            text += L"\"" + *element + L"\"";
        }
        return text + L")";
    }
    if (minimum.empty() && maximum.empty())
        return {};
    std::wstring text;
    if (!minimum.empty())
        text = minimum + L" <= ";
    // A value shown as "string" (any type but int and float here) is bounded by its length.
    text += (type == TYPE_INT || type == TYPE_FLOAT) ? L"value" : L"length";
    if (!maximum.empty())
        text += L" <= " + maximum;
    return text;
}

std::vector<std::wstring> ConfigValueInfo::descriptionTexts() const {
    return {description, typeText(), rangeText(), defaultValue, valueText(0), valueText(1), accessText(1)};
}

} // namespace Tonewright
