// The application.xml reader: a whole document against its dump text, any chunking, the error
// texts with their byte offsets checked against python3's expat, and the grammar's edge cases.
#include "LoadableModules/TaskRunner/Vad/VadApplicationParser.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>

using namespace Tonewright;

namespace {

// Declares another encoding, which the reader overrides: the prompt's "ü" is UTF-8.
const std::string FIXTURE = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<voiceApplication>
  <start type="script" value="pick.main"/>
  <vocabulary word="help" function="pick.help"/>
  <vocabulary word="quit" enabled="no" echo="false"/>
  <dialog name="pick">
    <startNode id="1"/>
    <node id="1" name="ask">
      <prompt value="Prüfziffer?" priority="true"/>
      <helpPrompt value="Say the digit"/>
      <method name="pick.enter"><argument name="b" value="2"/><argument name="a" value="1"/></method>
    </node>
    <node id="2" name="ready"><prompt value="Ready"/></node>
    <linkVocabulary id="1" name="digits" sourceNode="1" destinationNode="2" echo="true">
      <vocabulary> five </vocabulary>
      <vocabulary>six;TSI</vocabulary>
    </linkVocabulary>
    <linkConditional id="2" name="wrong" sourceNode="2" destinationNode="1">
      <method name="pick.wrong"><argument name="expected" value="5"/></method>
    </linkConditional>
    <linkDefault id="3" name="back" sourceNode="2" destinationNode="-1"/>
  </dialog>
  <tasklet name="aaa"><node id="4"><prompt value="x"/></node></tasklet>
</voiceApplication>
)";

const std::wstring FIXTURE_DUMP =
    L"\n"
    L"VAD: Dialogs (2) : \n"
    L"VAD:   'aaa': \n"
    L"VAD:      nodes:\n"
    L"VAD:         4 : name='', prompt = 'x', helpPrompt = ''\n"
    L"VAD:      links:\n"
    L"\n"
    L"VAD:   'pick': \n"
    L"VAD:      nodes:\n"
    L"VAD:         1 : name='ask', prompt = 'Pr\u00fcfziffer?'(priority), helpPrompt = "
    L"'Say the digit', onEntryMethod = 'pick.enter' with args ( 'a'='1' 'b'='2' )\n"
    L"VAD:         2 : name='ready', prompt = 'Ready', helpPrompt = ''\n"
    L"VAD:      links:\n"
    L"VAD:         1 : 1 --> 2 vocabulary in [ 'five' 'six' ] with echo\n"
    L"VAD:         2 : 2 --> 1 conditional per method 'pick.wrong' with args ( "
    L"'expected'='5' )\n"
    L"VAD:         3 : 2 --> 4294967295 default\n"
    L"\n"
    L"VAD: Global Vocabulary (2) :\n"
    L"VAD:   help=\"pick.help\" (enabled, echo)\n"
    L"VAD:   quit=\"\" (disabled, no echo)\n";

VadApplication parseInChunks(const std::string& document, size_t chunk) {
    VadApplicationParser parser;
    for (size_t at = 0; at < document.size(); at += chunk) {
        const size_t length = std::min(chunk, document.size() - at);
        parser.parse(document.data() + at, static_cast<int>(length), false);
    }
    parser.parse("", 0, true);
    return parser.getApplication();
}

VadApplication parseWhole(const std::string& document) {
    VadApplicationParser parser;
    parser.parse(document.data(), static_cast<int>(document.size()), true);
    return parser.getApplication();
}

std::wstring dumpOf(const VadApplication& application) {
    std::wostringstream out;
    application.dump(out);
    return out.str();
}

std::string failureOf(const std::string& document) {
    try {
        parseWhole(document);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "(no failure)";
}

// python3's expat over each document: the byte index of every start and end tag, in order, and
// ErrorByteIndex of a syntax error.
const char* const EXPAT_EVENTS = R"(import sys, xml.parsers.expat as expat
for path in sys.argv[1:]:
    p = expat.ParserCreate('UTF-8')
    p.StartElementHandler = lambda name, attrs: print('S', name, p.CurrentByteIndex)
    p.EndElementHandler = lambda name: print('E', name, p.CurrentByteIndex)
    try:
        p.Parse(open(path, 'rb').read(), True)
    except expat.ExpatError:
        print('X', '-', p.ErrorByteIndex)
    print('F', '-', 0)
)";

using Event = std::tuple<char, std::string, int>; // kind, element (or "-"), occurrence from 1

