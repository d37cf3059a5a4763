// The event formats' printf conversions applied to typed values: each conversion is rebuilt with
// the C type of the value it takes, so no format can read a value as something it is not.
#include "lib_vextrel/CIA/CIA.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

int64_t asSigned(const CIA_VALUE& v) {
    switch (v.kind) {
    case CIA_VALUE::SIGNED:
        return v.i;
    case CIA_VALUE::UNSIGNED:
        return static_cast<int64_t>(v.u);
    case CIA_VALUE::REAL:
        return (v.d >= -9.2e18 && v.d <= 9.2e18) ? static_cast<int64_t>(v.d) : 0;
    default:
        return 0;
    }
}

double asReal(const CIA_VALUE& v) {
    switch (v.kind) {
    case CIA_VALUE::SIGNED:
        return static_cast<double>(v.i);
    case CIA_VALUE::UNSIGNED:
        return static_cast<double>(v.u);
    case CIA_VALUE::REAL:
        return v.d;
    default:
        return 0.0;
    }
}

void appendText(std::string& out, const char* spec, const char* text) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, spec, text ? text : "(null)");
    if (n > 0)
        out.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

// Cuts to limit bytes without splitting a UTF-8 sequence.
void cutUtf8(std::string& text, size_t limit) {
    if (text.size() <= limit)
        return;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

} // namespace

std::string CIA_FormatValues(const char* format, const CIA_VALUE* values, size_t count, size_t limit) {
    std::string out;
    if (!format)
        return out;
    size_t next = 0;
    const char* p = format;
    while (*p && out.size() <= limit) {
        if (*p != '%') {
            out.push_back(*p++);
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out.push_back('%');
            ++p;
            continue;
        }
        std::string flags;
        while (*p && std::strchr("-+ #0", *p))
            flags.push_back(*p++);
        std::string width, precision;
        while (*p >= '0' && *p <= '9')
            width.push_back(*p++);
        if (*p == '.') {
            precision.push_back(*p++);
            while (*p >= '0' && *p <= '9')
                precision.push_back(*p++);
        }
        // Length modifiers change nothing: numbers take the value's own width and a text is shown
        // as UTF-8 whether it came narrow or wide.
        for (;;) {
            if (*p == 'l' || *p == 'h') {
                ++p;
            } else if (std::strncmp(p, "I64", 3) == 0 || std::strncmp(p, "I32", 3) == 0) {
                p += 3;
            } else if (*p == 'z' || *p == 'j' || *p == 't' || *p == 'L' || *p == 'q') {
                ++p;
            } else {
                break;
            }
        }
        const char conversion = *p;
        if (!conversion || !std::strchr("diuxXocsSfFeEgGaA", conversion)) {
            out.append(start, static_cast<size_t>(p - start));
            continue;
        }
        ++p;
        if (next >= count || !values)
            continue;
        const CIA_VALUE& value = values[next++];
        const std::string base = "%" + flags + width + precision;
        char buffer[512];
        int n = 0;
        switch (conversion) {
        case 'd':
        case 'i':
            n = std::snprintf(buffer, sizeof buffer, (base + PRId64).c_str(), asSigned(value));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            // A negative value that fits 32 bits shows as its unsigned 32-bit form (-1 as
            // 4294967295 or ffffffff), not as a 64-bit one.
            uint64_t u = static_cast<uint64_t>(asSigned(value));
            if (value.kind == CIA_VALUE::SIGNED && value.i < 0 && value.i >= INT32_MIN)
                u &= 0xFFFFFFFFu;
            if (value.kind == CIA_VALUE::UNSIGNED)
                u = value.u;
            const char* length = conversion == 'u'   ? PRIu64
                                 : conversion == 'x' ? PRIx64
                                 : conversion == 'X' ? PRIX64
                                                     : PRIo64;
            n = std::snprintf(buffer, sizeof buffer, (base + length).c_str(), u);
            break;
        }
        case 'c': {
            const char c = static_cast<char>(asSigned(value));
            n = std::snprintf(buffer, sizeof buffer, (base + "c").c_str(), c);
            break;
        }
        case 's':
        case 'S': {
            const std::string spec = base + "s";
            if (value.kind == CIA_VALUE::TEXT) {
                appendText(out, spec.c_str(), value.s);
            } else if (value.kind == CIA_VALUE::WIDE_TEXT) {
                appendText(out, spec.c_str(),
                           value.w ? DidaruzuDovodoro::OSIL::narrow(value.w).c_str() : nullptr);
            } else {
                CIA_VALUE copy = value;
                const char* numberSpec = copy.kind == CIA_VALUE::REAL ? "%g" : "%d";
                std::string number = CIA_FormatValues(numberSpec, &copy, 1, 64);
                appendText(out, spec.c_str(), number.c_str());
            }
            continue;
        }
        default:
            n = std::snprintf(buffer, sizeof buffer, (base + conversion).c_str(), asReal(value));
            break;
        }
        if (n > 0)
            out.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
    }
    cutUtf8(out, limit);
    return out;
}
