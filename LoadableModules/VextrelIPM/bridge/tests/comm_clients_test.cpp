// The comm clients' settings record mirrored into the device registry (change verdicts, the first
// run, the PIN kept out of the mirror, checked through the registry tool's export) and the
// clearing of stored pairings.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommClients.h"

#include "LoadableModules/VextrelIPM/bridge/tests/CommBridgeTest.h"
#include "testing/support/ChildProcess.h"

using namespace VextrelApplication;
using namespace VextrelApplication::Bridge;
using bridgetest::Mode;

namespace {

constexpr int SERVER = 1;   // configuration source of the management server ("Harborstaple")
constexpr int OPERATOR = 5; // "operatorVCF"

class CommClientsTest : public bridgetest::CommBridgeTest {};

// Compares two settings snapshots directly, with the registry consulted only for the client's
// recorded "Source". Each row gives the expected verdict and the origin it is attributed to.
TEST_F(CommClientsTest, ChangeVerdicts) {
    const std::wstring p = L"Printer";
    struct Case {
        const char* name;
        CommClientSettings current, previous;
        std::wstring recordedSource; // "" for no "Source" value
        int state;
        unsigned origin;
    };
    // In the first row Bt_Address comes from origin 5, Tcp_Port from 1 and Baud from 0. The
    // verdict names origin 1, because Baud is no connection setting and its lower origin does not
    // count. The second row shows the same from the other side: Baud alone gives no change. Rows
    // four and five differ only in the recorded source, which decides whether a removal matters.
    const Case cases[] = {
        {"first run: the lowest origin of any connection setting",
         {{p + L"Bt_Address", {{5, L"A"}}}, {p + L"Tcp_Port", {{1, L"9100"}}}, {p + L"Baud", {{0, L"9600"}}}},
         {},
         L"",
         SETTINGS_CHANGED,
         1},
        {"no connection settings at all",
         {{p + L"Baud", {{1, L"9600"}}}},
         {},
         L"",
         SETTINGS_UNCHANGED,
         NO_ORIGIN},
        {"unchanged",
         {{p + L"Bt_Address", {{1, L"A"}}}},
         {{p + L"Bt_Address", {{1, L"A"}}}},
         L"Harborstaple",
         SETTINGS_UNCHANGED,
         NO_ORIGIN},
        {"the recorded origin no longer supplies a setting",
         {},
         {{p + L"Bt_Address", {{1, L"A"}}}},
         L"Harborstaple",
         SETTINGS_SOURCE_GONE,
         1},
        {"without a recorded source a removal is no verdict",
         {},
         {{p + L"Bt_Address", {{1, L"A"}}}},
         L"",
         SETTINGS_UNCHANGED,
         NO_ORIGIN},
        {"a changed value",
         {{p + L"Tcp_Hostname", {{5, L"h2"}}}},
         {{p + L"Tcp_Hostname", {{5, L"h1"}}}},
         L"operatorVCF",
         SETTINGS_CHANGED,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one registry, so an empty source has to delete the value the row before
        // may have left, not store an empty text.
        if (c.recordedSource.empty())
            VextrelInProcessModule::deleteDeviceConfigRegistryValue(p + L"Source");
        else
            setRegistryValue(p + L"Source", c.recordedSource);
        // Preset so that an output left unwritten is noticed: origin 0 fails the rows that expect
        // 1 or 5.
        int state = -1;
        unsigned origin = 0;
        commSettingsChange(COMM_CLIENT_PRINTER, c.current, c.previous, state, origin);
        EXPECT_EQ(c.state, state);
        EXPECT_EQ(c.origin, origin);
    }
}

TEST_F(CommClientsTest, SynchronisationMirrorsTheConfigurationStepByStep) {
    // First run: no "Source" yet, the server's connection settings are recorded with it.
    setParam(SERVER, L"PrinterBt_Address", L"001122334455");
    setParam(SERVER, L"PrinterBt_HarborstapleDeviceName", L"P1");
    setParam(SERVER, L"PrinterBaud", L"9600");
    syncCommClientSettings();
    EXPECT_EQ(L"001122334455", registryValue(L"PrinterBt_Address"));
    EXPECT_EQ(L"P1", registryValue(L"PrinterBt_HarborstapleDeviceName"));
    EXPECT_EQ(L"Harborstaple", registryValue(L"PrinterSource"));
    EXPECT_EQ(L"9600", registryValue(L"PrinterBaud"));
    EXPECT_EQ(L"<none>", registryValue(L"BarcodeSource"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN, L"Failed to get Registry Persistence Service"));

    // A changed setting rewrites the client's connection settings from its origin.
    setParam(SERVER, L"PrinterBt_Address", L"0011223344AA");
    // The ordinary setting is removed in the same step as the address changes, which shows that
    // one pass both rewrites values and deletes those that have gone.
    deleteParam(SERVER, L"PrinterBaud");
    syncCommClientSettings();
    EXPECT_EQ(L"0011223344AA", registryValue(L"PrinterBt_Address"));
    EXPECT_EQ(L"<none>", registryValue(L"PrinterBaud")); // an ordinary setting gone is deleted

    // The recorded origin gives its settings up: the connection settings and "Source" go.
    deleteParam(SERVER, L"PrinterBt_Address");
    deleteParam(SERVER, L"PrinterBt_HarborstapleDeviceName");
    syncCommClientSettings();
    EXPECT_EQ(L"<none>", registryValue(L"PrinterBt_Address"));
    EXPECT_EQ(L"<none>", registryValue(L"PrinterBt_HarborstapleDeviceName"));
    EXPECT_EQ(L"<none>", registryValue(L"PrinterSource"));
}

// The recorded "manual" source protects the connection settings: the server's NEW is not taken and
// OLD stays. BarcodeWordLen is an ordinary setting, so it is mirrored all the same.
TEST_F(CommClientsTest, FirstRunKeepsTheConnectionSettingsOfAClientWithARecordedSource) {
    setRegistryValue(L"BarcodeSource", L"manual");
    setRegistryValue(L"BarcodeBt_Address", L"OLD");
    setParam(SERVER, L"BarcodeBt_Address", L"NEW");
    setParam(SERVER, L"BarcodeWordLen", L"8");
    syncCommClientSettings();
    EXPECT_EQ(L"OLD", registryValue(L"BarcodeBt_Address"));
    EXPECT_EQ(L"manual", registryValue(L"BarcodeSource"));
    EXPECT_EQ(L"8", registryValue(L"BarcodeWordLen"));
}

TEST_F(CommClientsTest, AModuleMadeAgainStartsWithAFirstRun) {
    setParam(SERVER, L"BarcodeBt_Address", L"NEW");
    syncCommClientSettings();
    EXPECT_EQ(L"Harborstaple", registryValue(L"BarcodeSource"));

    // Recorded by hand meanwhile; a later synchronisation of the same module would take the
    // server's change, a first run keeps what a recorded source set.
    setRegistryValue(L"BarcodeSource", L"manual");
    setRegistryValue(L"BarcodeBt_Address", L"OLD");
    setParam(SERVER, L"BarcodeBt_Address", L"NEWER");
    // Releasing and acquiring gives a new module that has no earlier snapshot. The record is set
    // again before acquireModule(). Were this still the old module, the next synchronisation would
    // see the server's change and write NEWER over OLD.
    VextrelApplication::releaseModule();
    VextrelApplication::setCurrentApiInterface(record);
    VextrelApplication::acquireModule();
    syncCommClientSettings();
    EXPECT_EQ(L"OLD", registryValue(L"BarcodeBt_Address"));
    EXPECT_EQ(L"manual", registryValue(L"BarcodeSource"));
}

TEST_F(CommClientsTest, TheRegistryExportHoldsNoPin) {
    setParam(OPERATOR, L"HeadsetBt_AuthenticationEnable", L"true");
    setParam(OPERATOR, L"HeadsetBt_SecurityPIN", L"862937");
    syncCommClientSettings();
    const std::wstring mirrored = registryValue(L"HeadsetBt_SecurityPIN");
    // The mirror holds a digest of the PIN. The helper's result and the fixed text are both
    // compared, so a change of the digest's form is noticed even if helper and mirror change
    // together.
    EXPECT_EQ(registryMirrorValue(SECURITY_PIN_SETTING, L"862937"), mirrored);
    EXPECT_EQ(L"md5:d25000027252cfb6fdf3e4be7e06111a", mirrored); // Python's hashlib of "862937"
    // A PIN differing in one digit must give another mirror value; otherwise a changed PIN could
    // not be told from the registry.
    EXPECT_NE(registryMirrorValue(SECURITY_PIN_SETTING, L"862938"), mirrored);

    // A settings change, then the store's export as a site engineer would take it.
    setParam(OPERATOR, L"HeadsetBt_SecurityPIN", L"551177");
    syncCommClientSettings();
    testsupport::ChildOptions options;
    options.output = testsupport::Redirect::capture();
    // The export is made by a separate process, so the check covers what is in the store and not
    // only what this process reads back.
    auto tool = testsupport::ChildProcess::start(
        {BVREG_TOOL, "export",
         "HKLM\\Software\\Brontheim\\Brontheim Voice Client\\DeviceSpecific\\ActualCfgParams"},
        options);
    ASSERT_EQ(0, tool.exitCode(std::chrono::seconds(20)));
    const std::string exported = tool.output();
    // The expected names and the digest are looked for first. Without these checks an empty
    // export, or one of the wrong key, would pass the searches for absent text below.
    EXPECT_NE(std::string::npos, exported.find("HeadsetBt_SecurityPIN")) << exported;
    EXPECT_NE(std::string::npos, exported.find("HeadsetSource")) << exported;
    EXPECT_NE(std::string::npos,
              exported.find(DidaruzuDovodoro::OSIL::narrow(registryValue(L"HeadsetBt_SecurityPIN"))))
        << exported;
    EXPECT_EQ(std::string::npos, exported.find("551177")) << exported;
    EXPECT_EQ(std::string::npos, exported.find("862937")) << exported;
    for (const auto& line : logger->lines())
        EXPECT_EQ(std::wstring::npos, line.find(L"551177"));
}

TEST_F(CommClientsTest, ClearPairing) {
    struct Case {
        Mode mode;
        const char* client;
        bool result;
        // Kept apart from the result, since the call can succeed without the pairing service being
        // asked, as in the Missing row.
        bool pairingCleared;
    };
    // The lower-case "headset" still removes the configuration and registry values but does not
    // reach the pairing service, so that step depends on the exact name. A null client returns
    // false and leaves everything as it was.
    const Case cases[] = {
        {Mode::NoRecord, "Headset", false, false}, {Mode::Missing, "Headset", true, false},
        {Mode::Normal, "Headset", true, true},     {Mode::Normal, "headset", true, false},
        {Mode::Normal, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(bridgetest::modeName(c.mode)) + " " + (c.client ? c.client : "null"));
        // The fixture is restarted for each row, because a row may release the record and a
        // successful one deletes the settings. The framework's own SetUp and TearDown still
        // enclose the whole loop, so the pairs stay balanced.
        CommBridgeTest::TearDown();
        CommBridgeTest::SetUp();
        pairing->calls.clear();
        if (c.mode == Mode::Normal)
            record->ombraPairingService = pairing;
        if (c.mode == Mode::NoRecord)
            releaseRecord();
        // Address and port go into the configuration, address and source into the registry, so the
        // checks below can tell whether both stores were cleared.
        setParam(SERVER, L"HeadsetBt_Address", L"001122334455");
        setParam(SERVER, L"HeadsetPort", L"bt_headset");
        setRegistryValue(L"HeadsetBt_Address", L"001122334455");
        setRegistryValue(L"HeadsetSource", L"Harborstaple");

        EXPECT_EQ(c.result, QXLD_ClearPairing(c.client));

        std::wstring value;
        // The lookup returns whether the parameter exists, so it must be the opposite of the
        // call's result.
        EXPECT_EQ(!c.result, VextrelInProcessModule::getModuleConfigString(L"HeadsetBt_Address", value));
        EXPECT_EQ(!c.result, VextrelInProcessModule::getModuleConfigString(L"HeadsetPort", value));
        EXPECT_EQ(c.result ? L"<none>" : L"001122334455", registryValue(L"HeadsetBt_Address"));
        EXPECT_EQ(c.result ? L"<none>" : L"Harborstaple", registryValue(L"HeadsetSource"));
        EXPECT_EQ(c.pairingCleared ? std::vector<std::wstring>{L"clearPairing"} : std::vector<std::wstring>{},
                  pairing->calls);
    }
}

} // namespace
