// The language-string ids a part of the tree asks for, read from its sources, and the check of
// those ids against the shipped systring.vtx files.
//
// The sources are scanned, not listed in a test, so a new id cannot be forgotten: every call of a
// function that reaches the language strings must give its id as a number, a named constant, a
// ternary of those, a variable assigned numbers in its file, a parameter of a function that then
// counts as a text function itself, or a field of a table's entries; any other form is reported
// as unreadable until the scan learns it (or the test names the ids the site can compute). So
// are a call with a number of arguments that no declaration of the name takes, and a way in used
// other than by a call.
#pragma once

#include "DidaruzuDovodoro/Language/SystringFileReader.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace testsupport {

struct SystringSource {
    std::string path;
    std::string text; // comments and the contents of literals blanked, offsets kept
};

// A function through which code asks for a language string: the id is its argument `index`, and
// a call gives it between minArguments and maxArguments arguments (a name of another arity is
// another function).
struct SystringFunction {
    SystringFunction(std::string name, std::size_t index, std::size_t minArguments, std::size_t maxArguments,
                     bool zeroAsksForNothing = false, std::string stem = {})
        : name(std::move(name)), index(index), minArguments(minArguments), maxArguments(maxArguments),
          zeroAsksForNothing(zeroAsksForNothing), stem(std::move(stem)) {}

    std::string name;
    std::size_t index;
    std::size_t minArguments;
    std::size_t maxArguments;
    bool zeroAsksForNothing; // an id of 0 speaks nothing (the error reports)
    // Where the scan found a forwarder (the path without its extension); empty for a root. A file
    // that declares its own function of the name and arity calls that one instead.
    std::string stem;

    bool operator<(const SystringFunction& other) const {
        return std::tie(name, index, minArguments, maxArguments, stem) <
               std::tie(other.name, other.index, other.minArguments, other.maxArguments, other.stem);
    }
};

// What a scan found: the ids, the call sites it could not read, and the text functions it knows.
struct SystringScan {
    std::set<int32_t> ids;
    std::map<int32_t, std::set<std::string>> sites; // id -> "path:line" of the calls asking for it
    std::vector<std::string> unreadable;            // "path:line: what"
    std::set<SystringFunction> textFunctions;
};

