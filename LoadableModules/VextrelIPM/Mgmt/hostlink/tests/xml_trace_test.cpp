// The XML trace's lines: CDATA, credential elements and attributes and secret-named properties
// removed on the parsed document, lines cut at 256 bytes on a character boundary.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/XmlTrace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Vextrel::HostLink::xmlTraceLines;

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(XmlTrace, SecretsNeverReachTheLines) {
    const std::string document =
        "<r commandID=\"4\"><item password=\"pw-attr\" kind=\"a\">"
        "<securityKey>sk-value</securityKey><certificate>CERT</certificate>"
        "<property name=\"radioPassphrase\" value=\"pp-value\"/><property name=\"Volume\" value=\"5\"/>"
        "<text><![CDATA[first line\nsecond-line-secret]]></text></item></r>";
    const auto lines = xmlTraceLines(document, ">>");
    const std::string text = joined(lines);
    for (const char* secret : {"pw-attr", "sk-value", "CERT", "pp-value", "second-line-secret", "first line"})
        EXPECT_EQ(std::string::npos, text.find(secret)) << secret << "\n" << text;
    EXPECT_NE(std::string::npos, text.find("Volume")) << text;
    EXPECT_NE(std::string::npos, text.find("kind=\"a\"")) << text;
    EXPECT_NE(std::string::npos, text.find("<!.CDATA. Removed ..>")) << text;
    for (const std::string& line : lines)
        EXPECT_EQ(0u, line.rfind(">>", 0)) << line;
}

TEST(XmlTrace, LinesAreCutOnACharacterBoundary) {
    std::string value;
    for (int i = 0; i < 200; ++i)
        value += "\xc3\xa9";
    const auto lines = xmlTraceLines("<r><v>" + value + "</v></r>", "<<");
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), Vextrel::HostLink::TRACE_LINE_LIMIT);
        EXPECT_NE(0xC3, static_cast<unsigned char>(line.back())) << "cut inside a character";
    }
}

TEST(XmlTrace, EmptyAndBrokenDocuments) {
    EXPECT_EQ(std::vector<std::string>{"The string containing the xml is empty"}, xmlTraceLines("", "<<"));
    const auto broken = xmlTraceLines("<r><password>open", ">>");
    ASSERT_EQ(1u, broken.size());
    EXPECT_EQ(std::string::npos, broken[0].find("open"));
    EXPECT_NE(std::string::npos, broken[0].find("17 bytes"));
}

} // namespace
