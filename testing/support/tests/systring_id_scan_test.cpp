// The language-string id scan on small sources: each form it knows gives its ids, and any other
// form is reported rather than passed over.
#include "testing/support/SystringIdScan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::SystringFunction;

// Each case is a small program of one or more files. The scanner gets the files together with the
// root functions, and the test compares the ids it found and the number of places it could not
// read.
TEST(SystringIdScan, ReadsTheKnownFormsAndReportsAnyOther) {
    struct Case {
        const char* name;
        // The files of a case are scanned as one program, and the paths matter: dir/Menu.cpp takes
        // ITEM from dir/Menu.h as 21, not the 99 defined in other/Other.cpp.
        std::vector<std::pair<const char*, const char*>> files; // path, text
        std::set<int32_t> ids;
        std::size_t unreadable;
    };
    // A value with several possible sources gives all of them: the ternary yields 8 and 9, and n
    // yields 12 and 13. In the forwarder case, label(int) passes its argument to systringText and
    // line passes its own to label, so line(14, ...) gives 14, while label(text, 2) has another
    // arity and gives nothing. The last case expects six reports: pick(), unknown, the lambda's i,
    // BASE + 1, the address of getSystring and the call with two arguments.
    const Case cases[] = {
        {"numbers, a ternary, a cast and parentheses",
         {{"a.cpp", "void f() { systringText(s, 7); systringText(s, a ? 8 : 9); "
                    "svc->getSystring(static_cast<int>(10)); svc->getSystring((11u)); }"}},
         {7, 8, 9, 10, 11},
         0},
        {"a constant of another file, a variable of its own",
         {{"a.h", "inline constexpr std::int32_t TITLE = 11;"},
          {"b.cpp", "void f() { systringText(s, TITLE); int n = 12; if (x) n = 13; systringText(s, n); }"}},
         {11, 12, 13},
         0},
        {"a constant of the file's own header before one of the same name elsewhere, enumerators",
         {{"dir/Menu.h", "enum Texts { ITEM = 21, PROMPT = 22 };"},
          {"dir/Menu.cpp", "void f() { svc->getSystring(ITEM); svc->getSystring(PROMPT); }"},
          {"other/Other.cpp", "constexpr int ITEM = 99;"}},
         {21, 22},
         0},
        {"forwarders, declared and defined, become text functions of their arity",
         {{"a.cpp", "std::wstring label(int id) const;\n"
                    "std::wstring Dialog::label(int id) const { return systringText(m_s, id); }\n"
                    "std::wstring line(int textId, const std::wstring& key) { return label(textId) + key; }\n"
                    "void label(const std::wstring& text, int flags);\n"
                    "void g() { setText(line(14, \"// label(99)\")); /* label(98) */ label(text, 2); }"}},
         {14},
         0},
        {"a forwarder with a default argument, given where it is defined or where it is declared",
         {{"a.cpp", "void say(int id, int flags = 0) { svc->getSystring(id); }\n"
                    "void C::append(int id, const std::wstring& extra) { svc->getSystring(id); }\n"
                    "void g() { say(31); say(32, 1); append(33); append(34, x); }"},
          {"a.h", "void append(int id, const std::wstring& extra = {});"}},
         {31, 32, 33, 34},
         0},
        {"a file's own function of a forwarder's name and arity that takes a text",
         {{"a.cpp", "void speak(uint32_t textId) { svc->getSystring(textId); }\nvoid g() { speak(35); }"},
          {"b.cpp",
           "void speak(const std::wstring& text) { out(text); }\nvoid h() { speak(name + L\"x\"); }"}},
         {35},
         0},
        {"0 asks for nothing where the function says so, also through a forwarder",
         {{"a.cpp",
           "void report(int code, unsigned short textId) { ERROR_errorMsg(code, focus ? textId : 0, L\"x\"); "
           "}\n"
           "void g() { report(5, 41); report(6, 0); ERROR_errorMsg(7, 0, L\"y\"); svc->getSystring(0); }"}},
         {0, 41},
         0},
        {"fields of table entries, with a named end entry",
         {{"a.h", "struct MapEntry { int controlId; int systringId; };\n"
                  "struct Error { int number; unsigned short textId = 0; const wchar_t* text; };"},
          {"a.cpp",
           "constexpr int BODY = 16;\n"
           "static const MapEntry map[] = {{1, 15}, {2, BODY}, END_ENTRY};\n"
           "constexpr std::array<Error, 2> ERRORS{{{4611, 87, L\"a, b\"}, {4612, 88, L\"c\"}}};\n"
           "void apply() { svc->getSystring(entry->systringId); svc->getSystring(ERRORS[i].textId); }"}},
         {15, 16, 87, 88},
         0},
        {"a field without a table, a field of no structure",
         {{"a.cpp", "struct Prompt { int id; };\n"
                    "void f(const Prompt& p) { svc->getSystring(p.id); svc->getSystring(q.unknownField); }"}},
         {},
         2},
        {"forms it does not know, and a way in taken as a value",
         {{"a.cpp",
           "void f() { systringText(s, pick()); systringText(s, unknown); auto t = [&](int i) { return "
           "systringText(s, i); }; svc->getSystring(BASE + 1); auto g = &getSystring; svc->getSystring(1, "
           "2); }"}},
         {},
         6},
    };
    // The first number is the position of the id argument, counted from 0, and the next two match
    // the number of arguments in the calls above. The last flag of ERROR_errorMsg makes an id of 0
    // mean no text: ERROR_errorMsg(7, 0, ...) adds nothing, whereas getSystring(0) adds the id 0.
    const std::vector<SystringFunction> roots = {
        {"systringText", 1, 2, 2}, {"getSystring", 0, 1, 1}, {"ERROR_errorMsg", 1, 3, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so constants and forwarders of one case cannot reach the next.
        std::vector<testsupport::SystringSource> sources;
        // Strings and comments must not count as code: in the forwarder case label(99) stands in a
        // string and label(98) in a comment, and neither id is expected.
        for (const auto& [path, text] : c.files)
            sources.push_back({path, testsupport::systringscan::codeOnly(text)});
        const testsupport::SystringScan scan = testsupport::SystringIdScanner(sources, roots).run();
        // A set is compared, so neither the order of the calls nor a repeated id matters.
        EXPECT_EQ(scan.ids, c.ids);
        // Only the number of reports is fixed, not their wording; the reports themselves are
        // printed when the number differs.
        EXPECT_EQ(scan.unreadable.size(), c.unreadable) << testsupport::joinedLines(scan.unreadable);
    }
}

} // namespace
