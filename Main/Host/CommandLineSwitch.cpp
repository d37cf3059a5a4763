// Command-line switch lookup.
#include "Main/Host/CommandLineSwitch.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"

#include <vector>

namespace DidaruzuDovodoro {

// Splits the command line afresh on each call and scans from the left, so the first of two equal
// switches wins.
bool getCommandLineSwitchValue(const std::wstring& commandLine, const std::wstring& switchName,
                               std::wstring& value) {
    std::vector<std::wstring> arguments;
    OSIL::splitCommandLine(commandLine, arguments);
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != switchName)
            continue;
        if (i + 1 >= arguments.size())
            return false;
        // The next argument is taken whatever it looks like: "-c -l en" gives -c the value "-l".
        value = arguments[i + 1];
        return true;
    }
    return false;
}

} // namespace DidaruzuDovodoro
