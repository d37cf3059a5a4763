// The display's language strings against the shipped files: every id the display's sources ask
// for, read from the sources themselves, has a text in each systring.vtx of the embedded default
// data root, and the texts the display formats hold what it puts into them.
//
// The sources are scanned, not listed here, so a new id cannot be forgotten: every call of a
// function that reaches the language-string service must give its id as a number, a named
// constant, a ternary of those, a variable assigned numbers in its file, a parameter of a
// function that then counts as a text function itself, or a string-map entry; any other form
// fails the test until the scan learns it.
#include "DidaruzuDovodoro/Language/SystringFileReader.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The reader never touches the default file here, but a private root keeps it so.
[[maybe_unused]] const auto& g_root = testsupport::processDataRoot();

struct Source {
    std::string path;
    std::string text; // comments and the contents of literals blanked, offsets kept
};

// Blanks comments and the insides of string and character literals, keeping every offset and
// line break, so that the scan sees code only.
std::string codeOnly(const std::string& in) {
    std::string out = in;
    enum { CODE, LINE_COMMENT, BLOCK_COMMENT, STRING, CHAR } state = CODE;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        const char next = i + 1 < in.size() ? in[i + 1] : '\0';
        switch (state) {
        case CODE:
            if (c == '/' && next == '/')
                state = LINE_COMMENT, out[i] = ' ';
            else if (c == '/' && next == '*')
                state = BLOCK_COMMENT, out[i] = ' ';
            else if (c == '"')
                state = STRING;
            else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(in[i - 1]))))
                state = CHAR; // not a digit separator
            break;
        case LINE_COMMENT:
            if (c == '\n')
                state = CODE;
            else
                out[i] = ' ';
            break;
        case BLOCK_COMMENT:
            if (c == '*' && next == '/') {
                out[i] = out[i + 1] = ' ';
                ++i;
                state = CODE;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        case STRING:
        case CHAR:
            if (c == '\\') {
                out[i] = ' ';
                if (i + 1 < in.size())
                    out[++i] = ' ';
            } else if (c == (state == STRING ? '"' : '\'')) {
                state = CODE;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        }
    }
    return out;
}

