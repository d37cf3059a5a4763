// The module descriptor parser: the element vocabulary, pieces, errors, the text form and the
// path checks.
#include "Main/ModuleManager/ModuleDescriptorParser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Feeds the document in pieces of at most pieceSize bytes, then the final empty piece.
ModuleDescriptor parse(const std::string& xml, size_t pieceSize = 512) {
    ModuleDescriptorParser parser;
    for (size_t i = 0; i < xml.size(); i += pieceSize) {
        const std::string piece = xml.substr(i, pieceSize);
        parser.parse(piece.data(), static_cast<int>(piece.size()), false);
    }
    parser.parse("", 0, true);
    return parser.getDescriptor();
}

std::string parseError(const std::string& xml) {
    try {
        parse(xml);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "<no exception>";
}

const char* FULL = R"(<?xml version="1.0" encoding="UTF-8"?>
<module description="Scanner driver" author="Site team" copyright="(c) 2019" build-number="1234" version="2.1" extra="x">
  <name>SerialScanner</name>
  <platform-requirements>
    <instruction-set-family>x86</instruction-set-family>
    <os>Linux</os>
    <os>Other OS</os>
    <manufacturer>Embedded</manufacturer>
    <name>ignored here</name>
  </platform-requirements>
  <depends>
    <service-name>DidaruzuDovodoro::EnvironmentServiceV1</service-name>
    <module-name>PSUtils</module-name>
  </depends>
  <exposes><service-name>ScannerServiceV1</service-name></exposes>
  <file description="library"><from-path>bin/scanner.so</from-path><to-path>scanner.so</to-path></file>
  <file description="settings"><from-path>etc/scanner.ini</from-path></file>
  <in-process><dll-path>scanner.so</dll-path></in-process>
  <configuration>
    <config-item><name>Port</name><value>COM3</value></config-item>
    <config-item><name>Port</name><value>COM4</value></config-item>
  </configuration>
  <unknown-element><name>nothing</name></unknown-element>
</module>
)";

} // namespace

TEST(ModuleDescriptorParserTest, FillsEveryFieldFromAFullDescriptor) {
    for (size_t pieceSize : {size_t(512), size_t(7), size_t(1)}) {
        SCOPED_TRACE(pieceSize);
        const ModuleDescriptor d = parse(FULL, pieceSize);
        EXPECT_EQ(d.description, L"Scanner driver");
        EXPECT_EQ(d.author, L"Site team");
        EXPECT_EQ(d.copyright, L"(c) 2019");
        EXPECT_EQ(d.buildNumber, L"1234");
        EXPECT_EQ(d.version, L"2.1");
        EXPECT_EQ(d.name, L"SerialScanner");
        EXPECT_EQ(d.instructionSetFamily, L"x86");
        EXPECT_EQ(d.operatingSystems, (std::vector<std::wstring>{L"Linux", L"Other OS"}));
        EXPECT_EQ(d.manufacturer, L"Embedded");
        EXPECT_EQ(d.dependsServices, std::vector<std::wstring>{L"DidaruzuDovodoro::EnvironmentServiceV1"});
        EXPECT_EQ(d.dependsModules, std::vector<std::wstring>{L"PSUtils"});
        EXPECT_EQ(d.exposedServices, std::vector<std::wstring>{L"ScannerServiceV1"});
        ASSERT_EQ(d.files.size(), 2u);
        EXPECT_EQ(d.files[0].description, L"library");
        EXPECT_EQ(d.files[0].fromPath, L"bin/scanner.so");
        EXPECT_EQ(d.files[0].toPath, L"scanner.so");
        EXPECT_EQ(d.files[1].fromPath, L"etc/scanner.ini");
        EXPECT_EQ(d.files[1].toPath, L"");
        EXPECT_EQ(d.dllPath, L"scanner.so");
        ASSERT_EQ(d.configItems.size(), 2u);
        EXPECT_EQ(d.configItems[0].name, L"Port");
        EXPECT_EQ(d.configItems[0].value, L"COM3");
        EXPECT_EQ(d.configItems[1].value, L"COM4");
    }
}

TEST(ModuleDescriptorParserTest, MinimalDescriptorAndItsTextForm) {
    const ModuleDescriptor d = parse(R"(<module version="3"><name>PSUtils</name></module>)");
    EXPECT_EQ(d.version, L"3");
    EXPECT_EQ(d.name, L"PSUtils");
    EXPECT_TRUE(d.description.empty() && d.author.empty() && d.dllPath.empty() && d.files.empty() &&
                d.configItems.empty() && d.operatingSystems.empty());
    EXPECT_EQ(toString(d),
              LR"(<module description="" author="" buildNumber="" version="3"><name>PSUtils</name>ETC...)");
}

