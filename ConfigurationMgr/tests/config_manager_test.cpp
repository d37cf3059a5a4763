// Reads, writes, deletions, classes, limits and logging of the registry-based manager.
#include "ConfigTestSupport.h"

#include "DidaruzuDovodoro/Logging/AsyncAppenderBase.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"

#include <stdexcept>

using namespace configtest;
using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;

namespace {

class ConfigManager : public ConfigFixture {};

std::wstring readText(ConfigMgr& manager, const wchar_t* name, int32_t* result = nullptr) {
    wchar_t buffer[300] = {};
    const int32_t r = manager.getStringParam(name, buffer, L"dflt", sizeof(buffer));
    if (result)
        *result = r;
    return buffer;
}

TEST_F(ConfigManager, HighestSourceHoldingTheNameWins) {
    auto manager = makeManager();
    putString(CONFIG_SOURCE_UNIT_CFG, L"Volume", L"3");
    putString(CONFIG_SOURCE_CONFIG_TEMP, L"Volume", L"7");
    putString(CONFIG_SOURCE_DCM_CFG, L"OnlyLow", L"low");

    int value = 0;
    EXPECT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"Volume", &value, -1));
    EXPECT_EQ(7, value);
    int32_t result = 0;
    EXPECT_EQ(L"7", readText(*manager, L"volume", &result)); // names ignore case
    EXPECT_EQ(CONFIG_SUCCESS, result);
    EXPECT_EQ(L"low", readText(*manager, L"OnlyLow", &result));
    EXPECT_EQ(CONFIG_SUCCESS, result);

    EXPECT_EQ(PARAM_NOT_FOUND, manager->getIntParam(L"Missing", &value, 55));
    EXPECT_EQ(55, value);
    EXPECT_EQ(L"dflt", readText(*manager, L"Missing", &result));
    EXPECT_EQ(PARAM_NOT_FOUND, result);
}

TEST_F(ConfigManager, ReadsFollowASwitchOfRegistryDatabase) {
    auto manager = makeManager();
    putString(CONFIG_SOURCE_CONFIG_TEMP, L"Level", L"1");
    int value = 0;
    ASSERT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"Level", &value, -1));
    ASSERT_EQ(1, value);

    const std::string original = regDatabasePath();
    struct Restore {
        std::string path;
        ~Restore() { regUseDatabase(path); }
    } restore{original};
    regUseDatabase(dataRoot() + "switched-registry.db");
    EXPECT_EQ(PARAM_NOT_FOUND, manager->getIntParam(L"Level", &value, -1));
    putString(CONFIG_SOURCE_CONFIG_TEMP, L"Level", L"2");
    EXPECT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"Level", &value, -1));
    EXPECT_EQ(2, value);

    regUseDatabase(original);
    EXPECT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"Level", &value, -1));
    EXPECT_EQ(1, value);
}

TEST_F(ConfigManager, IntegerReadsFromOneSource) {
    auto manager = makeManager();
    struct Case {
        const wchar_t* name;
        bool dword;
        const wchar_t* text;
        uint32_t number;
        int32_t result;
        int value;
    } const cases[] = {
        {L"Txt12abc", false, L"12abc", 0, CONFIG_SUCCESS, 12},
        {L"TxtLetters", false, L"abc", 0, CONFIG_SUCCESS, 0},
        {L"TxtNegative", false, L" -5", 0, CONFIG_SUCCESS, -5},
        {L"TxtMax", false, L"2147483647", 0, CONFIG_FAILURE, 99},
        {L"TxtOverflow", false, L"5000000000", 0, CONFIG_FAILURE, 99},
        {L"TxtMaxMinusOne", false, L"2147483646", 0, CONFIG_SUCCESS, 2147483646},
        {L"DwSmall", true, nullptr, 5, CONFIG_SUCCESS, 5},
        {L"DwBelowMax", true, nullptr, 0x7FFFFFFE, CONFIG_SUCCESS, 0x7FFFFFFE},
        {L"DwMax", true, nullptr, 0x7FFFFFFF, CONFIG_FAILURE, 99},
        {L"DwAllOnes", true, nullptr, 0xFFFFFFFF, CONFIG_FAILURE, 99},
    };
    for (const Case& c : cases) {
        if (c.dword) {
            putDword(CONFIG_SOURCE_DIAG_FILE, c.name, c.number);
        } else {
            putString(CONFIG_SOURCE_DIAG_FILE, c.name, c.text);
        }
        int value = -1;
        EXPECT_EQ(c.result, manager->getIntParamFromSource(c.name, CONFIG_SOURCE_DIAG_FILE, &value, 99))
            << testing::PrintToString(std::wstring(c.name));
        EXPECT_EQ(c.value, value) << testing::PrintToString(std::wstring(c.name));
    }
    int value = -1;
    EXPECT_EQ(PARAM_NOT_FOUND, manager->getIntParamFromSource(L"DwSmall", CONFIG_SOURCE_UNIT_CFG, &value, 4));
    EXPECT_EQ(4, value);
}

