// Typed task configuration values: access per level, typed reads, validation of writes, the
// description texts and the store's lookups.
#include "LoadableModules/TaskRunner/Config/ConfigValueErrors.h"
#include "LoadableModules/TaskRunner/Config/ConfigValueInfo.h"
#include "LoadableModules/TaskRunner/Config/ConfigValueStore.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

using namespace Tonewright;
using DidaruzuDovodoro::OSIL::narrow;

ConfigValueInfo valueOf(int32_t type, std::wstring minimum = {}, std::wstring maximum = {},
                        std::set<std::wstring> enumeration = {}) {
    ConfigValueInfo info;
    info.type = type;
    info.minimum = std::move(minimum);
    info.maximum = std::move(maximum);
    info.enumeration = std::move(enumeration);
    info.access = {{0, ConfigValueInfo::ACCESS_FULL}};
    return info;
}

// "" when the call passes, else the exception's kind and message.
std::string outcome(const std::function<void()>& call) {
    try {
        call();
    } catch (const ConfigInvalid& e) {
        return std::string("invalid: ") + e.what();
    } catch (const ConfigAccessViolation& e) {
        return std::string("access: ") + e.what();
    } catch (const ConfigNotFound& e) {
        return std::string("not found: ") + e.what();
    }
    return "";
}

TEST(ConfigValueInfo, AccessIsPerExactLevel) {
    ConfigValueInfo info;
    info.defaultValue = L"d";
    info.access = {{1, ConfigValueInfo::ACCESS_FULL},
                   {2, ConfigValueInfo::ACCESS_READONLY},
                   {3, ConfigValueInfo::ACCESS_NONE},
                   {4, 7}};
    struct Case {
        int32_t level;
        bool read;
        bool write;
        const char* text;
    };
    const Case cases[] = {{0, false, false, "none"}, {1, true, true, "full"},  {2, true, false, "readonly"},
                          {3, false, false, "none"}, {4, true, false, "none"}, {5, false, false, "none"}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.read, info.canRead(c.level)) << c.level;
        EXPECT_EQ(c.write, info.canWrite(c.level)) << c.level;
        EXPECT_EQ(c.text, narrow(info.accessText(c.level))) << c.level;
        EXPECT_EQ(c.read ? "" : "access: read access not allowed", outcome([&] { info.getValue(c.level); }))
            << c.level;
        EXPECT_EQ(c.write ? "" : "access: write access not allowed",
                  outcome([&] { info.setValue(c.level, L"x"); }))
            << c.level;
    }
    EXPECT_EQ((std::map<int32_t, std::wstring>{{1, L"x"}}), info.values);
}

TEST(ConfigValueInfo, ReadGivesTheHighestLevelsValue) {
    ConfigValueInfo info = valueOf(ConfigValueInfo::TYPE_STRING);
    info.access[1] = ConfigValueInfo::ACCESS_FULL;
    info.defaultValue = L"default";
    EXPECT_EQ(L"default", info.getValue(0));
    EXPECT_EQ(L"", info.valueText(0));

    info.setValue(0, L"zero");
    info.setValue(1, L"one");
    EXPECT_EQ(L"one", info.getValue(0));
    EXPECT_EQ(L"zero", info.valueText(0));
    EXPECT_EQ(L"one", info.valueText(1));

    info.clearLevel(1);
    EXPECT_EQ(L"zero", info.getValue(0));
    info.clearLevel(0);
    EXPECT_EQ(L"default", info.getValue(0));
}

TEST(ConfigValueInfo, TypedReads) {
    struct Case {
        std::wstring text;
        int32_t integer;
        double number;
        bool flag;
    };
    const Case cases[] = {
        {L"42", 42, 42.0, false},
        {L"  -17abc", -17, -17.0, false},
        {L"+3.75e2x", 3, 375.0, false},
        {L".5", 0, 0.5, false},
        {L"1e", 1, 1.0, false},
        {L"2.5E-1", 2, 0.25, false},
        {L"abc", 0, 0.0, false},
        {L"", 0, 0.0, false},
        {L"99999999999", std::numeric_limits<int32_t>::max(), 99999999999.0, false},
        {L"-99999999999", std::numeric_limits<int32_t>::min(), -99999999999.0, false},
        {L"0x1A", 0, 0.0, false},
        {L"inf", 0, 0.0, false},
        {L"TRUE", 0, 0.0, true},
        {L"tRuE", 0, 0.0, true},
        {L"true ", 0, 0.0, false},
    };
    for (const Case& c : cases) {
        ConfigValueInfo info = valueOf(-1);
        info.setValue(0, c.text);
        EXPECT_EQ(c.integer, info.getInt(0)) << narrow(c.text);
        EXPECT_DOUBLE_EQ(c.number, info.getFloat(0)) << narrow(c.text);
        EXPECT_EQ(c.flag, info.getBool(0)) << narrow(c.text);
    }
}

