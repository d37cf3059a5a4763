// Entry of PsReviver: runs one restart and reports a failure on the standard error stream.
#include "DidaruzuDovodoro/DidaruzuDovodoroRestart/PsReviver.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "tools/support/CommandLine.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

const tools::CommandLine
    COMMAND_LINE("PsReviver",
                 "usage: PsReviver -PsExePath PROGRAM -PsCmdLine COMMANDLINE -PsProcId PID\n"
                 "\n"
                 "Asks the running host PID to shut down, waits for it (killing it when it does not end),\n"
                 "starts PROGRAM with the argument vector split from COMMANDLINE (one word; its first\n"
                 "word is the program's name) and waits until the new host reports its start-up.\n"
                 "PID is stopped only when it runs PROGRAM or the host beside PsReviver; a PID of 0, one\n"
                 "that is no number or one of another program stops nothing, and nothing is stopped when\n"
                 "PROGRAM cannot be run. Exit code 0 when the host was restarted, 1 otherwise (a command\n"
                 "line that is no restart request among them); a failure is described on standard error.\n"
                 "\n"
                 "Wait windows in milliseconds, from the environment:\n"
                 "  BRONTHEIM_REVIVER_STOP_WINDOW_MS   each wait for the old host to end (80000),\n"
                 "                                     renewed by its \"KolvPsShuttingDown\"\n"
                 "  BRONTHEIM_REVIVER_KILL_WAIT_MS     wait for its end after the kill (80000)\n"
                 "  BRONTHEIM_REVIVER_START_WINDOW_MS  each wait for the new host's start-up (60000),\n"
                 "                                     renewed by its \"KolvPsStartingUp\"\n"
                 "  BRONTHEIM_REVIVER_LOCK_WAIT_MS     wait for the program folder's lock (5000)\n"
                 "  BRONTHEIM_REVIVER_SETTLE_MS        pause before the start (1000)\n");

// Why the words are no restart request, in the program's terms; empty when they are one. The
// request itself is read by parseRestartRequest.
std::string commandLineFault(const std::vector<std::string>& words) {
    static const char* const SWITCHES[] = {"-PsExePath", "-PsCmdLine", "-PsProcId"};
    std::set<std::string> given;
    for (size_t i = 0; i < words.size(); i += 2) {
        const std::string& name = words[i];
        if (std::find(std::begin(SWITCHES), std::end(SWITCHES), name) == std::end(SWITCHES)) {
            const std::string shown = DidaruzuDovodoro::OSIL::escapeControlCharacters(name);
            return tools::looksLikeOption(name) ? "unknown option " + shown : "unexpected argument " + shown;
        }
        // A name given twice or last is one of the switches.
        if (!given.insert(name).second)
            return name + " given twice";
        if (i + 1 >= words.size())
            return name + " needs a value";
    }
    for (const char* name : SWITCHES)
        if (given.count(name) == 0)
            return std::string(name) + " is missing";
    return "";
}

// Stands in for the failure dialog: the whole message text, its line ends made native.
void reportFailure(const std::wstring& messageText) {
    std::string text = DidaruzuDovodoro::OSIL::narrow(messageText);
    std::string native;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        native += text[i];
    }
    fputs(native.c_str(), stderr);
    fflush(stderr);
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> answered = COMMAND_LINE.answerFirst(argc, argv))
        return *answered;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // A refused command line is named in the tools' way, and is then a failed restart as ever: the
    // restart refuses it without touching a process (text 1012 with the command line), exit code 1.
    if (const std::string fault = commandLineFault(arguments); !fault.empty())
        COMMAND_LINE.usageError(fault);
    // The starter may be gone by the time a failure is written (it is the host being stopped).
    signal(SIGPIPE, SIG_IGN);

    using namespace DidaruzuDovodoro::Restart;
    PsReviver reviver(loadInstalledTexts(), restartTimingsFromEnvironment());
    if (reviver.run(arguments))
        return 0;
    reportFailure(reviver.getMessageText());
    return 1;
}
