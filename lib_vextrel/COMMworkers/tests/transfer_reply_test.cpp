// The parsers of transfer-host replies: confirmation and substitution settings, the two LUT answer
// readers (endings split across reads, substitutions, NUL bytes kept) and the negotiated port.
#include "lib_vextrel/COMMworkers/TransferReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Vextrel::CommWorkers;

TEST(TransferReply, ConfirmationSettings) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"A", 0x41},
        {"0xAA", 0xAA},
        {"0Xaa", 0xAA},
        {"0x0", 0},
        {"0x100", 256},
        {"0x1FF", -1},
        {"12", -1},
        {"", -1},
        {"0x", -1},
        {"0xG1", -1},
        {"0x00000000000000000100", 256},
    };
    for (const auto& [setting, expected] : cases)
        EXPECT_EQ(expected, parseConfirmationByte(setting)) << setting;
}

TEST(TransferReply, SubstitutionSettings) {
    struct Case {
        std::string setting;
        bool ok;
        std::string delimiters, substitutes;
    };
    const std::vector<Case> cases = {
        {"|,|;|", true, ",", ";"},   {"|,:|;-|", true, ",:", ";-"}, {"|,:|;|", true, ",:", ";"},
        {"|,:|;-_|", false, "", ""}, {"|,|;", false, "", ""}, // no third separator
        {"|,\n|;|", false, "", ""},                           // ends at the line break
        {"||;|x", false, "", ""},                             // empty list
        {"|,|", false, "", ""},                               // shorter than five
    };
    for (const Case& c : cases) {
        std::string delimiters, substitutes;
        EXPECT_EQ(c.ok, parseLutDelimiters(c.setting, &delimiters, &substitutes)) << c.setting;
        EXPECT_EQ(c.delimiters, delimiters) << c.setting;
        EXPECT_EQ(c.substitutes, substitutes) << c.setting;
    }
}

// Feeds the pieces; the text written plus what is left, and whether the answer completed.
std::pair<std::string, bool> lut(const std::vector<std::string>& pieces, const std::string& delimiters = "",
                                 const std::string& substitutes = "") {
    LutAnswer answer(delimiters, substitutes);
    std::string written;
    for (const std::string& piece : pieces) {
        size_t consumed = 0;
        EXPECT_TRUE(answer.feed(
            piece.data(), piece.size(),
            [&](const char* data, size_t count) {
                written.append(data, count);
                return true;
            },
            &consumed));
        if (answer.complete())
            break;
    }
    return {written + answer.pending(), answer.complete()};
}

TEST(TransferReply, ShortLivedLutAnswers) {
    using Result = std::pair<std::string, bool>;
    EXPECT_EQ(Result("A;B\nC\n\n", true), lut({"A,B\r\nC\r\n\r\nVWXYZ"}, ",", ";"));
    EXPECT_EQ(Result("X\n\n", true), lut({"X\n\n"}));
    EXPECT_EQ(Result("X\n\n", true), lut({"X\r\r"}));
    EXPECT_EQ(Result("X\n\n", true), lut({"X\r", "\n", "\r", "\n"}));
    EXPECT_EQ(Result("X\nY\n", false), lut({"X\r\nY\n"}));
    EXPECT_EQ(Result(std::string("A\0B\n\n", 5), true), lut({std::string("A\0B\n\n", 5)}));
    // A long line is written as it fills, by its byte count.
    const std::string line(3000, 'x');
    EXPECT_EQ(Result(line + "\n\n", true), lut({line.substr(0, 1000), line.substr(1000) + "\n\n"}));
}

TEST(TransferReply, ContinuousLutAnswers) {
    struct Case {
        std::vector<std::string> reads;
        ContinuousLutAnswer::Step last;
        std::string written;
    };
    using Step = ContinuousLutAnswer::Step;
    const std::vector<Case> cases = {
        {{"ONE\r\nTWO\r\n\r\n"}, Step::Complete, "ONE\nTWO\n"},
        {{"ONE\r\nTWO\r\n\r", "\n"}, Step::Complete, "ONE\nTWO\n"},
        {{"ONE\n", "\n"}, Step::Complete, "ONE\n"},
        {{"A\n\rB", "\r\r"}, Step::Complete, "A\nB\n"},
        {{"PART", "IAL\r\n"}, Step::More, "PARTIAL"},
        {{std::string("N\0L\n\n", 5)}, Step::Complete, std::string("N\0L\n", 4)},
    };
    for (const Case& c : cases) {
        ContinuousLutAnswer answer;
        std::string written;
        Step step = Step::More;
        for (const std::string& read : c.reads)
            step = answer.feed(read.data(), read.size(), [&](const char* data, size_t count) {
                written.append(data, count);
                return true;
            });
        EXPECT_EQ(c.last, step) << c.reads[0];
        EXPECT_EQ(c.written, written) << c.reads[0];
    }
}

TEST(TransferReply, NegotiatedPorts) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"PORT-4001\n\n", 4001},   {"PORT-1\n\n\n", -308},   {"PORT-65535\n\n", -311},
        {"PORT-0\n\n\n\n", -311},  {"PORT-x\n\n\n\n", -310}, {"port-4001\n\n", -310},
        {"PORT-65534\n\n", 65534},
    };
    for (const auto& [answer, port] : cases)
        EXPECT_EQ(port, parseNegotiatedPort(answer.data(), answer.size())) << answer;
}

} // namespace
