// Device, software and radio properties: each getter against the environment's failure modes.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Properties.h"

#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"

#include <functional>

using bridgetest::BridgeTest;
using bridgetest::Mode;

namespace {

struct Getter {
    const wchar_t* function;
    std::function<std::wstring()> call;
    const wchar_t* fallback;          // answer without a value
    const wchar_t* expected;          // answer with the environment below
    const wchar_t* missing = nullptr; // answer with a record but no environment, when not fallback
};

std::wstring text(const wchar_t* value) {
    return value ? value : L"(null)";
}

const std::map<std::wstring, std::wstring> ENVIRONMENT = {
    {L"Device.Id", L"SN-1"},
    {L"Device.Type", L"T5"},
    {L"Device.Subtype", L"sub"},
    {L"SwVersion.Displayed", L"3.1"},
    {L"SwVersion.LangID", L"en_US"},
    {L"SwVersion.NetworkSecurity", L"wpa"},
    {L"SwVersion.ApplicationType", L"app"},
    {L"SwVersion.ApplicationVersion", L"2.0"},
    {L"SwVersion.FrameworkType", L"fw"},
    {L"SwVersion.FrameworkVersion", L"1.9"},
    {L"Radio.AdapterName", L"wlan0"},
    {L"Radio.DriverVersion", L"d1"},
    {L"Radio.FirmwareVersion", L"f1"},
    {L"Radio.MACAddress", L"00:11:22:33:44:55"},
    {L"Radio.IPAddress", L"10.0.0.7"},
    {L"Radio.MediaConnectStatus", L"CONNECTED"},
    {L"Radio.BssId", L"bss"},
    {L"Device.HasGasGaugeSupport", L"yes"},
};

std::wstring platformProperty(int selector) {
    wchar_t value[64];
    std::wmemset(value, L'#', 64);
    const bool known = QXLD_GetPlatformProperty(selector, value, sizeof value);
    return std::wstring(known ? L"true:" : L"false:") + value;
}

const std::vector<Getter> GETTERS = {
    {L"QXLD_GetSerialNum", [] { return text(QXLD_GetSerialNum()); }, L"", L"SN-1"},
    {L"QXLD_GetDeviceType", [] { return text(QXLD_GetDeviceType()); }, L"", L"T5"},
    {L"QXLD_GetSoftwareVersion", [] { return text(QXLD_GetSoftwareVersion()); }, L"", L"3.1.en_US_wpa", L"."},
    {L"QXLD_GetApplicationType", [] { return text(QXLD_GetApplicationType()); }, L"", L"app"},
    {L"QXLD_GetApplicationVersion", [] { return text(QXLD_GetApplicationVersion()); }, L"", L"2.0.en_US",
     L"."},
    {L"QXLD_GetFrameworkType", [] { return text(QXLD_GetFrameworkType()); }, L"", L"fw"},
    {L"QXLD_GetFrameworkVersion", [] { return text(QXLD_GetFrameworkVersion()); }, L"", L"1.9"},
    {L"QXLD_GetLangID", [] { return text(QXLD_GetLangID()); }, L"", L"en_US"},
    {L"QXLD_GetRadioType", [] { return text(QXLD_GetRadioType()); }, L"", L"wlan0"},
    {L"QXLD_GetRadioDriverVersion", [] { return text(QXLD_GetRadioDriverVersion()); }, L"Unavailable", L"d1"},
    {L"QXLD_GetRadioFirmwareVersion", [] { return text(QXLD_GetRadioFirmwareVersion()); }, L"Unavailable",
     L"f1"},
    {L"QXLD_GetMacAddress", [] { return text(QXLD_GetMacAddress()); }, L"", L"00:11:22:33:44:55"},
    {L"QXLD_GetIPAddress", [] { return text(QXLD_GetIPAddress(0)); }, L"0.0.0.0", L"10.0.0.7"},
    {L"QXLD_GetMediaConnectStatus", [] { return std::wstring(QXLD_GetMediaConnectStatus() ? L"1" : L"0"); },
     L"0", L"1"},
    {L"QXLD_GetBssId", [] { return text(QXLD_GetBssId()); }, L"", L"bss"},
    {L"QXLD_GetPlatformProperty", [] { return platformProperty(9); }, L"true:", L"true:yes"},
};

} // namespace

using PropertiesTest = BridgeTest;

TEST_F(PropertiesTest, EveryGetterAgainstEachFailureMode) {
    for (const Mode mode :
         {Mode::NoRecord, Mode::Missing, Mode::ThrowsStd, Mode::ThrowsOther, Mode::Normal}) {
        for (const Getter& getter : GETTERS) {
            SCOPED_TRACE(bridgetest::caseName(mode, getter.function));
            SetUp();
            environment->values = ENVIRONMENT;
            useEnvironment(mode);
            const wchar_t* expected = mode == Mode::Normal                      ? getter.expected
                                      : mode == Mode::Missing && getter.missing ? getter.missing
                                                                                : getter.fallback;
            EXPECT_EQ(expected, getter.call());
            expectFailureLines(mode, getter.function);
            logger->clear();
        }
    }
}