std::vector<std::map<Event, long>> expatEvents(const std::vector<std::string>& documents) {
    testsupport::TempDir dir("vadmodel");
    std::vector<std::string> argv{"python3", "-c", EXPAT_EVENTS};
    for (size_t i = 0; i < documents.size(); ++i) {
        argv.push_back((dir.path() / ("doc" + std::to_string(i) + ".xml")).string());
        testsupport::writeFile(argv.back(), documents[i]);
    }
    const testsupport::RunResult result = testsupport::run(argv);
    EXPECT_EQ(0, result.exitCode) << result.output;
    std::vector<std::map<Event, long>> events(1);
    std::map<std::pair<char, std::string>, int> seen;
    std::istringstream lines(result.output);
    char kind;
    std::string name;
    long offset;
    while (lines >> kind >> name >> offset) {
        if (kind == 'F') {
            events.emplace_back();
            seen.clear();
            continue;
        }
        events.back()[{kind, name, ++seen[{kind, name}]}] = offset;
    }
    events.pop_back();
    return events;
}

} // namespace

TEST(VadApplicationParserTest, FixtureDumpsAsExpectedWhateverTheChunking) {
    EXPECT_EQ(FIXTURE_DUMP, dumpOf(parseWhole(FIXTURE)));
    for (size_t chunk : {1u, 2u, 7u, 64u})
        EXPECT_EQ(FIXTURE_DUMP, dumpOf(parseInChunks(FIXTURE, chunk))) << "chunks of " << chunk;

    const VadApplication application = parseWhole(FIXTURE);
    EXPECT_EQ(L"pick.main", application.startScript);
    EXPECT_EQ(std::set<std::wstring>{L"six"}, application.tsiWords);
    EXPECT_EQ(1u, application.dialogs.at(L"pick").startNodeId);
    EXPECT_EQ(VAD_ID_NONE, application.dialogs.at(L"aaa").startNodeId);
}

TEST(VadApplicationParserTest, FailuresCarryTheirTextAndExpatsByteOffset) {
    struct Case {
        std::string document;
        std::string text; // before the offset; syntax errors add the context after it
        Event at;
    };
    const std::string va = "<voiceApplication>";
    const std::string end = "</voiceApplication>";
    const std::vector<Case> cases = {
        {va + R"(<dialog name="d"><node id="1" prompt="p"></node></dialog>)" + end,
         "Parser error: <node> element missing required <prompt> at ",
         {'E', "node", 1}},
        {va + R"(<dialog name="d"><x><node id="1"></node></x></dialog>)" + end,
         "Parser error: <node> element missing required <prompt> at ",
         {'E', "node", 1}},
        {va + R"(<dialog name="d"><start type="script" value="a.b"/></dialog>)" + end,
         "Parser error: <start> element legal only in <voiceApplication>; byte offset was ",
         {'S', "start", 1}},
        {R"(<start type="script" value="a.b"/>)",
         "Parser error: <start> element legal only in <voiceApplication>; byte offset was ",
         {'S', "start", 1}},
        {va + R"(<start type="python" value="a.b"/>)" + end,
         "Parser error: found invalid start type python; byte offset was ",
         {'S', "start", 1}},
        {va + R"(<start type="script" value="a.b"/><start type="script" value="c.d"/>)" + end,
         "Parser error: multiple start scripts found; byte offset was ",
         {'S', "start", 2}},
        {va + "<dialog/>" + end,
         "VAD parser error: cannot locate required attribute 'name'; near byte offset ",
         {'S', "dialog", 1}},
        {va + R"(<dialog name="d"><linkDefault id="1" name="l" sourceNode="2"/></dialog>)" + end,
         "VAD parser error: cannot locate required attribute 'destinationNode'; near byte offset ",
         {'S', "linkDefault", 1}},
        {va + R"(<dialog name="d"><startNode/></dialog>)" + end,
         "VAD parser error: cannot locate required attribute 'id'; near byte offset ",
         {'S', "startNode", 1}},
        {va + R"(<dialog name="d"><node id="1"><prompt priority="true"/></node></dialog>)" + end,
         "VAD parser error: cannot locate required attribute 'value'; near byte offset ",
         {'S', "prompt", 1}},
        {va +
             R"(<dialog name="d"><node id="1"><method name="m.f"><argument name="a"/></method></node></dialog>)" +
             end,
         "VAD parser error: cannot locate required attribute 'value'; near byte offset ",
         {'S', "argument", 1}},
        {va + R"(<vocabulary function="m.f"/>)" + end,
         "VAD parser error: cannot locate required attribute 'word'; near byte offset ",
         {'S', "vocabulary", 1}},
        {va + R"(<dialog name="d"><link id="1"/></dialog>)" + end,
         "Parser error: the <link> element is no longer supported; byte offset was ",
         {'E', "link", 1}},
        {va + R"(<dialog name="d">)", "Parser error no element found occurred at '", {'X', "-", 1}},
        {va + R"(<dialog name="d"></node>)" + end,
         "Parser error mismatched tag occurred at '",
         {'X', "-", 1}},
        {va + R"(<dialog name="d" name="e"/>)" + end,
         "Parser error duplicate attribute occurred at '",
         {'X', "-", 1}},
    };
    std::vector<std::string> documents;
    for (const Case& c : cases)
        documents.push_back(c.document);
    const std::vector<std::map<Event, long>> events = expatEvents(documents);
    ASSERT_EQ(cases.size(), events.size());

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto found = events[i].find(c.at);
        ASSERT_NE(events[i].end(), found) << c.document;
        const std::string offset = std::to_string(found->second);
        const std::string expected = std::get<0>(c.at) == 'X' ? c.text + c.document.substr(found->second) +
                                                                    "'; byte offset was " + offset
                                                              : c.text + offset;
        EXPECT_EQ(expected, failureOf(c.document)) << c.document;
    }
}

