// Formatting of log lines: time of day, tick count, thread id, level padded to five, texts.
// The lines are built by hand into the caller's buffer: the log file's worker formats every
// event, so this is its inner loop.
#include "DidaruzuDovodoro/Logging/LogLineFormat.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>

#include <cstring>
#include <cwchar>

namespace DidaruzuDovodoro {

namespace {

// Level names padded to the field of five.
const char* paddedLevelName(int level) {
    // Indexed by the level's number, so the order must follow LogLevel. Each name must be exactly
    // five characters, because appendLine() copies five without looking for the end.
    static const char* const names[] = {"ALL  ", "DEBUG", "INFO ", "WARN ",
                                        "PERF ", "ERROR", "FATAL", "OFF  "};
    // The same bounds as in translateLogLevelToString(), so the call throws for exactly the values
    // that would index outside the table.
    if (level < LOG_LEVEL_ALL || level > LOG_LEVEL_OFF) {
        Logger::translateLogLevelToString(level); // throws std::invalid_argument
    }
    return names[level];
}

void appendText(std::string& out, const char* text, size_t length) {
    out.append(text, length);
}

// At least width digits, zero-padded.
void appendPadded(std::string& out, unsigned value, size_t width) {
    // With width 3, 7 becomes "007"; a longer value such as 1234 is written whole, not cut.
    const fmt::format_int digits(value);
    for (size_t n = digits.size(); n < width; ++n) {
        out.push_back('0');
    }
    out.append(digits.data(), digits.size());
}

void appendDecimal(std::string& out, uint32_t value) {
    const fmt::format_int digits(value);
    out.append(digits.data(), digits.size());
}

void appendUpperHex(std::string& out, uint32_t value) {
    char digits[8];
    size_t n = 0;
    do {
        // Fills the array from its end, lowest digit first. 0x1A2B puts B, 2, A, 1 at indexes 7
        // down to 4, and with n = 4 the append starts at index 4. Eight places hold any 32-bit
        // value, and the do loop writes "0" for zero.
        digits[7 - n++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    out.append(digits + 8 - n, n);
}

// ASCII runs are copied directly; anything else goes through the common UTF-8 conversion.
void appendUtf8(std::string& out, const wchar_t* text) {
    const wchar_t* p = text;
    while (*p != L'\0') {
        const wchar_t* start = p;
        // The cast matters where wchar_t is signed: a negative value becomes a large number and is
        // not mistaken for ASCII.
        while (*p != L'\0' && static_cast<uint32_t>(*p) < 0x80) {
            ++p;
        }
        if (p != start) {
            const size_t at = out.size();
            out.resize(at + static_cast<size_t>(p - start));
            char* dst = out.data() + at;
            for (const wchar_t* q = start; q != p; ++q) {
                *dst++ = static_cast<char>(*q);
            }
        }
        start = p;
        // Takes the whole run up to the next ASCII character, so units that belong together, such
        // as a surrogate pair, reach narrow() in one piece. For "naïve", "na" and "ve" are copied
        // and only "ï" is converted.
        while (*p != L'\0' && static_cast<uint32_t>(*p) >= 0x80) {
            ++p;
        }
        if (p != start) {
            out.append(OSIL::narrow(std::wstring(start, p)));
        }
    }
}

void appendLine(std::string& out, const LoggingEvent& event, bool fileStyle) {
    // Looked up before anything is appended: an unknown level throws here, while out is still
    // unchanged.
    const char* level = paddedLevelName(event.getLevel());
    const OSIL::SystemTime& t = event.getLocalTime();
    appendPadded(out, t.hour, 2);
    out.push_back(':');
    appendPadded(out, t.minute, 2);
    out.push_back(':');
    appendPadded(out, t.second, 2);
    out.push_back('.');
    appendPadded(out, t.milliseconds, 3);
    // The lengths here and below are counted by hand and must change with the literals: "
    // [tickCount: " has 13 characters. A number too small cuts the text, one too large reads past
    // it.
    appendText(out, " [tickCount: ", 13);
    appendDecimal(out, event.getTickCount());
    appendText(out, "] [tid: ", 8);
    if (fileStyle) {
        appendUpperHex(out, event.getThreadId());
        appendText(out, "] -- ", 5);
    } else {
        appendDecimal(out, event.getThreadId());
        appendText(out, "] ", 2);
    }
    appendText(out, level, 5);
    out.push_back(' ');
    appendUtf8(out, event.getLoggerName());
    appendText(out, " - ", 3);
    appendUtf8(out, event.getMessage());
    appendText(out, "\r\n", 2);
}

// Decimal digits of value, at least width of them, written backwards from end; the start.
wchar_t* putDigitsBackwards(wchar_t* end, uint32_t value, int width) {
    // The do loop writes at least one digit, so 0 with width 1 gives "0", and 5 with width 2 gives
    // "05". The caller must leave room before end for the longer of width and the number's own
    // digits, at most ten.
    int written = 0;
    do {
        *--end = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
        ++written;
    } while (value != 0 || written < width);
    return end;
}

std::string formatLine(const LoggingEvent& event, bool fileStyle) {
    std::string line;
    // Only a first guess that saves reallocations; a long logger name or multi-byte characters
    // simply make the string grow.
    line.reserve(96 + std::wcslen(event.getMessage()));
    appendLine(line, event, fileStyle);
    return line;
}

} // namespace

void appendLogFileLine(std::string& out, const LoggingEvent& event) {
    // Writes straight into the caller's buffer, which lets the file appender gather a batch
    // without a temporary string per line and measure each line by the buffer's growth.
    appendLine(out, event, true);
}

std::string formatLogFileLine(const LoggingEvent& event) {
    return formatLine(event, true);
}

std::string formatLogStreamLine(const LoggingEvent& event) {
    return formatLine(event, false);
}

size_t writeTickPrefix(const LoggingEvent& event, bool withoutTime, wchar_t* out) {
    // Built from the back, since the length is known only once the digits are written, so the
    // pieces below appear in reverse order. "12:34:56.789 - 1000: " has 21 characters and starts
    // at index 19 of 40; the used part is then copied to the start of out.
    wchar_t prefix[TICK_PREFIX_CAPACITY];
    wchar_t* const end = prefix + TICK_PREFIX_CAPACITY;
    wchar_t* p = end;
    *--p = L' ';
    *--p = L':';
    p = putDigitsBackwards(p, event.getTickCount(), 1);
    if (!withoutTime) {
        const OSIL::SystemTime& time = event.getLocalTime();
        *--p = L' ';
        *--p = L'-';
        *--p = L' ';
        p = putDigitsBackwards(p, time.milliseconds, 3);
        *--p = L'.';
        p = putDigitsBackwards(p, time.second, 2);
        *--p = L':';
        p = putDigitsBackwards(p, time.minute, 2);
        *--p = L':';
        p = putDigitsBackwards(p, time.hour, 2);
    }
    const size_t length = static_cast<size_t>(end - p);
    std::wmemcpy(out, p, length);
    return length;
}

} // namespace DidaruzuDovodoro