TEST_F(ConfigManager, FailureOtherThanNotFoundEndsTheSearch) {
    auto manager = makeManager();
    // A DWORD read as text is the wrong type: the text in a lower source is not reached.
    putDword(CONFIG_SOURCE_DIAG_FILE, L"Mixed", 4);
    putString(CONFIG_SOURCE_UNIT_CFG, L"Mixed", L"text");
    int32_t result = 0;
    EXPECT_EQ(L"dflt", readText(*manager, L"Mixed", &result));
    EXPECT_EQ(CONFIG_FAILURE, result);

    // An integer out of range in a high source stops the integer search the same way.
    putDword(CONFIG_SOURCE_CONFIG_TEMP, L"Big", 0xFFFFFFFF);
    putString(CONFIG_SOURCE_UNIT_CFG, L"Big", L"3");
    int value = 0;
    EXPECT_EQ(CONFIG_FAILURE, manager->getIntParam(L"Big", &value, 8));
    EXPECT_EQ(8, value);

    // The integer search reads DWORDs and texts alike.
    EXPECT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"Mixed", &value, 8));
    EXPECT_EQ(4, value);
}

TEST_F(ConfigManager, TextBufferTooSmallGivesValueTooLongAndDefault) {
    auto manager = makeManager();
    putString(CONFIG_SOURCE_CONFIG_TEMP, L"Word", L"abcd");
    putString(CONFIG_SOURCE_UNIT_CFG, L"Word", L"x");
    wchar_t buffer[5];
    // Four characters and the terminator fit in five.
    EXPECT_EQ(CONFIG_SUCCESS, manager->getStringParam(L"Word", buffer, L"d", sizeof(buffer)));
    EXPECT_EQ(std::wstring(L"abcd"), buffer);
    // In four there is no room for the terminator: refused, the search stops, default copied.
    EXPECT_EQ(CONFIG_VALUE_TOO_LONG, manager->getStringParam(L"Word", buffer, L"d", 4 * sizeof(wchar_t)));
    EXPECT_EQ(std::wstring(L"d"), buffer);
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_WARN, L"Provided buffer of: 16 bytes for config named: Word is too small"));
    // A default longer than the buffer is cut to fit it.
    EXPECT_EQ(CONFIG_VALUE_TOO_LONG,
              manager->getStringParamFromSource(L"Word", 8, buffer, L"a long default", 4 * sizeof(wchar_t)));
    EXPECT_EQ(std::wstring(L"a l"), buffer);
}