TEST(ConfigValueInfo, WritesAreValidatedByType) {
    using I = ConfigValueInfo;
    struct Case {
        ConfigValueInfo info;
        std::wstring text;
        std::string expected;
    };
    const Case cases[] = {
        {valueOf(I::TYPE_INT, L"-1000", L"1000"), L"-1000", ""},
        {valueOf(I::TYPE_INT, L"-1000", L"1000"), L"1000", ""},
        {valueOf(I::TYPE_INT, L"-1000", L"1000"), L"1001", "invalid: value out of range"},
        {valueOf(I::TYPE_INT, L"-1000", L"1000"), L"-1001", "invalid: value out of range"},
        {valueOf(I::TYPE_INT, L"-1000", L"1000"), L"12abc", ""},
        {valueOf(I::TYPE_INT, L"", L"65535"), L"-99999", ""},
        {valueOf(I::TYPE_INT, L"5", L""), L"4", "invalid: value out of range"},
        {valueOf(I::TYPE_INT, L"0", L"1", {L"7", L"8"}), L"7", ""},
        {valueOf(I::TYPE_INT, L"0", L"1", {L"7", L"8"}), L"0", "invalid: value not in enumeration"},
        {valueOf(I::TYPE_STRING, L"5", L"5"), L"abcde", ""},
        {valueOf(I::TYPE_STRING, L"5", L"5"), L"abcd", "invalid: illegal string length"},
        {valueOf(I::TYPE_STRING, L"5", L"5"), L"abcdef", "invalid: illegal string length"},
        {valueOf(I::TYPE_STRING, L"5", L"5"), L"ÄÖÜßé", ""},
        {valueOf(I::TYPE_STRING, L"", L"0"), L"", ""},
        {valueOf(I::TYPE_STRING, L"", L"", {L"X", L"Y", L"Z"}), L"Y", ""},
        {valueOf(I::TYPE_STRING, L"", L"", {L"X", L"Y", L"Z"}), L"x", "invalid: value not in enumeration"},
        {valueOf(I::TYPE_FLOAT, L"-0.5", L"2.5"), L"2.5", ""},
        {valueOf(I::TYPE_FLOAT, L"-0.5", L"2.5"), L"-0.5", ""},
        {valueOf(I::TYPE_FLOAT, L"-0.5", L"2.5"), L"2.51", "invalid: value out of range"},
        {valueOf(I::TYPE_FLOAT, L"-0.5", L"2.5"), L"-6e-1", "invalid: value out of range"},
        {valueOf(I::TYPE_FLOAT, L"", L"", {L"1"}), L"3.5", ""},
        {valueOf(I::TYPE_BOOL), L"TRUE", ""},
        {valueOf(I::TYPE_BOOL), L"False", ""},
        {valueOf(I::TYPE_BOOL), L"yes", "invalid: not legal bool value"},
        {valueOf(I::TYPE_BOOL), L"1", "invalid: not legal bool value"},
        {valueOf(9, L"1", L"1", {L"a"}), L"anything at all", ""},
    };
    for (const Case& c : cases) {
        ConfigValueInfo info = c.info;
        info.values[0] = L"before";
        EXPECT_EQ(c.expected, outcome([&] { info.setValue(0, c.text); }))
            << "type " << c.info.type << " text " << narrow(c.text);
        EXPECT_EQ(c.expected.empty() ? c.text : L"before", info.values[0]) << narrow(c.text);
    }
}

TEST(ConfigValueInfo, TypedWritesStoreTheirTexts) {
    ConfigValueInfo info = valueOf(-1);
    const std::pair<std::function<void()>, std::wstring> cases[] = {
        {[&] { info.setBool(0, true); }, L"true"},
        {[&] { info.setBool(0, false); }, L"false"},
        {[&] { info.setInt(0, std::numeric_limits<int32_t>::min()); }, L"-2147483648"},
        {[&] { info.setInt(0, 65535); }, L"65535"},
        {[&] { info.setFloat(0, 0.1); }, L"0.1"},
        {[&] { info.setFloat(0, 3.14159265); }, L"3.14159"},
        {[&] { info.setFloat(0, 1e6); }, L"1e+06"},
        {[&] { info.setFloat(0, 123456.0); }, L"123456"},
        {[&] { info.setFloat(0, -2.5e-7); }, L"-2.5e-07"},
    };
    for (const auto& [write, text] : cases) {
        write();
        EXPECT_EQ(text, info.valueText(0));
    }

    ConfigValueInfo ranged = valueOf(ConfigValueInfo::TYPE_INT, L"0", L"10");
    EXPECT_EQ("invalid: value out of range", outcome([&] { ranged.setInt(0, 11); }));
    ConfigValueInfo flag = valueOf(ConfigValueInfo::TYPE_BOOL);
    flag.setBool(0, true);
    EXPECT_TRUE(flag.getBool(0));
}

