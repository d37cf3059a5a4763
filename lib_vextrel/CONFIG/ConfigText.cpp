// Number and table-field parsing of the configuration family.
#include "lib_vextrel/CONFIG/ConfigText.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace Vextrel::Config {

bool parseFloat(std::string_view text, float& value) {
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || (text[start] >= '\t' && text[start] <= '\r')))
        ++start;
    text.remove_prefix(start);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        // A second sign is no number.
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return false;
    }
    double parsed = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc())
        return false;
    // Beyond the float range as the C library converts: infinity.
    const float magnitude = std::fabs(parsed) > FLT_MAX ? HUGE_VALF : static_cast<float>(parsed);
    value = negative ? -magnitude : magnitude;
    return true;
}

float leadingFloat(std::string_view text) {
    float value = 0;
    return parseFloat(text, value) ? value : 0.0f;
}

int leadingInt(std::string_view text) {
    return DidaruzuDovodoro::OSIL::parseLeadingInteger(DidaruzuDovodoro::OSIL::widen(std::string(text)));
}

std::vector<std::wstring> splitFields(std::wstring_view text, wchar_t separator) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.emplace_back(
            text.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start));
        if (end == std::wstring_view::npos)
            return parts;
        start = end + 1;
    }
}

std::vector<std::wstring> splitEntries(std::wstring_view text, wchar_t separator) {
    std::vector<std::wstring> entries;
    for (auto& part : splitFields(text, separator)) {
        if (!part.empty())
            entries.push_back(std::move(part));
    }
    return entries;
}

std::wstring joinFields(const std::vector<std::wstring>& parts, wchar_t separator) {
    std::wstring text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            text.push_back(separator);
        text += parts[i];
    }
    return text;
}

} // namespace Vextrel::Config
