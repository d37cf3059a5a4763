// The engine's configuration functions over the real configuration manager on a private registry:
// reads from the highest source, the per-source list, writes and deletes by source and by origin
// code, and the display names.
#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientTerminal.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const auto& g_root = testsupport::processDataRoot();

constexpr const wchar_t* PARAM = L"EngineConfigParam";

class EngineConfig : public ::testing::Test {
protected:
    void SetUp() override { getConfigMgr()->deleteParamFromAllSources(PARAM); }
    void TearDown() override { getConfigMgr()->deleteParamFromAllSources(PARAM); }

    static std::wstring read() {
        wchar_t buffer[64];
        return YARV_getConfigString(PARAM, buffer, 64) ? std::wstring(buffer) : std::wstring(L"<missing>");
    }
};

TEST_F(EngineConfig, ReadsTheHighestSourceAndListsOnlyThatSourcesEntry) {
    ASSERT_TRUE(YARV_setConfigParam(2, PARAM, L"manual value"));
    ASSERT_TRUE(YARV_setConfigParam(7, PARAM, L"diag value")) << "a new value: 102";
    ASSERT_TRUE(YARV_setConfigParam(7, PARAM, L"diag value")) << "a replaced value: 101";
    EXPECT_EQ(read(), L"diag value");

    wchar_t small[4] = L"abc";
    EXPECT_FALSE(YARV_getConfigString(PARAM, small, 4)) << "does not fit";
    EXPECT_STREQ(small, L"");

    YARV_CONFIG_LIST_ENTRY entries[YARV_CONFIG_LIST_ENTRIES] = {};
    entries[0].found = 7;
    uint32_t count = 8;
    EXPECT_FALSE(YARV_getConfigStringList(PARAM, entries, &count));
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(entries[0].found, 7) << "entries untouched";
    ASSERT_TRUE(YARV_getConfigStringList(PARAM, entries, &count));
    EXPECT_EQ(count, 8u);
    for (uint32_t source = 0; source < YARV_CONFIG_LIST_ENTRIES; ++source) {
        EXPECT_EQ(entries[source].found, source == 7 ? 1 : 0) << source;
        EXPECT_STREQ(entries[source].text, source == 7 ? L"diag value" : L"") << source;
    }

    EXPECT_TRUE(YARV_deleteConfigParam(PARAM));
    EXPECT_EQ(read(), L"<missing>");
    count = 9;
    EXPECT_FALSE(YARV_getConfigStringList(PARAM, entries, &count));
}

TEST_F(EngineConfig, OriginCodesWriteAndDeleteTheirSourceAndUnknownOnesAnswerFalse) {
    // origin code -> source written, display name of the code
    const struct {
        int32_t origin;
        int32_t source;
        const wchar_t* typeName;
    } origins[] = {{0, 1, L"Harborstaple"}, {1, 2, L"manual"},  {2, 7, L"cciConfig"}, {3, 2, L"GUI"},
                   {4, 2, L"manual"},       {5, 9, L"Unknown"}, {-1, 9, L"Unknown"}};
    for (const auto& o : origins) {
        SCOPED_TRACE(o.origin);
        EXPECT_EQ(YARV_mapConfigOrigin(o.origin), o.source);
        EXPECT_STREQ(YARV_getConfigTypeName(o.origin), o.typeName);
        const int32_t source = YARV_mapConfigOrigin(o.origin);
        if (source == 9) {
            // The configuration manager would raise an error for source 9: these answer false.
            EXPECT_FALSE(YARV_setConfigParam(source, PARAM, L"x"));
            EXPECT_FALSE(YARV_setConfigParamValues(source, L"EngineConfigParam=x"));
            EXPECT_FALSE(YARV_setConfigParamList(source, {{PARAM, L"x"}}));
            EXPECT_FALSE(YARV_deleteConfigParamInOrigin(PARAM, o.origin));
            EXPECT_EQ(read(), L"<missing>");
            continue;
        }
        ASSERT_TRUE(YARV_setConfigParam(0, PARAM, L"default"));
        ASSERT_TRUE(YARV_setConfigParam(source, PARAM, L"origin value"));
        EXPECT_EQ(read(), L"origin value");
        EXPECT_TRUE(YARV_deleteConfigParamInOrigin(PARAM, o.origin));
        EXPECT_EQ(read(), L"default") << "only the origin's source deleted";
        EXPECT_TRUE(YARV_deleteConfigParam(PARAM));
    }
}

TEST_F(EngineConfig, ValuesTextAndListWriteIntoTheSource) {
    EXPECT_TRUE(YARV_setConfigParamValues(2, L"EngineConfigParam=\"from text\""));
    EXPECT_EQ(read(), L"from text");
    EXPECT_FALSE(YARV_setConfigParamValues(2, L"no value here")) << "not one name and one value";
    EXPECT_TRUE(YARV_setConfigParamList(8, {{PARAM, L"from list"}}));
    EXPECT_EQ(read(), L"from list");
    EXPECT_FALSE(YARV_setConfigParam(2, nullptr, L"x"));
    EXPECT_FALSE(YARV_deleteConfigParam(nullptr));
}

TEST(EngineConfigNames, SourcesHaveTheirDisplayNames) {
    const wchar_t* names[] = {L"DCM",         L"Harborstaple", L"manual",    L"taskVCF",      L"taskVCF",
                              L"operatorVCF", L"operatorVCF",  L"cciConfig", L"TEMP_STORAGE", L"Unknown"};
    for (int32_t source = 0; source < 10; ++source)
        EXPECT_STREQ(YARV_getConfigOriginName(source), names[source]) << source;
    EXPECT_STREQ(YARV_getConfigOriginName(-1), L"Unknown");
}

} // namespace
