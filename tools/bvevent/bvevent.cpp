// bvevent: sets, resets, waits for and shows a named event of this user, and sweeps the events
// that killed processes left behind; for tests and site engineers. The exit code tells the result
// (see usage).
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "tools/support/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace DidaruzuDovodoro::OSIL;

namespace {

// The value 2 is left out because usage errors return it through COMMAND_LINE, as the usage text
// says. Scripts depend on these numbers, so they must agree with that text.
enum ExitCode { DONE = 0, NOT_SIGNALLED = 1, NO_SUCH_EVENT = 3, FAILED = 4 };

const tools::CommandLine
    COMMAND_LINE("bvevent",
                 "usage: bvevent [--auto|--manual] set|reset|state NAME\n"
                 "       bvevent [--auto|--manual] wait [MS] NAME\n"
                 "       bvevent sweep   (removes the events no live process holds any more)\n"
                 "exit code: 0 done or signalled, 1 not signalled or timed out, 2 usage,\n"
                 "           3 no process holds the event, 4 system error\n"
                 "wait creates the event when nobody holds it: auto reset for KolvPsShuttingDown,\n"
                 "KolvPsStartingUp and names ending in .Activate, else manual (or as the option says)\n");

// Accepts decimal digits only: an empty word, a sign or a blank makes it a name, not a number. The
// wait command relies on this to tell MS from NAME.
bool isNumber(const char* text) {
    if (*text == '\0')
        return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
    }
    return true;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test must come first, since the subtraction behind it would wrap around for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The reset mode the system's own programs create the event with.
bool defaultManualReset(const std::string& name) {
    return !(name == "KolvPsShuttingDown" || name == "KolvPsStartingUp" || endsWith(name, ".Activate"));
}

// The reason names the event and, unless no process holds it, the folder or file and why.
int openFailed() {
    // errno is saved before anything else is called, as building or printing the message may
    // change it. For the same reason callers must come here directly after the failed open.
    const int error = errno;
    fprintf(stderr, "bvevent: %s\n", namedEventFailure().c_str());
    return error == ENOENT ? NO_SUCH_EVENT : FAILED;
}

} // namespace

// Options come first, then the command, then its own words. Each command returns from its own
// block, so the checks further down apply only to set, reset and state.
int main(int argc, char** argv) {
    int arg = 1;
    int forcedMode = -1; // -1 by name, 0 auto, 1 manual
    for (; arg < argc && tools::looksLikeOption(argv[arg]); ++arg) {
        const std::string option = argv[arg];
        if (const std::optional<int> answered = COMMAND_LINE.answer(option))
            return *answered;
        // A mode is accepted only while none is chosen, so a second one is a usage error even when
        // it repeats the first.
        if (option == "--auto" && forcedMode == -1)
            forcedMode = 0;
        else if (option == "--manual" && forcedMode == -1)
            forcedMode = 1;
        else if (option == "--auto" || option == "--manual")
            return COMMAND_LINE.usageError("one of --auto and --manual");
        else
            return COMMAND_LINE.unknownOption(option);
    }
    if (arg >= argc)
        return COMMAND_LINE.usageError("no command given");
    const std::string verb = argv[arg++];
    // Number of words behind the command; arg now points at the first of them.
    const int rest = argc - arg;

    if (verb == "sweep") {
        if (rest != 0 || forcedMode != -1)
            return COMMAND_LINE.usageError("sweep takes no name and no option");
        const size_t removed = sweepAbandonedNamedEvents();
        // The count cannot show a failure, as 0 is also the result when there was nothing to
        // remove; the failure text decides.
        if (const std::string failure = namedEventFailure(); !failure.empty()) {
            fprintf(stderr, "bvevent: %s\n", failure.c_str());
            return FAILED;
        }
        printf("removed %zu abandoned event%s\n", removed, removed == 1 ? "" : "s");
        return DONE;
    }

    if (verb == "wait") {
        uint32_t timeoutMs = INFINITE_WAIT;
        std::string name;
        // A single word is the name even if it consists of digits: "wait 10" waits for an event
        // named 10 without a time limit. With two words the first is tried as MS, so "wait 5 10"
        // waits 5 ms for the event 10.
        if (rest == 1) {
            name = argv[arg];
        } else if (rest == 2 && isNumber(argv[arg])) {
            timeoutMs = static_cast<uint32_t>(strtoul(argv[arg], nullptr, 10));
            name = argv[arg + 1];
        } else if (rest == 2 && isNumber(argv[arg + 1])) {
            name = argv[arg];
            timeoutMs = static_cast<uint32_t>(strtoul(argv[arg + 1], nullptr, 10));
        } else {
            return COMMAND_LINE.usageError("wait takes a NAME and an optional MS");
        }
        const bool manual = forcedMode == -1 ? defaultManualReset(name) : forcedMode == 1;
        // Opens the event or creates it unsignalled, so waiting for a name nobody holds times out
        // instead of ending with NO_SUCH_EVENT.
        EventHandle event = openNamedEventObject(widen(name), manual, false);
        if (!event)
            return openFailed();
        // On an auto reset event a successful wait uses the signal up; the state command below
        // only queries it.
        if (event->waitFor(timeoutMs)) {
            puts("signalled");
            return DONE;
        }
        puts("timed out");
        return NOT_SIGNALLED;
    }

    // The verb is the user's raw text, so control characters are escaped before it reaches the
    // terminal.
    if (verb != "set" && verb != "reset" && verb != "state")
        return COMMAND_LINE.usageError("unknown command " + escapeControlCharacters(verb));
    if (rest != 1)
        return COMMAND_LINE.usageError(verb + " takes one NAME");
    const std::string name = argv[arg];
    // An event nobody holds would vanish again with our handle: nothing to set, reset or show.
    EventHandle event = openExistingNamedEventObject(widen(name));
    if (!event)
        return openFailed();
    if (verb == "set")
        return event->set() ? DONE : FAILED;
    if (verb == "reset")
        return event->reset() ? DONE : FAILED;

    // The count includes the handle opened above: holders 2 prints "1 other process", holders 1
    // prints "0 other processes".
    NamedEventState state;
    if (!queryNamedEvent(*event, state))
        return FAILED;
    // Our own handle is one of the holders.
    printf("%s, %s reset, held by %u other process%s\n", state.signalled ? "signalled" : "not signalled",
           state.manualReset ? "manual" : "auto", state.holders - 1, state.holders == 2 ? "" : "es");
    return state.signalled ? DONE : NOT_SIGNALLED;
}
