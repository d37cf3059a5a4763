// CONFIG_: the manager's statuses passed through, compound and float parameters, the search over
// the sources, the host and service tables, the operator identity and the parameter lock.
#include "lib_vextrel/CONFIG/CONFIG.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/tests/library/CONFIG/BridgeConfigTest.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/NamedObjects.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace {

using configtest::BridgeConfigTest;
using namespace std::chrono_literals;

const auto& g_root = testsupport::processDataRoot();

using ConfigReads = BridgeConfigTest;

TEST_F(ConfigReads, IntegerReadsPassTheManagersStatusAndLeaveTheDefaultOnFailure) {
    put(2, L"Both", L"5");
    put(7, L"Both", L"9");
    put(2, L"Huge", L"99999999999");
    put(3, L"Spaced", L"  42xyz");
    const struct {
        const char* name;
        int32_t status;
        int value;
    } cases[] = {
        {"Missing", PARAM_NOT_FOUND, -3}, // default
        {"Both", CONFIG_SUCCESS, 9},      // source 7 wins over source 2
        {"both", CONFIG_SUCCESS, 9},      // names compare without case
        {"Huge", CONFIG_FAILURE, -3},     // not a 32-bit number
        {"Spaced", CONFIG_SUCCESS, 42},   // leading number of a text
    };
    for (const auto& c : cases) {
        int value = 1234;
        EXPECT_EQ(c.status, CONFIG_getIntParam(c.name, &value, -3)) << c.name;
        EXPECT_EQ(c.value, value) << c.name;
    }
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_getIntParam("Both", nullptr, 0));
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_getIntParam(nullptr, nullptr, 0));
}

TEST_F(ConfigReads, CompoundNamesJoinWithAnUnderscoreAndReplaceBlanks) {
    put(2, L"Audio_Out_Gain", L"7");
    int value = 0;
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_getCompoundIntParam("Audio", "Out Gain", &value, 1));
    EXPECT_EQ(7, value);
    float gain = 0;
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_getCompoundFloatParam("Audio", "Out Gain", &gain, 1.5f));
    EXPECT_EQ(7.0f, gain);

    char name[CONFIG_MAX_COMPOUND_NAME + 1];
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_buildCompoundName("a b", "c  d", name, sizeof name));
    EXPECT_STREQ("a_b_c__d", name);
    EXPECT_EQ(CONFIG_NAME_TOO_LONG, CONFIG_buildCompoundName("a", "b", name, sizeof name - 1));
    const std::string half(128, 'x');
    EXPECT_EQ(CONFIG_NAME_TOO_LONG, CONFIG_buildCompoundName(half.c_str(), half.c_str(), name, sizeof name));
    EXPECT_EQ(CONFIG_SUCCESS,
              CONFIG_buildCompoundName(half.c_str(), half.substr(1).c_str(), name, sizeof name));
    EXPECT_EQ(256u, std::strlen(name));
    value = 5;
    EXPECT_EQ(CONFIG_NAME_TOO_LONG, CONFIG_getCompoundIntParam(half.c_str(), half.c_str(), &value, 3));
    EXPECT_EQ(3, value);
}

TEST_F(ConfigReads, FloatsParseAsScanfDoesAndKeepTheDefaultOtherwise) {
    const struct {
        const wchar_t* text; // null: not configured
        int32_t status;
        float value;
    } cases[] = {
        {nullptr, PARAM_NOT_FOUND, 0.25f},       {L"2.5", CONFIG_SUCCESS, 2.5f},
        {L"-1.5e2xyz", CONFIG_SUCCESS, -150.0f}, {L"+3", CONFIG_SUCCESS, 3.0f},
        {L"abc", CONFIG_FAILURE, 0.25f},         {L"", CONFIG_FAILURE, 0.25f},
        {L"--1", CONFIG_FAILURE, 0.25f},         {L"1e999", CONFIG_FAILURE, 0.25f},
    };
    for (const auto& c : cases) {
        getConfigMgr()->deleteParamFromAllSources(L"FloatParam");
        if (c.text)
            put(2, L"FloatParam", c.text);
        float value = 99;
        EXPECT_EQ(c.status, CONFIG_getFloatParam("FloatParam", &value, 0.25f)) << (c.text ? "set" : "unset");
        EXPECT_EQ(c.value, value);
    }
    float value = 0;
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_getFloatParam(nullptr, &value, 1));
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_getFloatParam("FloatParam", nullptr, 1));
}