std::vector<Source> displaySources() {
    std::vector<Source> sources;
    for (const char* folder : {"gui", "module"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(NUVOGUI_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            sources.push_back({entry.path().string(), codeOnly(text.str())});
        }
    return sources;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

int lineOf(const std::string& text, std::size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

// The offset of the bracket that closes the one at `open`, npos when there is none.
std::size_t closing(const std::string& text, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(' || text[i] == '{' || text[i] == '[')
            ++depth;
        else if ((text[i] == ')' || text[i] == '}' || text[i] == ']') && --depth == 0)
            return i;
    }
    return std::string::npos;
}

// The top-level arguments between the parentheses at `open` and `close`.
std::vector<std::string> splitArguments(const std::string& text, std::size_t open, std::size_t close) {
    std::vector<std::string> arguments;
    int depth = 0;
    std::size_t start = open + 1;
    for (std::size_t i = open + 1; i < close; ++i) {
        const char c = text[i];
        if (c == '(' || c == '{' || c == '[' || c == '<')
            ++depth;
        else if (c == ')' || c == '}' || c == ']' || (c == '>' && text[i - 1] != '-'))
            --depth;
        else if (c == ',' && depth == 0) {
            arguments.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    const std::string last = trim(text.substr(start, close - start));
    if (!last.empty() || !arguments.empty())
        arguments.push_back(last);
    return arguments;
}

// A parameter declaration ("std::int32_t id", "const std::wstring& key"): its name, else empty.
std::string parameterName(const std::string& argument) {
    static const std::regex declaration(
        R"(^(?:const\s+)?[A-Za-z_][\w:]*(?:<[^()]*>)?[\s&*]+([A-Za-z_]\w*)$)");
    std::smatch match;
    return std::regex_match(argument, match, declaration) ? match[1].str() : std::string();
}

// Whether the name at `at` is declared or defined there rather than called: a type precedes it
// ("std::wstring text(", "const wchar_t* NuvoMainFrame::text(") or every argument declares one.
bool isDeclaration(const std::string& text, std::size_t at, const std::vector<std::string>& arguments) {
    std::size_t i = at;
    while (i >= 2 && text.compare(i - 2, 2, "::") == 0) { // a qualifier "Class::"
        i -= 2;
        while (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))
            --i;
    }
    while (i > 0 && std::isspace(static_cast<unsigned char>(text[i - 1])))
        --i;
    if (i > 0 && (text[i - 1] == '*' || text[i - 1] == '&'))
        return true;
    if (i > 0 && text[i - 1] == '>' && !(i > 1 && text[i - 2] == '-'))
        return true;
    std::size_t wordEnd = i;
    while (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))
        --i;
    static const std::set<std::string> notTypes{"return", "throw", "case", "else", "co_return", "new"};
    if (wordEnd > i && !std::isdigit(static_cast<unsigned char>(text[i])) &&
        !notTypes.contains(text.substr(i, wordEnd - i)))
        return true;
    return !arguments.empty() &&
           std::all_of(arguments.begin(), arguments.end(),
                       [](const std::string& argument) { return !parameterName(argument).empty(); });
}

// A function body that holds an offset: the function's name and its parameters' names.
struct Enclosing {
    std::string name;
    std::vector<std::string> parameters;
};

std::optional<Enclosing> enclosingFunction(const std::string& text, std::size_t at) {
    static const std::regex header(
        R"(\b([A-Za-z_]\w*)\s*\(([^()]*)\)\s*(?:const\s*)?(?:override\s*)?(?:noexcept\s*)?\{)");
    static const std::set<std::string> statements{"if", "for", "while", "switch", "catch"};
    std::optional<Enclosing> innermost;
    std::size_t innermostStart = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), header); it != std::sregex_iterator();
         ++it) {
        const std::size_t brace = static_cast<std::size_t>(it->position(0) + it->length(0) - 1);
        if (brace > at)
            break;
        if (statements.contains((*it)[1].str()))
            continue;
        const std::size_t end = closing(text, brace);
        if (end == std::string::npos || end < at || brace < innermostStart)
            continue;
        Enclosing found{(*it)[1].str(), {}};
        const std::string parameters = (*it)[2].str();
        for (const std::string& parameter : splitArguments("(" + parameters + ")", 0, parameters.size() + 1))
            found.parameters.push_back(parameterName(parameter));
        innermost = found;
        innermostStart = brace;
    }
    return innermost;
}

// What the scan found: the ids, and the call sites it could not read.
struct Scan {
    std::set<int32_t> ids;
    std::vector<std::string> unreadable;
    std::map<std::string, std::size_t> textFunctions; // name -> index of its id argument
};

class IdScanner {
public:
    explicit IdScanner(std::vector<Source> sources) : m_sources(std::move(sources)) {}

    Scan run() {
        // The two ways into the service: the display's own helper and the service's operation.
        m_scan.textFunctions = {{"systringText", 1}, {"getSystring", 0}};
        // A parameter forwarded to a text function makes its function one too: repeat until no
        // new one appears.
        for (std::size_t known = 0; known != m_scan.textFunctions.size();) {
            known = m_scan.textFunctions.size();
            m_scan.ids.clear();
            m_scan.unreadable.clear();
            for (const Source& source : m_sources)
                scanCalls(source);
        }
        for (const Source& source : m_sources)
            scanStringMaps(source);
        return m_scan;
    }

private:
    void scanCalls(const Source& source) {
        const std::string& text = source.text;
        for (const auto& [name, index] : std::map(m_scan.textFunctions)) {
            const std::regex call("\\b" + name + "\\s*\\(");
            for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator();
                 ++it) {
                const std::size_t at = static_cast<std::size_t>(it->position(0));
                const std::size_t open = at + static_cast<std::size_t>(it->length(0)) - 1;
                const std::size_t close = closing(text, open);
                const std::vector<std::string> arguments = close == std::string::npos
                                                               ? std::vector<std::string>{}
                                                               : splitArguments(text, open, close);
                if (close != std::string::npos && isDeclaration(text, at, arguments))
                    continue;
                const std::string where = source.path + ":" + std::to_string(lineOf(text, at));
                if (index >= arguments.size()) {
                    m_scan.unreadable.push_back(where + ": " + name + " without its id argument");
                    continue;
                }
                if (!readId(source, at, arguments[index]))
                    m_scan.unreadable.push_back(where + ": " + name + "(... " + arguments[index] + " ...)");
            }
        }
    }

    // Adds the ids an expression can take; false when its form is not one the scan knows.
    bool readId(const Source& source, std::size_t at, std::string expression) {
        static const std::regex cast(R"(^static_cast<[^<>]*>\((.*)\)$)");
        static const std::regex number(R"(^[0-9]+$)");
        static const std::regex identifier(R"(^[A-Za-z_]\w*$)");
        static const std::regex mapEntry(R"(^\w+\s*(?:->|\.)\s*systringId$)");
        std::smatch match;
        expression = trim(expression);
        if (std::regex_match(expression, match, cast))
            return readId(source, at, match[1].str());
        if (std::regex_match(expression, number)) {
            m_scan.ids.insert(std::stoi(expression));
            return true;
        }
        if (const auto question = topLevel(expression, '?'); question != std::string::npos) {
            const std::string choices = expression.substr(question + 1);
            const auto colon = topLevel(choices, ':');
            return colon != std::string::npos && readId(source, at, choices.substr(0, colon)) &&
                   readId(source, at, choices.substr(colon + 1));
        }
        if (std::regex_match(expression, mapEntry))
            return true; // the string maps, read by scanStringMaps
        if (!std::regex_match(expression, identifier))
            return false;
        if (const auto enclosing = enclosingFunction(source.text, at)) {
            const auto& parameters = enclosing->parameters;
            if (const auto it = std::find(parameters.begin(), parameters.end(), expression);
                it != parameters.end()) {
                m_scan.textFunctions.emplace(enclosing->name,
                                             static_cast<std::size_t>(it - parameters.begin()));
                return true;
            }
        }
        return readNamedValue(source, expression);
    }

    // A constant of any source, or a variable assigned numbers in the expression's own file.
    bool readNamedValue(const Source& own, const std::string& name) {
        const std::regex constant("\\bconstexpr\\b[^;=]*\\b" + name + "\\s*=\\s*([0-9]+)\\s*;");
        const std::regex assigned("\\b" + name + "\\s*=\\s*([0-9]+)\\s*;");
        bool found = false;
        for (const Source& source : m_sources) {
            const std::regex& form = &source == &own ? assigned : constant;
            for (auto it = std::sregex_iterator(source.text.begin(), source.text.end(), form);
                 it != std::sregex_iterator(); ++it) {
                m_scan.ids.insert(std::stoi((*it)[1].str()));
                found = true;
            }
        }
        return found;
    }

    // Every `SystringMapEntry name[] = {{control, id}, ..., END_ENTRY};`: the ids.
    void scanStringMaps(const Source& source) {
        static const std::regex table(R"(SystringMapEntry\s+\w+\s*\[\s*\]\s*=\s*\{)");
        static const std::regex entry(R"(\{\s*([^{},]+?)\s*,\s*([^{},]+?)\s*\})");
        const std::string& text = source.text;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), table); it != std::sregex_iterator();
             ++it) {
            const std::size_t open = static_cast<std::size_t>(it->position(0) + it->length(0) - 1);
            const std::size_t close = closing(text, open);
            if (close == std::string::npos)
                continue;
            const std::string body = text.substr(open + 1, close - open - 1);
            for (auto e = std::sregex_iterator(body.begin(), body.end(), entry); e != std::sregex_iterator();
                 ++e)
                if (!readId(source, open, (*e)[2].str()))
                    m_scan.unreadable.push_back(source.path + ":" + std::to_string(lineOf(text, open)) +
                                                ": string map entry " + (*e)[0].str());
        }
    }

    // The offset of `wanted` outside brackets (a ':' that is half of "::" does not count).
    static std::size_t topLevel(const std::string& text, char wanted) {
        int depth = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '(' || c == '{' || c == '[')
                ++depth;
            else if (c == ')' || c == '}' || c == ']')
                --depth;
            else if (c == wanted && depth == 0) {
                const bool scope = c == ':' && ((i + 1 < text.size() && text[i + 1] == ':') ||
                                                (i > 0 && text[i - 1] == ':'));
                if (!scope)
                    return i;
            }
        }
        return std::string::npos;
    }

    std::vector<Source> m_sources;
    Scan m_scan;
};

