// The config.xml reader: the grammar's collections, chunking, the error texts with their byte
// offsets (syntax errors checked against python3's expat), file handling, and the task's view.
#include "LoadableModules/TaskRunner/Config/TaskPropertiesReader.h"
#include "LoadableModules/TaskRunner/Config/VadPropertiesParser.h"
#include "LoadableModules/TaskRunner/Config/VadPropertiesReader.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace Tonewright;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

const std::string EXAMPLE = R"(<?xml version="1.0" encoding="UTF-8"?>
<vad-descriptor>
  <group name="properties">
    <descriptor-entry name="Site"><value>North</value></descriptor-entry>
  </group>
  <group name="device-settings">
    <freeform-entry name="Volume"><value>7</value></freeform-entry>
  </group>
  <group name="embedded-training">
    <phrase><word>ready</word><word>to</word><word>go</word></phrase>
  </group>
  <locale name="en_US">
    <phonetic phrase="qty" substitution="quantity" display="qty"/>
  </locale>
</vad-descriptor>
)";

struct Collections {
    EmbeddedTrainingPhrases phrases;
    PhoneticEntries phonetics;
    PropertyMap properties;
    PropertyMap deviceSettings;
};

// One line per record: "P name=value", "D name=value", "E word,word", "F locale/phrase/sub/display".
std::string render(const Collections& c) {
    std::string text;
    for (const auto& [name, value] : c.properties)
        text += "P " + narrow(name) + "=" + narrow(value) + "\n";
    for (const auto& [name, value] : c.deviceSettings)
        text += "D " + narrow(name) + "=" + narrow(value) + "\n";
    for (const auto& phrase : c.phrases) {
        text += "E ";
        for (size_t i = 0; i < phrase.size(); ++i)
            text += (i ? "," : "") + narrow(phrase[i]);
        text += "\n";
    }
    for (const auto& f : c.phonetics)
        text += "F " + narrow(f.locale) + "/" + narrow(f.phrase) + "/" + narrow(f.substitution) + "/" +
                narrow(f.display) + "\n";
    return text;
}

// Parses the document in pieces of the given size (0: in one final chunk).
Collections parseInPieces(const std::string& document, size_t pieceSize = 0) {
    VadPropertiesParser parser;
    if (pieceSize == 0) {
        parser.parse(document.data(), static_cast<int>(document.size()), true);
    } else {
        for (size_t at = 0; at < document.size(); at += pieceSize) {
            const size_t length = std::min(pieceSize, document.size() - at);
            parser.parse(document.data() + at, static_cast<int>(length), false);
        }
        parser.parse("", 0, true);
    }
    return {parser.getEmbeddedTrainingPhrases(), parser.getPhoneticEntries(), parser.getProperties(),
            parser.getDeviceSettings()};
}