TEST(VadApplicationParserTest, AFailureEndsTheDocument) {
    VadApplicationParser parser;
    auto failure = [&parser](const std::string& chunk, bool isFinal) -> std::string {
        try {
            parser.parse(chunk.data(), static_cast<int>(chunk.size()), isFinal);
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "(no failure)";
    };
    const std::string first = failure("<voiceApplication><dialog>", false);
    EXPECT_EQ("VAD parser error: cannot locate required attribute 'name'; near byte offset 18", first);
    // The rest of an otherwise sound document gets the same failure, not a new one.
    EXPECT_EQ(first, failure("</dialog></voiceApplication>", true));
    EXPECT_TRUE(parser.getApplication().dialogs.empty());
}

TEST(VadApplicationParserTest, NumberAttributesReadAsSaturatedSignedDecimals) {
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {"", 0},
        {"abc", 0},
        {"-1", 4294967295u},
        {"0x10", 0},
        {"  12", 12},
        {"\t+5 apples", 5},
        {"x5", 0},
        {"99999999999", 2147483647u},
        {"-99999999999", 2147483648u},
        {"007", 7},
    };
    std::string document = R"(<voiceApplication><dialog name="d">)";
    for (const auto& [text, value] : cases)
        document += R"(<linkDefault id=")" + text + R"(" name="l" sourceNode="0" destinationNode="0"/>)";
    document += "</dialog></voiceApplication>";
    const VadDialog dialog = parseWhole(document).dialogs.at(L"d");
    ASSERT_EQ(cases.size(), dialog.links.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].second, dialog.links[i].id) << "'" << cases[i].first << "'";
}

TEST(VadApplicationParserTest, OnlyTheExactTextTrueIsTrue) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"(priority="true")", true}, {R"(priority="TRUE")", false}, {R"(priority="True")", false},
        {R"(priority="1")", false},   {R"(priority="yes")", false},  {"", false},
    };
    std::string document = R"(<voiceApplication><dialog name="d">)";
    for (size_t i = 0; i < cases.size(); ++i)
        document +=
            "<node id=\"" + std::to_string(i) + "\"><prompt value=\"p\" " + cases[i].first + "/></node>";
    document +=
        R"(<linkVocabulary id="1" name="v" sourceNode="0" destinationNode="1"><vocabulary>w</vocabulary>)"
        R"(</linkVocabulary></dialog><vocabulary word="g"/></voiceApplication>)";
    const VadApplication application = parseWhole(document);
    const VadDialog& dialog = application.dialogs.at(L"d");
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].second, dialog.nodes.at(static_cast<uint32_t>(i)).priority) << cases[i].first;
    EXPECT_FALSE(dialog.links.at(0).echo);
    ASSERT_EQ(1u, application.globalVocabulary.size());
    EXPECT_TRUE(application.globalVocabulary[0].enabled);
    EXPECT_TRUE(application.globalVocabulary[0].echo);
}

TEST(VadApplicationParserTest, LinkWordsAreTrimmedAndTheMarkerCut) {
    struct Case {
        std::string element;
        std::wstring word;
        bool marked;
    };
    const std::vector<Case> cases = {
        {"<vocabulary>\t two \r\n</vocabulary>", L"two", false},
        {"<vocabulary>three;TSI</vocabulary>", L"three", true},
        {"<vocabulary>four ;TSI</vocabulary>", L"four ", true},
        {"<vocabulary> five;TSI;TSI x </vocabulary>", L"five", true},
        {"<vocabulary/>", L"", false},
        {"<vocabulary> \n </vocabulary>", L"", false},
        {"<vocabulary>lost<b/>kept</vocabulary>", L"kept", false},
        // Outside the 16-bit range: one wide character from expat's surrogate pair.
        {"<vocabulary>\xF0\x9F\x98\x80 \xC3\xA9;TSI</vocabulary>", L"\U0001F600 \u00e9", true},
    };
    for (const Case& c : cases) {
        const std::string document = R"(<voiceApplication><dialog name="d"><linkVocabulary id="1" name="v" )"
                                     R"(sourceNode="0" destinationNode="1">)" +
                                     c.element + "</linkVocabulary></dialog></voiceApplication>";
        const VadApplication application = parseWhole(document);
        EXPECT_EQ(std::set<std::wstring>{c.word}, application.dialogs.at(L"d").links.at(0).vocabulary)
            << c.element;
        EXPECT_EQ(c.marked ? std::set<std::wstring>{c.word} : std::set<std::wstring>{}, application.tsiWords)
            << c.element;
    }
}

