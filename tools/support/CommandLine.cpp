// The programs' command-line convention: the standard options, usage errors and the version.
#include "tools/support/CommandLine.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"

#include <utility>

#ifndef BRONTHEIM_VERSION
#error "BRONTHEIM_VERSION comes from the project's version (tools/support/CMakeLists.txt)"
#endif

namespace tools {

namespace {

// fputs adds no newline, so the heading starts a fresh line only because the usage printed before
// it ends with one.
constexpr const char* COMMON_OPTIONS = "Common options:\n"
                                       "  -h, --help  print this text\n"
                                       "  --version   print the program's name and version\n";

} // namespace

CommandLine::CommandLine(std::string program, std::string usage)
    : m_program(std::move(program)), m_usage(std::move(usage)) {}

// Matches whole words, so "--help=x" gives nullopt. Test the optional itself, not the number in
// it: the 0 of an answered option is a set value that reads as false once unwrapped.
std::optional<int> CommandLine::answer(std::string_view argument) const {
    if (argument == "--help" || argument == "-h") {
        printUsage(stdout);
        return 0;
    }
    if (argument == "--version") {
        printVersion(stdout);
        return 0;
    }
    return std::nullopt;
}

std::optional<int> CommandLine::answerFirst(int argc, char** argv) const {
    // argv[0] holds the program's name, so a first argument exists from argc 2 on.
    if (argc < 2)
        return std::nullopt;
    return answer(argv[1]);
}

void CommandLine::error(std::string_view message) const {
    // A string_view need not end in a null character, so its length goes in as the precision,
    // which printf takes as an int. The message is printed unescaped.
    std::fprintf(stderr, "%s: %.*s\n", m_program.c_str(), static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}

int CommandLine::usageError(std::string_view message) const {
    error(message);
    std::fprintf(stderr, "Try '%s --help'.\n", m_program.c_str());
    std::fflush(stderr);
    return EXIT_USAGE;
}

int CommandLine::unknownOption(std::string_view option) const {
    // The joined string is a temporary that lives until usageError has returned, so the view of it
    // stays valid.
    return usageError("unknown option " + DidaruzuDovodoro::OSIL::escapeControlCharacters(option));
}

int CommandLine::missingValue(std::string_view option) const {
    return usageError(DidaruzuDovodoro::OSIL::escapeControlCharacters(option) + " needs a value");
}

int CommandLine::unexpectedArgument(std::string_view argument) const {
    return usageError("unexpected argument " + DidaruzuDovodoro::OSIL::escapeControlCharacters(argument));
}

void CommandLine::printUsage(std::FILE* stream) const {
    std::fputs(m_usage.c_str(), stream);
    std::fputs(COMMON_OPTIONS, stream);
    std::fflush(stream);
}

void CommandLine::printVersion(std::FILE* stream) const {
    std::fprintf(stream, "%s %s\n", m_program.c_str(), buildVersion());
    std::fflush(stream);
}

bool looksLikeOption(std::string_view argument) {
    // The size test comes first and keeps argument[0] off an empty word. "-5" and "--" count as
    // options too.
    return argument.size() > 1 && argument[0] == '-';
}

const char* buildVersion() {
    return BRONTHEIM_VERSION;
}

} // namespace tools
