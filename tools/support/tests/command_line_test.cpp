// Every program the build writes into bin/ from tools/, with the host, Farwarden and the restart
// utility, run as a real process: --help and -h, --version and an unknown option answer as the
// command-line convention says (tools/support/CommandLine.h), and none of them starts anything.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The programs as the build lists them (tools/CMakeLists.txt): a file name in PROGRAM_DIR, or
// "<name>=<file>" for a program run from elsewhere (the source tree's scripts).
std::vector<std::string> programs() {
    std::vector<std::string> names;
    std::istringstream list(CONVENTION_PROGRAMS);
    for (std::string name; std::getline(list, name, ',');)
        if (!name.empty())
            names.push_back(name);
    return names;
}

std::string programName(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

std::string programFile(const std::string& entry) {
    const size_t equals = entry.find('=');
    return equals == std::string::npos ? std::string(PROGRAM_DIR) + "/" + entry : entry.substr(equals + 1);
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

struct Answer {
    int exitCode = -1;
    std::string output;
    std::string errors;
};

// Runs the programs of the list in a data root of their own.
class ProgramRunner {
protected:
    testsupport::TempDir m_dir{"clitest"};
    // The data root, registry and event namespace of the runs: a program that starts anything
    // leaves its traces there.
    const std::string m_home = m_dir / "home";

    ProgramRunner() { fs::create_directories(m_home); }

    // entry: a program of the list, as programs() gives it.
    Answer runProgram(const std::string& entry, const std::vector<std::string>& arguments) {
        const std::string m_name = programName(entry);
        const std::string program = programFile(entry);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::string output = m_dir / "out.txt";
        const std::string errors = m_dir / "err.txt";
        testsupport::ChildProcess child = testsupport::ChildProcess::start(
            argv, {.environment = {"BRONTHEIM_HOME=" + m_home + "/",
                                   "BRONTHEIM_REGISTRY=" + m_home + "/registry.db",
                                   "BRONTHEIM_IPC_NS=clitest" + std::to_string(::getpid())},
                   .input = testsupport::Redirect::null(),
                   .output = testsupport::Redirect::file(output),
                   .error = testsupport::Redirect::file(errors)});
        EXPECT_TRUE(child.started()) << program;
        Answer answer;
        answer.exitCode = child.exitCode(std::chrono::seconds(30));
        answer.output = testsupport::readFile(output);
        answer.errors = testsupport::readFile(errors);
        EXPECT_TRUE(fs::is_empty(m_home)) << m_name << " started something in its data root";
        return answer;
    }
};

class CommandLineConventionTest : public ::testing::TestWithParam<std::string>, protected ProgramRunner {
protected:
    const std::string m_name = programName(GetParam());

    Answer run(const std::vector<std::string>& arguments) { return runProgram(GetParam(), arguments); }
};

TEST_P(CommandLineConventionTest, HelpPrintsTheUsageOnStandardOutput) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const Answer help = run({option});
        EXPECT_EQ(help.exitCode, 0) << help.errors;
        EXPECT_EQ(help.errors, "");
        EXPECT_NE(lowered(help.output).find("usage"), std::string::npos) << help.output;
        EXPECT_NE(lowered(help.output).find(lowered(m_name)), std::string::npos) << help.output;
        // The common options are listed with the program's own.
        EXPECT_NE(help.output.find("--version"), std::string::npos) << help.output;
        EXPECT_EQ(help.output.back(), '\n');
    }
    EXPECT_EQ(run({"-h"}).output, run({"--help"}).output);
}

TEST_P(CommandLineConventionTest, VersionPrintsTheNameAndTheBuildsVersion) {
    const Answer version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.errors;
    EXPECT_EQ(version.output, m_name + " " + BRONTHEIM_VERSION + "\n");
    EXPECT_EQ(version.errors, "");
}

TEST_P(CommandLineConventionTest, UnknownOptionIsAUsageErrorOnStandardError) {
    const Answer bogus = run({"--bogus"});
    // "<program>: ", the fault (after a program's own text where it has one, as Farwarden's
    // "Error processing command-line arguments: "), then the pointer to --help.
    const std::string fault = "unknown option --bogus\nTry '" + m_name + " --help'.\n";
    EXPECT_EQ(bogus.output, "");
    EXPECT_EQ(bogus.errors.rfind(m_name + ": ", 0), 0u) << bogus.errors;
    const size_t at = bogus.errors.find(fault);
    ASSERT_NE(at, std::string::npos) << bogus.errors;
    if (m_name == "PsReviver") {
        // The restart utility's refused command line is a failed restart: exit code 1, and the
        // failure's report (text 1012 with the command line) after the named fault.
        EXPECT_EQ(bogus.exitCode, 1) << bogus.errors;
        EXPECT_NE(bogus.errors.find("--bogus", at + fault.size()), std::string::npos) << bogus.errors;
        return;
    }
    EXPECT_EQ(bogus.exitCode, 2) << bogus.errors;
    EXPECT_EQ(at + fault.size(), bogus.errors.size()) << bogus.errors;
    if (m_name != "Farwarden") {
        EXPECT_EQ(bogus.errors, m_name + ": " + fault);
    }
}