TEST(VadApplicationParserTest, ElementsActOnlyWhereTheyStandButEndTagsAlways) {
    struct Case {
        std::string body; // inside voiceApplication
        std::function<void(const VadApplication&)> check;
    };
    const std::vector<Case> cases = {
        // A node or link outside a dialog element: ignored at its start, while its children and
        // its end tag act on the current node and link of the enclosing dialog.
        {R"(<dialog name="d"><node id="3"><prompt value="p"/></node>)"
         R"(<x><node id="9"><prompt value="q"/><method name="m.f"><argument name="a" value="1"/></method></node></x>)"
         R"(</dialog>)",
         [](const VadApplication& a) {
             const VadDialog& d = a.dialogs.at(L"d");
             ASSERT_EQ(1u, d.nodes.size());
             EXPECT_EQ(L"q", d.nodes.at(3).prompt);
             EXPECT_EQ(L"m.f", d.nodes.at(3).onEntryMethod);
             EXPECT_EQ((std::map<std::wstring, std::wstring>{{L"a", L"1"}}), d.nodes.at(3).onEntryArguments);
         }},
        {R"(<dialog name="d"><linkDefault id="5" name="l" sourceNode="3" destinationNode="3"/>)"
         R"(<x><linkDefault id="6" name="m" sourceNode="4" destinationNode="4"/></x></dialog>)",
         [](const VadApplication& a) {
             const VadDialog& d = a.dialogs.at(L"d");
             ASSERT_EQ(2u, d.links.size());
             EXPECT_EQ(5u, d.links[1].id);
             EXPECT_EQ(3u, d.links[1].sourceNodeId);
         }},
        {R"(<dialog name="d"><startNode id="1"/></dialog><dialog name="d"><startNode id="2"/></dialog>)",
         [](const VadApplication& a) {
             ASSERT_EQ(1u, a.dialogs.size());
             EXPECT_EQ(2u, a.dialogs.at(L"d").startNodeId);
         }},
        {R"(<dialog name="d"><node id="1" name="first" helpPrompt="h"><prompt value="p"/></node>)"
         R"(<node id="1"><prompt value="q"/></node></dialog>)",
         [](const VadApplication& a) {
             const VadDialog& d = a.dialogs.at(L"d");
             ASSERT_EQ(1u, d.nodes.size());
             EXPECT_EQ(L"", d.nodes.at(1).name);
             EXPECT_EQ(L"q", d.nodes.at(1).prompt);
             EXPECT_EQ(L"h", d.nodes.at(1).helpPrompt);
         }},
        {R"(<dialog name="d"><node id="1" prompt="attribute"><prompt value="child"/></node></dialog>)",
         [](const VadApplication& a) { EXPECT_EQ(L"child", a.dialogs.at(L"d").nodes.at(1).prompt); }},
        {"<dialog name=\"d\xF0\x9F\x98\x80\"><node id=\"1\"><prompt "
         "value=\"x\xF0\x9F\x98\x80y\"/></node></dialog>",
         [](const VadApplication& a) {
             EXPECT_EQ(L"x\U0001F600y", a.dialogs.at(L"d\U0001F600").nodes.at(1).prompt);
         }},
        {R"(<start type="script" value=""/><start type="script" value="m.main"/>)",
         [](const VadApplication& a) { EXPECT_EQ(L"m.main", a.startScript); }},
        {R"(<vocabulary word="g" enabled="false"/><dialog name="d"><vocabulary word="h"/></dialog>)",
         [](const VadApplication& a) {
             ASSERT_EQ(1u, a.globalVocabulary.size());
             EXPECT_EQ(L"g", a.globalVocabulary[0].word);
             EXPECT_FALSE(a.globalVocabulary[0].enabled);
         }},
        // A dialog nested where no dialog belongs keeps the current one; its end stores that.
        {R"(<dialog name="d"><startNode id="4"/><dialog name="inner"/></dialog>)",
         [](const VadApplication& a) {
             ASSERT_EQ(1u, a.dialogs.size());
             EXPECT_EQ(4u, a.dialogs.at(L"d").startNodeId);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        c.check(parseWhole("<voiceApplication>" + c.body + "</voiceApplication>"));
    }
}
