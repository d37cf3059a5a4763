// The scripting JSON values: numbers written back with their fraction digits, the failures of the
// parser, member order, string escapes and the input bounds.
#include "LoadableModules/ScriptingInterface/json/JsonParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ScriptingInterface;

namespace {

std::string roundTrip(const std::string& text) {
    return JsonParser::parseValue(text)->serialize();
}

bool parses(const std::string& text) {
    try {
        JsonParser::parseValue(text);
        return true;
    } catch (const JsonParseException&) {
        return false;
    }
}

std::string nested(int depth, const std::string& open, const std::string& close, const std::string& inner) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

} // namespace

TEST(JsonNumberTest, ParsedNumbersKeepTheirFractionDigitsThroughTheExponent) {
    struct Case {
        const char* text;
        double value;
        int precision;
        const char* written;
    };
    const std::vector<Case> cases = {
        {"1.50", 1.5, 2, "1.50"},  {"1e2", 100, 0, "100"},
        {"1.5e1", 15, 0, "15"},    {"1.25e1", 12.5, 1, "12.5"},
        {"25e-1", 2.5, 1, "2.5"},  {"0.5e-2", 0.005, 3, "0.005"},
        {"100e-2", 1, 2, "1.00"},  {"1.5e5", 150000, 0, "150000"},
        {"0", 0, 0, "0"},          {"0.0", 0, 1, "0.0"},
        {"-0.5", -0.5, 1, "-0.5"}, {"1E+3", 1000, 0, "1000"},
        {"1e-0", 1, 0, "1"},       {"-12.345", -12.345, 3, "-12.345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto number = JsonParser::parseNumber(std::string(c.text));
        EXPECT_DOUBLE_EQ(c.value, number->value());
        EXPECT_EQ(c.precision, number->precision());
        EXPECT_EQ(c.written, number->serialize());
    }
}

TEST(JsonNumberTest, NegativeZeroKeepsItsSign) {
    const auto zero = JsonParser::parseNumber(std::string("-0"));
    EXPECT_TRUE(std::signbit(zero->value()));
    EXPECT_EQ("-0", zero->serialize());
    EXPECT_EQ("-0.00", roundTrip("-0.00"));
}

TEST(JsonNumberTest, NumbersBuiltByCodeAreWrittenAsWholeNumbers) {
    EXPECT_EQ("3", JsonNumber(2.75).serialize());
    EXPECT_EQ("0", JsonNumber(0.4).serialize());
    EXPECT_EQ("-7", JsonNumber(-7).serialize());
    EXPECT_EQ("2147483647", JsonNumber(2147483647).serialize());
    // Texts longer than a small fixed buffer are written in full, in fixed notation.
    EXPECT_EQ("1298074214633706907132624082305024", JsonNumber(std::ldexp(1.0, 110)).serialize());
    EXPECT_EQ("0." + std::string(39, '0') + "1", JsonNumber(1e-40, 40).serialize());
    // Only code can make these; they must still give JSON.
    EXPECT_EQ("null", JsonNumber(INFINITY).serialize());
    EXPECT_EQ("null", JsonNumber(NAN).serialize());
}

TEST(JsonNumberTest, TheExponentIsBounded) {
    const std::string large = roundTrip("1e300");
    EXPECT_EQ(301u, large.size());
    EXPECT_EQ(std::string::npos, large.find_first_not_of("0123456789"));
    EXPECT_EQ("1", roundTrip("1e00000000000000000000000"));
    const auto tiny = JsonParser::parseNumber(std::string("1e-400"));
    EXPECT_EQ(400, tiny->precision());
    EXPECT_EQ("0." + std::string(400, '0'), tiny->serialize());
    for (const char* text :
         {"1e401", "0e401", "1e-401", "1e99999999999999999999", "1e-2147483648", "1e400", "-1e309"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parses(text));
    }
    // Integer digits alone that overflow a double fail as well.
    EXPECT_FALSE(parses(std::string(400, '9')));
    EXPECT_TRUE(parses("1" + std::string(300, '0')));
}

TEST(JsonParserTest, MalformedTextFails) {
    const std::vector<std::string> failures = {"",
                                               " ",
                                               "[01]",
                                               ".5",
                                               "1.",
                                               "1.e1",
                                               "+1",
                                               "-",
                                               "-a",
                                               "1e",
                                               "1e+",
                                               "1E-",
                                               "True",
                                               "NULL",
                                               "fals",
                                               "nul",
                                               "tru",
                                               "[1,\f2]",
                                               "\f1",
                                               "[1,\v2]",
                                               "[1,\xC2\xA0 2]",
                                               "\"\\x\"",
                                               "\"\\u00G1\"",
                                               "\"\\u12\"",
                                               "\"abc",
                                               "\"\\",
                                               "[1,]",
                                               "[,1]",
                                               "[1 2]",
                                               "[",
                                               "[1",
                                               "[1,",
                                               "{",
                                               "{\"a\":1",
                                               "{a:1}",
                                               "{\"a\" 1}",
                                               "{\"a\":}",
                                               "{\"a\":1,}",
                                               "{,}",
                                               "{,\"a\":1}",
                                               "{\"a\":1 \"b\":2}",
                                               "{'a':1}",
                                               "}",
                                               "]",
                                               ",",
                                               ":",
                                               "x",
                                               std::string("[\0]", 3)};
    for (const auto& text : failures) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_FALSE(parses(text));
    }
}

