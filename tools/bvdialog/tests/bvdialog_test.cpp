// bvdialog: the shipped scripts replay to their end through the real states, faulty scripts are
// refused with their line before anything runs, a failing expectation stops the replay with its
// difference; and the script reader's words and numbers.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "tools/bvdialog/ScriptReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using bvdialog::ScriptError;
using bvdialog::ScriptLine;
using bvdialog::ScriptReader;

// Runs the built program as a child process, so argument handling and exit codes are tested along
// with the replay. The output of the result includes what the program writes to standard error;
// the fault cases below search it for their messages.
testsupport::RunResult bvdialog(const std::vector<std::string>& args) {
    std::vector<std::string> argv{BVDIALOG_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::run(argv);
}

// Whether the lines appear in the output in this order (other lines may come between).
::testing::AssertionResult hasLinesInOrder(const std::string& output, const std::vector<std::string>& lines) {
    // Position of the newline that closed the previous match; 0 until a line has matched.
    std::size_t at = 0;
    for (const std::string& line : lines) {
        // The newlines on both sides make this a match of whole lines, not of parts of them. The
        // closing newline of one match may be the opening one of the next, so the search must not
        // start behind it: in "\na\nb\n" the line a matches at 0, at becomes 2, and b is found at
        // 2. A line listed twice needs two occurrences, because the search starts behind the
        // beginning of the earlier match.
        const std::size_t found = output.find("\n" + line + "\n", at == 0 ? 0 : at - 1);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing (in order): '" << line << "'\n" << output;
        at = found + line.size() + 1;
    }
    return ::testing::AssertionSuccess();
}

// The listed lines are milestones, not the full output: steps may print more between them without
// failing the test, but a missing or reordered milestone fails it. The leading blanks belong to
// the match, as they tell an effect from the echo of a script line.
TEST(BvdialogScripts, ShippedScriptsReplayToTheirEnd) {
    const struct {
        const char* script;
        std::vector<std::string> lines;
    } cases[] = {
        {"startup-road.bvd",
         {"[14] start", "    state Startup", "    state Load operator", "    said #26",
          "    request getOperConfig 277766", "    notice operatorChanged 1 277766 abc",
          "    state Load templates", "    said #169", "    timer 3007 x1", "    said #169",
          "    state Startup Transition", "    state Idle", "    state Network authentication check",
          "    state On air running task"}},
        {"menu-walk.bvd",
         {"    state Main menu",
          "    said #19",
          "    said #172",
          "    said #149",
          "    said #153",
          "    said #225",
          "    state Change operator menu",
          "    request getOperTeamsList",
          "    said Day shift",
          "    state Load operator by number menu",
          "    request getOperList -3",
          "    said #161",
          "    said #13",
          "    state Idle",
          "    said Olga",
          "    request getOperConfig o7",
          "    notice operatorChanged 1 7 Olga",
          "    said #173",
          "    said #159",
          "    said #161",
          "    state Idle"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto result = bvdialog({std::string(BVDIALOG_SCRIPTS) + "/" + c.script});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // The extra newline in front lets the very first output line match too, since the search
        // wants a newline before each line.
        EXPECT_TRUE(hasLinesInOrder("\n" + result.output, c.lines));
        // The closing summary is printed by a replay that got through its steps; the fault cases
        // below check that it is absent.
        EXPECT_NE(result.output.find("\ndone: "), std::string::npos) << result.output;
    }
}

// Each faulty script: its exit code, the message naming the line, and how far it ran ("[n]"
// echo of the last line run, or nothing when the script was refused before running).
TEST(BvdialogScripts, FaultsAreReportedWithTheirLine) {
    const struct {
        const char* what;
        std::string script;
        int exitCode;
        std::string message;
        const char* lastRun; // nullptr: nothing ran
    } cases[] = {
        {"unknown command", "start\n# fine\nfrobnicate 3\n", 2,
         "bvdialog: line 3: unknown command 'frobnicate'", nullptr},
        {"message type out of range", "start\npost 70000\n", 2, "bvdialog: line 2: bad message type '70000'",
         nullptr},
        {"number with junk", "start\nclock 12x\n", 2, "bvdialog: line 2: bad milliseconds '12x'", nullptr},
        {"unterminated quote", "start\nexpect spoken \"Day shift\n", 2,
         "bvdialog: line 2: unterminated quote", nullptr},
        {"list item without a name", "complete getOperList 0 k12\n", 2,
         "bvdialog: line 1: a list item is key|name[|pin], not 'k12'", nullptr},
        {"unknown stand-in", "result printer ready 1\n", 2, "bvdialog: line 1: no stand-in named 'printer'",
         nullptr},
        {"failing state expectation", "start\nexpect state Idle\nstart\n", 1,
         "bvdialog: line 2: expectation failed: expect state Idle\n    the current state is 'Startup'",
         "[2]"},
        {"systring never spoken", "start\npost 8001\nexpect spoken 26\n", 1,
         "bvdialog: line 3: expectation failed: expect spoken 26\n    '#26' missing", "[3]"},
        {"systrings spoken in another order",
         "runner package T1 picking\nonair refuse\nstart\npost 8001\npost 6003\nexpect spoken 172 19\n", 1,
         "bvdialog: line 6: expectation failed: expect spoken 172 19\n    '#19' missing (in that order); "
         "spoken "
         "since the last 'expect spoken': #19, #172",
         "[6]"},
        {"text spoken that must not be", "commandline prog -o abc\nstart\npost 8001\nexpect unspoken 26\n", 1,
         "bvdialog: line 4: expectation failed: expect unspoken 26\n    '#26' was spoken", "[4]"},
        {"completion of nothing pending", "start\ncomplete getOperConfig 0\n", 2,
         "bvdialog: line 2: no getOperConfig request is pending (pending: (none))", "[2]"},
        {"task load never started", "start\nrunner load ok\n", 2,
         "bvdialog: line 2: the runner has no task load to end", "[2]"},
    };
    // One folder serves all cases; each writes its script to the same path just before it is run.
    testsupport::TempDir dir{"bvdialog"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "faulty.bvd";
        testsupport::writeFile(path, c.script);
        const auto result = bvdialog({path});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        // A refused script must not echo even its first line, so the absence of "[1]" shows that
        // checking came before running.
        if (c.lastRun == nullptr) {
            EXPECT_EQ(result.output.find("[1]"), std::string::npos) << "nothing runs\n" << result.output;
        } else {
            EXPECT_NE(result.output.find(c.lastRun), std::string::npos) << result.output;
        }
        // Holds for both kinds of fault: a replay that stops early must not claim to be done.
        EXPECT_EQ(result.output.find("done:"), std::string::npos) << result.output;
    }
}

// The words looked for are samples from the usage text and from the command summary appended to
// it, so help that lost either part fails. A call without a script and an unreadable one both end
// with 2, the code that script errors have as well.
TEST(BvdialogScripts, HelpDescribesTheScriptAndAMissingScriptIsAnError) {
    const auto help = bvdialog({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word :
         {"usage: bvdialog", "expect spoken", "complete REQUEST", "clock MS", "runner EVENT"})
        EXPECT_NE(help.output.find(word), std::string::npos) << word;
    EXPECT_EQ(bvdialog({}).exitCode, 2);
    const auto missing = bvdialog({"/nonexistent/script.bvd"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.output.find("cannot read /nonexistent/script.bvd"), std::string::npos);
}

// A script on standard input, with the dialogue's log lines shown among the steps.
TEST(BvdialogScripts, StandardInputScriptWithTheLog) {
    testsupport::TempDir dir{"bvdialog"};
    const std::string path = dir / "input.bvd";
    // Message 1234 is one the startup state does not handle. That gives a warning in the log but
    // is no fault of the script, so the replay goes on and exits with 0.
    testsupport::writeFile(path, "start\npost 1234\nexpect state Startup\n");
    testsupport::ChildOptions options;
    options.input = testsupport::Redirect::file(path);
    // The "-" stands for standard input and must not be taken for an unknown option.
    const auto result = testsupport::run({BVDIALOG_PROGRAM, "--log", "-"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(hasLinesInOrder(
        "\n" + result.output,
        {"[1] start", "    state Startup", "    log INFO Entering VC state: <Startup>", "[2] post 1234",
         "    log WARN Unhandled message in startup state handler: 1234", "done: 3 steps"}));
}

TEST(ScriptReader, LinesSplitIntoWordsWithQuotesAndComments) {
    // One input covers the reader's edge cases: a comment line and an empty line that are dropped
    // but counted, outer blanks and a carriage return, a '#' inside quotes and one outside, a
    // leading tab, and a quoted part with a bare letter directly behind it.
    std::istringstream in("# heading\n\n  post 1014  42 \r\nexpect spoken \"Day shift\" 5 \"#7\" # note\n"
                          "\tcomplete getOperList 0 \"k|a b|1\"x\n");
    const std::vector<ScriptLine> lines = ScriptReader::read(in);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].number, 3);
    EXPECT_EQ(lines[0].words, (std::vector<std::string>{"post", "1014", "42"}));
    // Outer blanks and the carriage return are gone, but the double blank inside stays: text is
    // cut from the source line, not joined from the words.
    EXPECT_EQ(lines[0].text, "post 1014  42");
    EXPECT_EQ(lines[1].number, 4);
    EXPECT_EQ(lines[1].words, (std::vector<std::string>{"expect", "spoken", "Day shift", "5", "#7"}));
    // The words 5 and #7 differ in their flag: only the quotes kept the second from starting a
    // comment.
    EXPECT_EQ(lines[1].quoted, (std::vector<bool>{false, false, true, false, true}));
    EXPECT_EQ(lines[1].text, "expect spoken \"Day shift\" 5 \"#7\"");
    EXPECT_EQ(lines[2].words.back(), "k|a b|1x");
    EXPECT_TRUE(lines[2].quoted.back());
}

TEST(ScriptReader, NumbersWithinTheirRange) {
    // The value column counts only for valid rows. The rows sit on the borders of what is
    // accepted: 65535 is the last value in its range and 65536 the first outside it, and
    // 4294967295 shows that results are not cut to 32 bits signed. Blanks and a plus sign, which
    // strtoll itself would take, are refused, as is a number too long for 64 bits.
    const struct {
        const char* word;
        int64_t minimum, maximum;
        bool valid;
        int64_t value;
    } cases[] = {
        {"42", 0, 65535, true, 42},
        {"0x1F", 0, 65535, true, 31},
        {"65535", 0, 65535, true, 65535},
        {"65536", 0, 65535, false, 0},
        {"-1", 0, 65535, false, 0},
        {"-7", -10, 10, true, -7},
        {"12x", 0, 100, false, 0},
        {"0x", 0, 100, false, 0},
        {"-0x5", -10, 10, false, 0},
        {" 5", 0, 100, false, 0},
        {"+5", 0, 100, false, 0},
        {"", 0, 100, false, 0},
        {"4294967295", 0, 4294967295, true, 4294967295},
        {"99999999999999999999", 0, 100, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // The number under test is word 1, behind the command word, on a line numbered 7 that the
        // error must repeat.
        const ScriptLine line{7, {"post", c.word}, {false, false}, std::string("post ") + c.word};
        if (c.valid) {
            EXPECT_EQ(ScriptReader::number(line, 1, c.minimum, c.maximum, "value"), c.value);
        } else {
            try {
                ScriptReader::number(line, 1, c.minimum, c.maximum, "value");
                // Reached only when no exception was thrown; without it a wrongly accepted number
                // would pass unnoticed.
                ADD_FAILURE() << "accepted";
            } catch (const ScriptError& error) {
                EXPECT_EQ(error.line(), 7);
                // rfind with position 0 can match only at the start, so this checks the beginning
                // of the message and leaves the quoted word and range behind it open.
                EXPECT_EQ(std::string(error.what()).rfind("line 7: bad value", 0), 0u) << error.what();
            }
        }
    }
    // Word 1 does not exist here; the reader must throw instead of indexing past the words.
    const ScriptLine shortLine{2, {"clock"}, {false}, "clock"};
    EXPECT_THROW(ScriptReader::number(shortLine, 1, 0, 1, "milliseconds"), ScriptError);
}

} // namespace