namespace systringscan {

// Blanks comments and the insides of string and character literals, keeping every offset and
// line break, so that the scan sees code only.
inline std::string codeOnly(const std::string& in) {
    std::string out = in;
    enum { CODE, LINE_COMMENT, BLOCK_COMMENT, STRING, RAW_STRING, CHAR } state = CODE;
    std::string rawEnd;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        const char next = i + 1 < in.size() ? in[i + 1] : '\0';
        switch (state) {
        case CODE:
            if (c == '/' && next == '/')
                state = LINE_COMMENT, out[i] = ' ';
            else if (c == '/' && next == '*')
                state = BLOCK_COMMENT, out[i] = ' ';
            else if (c == '"' && i > 0 && in[i - 1] == 'R') {
                const std::size_t open = in.find('(', i);
                rawEnd = ")" + in.substr(i + 1, open - i - 1) + "\"";
                state = RAW_STRING;
            } else if (c == '"')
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
        case RAW_STRING:
            if (in.compare(i, rawEnd.size(), rawEnd) == 0) {
                i += rawEnd.size() - 1;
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

inline std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

inline int lineOf(const std::string& text, std::size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

inline bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The offset of the bracket that closes the one at `open`, npos when there is none.
inline std::size_t closing(const std::string& text, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(' || text[i] == '{' || text[i] == '[')
            ++depth;
        else if ((text[i] == ')' || text[i] == '}' || text[i] == ']') && --depth == 0)
            return i;
    }
    return std::string::npos;
}

// The top-level parts between the brackets at `open` and `close`, split at commas.
inline std::vector<std::string> splitArguments(const std::string& text, std::size_t open, std::size_t close) {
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

// A parameter declaration ("std::int32_t id", "const std::wstring& key", "int id = 0"): its name
// and whether it has a default, or no name.
struct Parameter {
    std::string name;
    bool hasDefault = false;
};

inline std::optional<Parameter> parameterOf(std::string argument) {
    static const std::regex declaration(
        R"(^(?:const\s+)?(?:unsigned\s+|signed\s+)?[A-Za-z_][\w:]*(?:<[^()]*>)?[\s&*]+(?:const\s+)?([A-Za-z_]\w*)$)");
    Parameter parameter;
    if (const auto equals = argument.find('='); equals != std::string::npos) {
        argument = trim(argument.substr(0, equals));
        parameter.hasDefault = true;
    }
    std::smatch match;
    if (!std::regex_match(argument, match, declaration))
        return std::nullopt;
    parameter.name = match[1].str();
    return parameter;
}

// Whether the name at `at` is declared or defined there rather than called: a type precedes it
// ("std::wstring text(", "const wchar_t* NuvoMainFrame::text(") or every argument declares one.
inline bool isDeclaration(const std::string& text, std::size_t at,
                          const std::vector<std::string>& arguments) {
    std::size_t i = at;
    while (i >= 2 && text.compare(i - 2, 2, "::") == 0) { // a qualifier "Class::"
        i -= 2;
        while (i > 0 && isWordChar(text[i - 1]))
            --i;
    }
    while (i > 0 && std::isspace(static_cast<unsigned char>(text[i - 1])))
        --i;
    if (i > 0 && (text[i - 1] == '*' || text[i - 1] == '&'))
        return true;
    if (i > 0 && text[i - 1] == '>' && !(i > 1 && text[i - 2] == '-'))
        return true;
    std::size_t wordEnd = i;
    while (i > 0 && isWordChar(text[i - 1]))
        --i;
    static const std::set<std::string> notTypes{"return", "throw", "case", "else", "co_return", "new"};
    if (wordEnd > i && !std::isdigit(static_cast<unsigned char>(text[i])) &&
        !notTypes.contains(text.substr(i, wordEnd - i)))
        return true;
    return !arguments.empty() &&
           std::all_of(arguments.begin(), arguments.end(),
                       [](const std::string& argument) { return parameterOf(argument).has_value(); });
}

// A function body that holds an offset: the function's name and its parameters.
struct Enclosing {
    std::string name;
    std::vector<Parameter> parameters; // an unnamed one has an empty name
};

// The offset of `wanted` outside brackets (a ':' that is half of "::" does not count).
inline std::size_t topLevel(const std::string& text, char wanted) {
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '{' || c == '[')
            ++depth;
        else if (c == ')' || c == '}' || c == ']')
            --depth;
        else if (c == wanted && depth == 0) {
            const bool scope =
                c == ':' && ((i + 1 < text.size() && text[i + 1] == ':') || (i > 0 && text[i - 1] == ':'));
            if (!scope)
                return i;
        }
    }
    return std::string::npos;
}

// Whether a parameter declaration has an integer type ("uint16_t id", "unsigned short textId").
inline bool isIntegerParameter(const std::string& declaration) {
    static const std::regex integer(
        R"(\b(?:(?:std::)?u?int(?:8|16|32|64)?_t|int|short|long|unsigned|signed|(?:std::)?size_t)\b)");
    return std::regex_search(declaration, integer);
}

inline std::string stemOf(const std::string& path) {
    const std::filesystem::path p(path);
    return (p.parent_path() / p.stem()).string();
}

} // namespace systringscan

// The C++ sources (.cpp, .h) under the folders, read and blanked for the scan; folders named
// "tests", "testsupport" or "bench" are left out, and so are the paths holding one of `skipped`.
inline std::vector<SystringSource> readSystringSources(const std::filesystem::path& root,
                                                       const std::vector<std::string>& folders,
                                                       const std::vector<std::string>& skipped = {}) {
    namespace fs = std::filesystem;
    std::vector<SystringSource> sources;
    for (const std::string& folder : folders) {
        for (auto it = fs::recursive_directory_iterator(root / folder);
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            if (it->is_directory() && (name == "tests" || name == "testsupport" || name == "bench")) {
                it.disable_recursion_pending();
                continue;
            }
            const std::string extension = it->path().extension().string();
            if (!it->is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            const std::string path = it->path().string();
            if (std::any_of(skipped.begin(), skipped.end(),
                            [&](const std::string& part) { return path.find(part) != std::string::npos; }))
                continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            sources.push_back({path, systringscan::codeOnly(text.str())});
        }
    }
    std::sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return sources;
}

// A call site whose id is computed, with the ids it can ask for: the file (a suffix of its path)
// and the expression as the scan reads it (the argument, or the initialiser of the variable the
// argument names).
struct SystringComputedSite {
    std::string file;
    std::string expression;
    std::set<int32_t> ids;
};

class SystringIdScanner {
public:
    // roots: the ways into the language strings; functions that forward a parameter to one of
    // them are found by the scan. computed: the sites whose ids the scan cannot read itself.
    SystringIdScanner(std::vector<SystringSource> sources, std::vector<SystringFunction> roots,
                      std::vector<SystringComputedSite> computed = {})
        : m_sources(std::move(sources)), m_roots(roots.begin(), roots.end()), m_computed(std::move(computed)),
          m_computedUsed(m_computed.size(), false) {
        for (const SystringSource& source : m_sources)
            m_index.push_back(indexOf(source));
    }

    SystringScan run() {
        // A parameter forwarded to a text function makes its function one too: each round scans
        // the calls of the functions the last round found, until none is new.
        std::set<SystringFunction> fresh = m_roots;
        m_scan.textFunctions = m_roots;
        while (!fresh.empty()) {
            const std::set<SystringFunction> known = m_scan.textFunctions;
            for (std::size_t s = 0; s < m_sources.size(); ++s)
                scanCalls(s, fresh);
            fresh.clear();
            std::set_difference(m_scan.textFunctions.begin(), m_scan.textFunctions.end(), known.begin(),
                                known.end(), std::inserter(fresh, fresh.begin()));
        }
        for (std::size_t s = 0; s < m_sources.size(); ++s)
            scanRootsAsValues(s);
        for (std::size_t c = 0; c < m_computed.size(); ++c)
            if (!m_computedUsed[c])
                m_scan.unreadable.push_back(m_computed[c].file + ": no call site computes its id as " +
                                            m_computed[c].expression);
        return m_scan;
    }

private:
    // What the scan looks up in a source, found once.
    struct Index {
        std::map<std::string, std::vector<std::size_t>> calls;        // name -> offsets of "name("
        std::vector<std::pair<std::size_t, std::size_t>> bodies;      // function: name to closing '}'
        std::map<std::string, std::vector<int32_t>> assigned;         // "name = 5;" (also in enumerations)
        std::map<std::string, std::vector<int32_t>> constants;        // constexpr and enumerators
        std::map<std::string, std::vector<std::string>> initialisers; // "name = <expression>;"
        std::string stem;
    };

    static Index indexOf(const SystringSource& source) {
        using namespace systringscan;
        static const std::regex constexprWord(R"(\bconstexpr\b)");
        static const std::set<std::string> statements{"if",    "for",    "while", "switch",
                                                      "catch", "return", "sizeof"};
        const std::string& text = source.text;
        Index index;
        index.stem = stemOf(source.path);
        for (std::size_t i = 0; i < text.size();) {
            if (!isWordChar(text[i]) || (i > 0 && isWordChar(text[i - 1]))) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < text.size() && isWordChar(text[end]))
                ++end;
            std::size_t after = end;
            while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])))
                ++after;
            if (after < text.size() && text[after] == '(' &&
                !std::isdigit(static_cast<unsigned char>(text[i])))
                index.calls[text.substr(i, end - i)].push_back(i);
            i = end;
        }
        // Function bodies: "name(parameters) [const] [override] [noexcept] {".
        for (std::size_t brace = text.find('{'); brace != std::string::npos;
             brace = text.find('{', brace + 1)) {
            std::size_t j = brace;
            for (bool stripped = true; stripped;) {
                while (j > 0 && std::isspace(static_cast<unsigned char>(text[j - 1])))
                    --j;
                stripped = false;
                for (const std::string word : {"const", "override", "noexcept", "final"})
                    if (j >= word.size() && text.compare(j - word.size(), word.size(), word) == 0 &&
                        !(j > word.size() && isWordChar(text[j - word.size() - 1]))) {
                        j -= word.size();
                        stripped = true;
                    }
            }
            if (j < 2 || text[j - 1] != ')')
                continue;
            const std::size_t open = text.find_last_of("()", j - 2);
            if (open == std::string::npos || text[open] != '(')
                continue; // none, or parameters with parentheses of their own
            std::size_t nameEnd = open;
            while (nameEnd > 0 && std::isspace(static_cast<unsigned char>(text[nameEnd - 1])))
                --nameEnd;
            std::size_t nameBegin = nameEnd;
            while (nameBegin > 0 && isWordChar(text[nameBegin - 1]))
                --nameBegin;
            if (nameBegin == nameEnd || std::isdigit(static_cast<unsigned char>(text[nameBegin])) ||
                statements.contains(text.substr(nameBegin, nameEnd - nameBegin)))
                continue;
            const std::size_t end = closing(text, brace);
            if (end != std::string::npos)
                index.bodies.emplace_back(nameBegin, end);
        }
        // "name = expression;" and "name = 5," (an enumerator): a plain '=' (not part of "==",
        // "<=", "+=" and the like).
        for (std::size_t at = text.find('='); at != std::string::npos; at = text.find('=', at + 1)) {
            if ((at + 1 < text.size() && text[at + 1] == '=') ||
                (at > 0 && std::string("=<>!+-*/%&|^").find(text[at - 1]) != std::string::npos))
                continue;
            std::size_t end = at;
            while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])))
                --end;
            std::size_t begin = end;
            while (begin > 0 && isWordChar(text[begin - 1]))
                --begin;
            if (begin == end || std::isdigit(static_cast<unsigned char>(text[begin])))
                continue;
            const std::string name = text.substr(begin, end - begin);
            std::size_t digits = at + 1;
            while (digits < text.size() && std::isspace(static_cast<unsigned char>(text[digits])))
                ++digits;
            std::size_t after = digits;
            while (after < text.size() && std::isdigit(static_cast<unsigned char>(text[after])))
                ++after;
            std::size_t terminator = after;
            while (terminator < text.size() &&
                   std::string("uUlL").find(text[terminator]) != std::string::npos)
                ++terminator;
            while (terminator < text.size() && std::isspace(static_cast<unsigned char>(text[terminator])))
                ++terminator;
            const bool isNumber = after > digits && after - digits <= 9 && terminator < text.size() &&
                                  std::string(";,}").find(text[terminator]) != std::string::npos &&
                                  !(after < text.size() && (text[after] == 'x' || text[after] == '.'));
            if (isNumber) {
                const int32_t number = std::stoi(text.substr(digits, after - digits));
                index.assigned[name].push_back(number);
                // A constant: an enumerator, or a constexpr definition (the word in its statement).
                const std::size_t statement = text.find_last_of(";{}", begin == 0 ? 0 : begin - 1);
                const std::size_t from = statement == std::string::npos ? 0 : statement + 1;
                if (text[terminator] != ';' ||
                    std::regex_search(text.substr(from, begin - from), constexprWord))
                    index.constants[name].push_back(number);
                continue;
            }
            // A longer expression is kept for the computed sites; tables and bodies are not.
            const std::size_t semicolon = text.find(';', at);
            if (semicolon == std::string::npos || semicolon - at > 240)
                continue;
            const std::string expression = text.substr(at + 1, semicolon - at - 1);
            if (expression.find('{') == std::string::npos)
                index.initialisers[name].push_back(normalised(expression));
        }
        return index;
    }

    static std::string normalised(const std::string& expression) {
        std::string out;
        for (const char c : systringscan::trim(expression)) {
            if (std::isspace(static_cast<unsigned char>(c))) {
                if (!out.empty() && out.back() != ' ')
                    out += ' ';
            } else {
                out += c;
            }
        }
        return out;
    }

    std::string where(std::size_t s, std::size_t at) const {
        return m_sources[s].path + ":" + std::to_string(systringscan::lineOf(m_sources[s].text, at));
    }

    void addId(int32_t id, bool zeroAsksForNothing, const std::string& site) {
        if (id == 0 && zeroAsksForNothing)
            return;
        m_scan.ids.insert(id);
        m_scan.sites[id].insert(site);
    }

    // The declarations and definitions of a name in the sources whose index passes `inFile`:
    // each one's parameters as written (with their defaults).
    template <class Filter>
    std::vector<std::vector<std::string>> declarationsOf(const std::string& name, Filter inFile) {
        using namespace systringscan;
        auto known = m_declarations.find(name);
        if (known == m_declarations.end()) {
            auto& found = m_declarations[name];
            for (std::size_t o = 0; o < m_sources.size(); ++o) {
                const auto calls = m_index[o].calls.find(name);
                if (calls == m_index[o].calls.end())
                    continue;
                const std::string& text = m_sources[o].text;
                for (const std::size_t at : calls->second) {
                    const std::size_t open = text.find('(', at);
                    const std::size_t close = closing(text, open);
                    if (close == std::string::npos)
                        continue;
                    auto parts = splitArguments(text, open, close);
                    if (isDeclaration(text, at, parts))
                        found.emplace_back(o, std::move(parts));
                }
            }
            known = m_declarations.find(name);
        }
        std::vector<std::vector<std::string>> declarations;
        for (const auto& [o, parts] : known->second)
            if (inFile(o))
                declarations.push_back(parts);
        return declarations;
    }

    static std::size_t requiredOf(const std::vector<std::string>& parts) {
        return static_cast<std::size_t>(std::count_if(parts.begin(), parts.end(), [](const std::string& p) {
            return p.find('=') == std::string::npos;
        }));
    }

    // The argument counts that some declaration or definition of the name accepts.
    const std::set<std::size_t>& declaredArities(const std::string& name) {
        const auto known = m_arities.find(name);
        if (known != m_arities.end())
            return known->second;
        std::set<std::size_t>& arities = m_arities[name];
        for (const auto& parts : declarationsOf(name, [](std::size_t) { return true; }))
            for (std::size_t count = requiredOf(parts); count <= parts.size(); ++count)
                arities.insert(count);
        return arities;
    }

    // Whether the source (or its header or source beside it) declares or defines a function of
    // that name taking that many arguments whose argument `index` is not a number: its calls
    // there mean that one. (A declaration with a number there is the forwarder's interface.)
    bool declaresOwn(std::size_t s, const std::string& name, std::size_t arguments, std::size_t index) {
        const auto declarations =
            declarationsOf(name, [&](std::size_t o) { return m_index[o].stem == m_index[s].stem; });
        return std::any_of(
            declarations.begin(), declarations.end(), [&](const std::vector<std::string>& parts) {
                return parts.size() == arguments && !systringscan::isIntegerParameter(parts[index]);
            });
    }

    void scanCalls(std::size_t s, const std::set<SystringFunction>& functions) {
        using namespace systringscan;
        const std::string& text = m_sources[s].text;
        for (const SystringFunction& function : functions) {
            const auto calls = m_index[s].calls.find(function.name);
            if (calls == m_index[s].calls.end())
                continue;
            const bool elsewhere = !function.stem.empty() && function.stem != m_index[s].stem;
            for (const std::size_t at : calls->second) {
                const std::size_t open = text.find('(', at);
                const std::size_t close = closing(text, open);
                if (close == std::string::npos) {
                    m_scan.unreadable.push_back(where(s, at) + ": " + function.name +
                                                " without its arguments");
                    continue;
                }
                const std::vector<std::string> arguments = splitArguments(text, open, close);
                if (isDeclaration(text, at, arguments))
                    continue;
                if (arguments.size() < function.minArguments || arguments.size() > function.maxArguments) {
                    // Another function of that name, when one is declared that takes that many.
                    if (!declaredArities(function.name).contains(arguments.size()))
                        m_scan.unreadable.push_back(where(s, at) + ": " + function.name + " with " +
                                                    std::to_string(arguments.size()) +
                                                    " arguments, and no declaration takes that many");
                    continue;
                }
                if (elsewhere && declaresOwn(s, function.name, arguments.size(), function.index))
                    continue;
                if (!readId(s, at, arguments[function.index], function.zeroAsksForNothing))
                    m_scan.unreadable.push_back(where(s, at) + ": " + function.name + "(... " +
                                                normalised(arguments[function.index]) + " ...)");
            }
        }
    }

    // A way in used other than by a call (its address taken, kept in a function object) hides its
    // callers from the scan.
    void scanRootsAsValues(std::size_t s) {
        using namespace systringscan;
        const std::string& text = m_sources[s].text;
        std::set<std::string> names;
        for (const SystringFunction& root : m_roots)
            names.insert(root.name);
        for (const std::string& name : names) {
            for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
                const std::size_t end = at + name.size();
                if ((at > 0 && isWordChar(text[at - 1])) || (end < text.size() && isWordChar(text[end])))
                    continue;
                std::size_t after = end;
                while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])))
                    ++after;
                if (after < text.size() && text[after] == '(')
                    continue;
                m_scan.unreadable.push_back(where(s, at) + ": " + name + " used other than by a call");
            }
        }
    }

    // The ids of a computed site for this expression in this source, if the caller named it.
    bool readComputed(std::size_t s, const std::string& expression, bool zeroAsksForNothing, std::size_t at) {
        const std::string& path = m_sources[s].path;
        bool found = false;
        for (std::size_t c = 0; c < m_computed.size(); ++c) {
            const SystringComputedSite& site = m_computed[c];
            if (path.size() < site.file.size() ||
                path.compare(path.size() - site.file.size(), site.file.size(), site.file) != 0 ||
                normalised(site.expression) != expression)
                continue;
            for (const int32_t id : site.ids)
                addId(id, zeroAsksForNothing, where(s, at));
            m_computedUsed[c] = true;
            found = true;
        }
        return found;
    }

    // Adds the ids an expression can take; false when its form is not one the scan knows.
    bool readId(std::size_t s, std::size_t at, std::string expression, bool zeroAsksForNothing) {
        using namespace systringscan;
        static const std::regex cast(R"(^static_cast<[^<>]*>\((.*)\)$)");
        static const std::regex number(R"(^([0-9]{1,9})[uUlL]*$)");
        static const std::regex identifier(R"(^[A-Za-z_]\w*$)");
        static const std::regex field(R"(^[A-Za-z_]\w*(?:\[[^\]]*\])?\s*(?:->|\.)\s*([A-Za-z_]\w*)$)");
        std::smatch match;
        expression = normalised(expression);
        while (expression.size() > 2 && expression.front() == '(' &&
               closing(expression, 0) == expression.size() - 1)
            expression = normalised(expression.substr(1, expression.size() - 2));
        if (readComputed(s, expression, zeroAsksForNothing, at))
            return true;
        if (std::regex_match(expression, match, cast))
            return readId(s, at, match[1].str(), zeroAsksForNothing);
        if (std::regex_match(expression, match, number)) {
            addId(std::stoi(match[1].str()), zeroAsksForNothing, where(s, at));
            return true;
        }
        if (const auto question = topLevel(expression, '?'); question != std::string::npos) {
            const std::string choices = expression.substr(question + 1);
            const auto colon = topLevel(choices, ':');
            return colon != std::string::npos &&
                   readId(s, at, choices.substr(0, colon), zeroAsksForNothing) &&
                   readId(s, at, choices.substr(colon + 1), zeroAsksForNothing);
        }
        if (std::regex_match(expression, match, field))
            return readTableField(s, at, match[1].str(), zeroAsksForNothing);
        if (!std::regex_match(expression, identifier))
            return false;
        if (const auto enclosing = enclosingFunction(s, at)) {
            const auto& parameters = enclosing->parameters;
            const auto it =
                std::find_if(parameters.begin(), parameters.end(),
                             [&](const Parameter& parameter) { return parameter.name == expression; });
            if (it != parameters.end()) {
                // The defaults may be given where it is declared (its header) instead.
                auto required = static_cast<std::size_t>(std::count_if(
                    parameters.begin(), parameters.end(), [](const Parameter& p) { return !p.hasDefault; }));
                for (const auto& parts : declarationsOf(
                         enclosing->name, [&](std::size_t o) { return m_index[o].stem == m_index[s].stem; }))
                    if (parts.size() == parameters.size())
                        required = std::min(required, requiredOf(parts));
                const SystringFunction forwarder(enclosing->name,
                                                 static_cast<std::size_t>(it - parameters.begin()), required,
                                                 parameters.size(), zeroAsksForNothing, m_index[s].stem);
                // A root's own definition forwards too; the root, as the caller gave it, stands.
                const bool isRoot =
                    std::any_of(m_roots.begin(), m_roots.end(), [&](const SystringFunction& root) {
                        return root.name == forwarder.name && root.index == forwarder.index &&
                               root.minArguments == forwarder.minArguments &&
                               root.maxArguments == forwarder.maxArguments;
                    });
                if (!isRoot)
                    m_scan.textFunctions.insert(forwarder);
                return true;
            }
        }
        return readNamedValue(s, at, expression, zeroAsksForNothing);
    }

    // The function body around an offset: its name and parameters.
    std::optional<systringscan::Enclosing> enclosingFunction(std::size_t s, std::size_t at) const {
        using namespace systringscan;
        static const std::regex header(R"(^\b([A-Za-z_]\w*)\s*\(([^()]*)\))");
        std::optional<std::pair<std::size_t, std::size_t>> innermost;
        for (const auto& body : m_index[s].bodies)
            if (body.first <= at && at <= body.second && (!innermost || body.first > innermost->first))
                innermost = body;
        if (!innermost)
            return std::nullopt;
        const std::string& text = m_sources[s].text;
        const std::string head =
            text.substr(innermost->first, text.find('{', innermost->first) - innermost->first);
        std::smatch match;
        if (!std::regex_search(head, match, header))
            return std::nullopt;
        Enclosing found{match[1].str(), {}};
        const std::string parameters = match[2].str();
        for (const std::string& parameter : splitArguments("(" + parameters + ")", 0, parameters.size() + 1))
            found.parameters.push_back(parameterOf(parameter).value_or(Parameter{}));
        return found;
    }

    // The values of a name: assigned numbers in the expression's own file, else a constant
    // (constexpr or enumerator) of the file's header or source, else of any source; a variable
    // initialised with an expression is read as that expression's computed site.
    bool readNamedValue(std::size_t s, std::size_t at, const std::string& name, bool zeroAsksForNothing) {
        const auto add = [&](const std::map<std::string, std::vector<int32_t>>& values) {
            const auto it = values.find(name);
            if (it == values.end())
                return false;
            for (const int32_t id : it->second)
                addId(id, zeroAsksForNothing, where(s, at));
            return true;
        };
        if (add(m_index[s].assigned))
            return true;
        bool found = false;
        for (std::size_t o = 0; o < m_sources.size(); ++o)
            if (o != s && m_index[o].stem == m_index[s].stem)
                found = add(m_index[o].constants) || found;
        if (found)
            return true;
        if (const auto it = m_index[s].initialisers.find(name); it != m_index[s].initialisers.end()) {
            bool all = true;
            for (const std::string& expression : it->second)
                all = readComputed(s, expression, zeroAsksForNothing, at) && all;
            if (!all)
                m_scan.unreadable.push_back(where(s, at) + ": " + name + " = " + it->second.front());
            return true;
        }
        for (std::size_t o = 0; o < m_sources.size(); ++o)
            found = add(m_index[o].constants) || found;
        return found;
    }

    // A field of table entries ("error.systringId", "entry->systringId"): the structures that
    // declare it, and that field of every entry of each array of one of them.
    bool readTableField(std::size_t s, std::size_t at, const std::string& fieldName,
                        bool zeroAsksForNothing) {
        using namespace systringscan;
        static const std::regex structure(R"(\b(?:struct|class)\s+([A-Za-z_]\w*)\s*(?:final\s*)?\{)");
        bool found = false;
        for (std::size_t d = 0; d < m_sources.size(); ++d) {
            const std::string& text = m_sources[d].text;
            if (text.find(fieldName) == std::string::npos)
                continue;
            for (auto it = std::sregex_iterator(text.begin(), text.end(), structure);
                 it != std::sregex_iterator(); ++it) {
                const std::size_t open = static_cast<std::size_t>(it->position(0) + it->length(0) - 1);
                const std::size_t close = closing(text, open);
                if (close == std::string::npos)
                    continue;
                const auto index = fieldIndex(text.substr(open + 1, close - open - 1), fieldName);
                if (!index)
                    continue;
                const std::string type = (*it)[1].str();
                bool anyTable = false;
                for (std::size_t t = 0; t < m_sources.size(); ++t)
                    anyTable = readTables(t, type, *index, zeroAsksForNothing) || anyTable;
                if (!anyTable)
                    m_scan.unreadable.push_back(where(s, at) + ": " + type + "::" + fieldName +
                                                " without a table of entries");
                found = true;
            }
        }
        return found;
    }

    // The position of a data member among the members of a structure's body, if it has it.
    static std::optional<std::size_t> fieldIndex(const std::string& body, const std::string& fieldName) {
        using namespace systringscan;
        static const std::regex member(
            R"(^(?:const\s+)?[A-Za-z_][\w:<>,\s]*[\s&*]+([A-Za-z_]\w*)\s*(?:=.*|\{.*\})?$)");
        std::size_t index = 0;
        int depth = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i < body.size(); ++i) {
            const char c = body[i];
            if (c == '{' || c == '(')
                ++depth;
            else if (c == '}' || c == ')') {
                if (--depth == 0 && c == '}')
                    start = i + 1; // a member function's body ends the declaration
            } else if (c == ';' && depth == 0) {
                const std::string declaration = trim(body.substr(start, i - start));
                start = i + 1;
                std::smatch match;
                if (declaration.find("static") != std::string::npos ||
                    declaration.find("using") != std::string::npos ||
                    !std::regex_match(declaration, match, member))
                    continue;
                if (match[1].str() == fieldName)
                    return index;
                ++index;
            }
        }
        return std::nullopt;
    }

    // Every array of the type in a source ("T name[] = {", "std::array<T, n> name{{"): the field
    // at `index` of each braced entry.
    bool readTables(std::size_t s, const std::string& type, std::size_t index, bool zeroAsksForNothing) {
        using namespace systringscan;
        const std::string& text = m_sources[s].text;
        if (text.find(type) == std::string::npos)
            return false;
        const std::regex table("(?:\\b" + type + "\\s+\\w+\\s*\\[[^\\]]*\\]|std::array\\s*<\\s*" + type +
                               "\\s*,[^>]*>\\s*\\w+)\\s*=?\\s*\\{");
        bool found = false;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), table); it != std::sregex_iterator();
             ++it) {
            const std::size_t open = static_cast<std::size_t>(it->position(0) + it->length(0) - 1);
            const std::size_t close = closing(text, open);
            if (close == std::string::npos)
                continue;
            found = true;
            // The innermost braces are the entries; other elements (a named end entry) carry none.
            for (std::size_t i = open + 1; i < close; ++i) {
                if (text[i] != '{')
                    continue;
                const std::size_t end = closing(text, i);
                if (text.substr(i + 1, end - i - 1).find('{') != std::string::npos)
                    continue;
                const std::vector<std::string> elements = splitArguments(text, i, end);
                if (index >= elements.size() || !readId(s, i, elements[index], zeroAsksForNothing))
                    m_scan.unreadable.push_back(where(s, i) + ": " + type + " entry " +
                                                normalised(text.substr(i, end - i + 1)));
                i = end;
            }
        }
        return found;
    }

    std::vector<SystringSource> m_sources;
    std::vector<Index> m_index;
    std::set<SystringFunction> m_roots;
    std::vector<SystringComputedSite> m_computed;
    std::vector<bool> m_computedUsed;
    std::map<std::string, std::set<std::size_t>> m_arities;
    std::map<std::string, std::vector<std::pair<std::size_t, std::vector<std::string>>>> m_declarations;
    SystringScan m_scan;
};