TEST_F(ConfigReads, StringReadsCutAtCharactersAndAssertWhenTheCopyIsCut) {
    put(2, L"Word", L"\u00e9\u00e9\u00e9"); // three characters, six bytes
    char buffer[16];
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_getStringParamA("Word", buffer, "dflt", sizeof buffer));
    EXPECT_STREQ("\xc3\xa9\xc3\xa9\xc3\xa9", buffer);
    EXPECT_EQ(0u, debugLinesHolding(L"FLDBUG ASSERT"));

    // Five bytes hold the three characters for the manager, but not their UTF-8.
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_getStringParamA("Word", buffer, "dflt", 5));
    EXPECT_STREQ("\xc3\xa9\xc3\xa9", buffer);
    EXPECT_EQ(1u, debugLinesHolding(L"FLDBUG ASSERT : utf8.size() < length : FILE ")) << fieldDebug->dump();

    // Too long for the buffer at all: the manager's -205 and the default.
    EXPECT_EQ(CONFIG_VALUE_TOO_LONG, CONFIG_getStringParamA("Word", buffer, "d", 3));
    EXPECT_STREQ("d", buffer);
    EXPECT_EQ(PARAM_NOT_FOUND, CONFIG_getStringParamA("Nothing", buffer, "dflt", sizeof buffer));
    EXPECT_STREQ("dflt", buffer);

    wchar_t wide[8];
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_getStringParamW(L"Word", wide, L"x", 8));
    EXPECT_STREQ(L"\u00e9\u00e9\u00e9", wide);
    EXPECT_EQ(CONFIG_VALUE_TOO_LONG, CONFIG_getStringParamW(L"Word", wide, L"x", 3));
    EXPECT_STREQ(L"x", wide);
}

TEST_F(ConfigReads, FindStringParamSourceCountsDownToTheSourceThatHoldsTheName) {
    CONFIG_SOURCE_ENTRY entries[CONFIG_SOURCE_ENTRIES];
    int count = 8;
    EXPECT_EQ(CONFIG_RESULT_ARRAY_TOO_SMALL, CONFIG_findStringParamSource(L"Where", entries, &count));
    EXPECT_EQ(9, count);

    put(2, L"Where", L"manual value");
    put(0, L"Where", L"dcm value");
    count = 9;
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_findStringParamSource(L"Where", entries, &count));
    EXPECT_EQ(3, count);
    for (int source = 0; source < CONFIG_SOURCE_ENTRIES; ++source) {
        EXPECT_EQ(source == 2 ? 1 : 0, entries[source].found) << source;
        EXPECT_STREQ(source == 2 ? L"manual value" : L"", entries[source].text) << source;
    }

    count = 9;
    EXPECT_EQ(PARAM_NOT_FOUND, CONFIG_getParamPerSource(L"Nowhere", entries, &count));
    EXPECT_EQ(0, count);
}

using ConfigWrites = BridgeConfigTest;

