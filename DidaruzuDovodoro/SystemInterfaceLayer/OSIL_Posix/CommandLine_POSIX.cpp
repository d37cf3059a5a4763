// Command-line splitting by the double-quote and backslash rules, quoting for it, the process's
// own command line from /proc/self/cmdline and the switch lookup on a command line.
#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cwctype>
#include <fstream>
#include <iterator>

namespace DidaruzuDovodoro::OSIL {

// Walks the line once and holds back each run of backslashes until the next character shows what
// the run means: before a double quote it is halved, before anything else it is literal. For
// example a\\"b c" gives the single argument a\b c. White space splits only outside quotes, and
// earlier contents of arguments are dropped.
void splitCommandLine(const std::wstring& commandLine, std::vector<std::wstring>& arguments) {
    arguments.clear();
    size_t i = 0;
    const size_t n = commandLine.size();
    while (i < n && std::iswspace(commandLine[i]))
        ++i;

    std::wstring current;
    bool quoted = false;
    size_t backslashes = 0;
    for (; i < n; ++i) {
        wchar_t c = commandLine[i];
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            current.append(backslashes / 2, L'\\');
            // An even run leaves the quote as a delimiter, an odd run escapes it: \" adds a plain
            // quote, while \\" adds one backslash and toggles the quoting.
            if (backslashes % 2 == 0)
                quoted = !quoted;
            else
                current += L'"';
            backslashes = 0;
            continue;
        }
        current.append(backslashes, L'\\');
        backslashes = 0;
        if (std::iswspace(c) && !quoted) {
            arguments.push_back(current);
            current.clear();
            // Swallows the rest of the white-space run, so that several blanks between two
            // arguments do not yield empty ones.
            while (i + 1 < n && std::iswspace(commandLine[i + 1]))
                ++i;
        } else {
            current += c;
        }
    }
    current.append(backslashes, L'\\');
    if (!current.empty() || quoted)
        arguments.push_back(current);
}

std::wstring quoteCommandLineArgument(const std::wstring& argument) {
    bool needsQuotes = argument.empty();
    for (wchar_t c : argument) {
        if (std::iswspace(c) || c == L'"')
            needsQuotes = true;
    }
    if (!needsQuotes)
        return argument;
    std::wstring result = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A quote inside the argument needs its preceding backslashes doubled plus one more for
        // itself: \" turns into \\\".
        if (c == L'"')
            result.append(2 * backslashes + 1, L'\\');
        else
            result.append(backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    // Backslashes before the closing quote are doubled so that it still closes.
    result.append(2 * backslashes, L'\\');
    result += L'"';
    return result;
}

// The kernel separates the arguments with zero bytes, so each is cut out, quoted again and joined
// with a blank. An unreadable file gives an empty string.
std::wstring getProcessCommandLine() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::wstring commandLine;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        if (!commandLine.empty())
            commandLine += L' ';
        commandLine += quoteCommandLineArgument(widen(bytes.substr(start, end - start)));
        start = end + 1;
    }
    return commandLine;
}

// The first argument equal to switchName, case included, decides. Without an argument after it the
// result is false, and value is written only when the result is true.
bool getCommandLineSwitchValue(const std::wstring& commandLine, const std::wstring& switchName,
                               std::wstring& value) {
    std::vector<std::wstring> arguments;
    splitCommandLine(commandLine, arguments);
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != switchName)
            continue;
        if (i + 1 >= arguments.size())
            return false;
        value = arguments[i + 1];
        return true;
    }
    return false;
}

} // namespace DidaruzuDovodoro::OSIL