TEST_F(PropertiesTest, VersionsFollowTheKeysThatExist) {
    useEnvironment(Mode::Normal);
    environment->values = {{L"SwVersion.Displayed", L"3.1"}, {L"SwVersion.LangID", L"en_US"}};
    EXPECT_STREQ(L"3.1.en_US", QXLD_GetSoftwareVersion());
    environment->set(L"SwVersion.NetworkSecurity", L"");
    EXPECT_STREQ(L"3.1.en_US_", QXLD_GetSoftwareVersion());
    environment->values = {{L"SwVersion.ApplicationVersion", L"2.0"}};
    EXPECT_STREQ(L"2.0.", QXLD_GetApplicationVersion());
}

TEST_F(PropertiesTest, SerialNumberAndQualifierAreReportedAtDebug) {
    useEnvironment(Mode::Normal);
    environment->set(L"Device.Id", L"SN-1");
    record->deviceTypeQualifier = L"Q7";
    QXLD_GetSerialNum();
    EXPECT_STREQ(L"Q7", QXLD_GetDeviceTypeQualifier());
    EXPECT_EQ((std::vector<std::wstring>{L"QXLD reporting serial number as 'SN-1'",
                                         L"QXLD reporting device type qualifier of 'Q7'"}),
              logger->texts(DidaruzuDovodoro::LOG_LEVEL_DEBUG));
    releaseRecord();
    EXPECT_STREQ(L"", QXLD_GetDeviceTypeQualifier());
}

TEST_F(PropertiesTest, ABufferKeepsItsLastTextWhenTheRecordIsGone) {
    useEnvironment(Mode::Normal);
    environment->set(L"Device.Type", L"T5");
    EXPECT_STREQ(L"T5", QXLD_GetDeviceType());
    releaseRecord();
    // A getter without record leaves its default; the buffer is rewritten with it.
    EXPECT_STREQ(L"", QXLD_GetDeviceType());
}

TEST_F(PropertiesTest, BssIdOfSixtyFiveCharactersIsRefusedWithoutThrowing) {
    useEnvironment(Mode::Normal);
    environment->set(L"Radio.BssId", std::wstring(64, L'b'));
    EXPECT_EQ(std::wstring(64, L'b'), QXLD_GetBssId());
    environment->set(L"Radio.BssId", std::wstring(65, L'b'));
    EXPECT_STREQ(L"", QXLD_GetBssId());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"bssi length: 65 exceeds buffer size: 64"));
}

TEST_F(PropertiesTest, PlatformPropertySelectorsAndBounds) {
    useEnvironment(Mode::Normal);
    environment->set(L"Device.ConfigType", L"cfg");
    environment->set(L"Device.HasGasGaugeSupport", L"yes");
    EXPECT_EQ(L"true:cfg", platformProperty(0));
    EXPECT_EQ(L"true:", platformProperty(1));
    for (const int unknown : {10, -1}) {
        logger->clear();
        EXPECT_EQ(L"false:", platformProperty(unknown));
        EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG,
                                L"QXLD_GetPlatformProperty, unable to retrieve platform property, "
                                L"non-existant platform property"));
    }
    // The copy stays inside the caller's buffer.
    environment->set(L"Device.ConfigType", L"abcdefgh");
    wchar_t small[5];
    std::wmemset(small, L'#', 5);
    EXPECT_TRUE(QXLD_GetPlatformProperty(0, small, 4 * sizeof(wchar_t)));
    EXPECT_STREQ(L"abc", small);
    EXPECT_EQ(L'#', small[4]);
}

TEST_F(PropertiesTest, IpAddressIsAskedAgainWhileItReadsZero) {
    useEnvironment(Mode::Normal);
    environment->set(L"Radio.IPAddress", L"0.0.0.0");
    EXPECT_STREQ(L"0.0.0.0", QXLD_GetIPAddress(0));
    EXPECT_EQ(0u, logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"null IP address"));
    // The environment publishes the address when the retry line is written.
    logger->onLine = [&](const testsupport::LogLine& line) {
        if (line.text.find(L"null IP address") != std::wstring::npos)
            environment->values[L"Radio.IPAddress"] = L"10.0.0.9";
    };
    EXPECT_STREQ(L"10.0.0.9", QXLD_GetIPAddress(3000));
    logger->onLine = nullptr;
    EXPECT_EQ(1u, logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"null IP address"));
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"QXLD reporting radio IP Address as '10.0.0.9'"));
}

TEST_F(PropertiesTest, SmartBatteryServiceIsOnlyTestedForPresence) {
    EXPECT_FALSE(QXLD_HasSmartBatteryDataService());
    releaseRecord();
    EXPECT_FALSE(QXLD_HasSmartBatteryDataService());
}