TEST_F(ConfigWrites, EverySetterPassesTheManagersStatus) {
    const std::string longName(257, 'n');
    const std::string longValue(257, 'v');
    EXPECT_EQ(PARAM_ADDED, CONFIG_setParamValueA(2, "Plain", "one"));
    EXPECT_EQ(PARAM_UPDATED, CONFIG_setParamValueA(2, "Plain", "  two  "));
    EXPECT_EQ(L"two", stored(2, L"Plain")); // the manager trims
    EXPECT_EQ(CONFIG_NAME_TOO_LONG, CONFIG_setParamValueA(2, longName.c_str(), "x"));
    EXPECT_EQ(CONFIG_VALUE_TOO_LONG, CONFIG_setParamValueA(2, "Plain", longValue.c_str()));
    EXPECT_EQ(PARAM_UPDATED, CONFIG_setParamValueW(2, L"Plain", L"three"));
    EXPECT_EQ(PARAM_ADDED, CONFIG_setIntParam(5, "Number", 17));
    EXPECT_EQ(PARAM_UPDATED, CONFIG_setIntParamW(5, L"Number", 18));
    int number = 0;
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_getIntParam("Number", &number, 0));
    EXPECT_EQ(18, number);

    EXPECT_EQ(PARAM_ADDED, CONFIG_setParamValues(6, "\"Quoted Name\"='a=b'"));
    EXPECT_EQ(L"a=b", stored(6, L"Quoted Name"));
    EXPECT_EQ(CONFIG_BAD_PAIR, CONFIG_setParamValues(6, "no separator"));
    EXPECT_EQ(PARAM_ADDED, CONFIG_setParamValuesW(6, L"Wide=1"));

    // An invalid source is the manager's exception, answered -100.
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_setParamValueA(9, "Plain", "x"));
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_deleteParamFromSource(-1, "Plain"));
    EXPECT_EQ(1u, debugLinesHolding(L"CONFIG: CONFIG_setParamValue failed: ")) << fieldDebug->dump();

    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_deleteParamFromSource(2, "Plain"));
    EXPECT_EQ(L"<missing>", stored(2, L"Plain"));
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_deleteParamInSource(5, "Number"));
    put(3, L"Everywhere", L"a");
    put(7, L"Everywhere", L"b");
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_deleteParam("Everywhere"));
    EXPECT_EQ(L"<missing>", stored(3, L"Everywhere"));
    EXPECT_EQ(L"<missing>", stored(7, L"Everywhere"));

    put(3, L"TaskA", L"1");
    put(4, L"TaskB", L"2");
    put(5, L"Oper", L"3");
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_deleteClass(1));
    EXPECT_EQ(L"<missing>", stored(3, L"TaskA"));
    EXPECT_EQ(L"<missing>", stored(4, L"TaskB"));
    EXPECT_EQ(L"3", stored(5, L"Oper"));
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_deleteClass(-1));
}

TEST_F(ConfigWrites, SaveAndReloadGoThroughTheConfigurationFile) {
    using namespace DidaruzuDovodoro::OSIL;
    put(2, L"Kept", L"before");
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_saveConfiguration());
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_flushConfiguration());
    // Changed behind the manager's back: the reload restores what the file holds.
    RegKey key;
    ASSERT_EQ(0u, regOpenKey(HKEY_LOCAL_MACHINE, L"Software\\BrontheimVoice\\CONFIG_PARAMS\\UNIT_CFG", key,
                             KEY_ALL_ACCESS));
    ASSERT_EQ(0u, regSetString(key, L"Kept", L"after"));
    regCloseKey(key);
    EXPECT_EQ(L"after", stored(2, L"Kept"));
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_reloadConfiguration());
    EXPECT_EQ(L"before", stored(2, L"Kept"));
}

TEST_F(ConfigWrites, ImportsReadAFileOfTheFlashRootIntoTheSource) {
    VextrelApplication::acquireModule();
    const std::string flash = g_root.folder() + "Persistent/";
    std::filesystem::create_directories(flash);
    const std::wstring wideRoot = DidaruzuDovodoro::OSIL::widen(g_root.folder());
    VextrelApplication::currentModule()->setDirectories(DidaruzuDovodoro::OSIL::widen(flash),
                                                        wideRoot + L"Ram/", wideRoot + L"Unpack/",
                                                        wideRoot + L"Modules/");
    std::ofstream(flash + "oper.voo") << "ImportedName=42\n";
    std::ofstream(flash + "task.vcf") << "TaskParam=on\n";
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_importConfigFile("oper.voo", 5));
    EXPECT_EQ(L"42", stored(5, L"ImportedName"));
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_importTaskConfigFile("task.vcf"));
    EXPECT_EQ(L"on", stored(4, L"TaskParam"));
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_importConfigFile("missing.voo", 5));
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_importConfigFile("../outside.voo", 5)); // refused by the confined join
    VextrelApplication::releaseModule();
}