TEST_F(ConfigManager, SetTrimsBlanksAndReportsAddedThenUpdated) {
    auto manager = makeManager();
    EXPECT_EQ(PARAM_ADDED, manager->setParamValue(2, L"  Site Name  ", L"  North Hall  "));
    EXPECT_EQ(PARAM_UPDATED, manager->setParamValue(2, L"Site Name", L"South\t"));
    EXPECT_EQ(PARAM_ADDED, manager->setParamValue(2, std::wstring(L"Other"), std::wstring(L"x")));
    int32_t result = 0;
    EXPECT_EQ(L"South\t", readText(*manager, L"Site Name", &result)); // only spaces are trimmed
    ASSERT_EQ(3u, listener->changes.size());
    EXPECT_EQ((std::pair<std::wstring, std::wstring>{L"Site Name", L"North Hall"}), listener->changes[0]);

    // The value is REG_SZ without a terminator.
    RegKey key;
    ASSERT_EQ(0u, regOpenKey(HKEY_LOCAL_MACHINE, ConfigMgrRegistryBased::sourceKeyPath(2), key));
    RegValue stored;
    ASSERT_EQ(0u, regQueryValue(key, L"Site Name", stored));
    regCloseKey(key);
    EXPECT_EQ(REG_SZ, stored.type);
    EXPECT_EQ(6u * 2, stored.data.size());

    EXPECT_EQ(PARAM_ADDED, manager->setIntParam(4, L"Count", -17L));
    int value = 0;
    EXPECT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"count", &value, 0));
    EXPECT_EQ(-17, value);

    // An empty name is the key's unnamed value.
    EXPECT_EQ(PARAM_ADDED, manager->setParamValue(5, L"   ", L"unnamed"));
    EXPECT_EQ(L"unnamed", readText(*manager, L""));
}

TEST_F(ConfigManager, NameAndValueLengthLimits) {
    auto manager = makeManager();
    const std::wstring name256(256, L'n');
    const std::wstring name257(257, L'n');
    const std::wstring value256(256, L'v');
    const std::wstring value257(257, L'v');
    // UTF-16 units count: 129 characters outside the BMP are 258 units.
    const std::wstring wideName(129, L'\U0001F600');

    EXPECT_EQ(PARAM_ADDED, manager->setParamValue(2, name256, value256));
    EXPECT_EQ(CONFIG_VALUE_TOO_LONG, manager->setParamValue(2, L"v", value257.c_str()));
    EXPECT_EQ(CONFIG_NAME_TOO_LONG, manager->setParamValue(2, name257, L"1"));
    EXPECT_EQ(CONFIG_NAME_TOO_LONG, manager->setParamValue(2, wideName, L"1"));

    int value = 0;
    wchar_t buffer[300];
    for (const std::wstring* name : {&name257, &wideName}) {
        EXPECT_EQ(CONFIG_NAME_TOO_LONG, manager->getIntParamFromSource(name->c_str(), 2, &value, 1));
        EXPECT_EQ(CONFIG_NAME_TOO_LONG, manager->getIntParam(name->c_str(), &value, 1));
        EXPECT_EQ(CONFIG_NAME_TOO_LONG,
                  manager->getStringParamFromSource(name->c_str(), 2, buffer, L"", sizeof(buffer)));
        EXPECT_EQ(CONFIG_NAME_TOO_LONG, manager->getStringParam(name->c_str(), buffer, L"", sizeof(buffer)));
        EXPECT_EQ(CONFIG_NAME_TOO_LONG, manager->deleteParam(2, name->c_str()));
    }
    EXPECT_EQ(CONFIG_SUCCESS, manager->getStringParam(name256.c_str(), buffer, L"", sizeof(buffer)));
    EXPECT_EQ(value256, buffer);
    EXPECT_EQ(CONFIG_SUCCESS, manager->deleteParam(2, name256.c_str()));
}

TEST_F(ConfigManager, InvalidSourcesAndNullArgumentsThrow) {
    auto manager = makeManager();
    int value = 0;
    wchar_t buffer[10];
    for (int source : {9, -1}) {
        logger->clear();
        EXPECT_THROW(manager->deleteSource(source), std::runtime_error);
        EXPECT_TRUE(
            logger->has(LOG_LEVEL_WARN, L"Detected an invalid config source: " + std::to_wstring(source)));
        EXPECT_THROW(manager->getIntParamFromSource(L"a", source, &value, 0), std::runtime_error);
        EXPECT_THROW(manager->getStringParamFromSource(L"a", source, buffer, L"", sizeof(buffer)),
                     std::runtime_error);
        EXPECT_THROW(manager->setParamValue(source, L"a", L"b"), std::runtime_error);
        EXPECT_THROW(manager->deleteParam(source, L"a"), std::runtime_error);
        EXPECT_THROW(manager->logSource(source), std::runtime_error);
        EXPECT_THROW(manager->importFile(source, L"/nonexistent"), std::runtime_error);
    }
    try {
        manager->deleteSource(9);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Invalid configuration source specified", e.what());
    }
    try {
        manager->setParamValue(2, nullptr, L"b");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Cannot provide NULL name ptr to setParamValue", e.what());
    }
    try {
        manager->setParamValue(2, L"a", static_cast<const wchar_t*>(nullptr));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Cannot provide NULL value ptr to setParamValue", e.what());
    }
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Cannot provide NULL value ptr to setParamValue"));
}