TEST(ModuleDescriptorParserTest, TextIsKeptAsWrittenAndParentsDecide) {
    const ModuleDescriptor d = parse("<module><name>M\u00e9</name>"
                                     "<config-item><name>orphan</name><value>v</value></config-item>"
                                     "<in-process><dll-path>\n  lib x.so \n</dll-path></in-process>"
                                     "<dll-path>outside.so</dll-path>"
                                     "<file><to-path>a&amp;b</to-path></file>"
                                     "</module>");
    EXPECT_EQ(d.name, L"M\u00e9");
    EXPECT_TRUE(d.configItems.empty()); // a config-item outside "configuration" adds nothing
    EXPECT_EQ(d.dllPath, L"\n  lib x.so \n");
    ASSERT_EQ(d.files.size(), 1u);
    EXPECT_EQ(d.files[0].toPath, L"a&b");

    const ModuleDescriptor blank = parse("<module><in-process><dll-path> </dll-path></in-process></module>");
    EXPECT_EQ(blank.dllPath, L" "); // white space only: not a built-in module
}

TEST(ModuleDescriptorParserTest, MalformedAndTruncatedDocumentsThrow) {
    const std::string truncated = std::string(FULL).substr(0, 300);
    EXPECT_EQ(parseError(truncated).rfind("Parser error ", 0), 0u) << parseError(truncated);

    const std::string mismatched = parseError("<module><name>x</module>");
    EXPECT_EQ(mismatched.rfind("Parser error mismatched tag occurred at '", 0), 0u) << mismatched;
    EXPECT_NE(mismatched.find("'; byte offset was 17"), std::string::npos) << mismatched;

    EXPECT_EQ(parseError("<module>\xff\xfe</module>").rfind("Parser error ", 0), 0u);

    // The descriptor keeps what was filled before the error.
    ModuleDescriptorParser parser;
    const std::string xml = "<module version=\"9\"><name>Kept</name><oops></module>";
    EXPECT_THROW(parser.parse(xml.data(), static_cast<int>(xml.size()), true), std::invalid_argument);
    EXPECT_EQ(parser.getDescriptor().name, L"Kept");
    EXPECT_EQ(parser.getDescriptor().version, L"9");
}

TEST(ModulePathCheckTest, PathsFromArchivesMustStayInsideTheModuleFolder) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"scanner.so", true},
        {L"bin/scanner.so", true},
        {L"bin\\sub\\x.dll", true},
        {L"", true},
        {L"./a/..x", true},
        {L"...", true},
        {L"..", false},
        {L"../x.so", false},
        {L"a/../../x", false},
        {L"a\\..\\..\\x", false},
        {L"a/..\\b", false},
        {L"/etc/passwd", false},
        {L"\\\\server\\share", false},
        {L"C:\\Windows\\x.dll", false},
        {L"c:x", false},
        {L"a/..", false},
        {L"a/../b", false}, // any ".." component, even one that stays inside
        // No file of a module is named with a control character.
        {L"lib\x1b[31m.so", false},
        {L"a\r\nb.txt", false},
        {L"a\tb", false},
        {L"a\x7f", false},
        {L"a\x9b", false},
        {L"caf\xe9.txt", true},
    };
    for (const auto& [path, inside] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(isContainedRelativePath(path), inside);
    }
    EXPECT_FALSE(isContainedRelativePath(std::wstring(L"a\0b", 3)));

    ModuleDescriptor d;
    d.dllPath = L"lib.so";
    d.files = {{L"", L"a", L"lib.so"}, {L"", L"b", L"..\\..\\evil.so"}};
    EXPECT_EQ(findEscapingPath(d), L"..\\..\\evil.so");
    d.files.pop_back();
    EXPECT_EQ(findEscapingPath(d), L"");
    // The source names an entry of the archive: one with a control character is refused too.
    d.files.push_back({L"", L"c\x1b", L"c.txt"});
    EXPECT_EQ(findEscapingPath(d), L"c\x1b");
    d.files.pop_back();
    d.dllPath = L"/usr/lib/evil.so";
    EXPECT_EQ(findEscapingPath(d), L"/usr/lib/evil.so");
}

TEST(ModulePathCheckTest, ModuleNames) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"VoiceModule_en_US_6", true},
        {L"NUVOM_TaskRunner", true},
        {L"lib-x.1", true},
        {L"", false},
        {L".", false},
        {L"..", false},
        {L"a/b", false},
        {L"a\\b", false},
        {L"a b", false},
        {L"Modul\u00e9", false},
    };
    for (const auto& [name, valid] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(isValidModuleName(name), valid);
    }
}