using HostTable = BridgeConfigTest;

TEST_F(HostTable, ASetInOtherCaseReplacesTheEntry) {
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_setHostAddress(L"scanner1", L"10.0.0.1"));
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_setHostAddress(L"printer", L"10.0.0.9"));
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_setHostAddress(L"SCANNER1", L"10.0.0.2"));
    EXPECT_EQ(L"SCANNER1:10.0.0.2|printer:10.0.0.9", stored(3, L"HostInformation"));

    char address[32];
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_getHostAddress("Scanner1", address, sizeof address));
    EXPECT_STREQ("10.0.0.2", address);
    wchar_t wide[32];
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_getHostAddressW(L"PRINTER", wide, 32));
    EXPECT_STREQ(L"10.0.0.9", wide);
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_getHostAddress("printer", address, 4));
    EXPECT_STREQ("10.", address);
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_getHostAddress("other", address, sizeof address));

    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_clearHostInformation());
    EXPECT_EQ(L"<missing>", stored(3, L"HostInformation"));
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_getHostAddress("printer", address, sizeof address));
}

TEST_F(HostTable, AMalformedEntryOrASeparatorInAValueChangesNothing) {
    put(3, L"HostInformation", L"good:1.2.3.4|a:b:c");
    char address[32];
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_getHostAddress("good", address, sizeof address));
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_setHostAddress(L"new", L"5.6.7.8"));
    EXPECT_EQ(L"good:1.2.3.4|a:b:c", stored(3, L"HostInformation"));

    put(3, L"HostInformation", L"good:1.2.3.4");
    const struct {
        const wchar_t* host;
        const wchar_t* address;
    } refused[] = {
        {L"evil|other", L"1.1.1.1"},
        {L"good", L"6.6.6.6|other:7.7.7.7"},
        {L"a:b", L"1.1.1.1"},
        {L"good", L"fe80::1"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(CONFIG_FAILURE, CONFIG_setHostAddress(r.host, r.address));
        EXPECT_EQ(L"good:1.2.3.4", stored(3, L"HostInformation"));
    }
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_setHostAddress(nullptr, L"1"));
}

TEST_F(HostTable, ATableThatWouldGrowPastTheLimitKeepsTheOldText) {
    const std::wstring address(120, '1');
    ASSERT_EQ(CONFIG_SUCCESS, CONFIG_setHostAddress(L"one", address.c_str()));
    ASSERT_EQ(CONFIG_SUCCESS, CONFIG_setHostAddress(L"two", address.c_str()));
    const std::wstring before = stored(3, L"HostInformation");
    EXPECT_EQ(CONFIG_VALUE_TOO_LONG, CONFIG_setHostAddress(L"three", address.c_str()));
    EXPECT_EQ(before, stored(3, L"HostInformation"));
}

using ServiceTable = BridgeConfigTest;