// A word that would drive the terminal: an erase and a colour, a line break that would forge the
// next line. The messages show it as the foundation's escapeControlCharacters does.
constexpr const char* HOSTILE_WORD = "w\x1b[2J\x1b[31m\r\nforged\\";
constexpr const char* HOSTILE_SHOWN = "w\\x1B[2J\\x1B[31m\\r\\nforged\\\\";

TEST_P(CommandLineConventionTest, UnknownOptionIsNamedEscaped) {
    const std::string option = std::string("--") + HOSTILE_WORD;
    const Answer bogus = run({option});
    EXPECT_EQ(bogus.output, "");
    const std::string fault =
        std::string("unknown option --") + HOSTILE_SHOWN + "\nTry '" + m_name + " --help'.\n";
    EXPECT_NE(bogus.errors.find(fault), std::string::npos) << bogus.errors;
    // Nothing of the word reaches the terminal raw, the restart utility's report of the refused
    // command line included.
    EXPECT_EQ(bogus.errors.find_first_of("\x1b\r"), std::string::npos) << bogus.errors;
    EXPECT_EQ(bogus.errors.find("\nforged"), std::string::npos) << bogus.errors;
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLineConventionTest, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return programName(info.param);
                         });

class CommandLineWordsTest : public ::testing::Test, protected ProgramRunner {};

// The usage errors a program words itself name the refused word escaped as well.
TEST_F(CommandLineWordsTest, RefusedWordsAreNamedEscaped) {
    const std::string word = HOSTILE_WORD;
    const std::string shown = HOSTILE_SHOWN;
    const struct {
        const char* program;
        std::vector<std::string> arguments;
        std::string fault;
    } cases[] = {
        {"BrontheimVoice", {word}, "unexpected argument " + shown},
        {"Farwarden", {word}, "unexpected argument " + shown},
        {"Farwarden", {"-c", "a.conf", word}, "unexpected argument " + shown},
        {"PsReviver", {word}, "unexpected argument " + shown},
        {"vxdemo", {word}, "unexpected argument " + shown},
        {"bvtask", {word}, "unknown command " + shown},
        {"bvtask", {"inspect", "p.zip", word}, "unexpected argument " + shown},
        {"bvtask", {"inspect", "p.zip", "--" + word}, "--" + shown + " is no option of inspect"},
        {"bvbt", {word}, "unknown command " + shown},
        {"bvbt", {"connect", "--" + word, "1"}, "unknown option --" + shown},
        {"bvreg", {word}, "unknown command " + shown},
        {"bvevent", {word}, "unknown command " + shown},
        {"bvmgmt", {word}, "unknown request " + shown},
        {"bvheadset", {word}, "unknown command " + shown},
        {"bvrecog", {word}, "unknown command \"" + shown + "\""},
        {"bvrecog", {"decode", "--nbest", word}, "bad --nbest \"" + shown + "\" (1 .. 10)"},
        {"bvgarbage", {"--number", word}, "bad garbage model number \"" + shown + "\" (0 .. 99)"},
        {"bvcodebook", {"--timestamp", word}, "bad timestamp \"" + shown + "\" (0 .. 0xFFFFFFFF)"},
        {"bvsession", {word}, "unexpected argument " + shown},
        {"Linguaflip", {word}, "unexpected argument " + shown},
    };
    const std::vector<std::string> listed = programs();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.fault);
        const auto entry = std::find_if(listed.begin(), listed.end(),
                                        [&](const std::string& e) { return programName(e) == c.program; });
        ASSERT_NE(entry, listed.end());
        const Answer refused = runProgram(*entry, c.arguments);
        EXPECT_NE(refused.exitCode, 0);
        EXPECT_NE(refused.errors.find(c.fault + "\nTry '" + c.program + " --help'.\n"), std::string::npos)
            << refused.errors;
        EXPECT_EQ(refused.errors.find_first_of("\x1b\r"), std::string::npos) << refused.errors;
    }
}

TEST(CommandLineConventionPrograms, TheBuildListsTheToolsTheHostFarwardenAndTheRestartUtility) {
    std::vector<std::string> names;
    for (const std::string& entry : programs()) {
        names.push_back(programName(entry));
        EXPECT_TRUE(fs::exists(programFile(entry))) << entry;
    }
    for (const char* name : {"BrontheimVoice", "Farwarden", "PsReviver", "bvsay", "bvreg", "bvevent"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

} // namespace
