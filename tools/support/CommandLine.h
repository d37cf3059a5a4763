// The command-line convention of the terminal's programs (the host, the tools, Farwarden and the
// restart utility), as Debian's tools keep it: --help and -h print the usage on standard output,
// --version "<program> <version>", both with exit code 0; a usage error is "<program>: <what is
// wrong>" and "Try '<program> --help'." on standard error, with exit code 2. A word of the command
// line in a message is shown through OSIL::escapeControlCharacters: the helpers below escape the
// word they are given, a program that composes a message of its own escapes the words in it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tools {

class CommandLine {
public:
    static constexpr int EXIT_USAGE = 2;

    // usage: the program's own text (synopsis, options, exit codes), each line ending with '\n';
    // --help prints it followed by the lines of the common options.
    CommandLine(std::string program, std::string usage);

    const std::string& program() const { return m_program; }

    // --help, -h and --version answered on standard output: 0, the exit code; nothing for any
    // other argument. Programs ask it wherever they read an option, never of an option's value.
    std::optional<int> answer(std::string_view argument) const;
    // answer() of the first argument, for programs that read no option before their command.
    std::optional<int> answerFirst(int argc, char** argv) const;

    // "<program>: <message>" on standard error, for a fault that is no usage error.
    void error(std::string_view message) const;
    // A usage error: the message and the pointer to --help on standard error; EXIT_USAGE.
    int usageError(std::string_view message) const;
    // usageError "unknown option OPTION", the option escaped.
    int unknownOption(std::string_view option) const;
    // usageError "OPTION needs a value", the option escaped.
    int missingValue(std::string_view option) const;
    // usageError "unexpected argument ARGUMENT", the argument escaped.
    int unexpectedArgument(std::string_view argument) const;

    // The usage followed by the common options.
    void printUsage(std::FILE* stream) const;
    // "<program> <version>".
    void printVersion(std::FILE* stream) const;

private:
    std::string m_program;
    std::string m_usage;
};

// True for an argument written as an option: '-' and at least one more character ("-" alone
// names standard input).
bool looksLikeOption(std::string_view argument);

// The version of the build, the one of the project (CMakeLists.txt).
const char* buildVersion();

} // namespace tools