TEST_F(ServiceTable, EntriesAreListedOnceAndMatchServiceAndProtocolWithoutCase) {
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_setServiceEntry("ftp", 21, "tcp"));
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_setServiceEntryW(L"odr", 15008, L"tcp"));
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_setServiceEntry("ftp", 21, "tcp"));
    EXPECT_EQ(L"ftp21tcp,odr15008tcp", stored(3, L"ServicesList"));
    EXPECT_EQ(L"ftp,21,tcp", stored(3, L"ftp21tcp"));

    const struct {
        const char* service;
        const char* protocol;
        int32_t status;
        int port;
    } cases[] = {
        {"FTP", "TCP", CONFIG_SUCCESS, 21},
        {"odr", "Tcp", CONFIG_SUCCESS, 15008},
        {"ftp", "udp", CONFIG_FAILURE, -1},
        {"telnet", "tcp", CONFIG_FAILURE, -1},
    };
    for (const auto& c : cases) {
        int port = -1;
        EXPECT_EQ(c.status, CONFIG_getServicePort(&port, c.service, c.protocol)) << c.service;
        EXPECT_EQ(c.port, port) << c.service;
    }

    EXPECT_EQ(CONFIG_FAILURE, CONFIG_setServiceEntry("ftp,22,udp", 21, "tcp"));
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_setServiceEntry("ftp", 21, "tcp,x"));
    EXPECT_EQ(L"ftp21tcp,odr15008tcp", stored(3, L"ServicesList"));

    // A listed entry whose value is not three fields is passed over.
    put(3, L"ServicesList", L"bad,ftp21tcp");
    put(3, L"bad", L"ftp,99");
    int port = 0;
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_getServicePort(&port, "ftp", "tcp"));
    EXPECT_EQ(21, port);
}

TEST_F(ServiceTable, ClearingDeletesTheListedEntriesTheTaskRunnerFormKeepsTheList) {
    ASSERT_EQ(CONFIG_SUCCESS, CONFIG_setServiceEntry("ftp", 21, "tcp"));
    ASSERT_EQ(CONFIG_SUCCESS, CONFIG_setServiceEntry("lut", 15009, "tcp"));
    put(3, L"Unrelated", L"stays");
    EXPECT_EQ(CONFIG_SUCCESS, deleteServicesListParams());
    EXPECT_EQ(L"<missing>", stored(3, L"ftp21tcp"));
    EXPECT_EQ(L"<missing>", stored(3, L"lut15009tcp"));
    EXPECT_EQ(L"ftp21tcp,lut15009tcp", stored(3, L"ServicesList"));

    ASSERT_EQ(CONFIG_SUCCESS, CONFIG_setServiceEntry("ftp", 21, "tcp"));
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_clearServices());
    EXPECT_EQ(L"<missing>", stored(3, L"ServicesList"));
    EXPECT_EQ(L"<missing>", stored(3, L"ftp21tcp"));
    EXPECT_EQ(L"stays", stored(3, L"Unrelated"));
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_clearServices());

    put(3, L"HostInformation", L"a:1");
    EXPECT_EQ(CONFIG_SUCCESS, deleteHostInformationParam());
    EXPECT_EQ(L"<missing>", stored(3, L"HostInformation"));
}

using OperatorIdentity = BridgeConfigTest;

TEST_F(OperatorIdentity, NameFolderAndVolumeComeFromTheConfiguration) {
    put(6, L"OperName", L"J\u00f6rg");
    put(6, L"OperPath", L"\\Oper\\Team\\jorg01\\");
    char* name = nullptr;
    OPER_getOperName(&name);
    ASSERT_NE(nullptr, name);
    EXPECT_STREQ("J\xc3\xb6rg", name);

    char* folder = nullptr;
    OPER_getOperFolder(&folder);
    ASSERT_NE(nullptr, folder);
    EXPECT_STREQ("jorg01", folder);
    SYSMEM_free(folder);

    put(6, L"OperPath", L"plain");
    folder = nullptr;
    OPER_getOperFolderPadded(&folder);
    ASSERT_NE(nullptr, folder);
    EXPECT_STREQ("plain", folder);
    std::memset(folder, 'x', 3 * 5); // the padded buffer holds three times the name and a terminator
    folder[3 * 5] = '\0';
    SYSMEM_free(folder);

    EXPECT_EQ(0u, debugLinesHolding(L"FLDBUG ASSERT"));
    char* const first = name;
    OPER_getOperName(&name); // *out not null: asserted, then overwritten
    EXPECT_EQ(1u, debugLinesHolding(L"FLDBUG ASSERT : *ppsz == (char*)0 : FILE ")) << fieldDebug->dump();
    SYSMEM_free(first);
    SYSMEM_free(name);
    OPER_getOperName(nullptr);
    EXPECT_EQ(1u, debugLinesHolding(L"FLDBUG ASSERT : ppsz != NULL : FILE "));

    EXPECT_EQ(6, OPER_getOutputVolume());
    put(6, L"OutputVolume", L"9");
    EXPECT_EQ(9, OPER_getOutputVolume());
}