TEST(JsonParserTest, WhitespaceAroundEveryTokenAndEmptyContainersParse) {
    EXPECT_EQ("[1,{\"a\":[]},{},true,false,null]",
              roundTrip(" \t\r\n[ 1 ,\n{ \"a\" : [ ] } , {\r} ,\ttrue , false , null ] "));
    EXPECT_EQ("[]", roundTrip("[]"));
    EXPECT_EQ("{}", roundTrip("{}"));
}

TEST(JsonParserTest, OnlyTheFirstCompleteValueIsRead) {
    EXPECT_EQ("{\"a\":1}", roundTrip("{\"a\":1} trailing {\"b\":2}"));
    EXPECT_EQ("0", roundTrip("01"));

    const std::string text = "012 rest";
    const char* pos = text.data();
    const auto number = JsonParser::parseNumber(pos, text.data() + text.size());
    EXPECT_EQ(0, number->value());
    EXPECT_EQ("12 rest", std::string(pos));

    // A container takes the whitespace behind it; a scalar does not.
    const std::string list = "[1]  x";
    pos = list.data();
    JsonParser::parseValue(pos, list.data() + list.size());
    EXPECT_EQ("x", std::string(pos));
    const std::string word = "  true  x";
    pos = word.data();
    JsonParser::parseValue(pos, word.data() + word.size());
    EXPECT_EQ("  x", std::string(pos));
}

TEST(JsonParserTest, ParsingStopsAtTheEndPointer) {
    // The bytes behind `end` are never read, even when they would complete the value.
    const std::string text = "[1,2]";
    const char* pos = text.data();
    EXPECT_THROW(JsonParser::parseValue(pos, text.data() + 4), JsonParseException);
    const std::string word = "true";
    pos = word.data();
    EXPECT_THROW(JsonParser::parseBoolean(pos, word.data() + 3), JsonParseException);
}