TEST_F(ConfigManager, DeletingParametersAndSources) {
    auto manager = makeManager();
    // A source whose key does not exist.
    EXPECT_EQ(CONFIG_SUCCESS, manager->deleteParam(3, L"Nothing"));

    for (int source = 0; source < CONFIG_SOURCE_COUNT; ++source) {
        ASSERT_EQ(PARAM_ADDED, manager->setParamValue(source, L"Shared", std::to_wstring(source).c_str()));
    }
    EXPECT_EQ(CONFIG_SUCCESS, manager->deleteParam(8, L"SHARED"));
    EXPECT_EQ(CONFIG_SUCCESS, manager->deleteParam(8, L"Shared")); // already gone
    int value = 0;
    EXPECT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"Shared", &value, -1));
    EXPECT_EQ(7, value);

    listener->configurationChanges = 0;
    EXPECT_EQ(CONFIG_SUCCESS, manager->deleteSource(7));
    EXPECT_EQ(1, listener->configurationChanges);
    EXPECT_EQ(CONFIG_SUCCESS, manager->deleteSource(7)); // a missing key is no error
    EXPECT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"Shared", &value, -1));
    EXPECT_EQ(6, value);

    EXPECT_EQ(CONFIG_SUCCESS, manager->deleteParamFromAllSources(L"Shared"));
    EXPECT_EQ(PARAM_NOT_FOUND, manager->getIntParam(L"Shared", &value, -1));

    ASSERT_EQ(PARAM_ADDED, manager->setParamValue(8, L"Temp", L"1"));
    ASSERT_EQ(PARAM_ADDED, manager->setParamValue(0, L"Perm", L"1"));
    listener->configurationChanges = 0;
    EXPECT_EQ(CONFIG_SUCCESS, manager->deleteAllParamSources());
    EXPECT_EQ(8, listener->configurationChanges);
    EXPECT_EQ(PARAM_NOT_FOUND, manager->getIntParam(L"Perm", &value, -1));
    EXPECT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"Temp", &value, -1));

    listener->configurationChanges = 0;
    EXPECT_EQ(CONFIG_SUCCESS, manager->deleteAllSources());
    EXPECT_EQ(0, listener->configurationChanges);
    EXPECT_EQ(PARAM_NOT_FOUND, manager->getIntParam(L"Temp", &value, -1));
}

TEST_F(ConfigManager, ConfigClasses) {
    auto manager = makeManager();
    auto fill = [&] {
        for (int source = 0; source < CONFIG_SOURCE_COUNT; ++source) {
            manager->setParamValue(source, (L"S" + std::to_wstring(source)).c_str(), L"1");
        }
    };
    auto present = [&] {
        std::wstring mask;
        for (int source = 0; source < CONFIG_SOURCE_COUNT; ++source) {
            int value = 0;
            const int32_t r =
                manager->getIntParamFromSource((L"S" + std::to_wstring(source)).c_str(), source, &value, 0);
            mask += r == CONFIG_SUCCESS ? L'1' : L'0';
        }
        return mask;
    };
    struct Case {
        unsigned configClass;
        int32_t result;
        const wchar_t* remaining;
    } const cases[] = {
        {0, CONFIG_SUCCESS, L"100111111"}, {1, CONFIG_SUCCESS, L"111001111"},
        {2, CONFIG_SUCCESS, L"111110011"}, {3, CONFIG_SUCCESS, L"111111011"},
        {4, CONFIG_SUCCESS, L"111111111"}, {5, CONFIG_SUCCESS, L"111111111"},
        {6, CONFIG_FAILURE, L"111111111"}, {7, CONFIG_FAILURE, L"111111111"},
    };
    for (const Case& c : cases) {
        fill();
        logger->clear();
        EXPECT_EQ(c.result, manager->deleteConfigClass(c.configClass)) << c.configClass;
        EXPECT_EQ(c.remaining, present()) << c.configClass;
    }
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Got unknown config class when trying to delete class: 7"));

    // Class 3 rewrites Configuration.txt without OPER_CFG's parameter.
    fill();
    EXPECT_EQ(CONFIG_SUCCESS, manager->deleteConfigClass(3));
    const std::string text = readConfigText();
    EXPECT_NE(std::string::npos, text.find("[OPER_FILE]\r\nS5=1\r\n[OPER_CFG]\r\n[DIAG_FILE]\r\nS7=1\r\n"));
    EXPECT_EQ(std::string::npos, text.find("S6="));
}

