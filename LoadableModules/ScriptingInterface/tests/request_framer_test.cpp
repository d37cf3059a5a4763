// The brace framing of scripting requests, fed as a connection delivers bytes.
#include "LoadableModules/ScriptingInterface/server/RequestFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ScriptingInterface::RequestFramer;

namespace {

struct FramingCase {
    const char* name;
    std::vector<std::string> segments;
    std::vector<std::string> requests;
    // Bytes held after the last segment.
    size_t leftOver;
};

std::vector<std::string> feed(RequestFramer& framer, const std::vector<std::string>& segments) {
    std::vector<std::string> requests;
    std::string request;
    for (const std::string& segment : segments) {
        framer.append(segment.data(), segment.size());
        while (framer.takeRequest(request))
            requests.push_back(request);
    }
    return requests;
}

TEST(RequestFramer, CutsTheStreamWhereTheBracesBalance) {
    using namespace std::string_literals;
    const FramingCase cases[] = {
        {"whole", {R"({"method":"a"})"}, {R"({"method":"a"})"}, 0},
        {"split in three",
         {R"({"meth)", R"(od":"a","params":)", R"([1]})"},
         {R"({"method":"a","params":[1]})"},
         0},
        {"nested object", {R"({"a":{"b":{}}})"}, {R"({"a":{"b":{}}})"}, 0},
        {"brace in a string", {R"({"params":["}"]})"}, {R"({"params":["}"]})"}, 0},
        {"escaped quote then brace", {R"({"params":["\"}"]})"}, {R"({"params":["\"}"]})"}, 0},
        {"escaped backslash ends the string", {R"({"params":["\\"]})"}, {R"({"params":["\\"]})"}, 0},
        {"escape split across segments", {R"({"p":"\)", R"("}"})"}, {R"({"p":"\"}"})"}, 0},
        {"two in one segment", {R"({"id":1}{"id":2})"}, {R"({"id":1})", R"({"id":2})"}, 0},
        {"second starts in the same segment",
         {R"({"id":1}{"id")", R"(:2})"},
         {R"({"id":1})", R"({"id":2})"},
         0},
        {"blank between two", {"{\"id\":1}\r\n {\"id\":2}\n"}, {R"({"id":1})", R"({"id":2})"}, 0},
        {"leading blanks are dropped", {"\n\n  ", "{}"}, {"{}"}, 0},
        {"array never completes", {"[1,2,3]"}, {}, 7},
        {"bare number never completes", {"42"}, {}, 2},
        {"garbage then object is one request", {"x{}"}, {"x{}"}, 0},
        {"zero byte ends the text", {"{\"a\":1\0}"s}, {"{\"a\":1"}, 0},
        {"rest of an incomplete second", {R"({}{"a":)"}, {"{}"}, 5},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        RequestFramer framer;
        EXPECT_EQ(feed(framer, c.segments), c.requests);
        EXPECT_EQ(framer.size(), c.leftOver);
    }
}

TEST(RequestFramer, GrowsInStepsAndHoldsARequestOfMoreThanOneStep) {
    RequestFramer framer;
    const std::string text = "{\"params\":[\"" + std::string(10000, 'x') + "\"]}";
    std::string request;
    for (size_t at = 0; at < text.size(); at += 1000) {
        const std::string part = text.substr(at, 1000);
        framer.append(part.data(), part.size());
        EXPECT_EQ(framer.capacity() % RequestFramer::GROWTH_STEP, 0u);
        if (at + 1000 < text.size()) {
            EXPECT_FALSE(framer.takeRequest(request));
        }
    }
    ASSERT_TRUE(framer.takeRequest(request));
    EXPECT_EQ(request, text);
    EXPECT_TRUE(framer.empty());
}

TEST(RequestFramer, AnIncompleteRequestPastTheCapIsTooLarge) {
    RequestFramer framer;
    const std::string open = "{\"params\":[\"";
    framer.append(open.data(), open.size());
    const std::string filler(64 * 1024, 'y');
    while (framer.size() <= RequestFramer::MAX_REQUEST_BYTES) {
        EXPECT_FALSE(framer.tooLarge());
        framer.append(filler.data(), filler.size());
    }
    EXPECT_TRUE(framer.tooLarge());
    framer.clear();
    EXPECT_FALSE(framer.tooLarge());
    EXPECT_TRUE(framer.empty());
}

} // namespace