// The shipped language-string files of a data root: the default one and the English voice
// module's (each voice-module load copies the latter over the former).
inline std::vector<std::string> shippedSystringFiles(const std::string& dataRoot) {
    return {dataRoot + "/Common/BrontheimVoice/Systring/systring.vtx",
            dataRoot + "/Common/Modules/VoiceModule_en_US_6/systring.vtx"};
}

inline std::optional<std::wstring> systringTextOf(DidaruzuDovodoro::SystringFileReader& reader, int32_t id) {
    try {
        return std::wstring(reader.getSystring(id));
    } catch (const DidaruzuDovodoro::SystringIdNotFoundError&) {
        return std::nullopt;
    }
}

inline std::string joinedLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines)
        joined += (joined.empty() ? "" : "\n  ") + line;
    return joined;
}

// The ids of the scan that have no text (or an empty one) in the file, each with the first call
// site asking for it: " 111 (NOISESAMPPROMPT.cpp:236)".
inline std::string idsWithoutText(const SystringScan& scan, const std::string& file) {
    DidaruzuDovodoro::SystringFileReader reader(DidaruzuDovodoro::OSIL::widen(file));
    std::string missing;
    for (const int32_t id : scan.ids) {
        const auto text = systringTextOf(reader, id);
        if (text && !text->empty())
            continue;
        missing += " " + std::to_string(id);
        if (const auto sites = scan.sites.find(id); sites != scan.sites.end() && !sites->second.empty())
            missing += " (" + std::filesystem::path(*sites->second.begin()).filename().string() + ")";
    }
    return missing;
}

} // namespace testsupport