TEST_F(ConfigManager, LogsSettingsAndSourcesWithCredentialsMasked) {
    auto manager = makeManager();
    manager->setParamValue(2, L"WlanPassword", L"hunter2");
    manager->setParamValue(2, L"SiteName", L"Dock 4");
    putDword(2, L"Retries", 0xFFFFFFFE);
    EXPECT_TRUE(logger->has(
        LOG_LEVEL_INFO,
        L"CONFIG: Setting Software\\BrontheimVoice\\CONFIG_PARAMS\\UNIT_CFG\\WlanPassword=********"));
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO,
                    L"CONFIG: Setting Software\\BrontheimVoice\\CONFIG_PARAMS\\UNIT_CFG\\SiteName=Dock 4"));

    logger->clear();
    EXPECT_EQ(CONFIG_SUCCESS, manager->logSource(2));
    const auto lines = logger->records();
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(L"Logging out config source: [Software\\BrontheimVoice\\CONFIG_PARAMS\\UNIT_CFG]",
              lines[0].text);
    EXPECT_EQ(L"Retries=-2", lines[1].text); // DWORDs print signed, names in order
    EXPECT_EQ(L"SiteName=Dock 4", lines[2].text);
    EXPECT_EQ(L"WlanPassword=********", lines[3].text);
    EXPECT_FALSE(logger->contains(L"hunter2"));

    logger->clear();
    EXPECT_EQ(CONFIG_FAILURE, manager->logSource(1)); // no key
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Couldn't get name/value pairs for source: 1 ignoring"));
}

TEST_F(ConfigManager, ExpiredListenerIsSkipped) {
    auto manager = makeManager();
    {
        auto shortLived = std::make_shared<RecordingParamService>();
        manager->setConfigParamService(shortLived);
    }
    EXPECT_EQ(PARAM_ADDED, manager->setParamValue(2, L"a", L"b"));
    EXPECT_EQ(CONFIG_SUCCESS, manager->deleteSource(2));
    manager->setConfigParamService(nullptr);
    EXPECT_EQ(PARAM_ADDED, manager->setParamValue(2, L"a", L"b"));
    EXPECT_TRUE(listener->changes.empty());
}

class LoggingProbeAppender : public AsyncAppenderBase {
public:
    LoggingProbeAppender() : AsyncAppenderBase(4) {}
    ~LoggingProbeAppender() override { close(); }
    void append(const LoggingEvent&) override {}
};

TEST_F(ConfigManager, GetConfigMgrIsOneManagerOnTheDataRootFile) {
    const std::shared_ptr<ConfigMgr> first = getConfigMgr();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, getConfigMgr());
    auto* registryBased = dynamic_cast<ConfigMgrRegistryBased*>(first.get());
    ASSERT_NE(nullptr, registryBased);
    EXPECT_EQ(getCommonDirectory() + L"BrontheimVoice/Configuration.txt", registryBased->getConfigFilePath());

    // The logging framework reads its worker priority through the manager.
    ASSERT_EQ(PARAM_ADDED, first->setParamValue(8, L"LoggingThreadPriority", L"2"));
    { LoggingProbeAppender probe; }
    EXPECT_EQ(2, AsyncAppenderBase::getWorkerPriority());
    first->setParamValue(8, L"LoggingThreadPriority", L"0");
    { LoggingProbeAppender probe; }
    EXPECT_EQ(0, AsyncAppenderBase::getWorkerPriority());
}

} // namespace