TEST(JsonStringTest, EscapesAreReadAndWritten) {
    struct Case {
        std::string json;
        std::string text;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"\"a\\u0041b\"", "ab", "\"ab\""},
        {"\"\\uFfFf\\u0000\"", "", "\"\""},
        {"\"a/b\"", "a/b", "\"a\\/b\""},
        {"\"\\/\"", "/", "\"\\/\""},
        {"\"\\\"\\\\\\b\\f\\n\\r\\t\"", "\"\\\b\f\n\r\t", "\"\\\"\\\\\\b\\f\\n\\r\\t\""},
        {"\"raw\ttab\nline\"", "raw\ttab\nline", "\"raw\\ttab\\nline\""},
        // Texts are read as they are; written, other control bytes are escaped and what is not
        // UTF-8 becomes U+FFFD, so that a strict parser reads the reply.
        {"\"\x1F\x7F\xC3\xA9\xFF\"", "\x1F\x7F\xC3\xA9\xFF", "\"\\u001F\x7F\xC3\xA9\xEF\xBF\xBD\""},
        {std::string("\"a\0b\"", 5), std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\"\xF0\x9F\x98\x80\xC3\"", "\xF0\x9F\x98\x80\xC3", "\"\xF0\x9F\x98\x80\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.json));
        const auto string = JsonParser::parseString(c.json);
        EXPECT_EQ(c.text, string->text());
        EXPECT_EQ(c.written, string->serialize());
    }
}

TEST(JsonObjectTest, MembersAreWrittenInByteOrderOfTheirNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"b\":1,\"a\":2}", "{\"a\":2,\"b\":1}"},
        {"{\"a\":1,\"B\":2}", "{\"B\":2,\"a\":1}"},
        {"{\"ab\":1,\"a\":2}", "{\"a\":2,\"ab\":1}"},
        {"{\"\xC3\xA9\":1,\"z\":2,\"\":3}", "{\"\":3,\"z\":2,\"\xC3\xA9\":1}"},
        {"{\"a\":1,\"a\":[2],\"a\":3.0}", "{\"a\":3.0}"},
        {"{\"z\":{\"y\":1,\"x\":2}}", "{\"z\":{\"x\":2,\"y\":1}}"},
        // Names are compared after unescaping.
        {"{\"a\\u0000b\":1,\"ab\":2}", "{\"ab\":2}"},
    };
    for (const auto& [text, written] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(written, roundTrip(text));
    }
}

TEST(JsonObjectTest, SetStoresACopyAndTheLastValueWins) {
    JsonObject object;
    JsonArray list;
    list.append(std::make_unique<JsonNumber>(1));
    object.set("k", list);
    list.append(std::make_unique<JsonNumber>(2));
    EXPECT_EQ("{\"k\":[1]}", object.serialize());
    object.set("k", JsonString("v"));
    EXPECT_EQ("{\"k\":\"v\"}", object.serialize());
    EXPECT_EQ(nullptr, object.find("missing"));
    ASSERT_NE(nullptr, dynamic_cast<const JsonString*>(object.find("k")));

    const auto copy = object.clone();
    object.set("k", JsonNull());
    EXPECT_EQ("{\"k\":\"v\"}", copy->serialize());
}

TEST(JsonParserTest, NestingDeeperThanTheBoundFails) {
    const int max = JsonParser::MAX_DEPTH;
    EXPECT_TRUE(parses(nested(max, "[", "]", "")));
    EXPECT_TRUE(parses(nested(max - 1, "{\"a\":", "}", "[1]")));
    EXPECT_FALSE(parses(nested(max + 1, "[", "]", "")));
    EXPECT_FALSE(parses(nested(max, "{\"a\":", "}", "{}")));
    EXPECT_FALSE(parses(nested(max / 2 + 1, "[{\"a\":", "}]", "1")));
    // Far too deep for the stack without the bound.
    EXPECT_FALSE(parses(nested(1000000, "[", "]", "")));
    EXPECT_FALSE(parses(std::string(1000000, '[')));

    const std::string deep = nested(max + 1, "[", "]", "");
    const char* pos = deep.data();
    EXPECT_THROW(JsonParser::parseArray(pos, deep.data() + deep.size()), JsonParseException);
    pos = deep.data() + 1;
    EXPECT_NO_THROW(JsonParser::parseArray(pos, deep.data() + deep.size()));
}