std::string errorOf(const std::string& document, size_t pieceSize = 0) {
    try {
        parseInPieces(document, pieceSize);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no error";
}

std::string offsetOf(const std::string& document, const std::string& fragment, size_t occurrence = 0) {
    size_t at = document.find(fragment);
    for (size_t i = 0; i < occurrence && at != std::string::npos; ++i)
        at = document.find(fragment, at + 1);
    if (at == std::string::npos)
        throw std::logic_error("fixture lacks " + fragment);
    return std::to_string(at);
}

std::string wrap(const std::string& body) {
    return "<vad-descriptor>" + body + "</vad-descriptor>";
}

TEST(VadPropertiesParser, ExampleDocumentGivesTheFourCollections) {
    const Collections c = parseInPieces(EXAMPLE);
    EXPECT_EQ(PropertyMap({{L"Site", L"North"}}), c.properties);
    EXPECT_EQ(PropertyMap({{L"Volume", L"7"}}), c.deviceSettings);
    EXPECT_EQ(EmbeddedTrainingPhrases({{L"ready", L"to", L"go"}}), c.phrases);
    EXPECT_EQ(PhoneticEntries({{L"en_US", L"qty", L"quantity", L"qty"}}), c.phonetics);
}

TEST(VadPropertiesParser, GrammarCases) {
    struct Case {
        const char* what;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"value kept as written",
         R"(<group name="properties"><descriptor-entry name="Site"><value> North </value></descriptor-entry></group>)",
         "P Site= North \n"},
        {"word trimmed of blanks, tabs and line ends",
         "<group name=\"embedded-training\"><phrase><word> \t\r\ngo \n</word></phrase></group>", "E go\n"},
        {"blank word adds nothing, wordless phrase is left out",
         R"(<group name="embedded-training"><phrase><word>   </word></phrase><phrase></phrase><phrase><word>a</word><word> </word><word>b</word></phrase></group>)",
         "E a,b\n"},
        {"descriptor entry in embedded training adds nothing",
         R"(<group name="embedded-training"><descriptor-entry name="x"><value>1</value></descriptor-entry></group>)",
         ""},
        {"entry without a value adds nothing",
         R"(<group name="properties"><descriptor-entry name="x"></descriptor-entry></group>)", ""},
        {"freeform entry in properties adds nothing",
         R"(<group name="properties"><freeform-entry name="x"><value>1</value></freeform-entry></group>)",
         ""},
        {"descriptor entry in device settings counts",
         R"(<group name="device-settings"><descriptor-entry name="x"><value>1</value></descriptor-entry></group>)",
         "D x=1\n"},
        {"later value of a name wins",
         R"(<group name="properties"><descriptor-entry name="x"><value>1</value></descriptor-entry><descriptor-entry name="x"><value>2</value></descriptor-entry></group>)",
         "P x=2\n"},
        {"value not directly inside its entry adds nothing",
         R"(<group name="properties"><descriptor-entry name="x"><wrap><value>1</value></wrap></descriptor-entry></group>)",
         ""},
        {"text collected since the last start tag only",
         R"(<group name="properties"><descriptor-entry name="x"><value>a<b/>c</value></descriptor-entry></group>)",
         "P x=c\n"},
        {"entities and CDATA are text",
         R"(<group name="properties"><descriptor-entry name="x"><value>a&amp;b<![CDATA[<c>]]></value></descriptor-entry></group>)",
         "P x=a&b<c>\n"},
        {"phonetic before any locale has an empty locale; a locale stays after its end",
         R"(<phonetic phrase="a" substitution="b" display="c"/><locale name="fr"/><phonetic phrase="d" substitution="e" display="f"/>)",
         "F /a/b/c\nF fr/d/e/f\n"},
        {"an enclosing group is not restored",
         R"(<group name="properties"><group name="other"/><descriptor-entry name="x"><value>1</value></descriptor-entry></group>)",
         ""},
        {"unknown elements and attributes are ignored",
         R"(<extra a="1"><group name="properties" extra="2"><descriptor-entry name="x"><note>n</note><value>v</value></descriptor-entry></group></extra>)",
         "P x=v\n"},
        {"names are case-sensitive",
         R"(<group name="Properties"><descriptor-entry name="x"><value>1</value></descriptor-entry></group><Phrase/>)",
         ""},
        {"wide text survives",
         R"(<group name="properties"><descriptor-entry name="Straße😀"><value>日本😀</value></descriptor-entry></group>)",
         "P Straße😀=日本😀\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, render(parseInPieces(wrap(c.body)))) << c.what;
}

TEST(VadPropertiesParser, ResultDoesNotDependOnChunking) {
    // Long enough for several of the reader's 512-byte chunks.
    std::string document = "<vad-descriptor><group name=\"properties\">";
    for (int i = 0; i < 40; ++i)
        document += "<descriptor-entry name=\"k" + std::to_string(i) + "\"><value> v&lt;" +
                    std::to_string(i) + "é 😀 </value></descriptor-entry>";
    document +=
        "</group><group name=\"embedded-training\"><phrase><word> one </word><word>two</word></phrase>"
        "</group><locale name=\"de\"><phonetic phrase=\"p\" substitution=\"s\" display=\"d\"/></locale>"
        "</vad-descriptor>";
    const std::string whole = render(parseInPieces(document));
    ASSERT_NE(std::string::npos, whole.find("P k39= v<39é 😀 \n"));
    for (size_t piece : {1, 2, 3, 7, 64, 511})
        EXPECT_EQ(whole, render(parseInPieces(document, piece))) << "pieces of " << piece;
}

TEST(VadPropertiesParser, GrammarErrorsNameTheTagsByteOffset) {
    struct Case {
        std::string document;
        std::string expected;
    };
    const std::string phraseOutside = wrap(R"(<group name="properties"><phrase/></group>)");
    const std::string wordInGroup = wrap(R"(<group name="embedded-training"><word>x</word></group>)");
    const std::string groupNoName = wrap(R"(<group/>)");
    const std::string phoneticNoDisplay = wrap(R"(<phonetic phrase="a" substitution="b"/>)");
    const std::string entryNoName = wrap(R"(<group name="properties"><freeform-entry/></group>)");
    const std::string localeNoName = "<vad-descriptor>\n<locale nm=\"x\"/></vad-descriptor>";
    const std::string wordAsRoot = "<word>x</word>";
    const Case cases[] = {
        {phraseOutside, "Parser error: Found <phrase> element outside of \"embedded-training\" group at " +
                            offsetOf(phraseOutside, "<phrase")},
        {wordInGroup, "Parser error: Found <word> element outside of <phrase> element at " +
                          offsetOf(wordInGroup, "</word>")},
        {wordAsRoot, "Parser error: Found <word> element outside of <phrase> element at 7"},
        {groupNoName, "VAD parser error: cannot locate required attribute 'name'; near byte offset " +
                          offsetOf(groupNoName, "<group")},
        {phoneticNoDisplay,
         "VAD parser error: cannot locate required attribute 'display'; near byte offset " +
             offsetOf(phoneticNoDisplay, "<phonetic")},
        {entryNoName, "VAD parser error: cannot locate required attribute 'name'; near byte offset " +
                          offsetOf(entryNoName, "<freeform-entry")},
        {localeNoName, "VAD parser error: cannot locate required attribute 'name'; near byte offset 17"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, errorOf(c.document)) << c.document;
        EXPECT_EQ(c.expected, errorOf(c.document, 1)) << "in 1-byte chunks: " << c.document;
    }
}

TEST(VadPropertiesParser, FirstErrorEndsTheReading) {
    VadPropertiesParser parser;
    const std::string first = "<vad-descriptor><group/>";
    EXPECT_THROW(parser.parse(first.data(), static_cast<int>(first.size()), false), std::invalid_argument);
    const std::string more = "<group name=\"properties\"/></vad-descriptor>";
    try {
        parser.parse(more.data(), static_cast<int>(more.size()), true);
        FAIL() << "a failed parser took more input";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ("VAD parser error: cannot locate required attribute 'name'; near byte offset 16",
                  std::string(e.what()));
    }
}

// expat's own message and byte index for a document, as python3's pyexpat (the same library)
// reports them: "<message>\n<index>".
std::string pythonExpatError(const std::string& path) {
    const char* script = "import sys, xml.parsers.expat as x\n"
                         "p = x.ParserCreate('UTF-8')\n"
                         "try:\n"
                         "    p.Parse(open(sys.argv[1], 'rb').read(), True)\n"
                         "    print('no error')\n"
                         "except x.ExpatError as e:\n"
                         "    print(x.ErrorString(e.code)); print(p.ErrorByteIndex)\n";
    const testsupport::RunResult result = testsupport::run({"/usr/bin/python3", "-c", script, path},
                                                           {.output = testsupport::Redirect::capture()});
    if (result.exitCode != 0)
        throw std::runtime_error("python3 failed: " + result.output);
    return result.output;
}

TEST(VadPropertiesParser, SyntaxErrorsCarryExpatsTextContextAndOffset) {
    testsupport::TempDir dir;
    const std::string documents[] = {
        "<vad-descriptor><group name=\"properties\">",                     // truncated
        "<vad-descriptor><group name=\"p\"></grop></vad-descriptor>",      // mismatched tag
        "<vad-descriptor><group name=\"p\" name=\"q\"/></vad-descriptor>", // duplicate attribute
        "<vad-descriptor>&undefined;</vad-descriptor>",                    // undefined entity
        "<vad-descriptor/><second/>",                                      // junk after the root
        "",                                                                // empty file
        "<vad-descriptor>\xff\xfe</vad-descriptor>",                       // not UTF-8
    };
    int index = 0;
    for (const std::string& document : documents) {
        const std::string path = dir / ("doc" + std::to_string(index++) + ".xml");
        testsupport::writeFile(path, document);
        const std::string oracle = pythonExpatError(path);
        const size_t split = oracle.find('\n');
        ASSERT_NE(std::string::npos, split) << oracle;
        const std::string text = oracle.substr(0, split);
        const std::string offset = oracle.substr(split + 1, oracle.find('\n', split + 1) - split - 1);
        ASSERT_NE("no error", text) << document;

        const std::string message = errorOf(document);
        const std::string context = document.substr(std::min<size_t>(std::stoul(offset), document.size()));
        EXPECT_EQ("Parser error " + text + " occurred at '" + context + "'; byte offset was " + offset,
                  message);
        // In 1-byte chunks less input is buffered, but the error and its offset are the same.
        const std::string chunked = errorOf(document, 1);
        EXPECT_EQ(0u, chunked.rfind("Parser error " + text + " occurred at '", 0)) << chunked;
        EXPECT_TRUE(chunked.ends_with("'; byte offset was " + offset)) << chunked;
    }
}

class VadPropertiesReaderTest : public ::testing::Test {
protected:
    std::wstring file(const std::string& name, const std::string& content) {
        const std::string path = m_dir / name;
        testsupport::writeFile(path, content);
        return widen(path);
    }

    Collections read(const std::wstring& path) {
        VadPropertiesReader reader;
        EXPECT_TRUE(reader.setPropertiesFile(path));
        Collections c;
        reader.readProperties(c.phrases, c.phonetics, c.properties, c.deviceSettings);
        return c;
    }

    testsupport::TempDir m_dir;
};

TEST_F(VadPropertiesReaderTest, ReadsTheFileWhateverItsLength) {
    EXPECT_EQ(render(parseInPieces(EXAMPLE)), render(read(file("config.xml", EXAMPLE))));

    // Exactly two chunks: the final flag comes with an empty third read.
    std::string padded = EXAMPLE;
    padded.resize(1024, ' ');
    EXPECT_EQ(render(parseInPieces(EXAMPLE)), render(read(file("padded.xml", padded))));

    std::string longer = "<vad-descriptor><group name=\"device-settings\">";
    for (int i = 0; i < 100; ++i)
        longer += "<freeform-entry name=\"s" + std::to_string(i) + "\"><value>" + std::to_string(i * i) +
                  "</value></freeform-entry>\n";
    longer += "</group></vad-descriptor>";
    const Collections c = read(file("longer.xml", longer));
    EXPECT_EQ(100u, c.deviceSettings.size());
    EXPECT_EQ(L"9801", c.deviceSettings.at(L"s99"));
}

TEST_F(VadPropertiesReaderTest, ReadingReplacesTheCollectionsAndAFailureLeavesThemAlone) {
    Collections c;
    c.properties[L"old"] = L"1";
    c.phrases.push_back({L"old"});
    c.phonetics.push_back({L"l", L"p", L"s", L"d"});
    c.deviceSettings[L"old"] = L"2";

    VadPropertiesReader reader;
    reader.setPropertiesFile(file("bad.xml", EXAMPLE.substr(0, EXAMPLE.size() / 2)));
    EXPECT_THROW(reader.readProperties(c.phrases, c.phonetics, c.properties, c.deviceSettings),
                 std::invalid_argument);
    EXPECT_EQ("P old=1\nD old=2\nE old\nF l/p/s/d\n", render(c));

    // The same reader reads again with a new parser.
    reader.setPropertiesFile(file("good.xml", EXAMPLE));
    reader.readProperties(c.phrases, c.phonetics, c.properties, c.deviceSettings);
    reader.readProperties(c.phrases, c.phonetics, c.properties, c.deviceSettings);
    EXPECT_EQ(render(parseInPieces(EXAMPLE)), render(c));
}

TEST_F(VadPropertiesReaderTest, FileFailures) {
    Collections c;
    VadPropertiesReader reader;
    try {
        reader.readProperties(c.phrases, c.phonetics, c.properties, c.deviceSettings);
        ADD_FAILURE() << "read without a file";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Properties filename not defined", e.what());
    }
    try {
        reader.setPropertiesFile(widen(m_dir / "missing.xml"));
        ADD_FAILURE() << "a missing file was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Failed to open properties file", e.what());
    }
    // The path is kept: reading it now fails at the opening.
    try {
        reader.readProperties(c.phrases, c.phonetics, c.properties, c.deviceSettings);
        ADD_FAILURE() << "read a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("config archive cannot be opened", e.what());
    }
    const std::wstring gone = file("gone.xml", EXAMPLE);
    reader.setPropertiesFile(gone);
    std::remove(narrow(gone).c_str());
    EXPECT_THROW(reader.readProperties(c.phrases, c.phonetics, c.properties, c.deviceSettings),
                 std::runtime_error);
}

TEST_F(VadPropertiesReaderTest, ReadsThePackageBuildersConfigXml) {
    const testsupport::RunResult built =
        testsupport::run({"/usr/bin/python3", TASKPKG_SCRIPT, "sample", m_dir / "sample"},
                         {.output = testsupport::Redirect::capture()});
    ASSERT_EQ(0, built.exitCode) << built.output;
    EXPECT_EQ(render(parseInPieces(EXAMPLE)), render(read(widen(m_dir / "sample/config.xml"))));
}

TEST_F(VadPropertiesReaderTest, TaskViewGivesEmbAndFilEntriesAndConfigurationParameters) {
    TaskPropertiesReader view;
    EXPECT_FALSE(view.open(widen(m_dir / "config.xml")));
    EXPECT_FALSE(view.open(L""));

    ASSERT_TRUE(view.open(file("config.xml", EXAMPLE)));
    EmbeddedTrainingPhrases emb;
    PhoneticEntries fil;
    PropertyMap properties;
    PropertyMap parameters;
    view.readProperties(emb, fil, properties, parameters);
    EXPECT_EQ(EmbeddedTrainingPhrases({{L"ready", L"to", L"go"}}), emb);
    EXPECT_EQ(PhoneticEntries({{L"en_US", L"qty", L"quantity", L"qty"}}), fil);
    EXPECT_EQ(PropertyMap({{L"Site", L"North"}}), properties);
    EXPECT_EQ(PropertyMap({{L"Volume", L"7"}}), parameters);

    // A malformed file reaches the task as std::runtime_error with the parser's text, which the
    // task turns into its load error; the collections stay as they were.
    const std::string broken = wrap(R"(<group name="properties"><phrase/></group>)");
    ASSERT_TRUE(view.open(file("broken.xml", broken)));
    try {
        view.readProperties(emb, fil, properties, parameters);
        ADD_FAILURE() << "a malformed file was read";
    } catch (const std::invalid_argument&) {
        ADD_FAILURE() << "the parser's error reached the task as std::invalid_argument";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("Parser error: Found <phrase> element outside of \"embedded-training\" group at " +
                      offsetOf(broken, "<phrase"),
                  std::string(e.what()));
    }
    EXPECT_EQ(PropertyMap({{L"Volume", L"7"}}), parameters);
}

} // namespace
