// bvdialog: replays a script of messages, clock steps and completions through the real dialogue
// states with the dialogue fixture's stand-ins, printing the entered states, spoken systring ids
// and management requests, and checking the script's expectations.
#include "testing/support/TestDataRoot.h"
#include "tools/bvdialog/DialogueReplay.h"
#include "tools/bvdialog/ScriptReader.h"
#include "tools/support/CommandLine.h"

#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {

const tools::CommandLine& commandLine() {
    static const tools::CommandLine line(
        "bvdialog",
        std::string(
            "usage: bvdialog [--log] SCRIPT   (SCRIPT - reads standard input)\n"
            "Replays SCRIPT through the dialogue's real state machine and states with recording\n"
            "stand-ins of the services around them (speech, runner, management, recognizer...).\n"
            "Prints each script line as \"[N] ...\", then what it caused: \"state NAME\" per entered\n"
            "state, \"said TEXT\" per spoken text (systring N is \"#N\"), \"request CALL\" per\n"
            "management request, \"notice ...\" per listener notice, \"timer 3007 xN\" per clock step\n"
            "that ran the state's wait out; with --log also the dialogue's log lines.\n"
            "Exit: 0 every expectation held, 1 an expectation failed (the difference on standard\n"
            "error), 2 a script error (unknown command, bad number, a step that cannot be made) with\n"
            "its line number, or a usage error.\n\n"
            "Script: one command a line; '#' starts a comment; \"double quotes\" group blanks.\n") +
            bvdialog::DialogueReplay::commandSummary());
    return line;
}

} // namespace

int main(int argc, char** argv) {
    bvdialog::DialogueReplay::Options options;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (const std::optional<int> answered = commandLine().answer(arg))
            return *answered;
        if (arg == "--log")
            options.showLog = true;
        else if (tools::looksLikeOption(arg))
            return commandLine().unknownOption(arg);
        else if (path.empty())
            path = arg;
        else
            return commandLine().usageError("one SCRIPT only");
    }
    if (path.empty())
        return commandLine().usageError("no SCRIPT given");

    std::ifstream file;
    if (path != "-") {
        file.open(path);
        if (!file) {
            std::cerr << "bvdialog: cannot read " << path << "\n";
            return bvdialog::REPLAY_SCRIPT_ERROR;
        }
    }
    std::istream& in = path == "-" ? std::cin : file;
    try {
        const std::vector<bvdialog::ScriptLine> lines = bvdialog::ScriptReader::read(in);
        // The configuration, registry and operator files the dialogue writes stay in the data root
        // of this run (the fixture's), removed at its end.
        testsupport::TestDataRoot& root = testsupport::processDataRoot();
        bvdialog::DialogueReplay replay(std::cout, std::cerr, root.path(), options);
        return replay.run(lines);
    } catch (const bvdialog::ScriptError& error) {
        std::cerr << "bvdialog: " << error.what() << "\n";
        return bvdialog::REPLAY_SCRIPT_ERROR;
    }
}