TEST(ConfigValueInfo, TypeAndRangeTexts) {
    using I = ConfigValueInfo;
    struct Case {
        ConfigValueInfo info;
        std::wstring type;
        std::wstring range;
    };
    const Case cases[] = {
        {valueOf(I::TYPE_STRING, L"0", L"10"), L"string", L"0 <= length <= 10"},
        {valueOf(I::TYPE_INT, L"", L"65535"), L"int", L"value <= 65535"},
        {valueOf(I::TYPE_FLOAT, L"-1.5", L""), L"float", L"-1.5 <= value"},
        {valueOf(I::TYPE_INT), L"int", L""},
        {valueOf(I::TYPE_STRING, L"", L"", {L"Z", L"X", L"Y"}), L"string", L"enum(\"X\", \"Y\", \"Z\")"},
        {valueOf(I::TYPE_INT, L"1", L"2", {L"10", L"9"}), L"int", L"enum(\"10\", \"9\")"},
        {valueOf(I::TYPE_BOOL, L"0", L"1", {L"a"}), L"bool", L""},
        {valueOf(42, L"", L"8"), L"string", L"length <= 8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.type, c.info.typeText());
        EXPECT_EQ(c.range, c.info.rangeText()) << narrow(c.info.typeText());
    }
}

TEST(ConfigValueInfo, DescriptionTexts) {
    EXPECT_EQ((std::vector<std::wstring>{L"", L"string", L"", L"", L"", L"", L"none"}),
              ConfigValueInfo().descriptionTexts());

    ConfigValueInfo info = valueOf(ConfigValueInfo::TYPE_INT, L"1", L"9");
    info.description = L"Beeps per pick";
    info.defaultValue = L"3";
    info.access[1] = ConfigValueInfo::ACCESS_READONLY;
    info.values = {{0, L"4"}, {1, L"5"}};
    EXPECT_EQ((std::vector<std::wstring>{L"Beeps per pick", L"int", L"1 <= value <= 9", L"3", L"4", L"5",
                                         L"readonly"}),
              info.descriptionTexts());

    ConfigValueInfo copy = info;
    EXPECT_EQ(info.descriptionTexts(), copy.descriptionTexts());
}

TEST(ConfigValueStore, LooksValuesUpByExactName) {
    ConfigValueStore store;
    ConfigValueInfo sealed = valueOf(ConfigValueInfo::TYPE_STRING);
    sealed.access.clear();
    store.setInfo(L"Sealed", sealed);
    store.setInfo(L"Count", valueOf(ConfigValueInfo::TYPE_INT, L"0", L"5"));

    // A missing name is reported before any access test, by every operation that takes one.
    for (const std::wstring name : {L"count", L"Missing", L""}) {
        EXPECT_EQ("not found: config value not found", outcome([&] { store.getValue(name, 0); }));
        EXPECT_EQ("not found: config value not found", outcome([&] { store.setValue(name, 0, L"1"); }));
        EXPECT_EQ("not found: config value not found", outcome([&] { store.getInfo(name); }));
    }
    EXPECT_EQ("access: read access not allowed", outcome([&] { store.getValue(L"Sealed", 0); }));
    EXPECT_EQ("invalid: value out of range", outcome([&] { store.setValue(L"Count", 0, L"6"); }));

    store.setValue(L"Count", 0, L"5");
    EXPECT_EQ(L"5", store.getValue(L"Count", 0));
    EXPECT_EQ(L"5", store.getInfo(L"Count").valueText(0));

    // getInfo hands out a copy.
    ConfigValueInfo copy = store.getInfo(L"Count");
    copy.values.clear();
    EXPECT_EQ(L"5", store.getValue(L"Count", 0));
}

TEST(ConfigValueStore, ClearLevelEmptiesThatLevelOfEveryValue) {
    ConfigValueStore store;
    for (const wchar_t* name : {L"A", L"B"}) {
        ConfigValueInfo info = valueOf(ConfigValueInfo::TYPE_STRING);
        info.access[1] = ConfigValueInfo::ACCESS_FULL;
        info.defaultValue = std::wstring(L"default ") + name;
        store.setInfo(name, info);
        store.setValue(name, 0, L"zero");
        store.setValue(name, 1, L"one");
    }
    store.clearLevel(1);
    EXPECT_EQ(L"zero", store.getValue(L"A", 1));
    EXPECT_EQ(L"zero", store.getValue(L"B", 0));
    EXPECT_EQ(L"", store.getInfo(L"B").valueText(1));
    store.clearLevel(0);
    EXPECT_EQ(L"default A", store.getValue(L"A", 0));
}

} // namespace