// The shipped language-string files: the default one and the English voice module's.
const std::vector<std::string>& shippedFiles() {
    static const std::vector<std::string> files{
        SOURCE_DATA_DIR "/Common/BrontheimVoice/Systring/systring.vtx",
        SOURCE_DATA_DIR "/Common/Modules/VoiceModule_en_US_6/systring.vtx",
    };
    return files;
}

std::optional<std::wstring> textOf(DidaruzuDovodoro::SystringFileReader& reader, int32_t id) {
    try {
        return std::wstring(reader.getSystring(id));
    } catch (const DidaruzuDovodoro::SystringIdNotFoundError&) {
        return std::nullopt;
    }
}

// The scan on small sources: each form it knows gives its ids, and any other form is reported
// rather than passed over.
TEST(SystringIdScan, ReadsTheKnownFormsAndReportsAnyOther) {
    struct Case {
        const char* name;
        std::vector<const char*> files;
        std::set<int32_t> ids;
        std::size_t unreadable;
    };
    const Case cases[] = {
        {"numbers, a ternary and a cast",
         {"void f() { systringText(s, 7); systringText(s, a ? 8 : 9); "
          "svc->getSystring(static_cast<int>(10)); }"},
         {7, 8, 9, 10},
         0},
        {"a constant of another file, a variable of its own",
         {"inline constexpr std::int32_t TITLE = 11;",
          "void f() { systringText(s, TITLE); int n = 12; if (x) n = 13; systringText(s, n); }"},
         {11, 12, 13},
         0},
        {"forwarders, declared and defined, become text functions",
         {"std::wstring label(int id) const;\n"
          "std::wstring Dialog::label(int id) const { return systringText(m_s, id); }\n"
          "std::wstring line(int textId, const std::wstring& key) { return label(textId) + key; }\n"
          "void g() { setText(line(14, \"// label(99)\")); /* label(98) */ }"},
         {14},
         0},
        {"string maps",
         {"constexpr int BODY = 16;",
          "const SystringMapEntry* D::systringMap() const {\n"
          "    static const SystringMapEntry map[] = {{1, 15}, {2, BODY}, END_ENTRY};\n    return map; }\n"
          "void apply() { svc->getSystring(entry->systringId); }"},
         {15, 16},
         0},
        {"forms it does not know",
         {"void f() { systringText(s, pick()); systringText(s, unknown); auto t = [&](int i) { return "
          "systringText(s, i); }; }"},
         {},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Source> sources;
        for (const char* text : c.files)
            sources.push_back({"case" + std::to_string(sources.size()), codeOnly(text)});
        const Scan scan = IdScanner(sources).run();
        EXPECT_EQ(scan.ids, c.ids);
        EXPECT_EQ(scan.unreadable.size(), c.unreadable) << testing::PrintToString(scan.unreadable);
    }
}

TEST(ShippedSystrings, EveryIdTheDisplayAsksForHasAText) {
    const Scan scan = IdScanner(displaySources()).run();
    std::string unreadable;
    for (const std::string& site : scan.unreadable)
        unreadable += "\n  " + site;
    EXPECT_TRUE(scan.unreadable.empty()) << "call sites whose id the scan cannot read:" << unreadable;
    // The display's frame and dialogs take dozens of texts; an empty scan has lost its way.
    ASSERT_GT(scan.ids.size(), 20u);
    for (const std::string& file : shippedFiles()) {
        SCOPED_TRACE(file);
        DidaruzuDovodoro::SystringFileReader reader(DidaruzuDovodoro::OSIL::widen(file));
        std::string missing;
        for (const int32_t id : scan.ids) {
            const auto text = textOf(reader, id);
            if (!text || text->empty())
                missing += " " + std::to_string(id);
        }
        EXPECT_TRUE(missing.empty()) << "ids without a text:" << missing;
    }
}

// Either file is a voice module's language strings (the tone voice packs the default file), and
// each load copies the voice module's file over the default one: they hold the same ids.
TEST(ShippedSystrings, BothFilesHoldTheSameIds) {
    std::vector<std::set<int32_t>> ids;
    for (const std::string& file : shippedFiles()) {
        DidaruzuDovodoro::SystringFileReader reader(DidaruzuDovodoro::OSIL::widen(file));
        std::set<int32_t>& held = ids.emplace_back();
        // The terminal library asks by 16-bit id.
        for (int32_t id = 0; id <= 0xFFFF; ++id)
            if (textOf(reader, id))
                held.insert(id);
    }
    ASSERT_EQ(ids.size(), 2u);
    std::vector<int32_t> onlyInOne;
    std::set_symmetric_difference(ids[0].begin(), ids[0].end(), ids[1].begin(), ids[1].end(),
                                  std::back_inserter(onlyInOne));
    EXPECT_TRUE(onlyInOne.empty()) << "ids in one file only: " << testing::PrintToString(onlyInOne);
}

// What the display does with some texts, as the shipped files must allow it.
TEST(ShippedSystrings, TheTextsTheDisplayFormatsHoldTheirPlaceholders) {
    struct Case {
        int32_t id;
        const wchar_t* holds;
        const char* why;
    };
    const Case cases[] = {
        {1027, L"%1", "the software (and headset firmware) version goes in"},
        {1028, L"%1", "the device id goes in"},
        {1029, L"%1", "the target hardware goes in"},
        {1030, L"%1", "the device type goes in"},
        {1041, L"DRAVO", "the product suffix follows it"},
        {1043, L"DRAVO", "the product suffix follows it"},
    };
    for (const std::string& file : shippedFiles()) {
        SCOPED_TRACE(file);
        DidaruzuDovodoro::SystringFileReader reader(DidaruzuDovodoro::OSIL::widen(file));
        for (const Case& c : cases) {
            const auto text = textOf(reader, c.id);
            ASSERT_TRUE(text) << c.id;
            EXPECT_NE(text->find(c.holds), std::wstring::npos) << c.id << ": " << c.why;
        }
        // The training prompt's marks: the first before the prompt, the second after it.
        const auto marks = textOf(reader, 1033);
        ASSERT_TRUE(marks);
        EXPECT_EQ(marks->size(), 2u);
    }
}

} // namespace