TEST(ConfigNames, SourcesAndOriginsHaveTheirDisplayNames) {
    const wchar_t* sources[] = {L"DCM",         L"Harborstaple", L"manual",    L"taskVCF",     L"taskVCF",
                                L"operatorVCF", L"operatorVCF",  L"cciConfig", L"TEMP_STORAGE"};
    for (int source = 0; source < 9; ++source)
        EXPECT_STREQ(sources[source], CONFIG_getSourceName(source)) << source;
    EXPECT_STREQ(L"Unknown", CONFIG_getSourceName(9));
    EXPECT_STREQ(L"Unknown", CONFIG_getSourceName(-1));
    const wchar_t* origins[] = {L"Harborstaple", L"manual", L"cciConfig", L"GUI", L"manual"};
    for (int origin = 0; origin < 5; ++origin)
        EXPECT_STREQ(origins[origin], CONFIG_getConfigOriginName(origin)) << origin;
    EXPECT_STREQ(L"Unknown", CONFIG_getConfigOriginName(5));
}

TEST(ConfigLock, TheParameterLockIsTheProcesssParamMutex) {
    CONFIG_lockParams();
    CONFIG_lockParams(); // recursive for its holder
    const auto tryFromOtherThread = [] {
        return std::async(std::launch::async, [] {
            const auto mutex = Vextrel::System::namedMutex(L"PARAM_MUTEX");
            const bool taken = mutex->lock(0);
            if (taken)
                mutex->release();
            return taken;
        });
    };
    auto attempt = tryFromOtherThread();
    ASSERT_EQ(std::future_status::ready, attempt.wait_for(5s));
    EXPECT_FALSE(attempt.get());
    CONFIG_unlockParams();
    attempt = tryFromOtherThread();
    ASSERT_EQ(std::future_status::ready, attempt.wait_for(5s));
    EXPECT_FALSE(attempt.get());
    CONFIG_unlockParams();
    attempt = tryFromOtherThread();
    ASSERT_EQ(std::future_status::ready, attempt.wait_for(5s));
    EXPECT_TRUE(attempt.get());
}

using SoftwareVersion = BridgeConfigTest;

TEST_F(SoftwareVersion, TheDisplayedVersionIsCopiedCut) {
    useEnvironment(bridgetest::Mode::Normal);
    environment->set(L"SwVersion.Displayed", L"V 2.4.1");
    environment->set(L"SwVersion.LangID", L"enUS");
    char buffer[16];
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_getSoftwareVersion(buffer, sizeof buffer));
    EXPECT_STREQ("V 2.4.1.enUS", buffer);
    EXPECT_EQ(CONFIG_SUCCESS, CONFIG_getSoftwareVersion(buffer, 4));
    EXPECT_STREQ("V 2", buffer);
    EXPECT_EQ(CONFIG_FAILURE, CONFIG_getSoftwareVersion(nullptr, 4));
    EXPECT_EQ(1u, debugLinesHolding(L"FLDBUG ASSERT : buffer != NULL : FILE "));
    EXPECT_EQ(0u, CONFIG_getSoftwareVersionStatus(buffer, sizeof buffer));
    EXPECT_STREQ("V 2.4.1.enUS", buffer);
    EXPECT_EQ(7u, CONFIG_getSoftwareVersionStatus(nullptr, sizeof buffer));
}

} // namespace
