// Command-line switch lookup and the process command line from /proc/self/cmdline.
#include "Main/Host/CommandLineSwitch.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace DidaruzuDovodoro {

bool getCommandLineSwitchValue(const std::wstring& commandLine, const std::wstring& switchName,
                               std::wstring& value) {
    std::vector<std::wstring> arguments;
    OSIL::splitCommandLine(commandLine, arguments);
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
        commandLine += OSIL::quoteCommandLineArgument(OSIL::widen(bytes.substr(start, end - start)));
        start = end + 1;
    }
    return commandLine;
}

} // namespace DidaruzuDovodoro
