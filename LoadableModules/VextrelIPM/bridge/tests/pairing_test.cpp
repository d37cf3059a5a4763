// Bluetooth and network pairings: stored as the comm clients' parameters, handed to the headset
// pairing and PAN services, reported back within the record's fields, and the real outcome of
// each setter.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BtPairing.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_NetPairing.h"

#include "LoadableModules/VextrelIPM/adapters/BluetoothListenerQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommClients.h"
#include "LoadableModules/VextrelIPM/bridge/tests/CommBridgeTest.h"

#include <cstring>

using namespace VextrelApplication;
using namespace VextrelApplication::Bridge;
using bridgetest::Mode;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

namespace {

// Builds a pairing record as a caller would pass it. Fields without a parameter, such as status
// and connectTime, stay empty.
BluetoothPairingInfo pairingInfo(const char* source, const char* mode, const char* address, const char* name,
                                 const char* pin) {
    // The zeroed record matters: strncpy adds no terminator when it fills its count, and since the
    // copies stop one byte short, the last byte of each field remains zero. Text that is too long
    // is cut.
    BluetoothPairingInfo info{};
    std::strncpy(info.pairingSource, source, sizeof info.pairingSource - 1);
    std::strncpy(info.mode, mode, sizeof info.mode - 1);
    std::strncpy(info.address, address, sizeof info.address - 1);
    std::strncpy(info.deviceName, name, sizeof info.deviceName - 1);
    std::strncpy(info.securityKey, pin, sizeof info.securityKey - 1);
    return info;
}

// Same scheme as pairingInfo: zeroed first, then copied one byte short of each field, so the texts
// are terminated at any length.
NetworkPairingInfo networkInfo(const char* source, const char* name, const char* host, const char* port) {
    NetworkPairingInfo info{};
    std::strncpy(info.pairingSource, source, sizeof info.pairingSource - 1);
    std::strncpy(info.deviceName, name, sizeof info.deviceName - 1);
    std::strncpy(info.host, host, sizeof info.host - 1);
    std::strncpy(info.port, port, sizeof info.port - 1);
    return info;
}

class PairingTest : public bridgetest::CommBridgeTest {
protected:
    void SetUp() override {
        CommBridgeTest::SetUp();
        attachBluetoothSupport();
        // The test keeps its own pointer to the listener so that it can raise Bluetooth events,
        // from which a request takes the live status and address.
        record->bluetoothListener = listener;
    }
    // Answers a marker when the parameter is not found, so that a parameter never stored differs
    // from one stored as an empty text.
    static std::wstring param(const std::wstring& name) {
        std::wstring value;
        return VextrelInProcessModule::getModuleConfigString(name, value) ? value : L"<none>";
    }
    std::shared_ptr<BluetoothListenerQXLD> listener = std::make_shared<BluetoothListenerQXLD>();
};

TEST_F(PairingTest, SerialPairingsAreStoredUnderTheCanonicalClient) {
    struct Case {
        const char* name;
        const char* deviceType;
        BluetoothPairingInfo info;
        bool result;
        std::map<std::wstring, std::wstring> stored; // "<none>": not stored
    };
    // The device type is matched without regard to case and stored under the client's own
    // spelling: "BARCODE" gives BarcodePort. A listener's address is not stored although one is
    // passed, while an initiator's is stored without colons, 00:11:22:33:44:55 as 001122334455. An
    // empty PIN turns authentication off and leaves no PIN parameter.
    const Case cases[] = {
        {"a listening printer without PIN",
         "printer",
         pairingInfo("Harborstaple", "listen", "00:11:22:33:44:55", "P1", ""),
         true,
         {{L"PrinterPort", L"bt_print"},
          {L"PrinterBt_IsInitiator", L"false"},
          {L"PrinterBt_Address", L"<none>"},
          {L"PrinterBt_HarborstapleDeviceName", L"P1"},
          {L"PrinterBt_AuthenticationEnable", L"false"},
          {L"PrinterBt_SecurityPIN", L"<none>"}}},
        {"an initiating scanner with PIN",
         "BARCODE",
         pairingInfo("manual", "Initiate", "00:11:22:33:44:55", "S1", "1234"),
         true,
         {{L"BarcodePort", L"bt_scan"},
          {L"BarcodeBt_IsInitiator", L"true"},
          {L"BarcodeBt_Address", L"001122334455"},
          {L"BarcodeBt_AuthenticationEnable", L"true"},
          {L"BarcodeBt_SecurityPIN", L"1234"}}},
        {"an unknown mode stores nothing and is reported",
         "printer",
         pairingInfo("Harborstaple", "sideways", "00:11:22:33:44:66", "P2", ""),
         false,
         {{L"PrinterBt_HarborstapleDeviceName", L"<none>"}}},
        {"an unknown client stores nothing",
         "scanner",
         pairingInfo("Harborstaple", "Initiate", "00:11", "X", ""),
         false,
         {{L"scannerBt_IsInitiator", L"<none>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store. Without this the device name P1 of the first case would still
        // be there when the unknown mode is expected to have stored none.
        for (const char* client : {"Printer", "Barcode"})
            QXLD_ClearPairingConfigParams(client);
        // Emptied for each case so that the size of 1 below counts the mappings of this call
        // alone.
        registry->mapped.clear();
        logger->clear();

        EXPECT_EQ(c.result, QXLD_SetBluetoothPairing(c.deviceType, &c.info));

        for (const auto& [name, value] : c.stored)
            EXPECT_EQ(value, param(name)) << DidaruzuDovodoro::OSIL::narrow(name);
        EXPECT_EQ(1u, registry->mapped.size()); // the ports are re-allocated either way
    }
    // The log was last cleared at the start of the final case, so this line belongs to the unknown
    // client "scanner".
    EXPECT_EQ(
        1u, logger->count(LOG_LEVEL_ERROR, L"QXLD_CreateBluetoothPairing exception: Invalid port specified"));
}

TEST_F(PairingTest, RfidPairingStoresNoPortAndAnUnknownModeIsLogged) {
    const auto info = pairingInfo("Harborstaple", "Initiate", "00:11:22:33:44:55", "R", "");
    // Goes to the create function directly, below the setter used in the table above. Rfid has no
    // port parameter, but the rest of the pairing is stored as usual.
    EXPECT_TRUE(QXLD_CreateBluetoothPairing("rfid", &info));
    EXPECT_EQ(L"<none>", param(L"RfidPort"));
    EXPECT_EQ(L"true", param(L"RfidBt_IsInitiator"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Not saving the cci port for the new 'Rfid' bluetooth pairing"));

    const auto bad = pairingInfo("Harborstaple", "sideways", "", "R", "");
    // The bad mode is logged twice, first at info level with the rejected text and then as an
    // exception, which the bridge turns into false.
    EXPECT_FALSE(QXLD_CreateBluetoothPairing("Printer", &bad));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Invalid pairing mode 'sideways', ignoring all"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR,
                            L"QXLD_CreateBluetoothPairing exception: Invalid bluetooth paring mode"));
}

TEST_F(PairingTest, HeadsetAndDisplayPairingsGoToTheirServices) {
    const auto server = pairingInfo("Harborstaple", "Initiate", "00:11:22:33:44:55", "hs one", "");
    EXPECT_TRUE(QXLD_SetBluetoothPairing("headset", &server));
    const auto other = pairingInfo("manual", "Initiate", "00:11:22:33:44:66", "hs two", "");
    EXPECT_TRUE(QXLD_SetBluetoothPairing("headset", &other));
    // The source decides what the headset service receives: the first pairing passes 0 and the
    // name in capitals followed by the address, the manual one passes 5 and "unknown" in place of
    // its name.
    EXPECT_EQ((std::vector<std::wstring>{L"setPairing 00:11:22:33:44:55 0 HS ONE 00:11:22:33:44:55",
                                         L"setPairing 00:11:22:33:44:66 5 unknown"}),
              pairing->calls);
    // Unlike the serial clients, a headset pairing does not re-allocate the ports.
    EXPECT_TRUE(registry->mapped.empty());

    // A display pairing needs the PAN service; without it the setter warns and answers false. The
    // service is therefore attached only after this check.
    EXPECT_FALSE(QXLD_SetBluetoothPairing("display", &server));
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_WARN, L"Display bluetooth pairing specified, but no bluetooth pan svc"));
    record->bluetoothPanMgmtService = pan;
    PanConnectionInfo initiated, listening;
    initiated.address.assign(L"AA:BB:CC:DD:EE:01");
    listening.address.assign(L"AA:BB:CC:DD:EE:02");
    // The role decides what a new pairing replaces: the listening connection must survive, while
    // the other one, left at its default role, is deleted.
    listening.role = PanConnectionInfo::ROLE_LISTENER;
    pan->connections = {initiated, listening};
    EXPECT_TRUE(QXLD_SetBluetoothPairing("display", &server));
    // Old connections go first and the new one is created afterwards; the order of the calls is
    // part of the comparison.
    EXPECT_EQ((std::vector<std::wstring>{L"delete AA:BB:CC:DD:EE:01", L"create 00:11:22:33:44:55 hs one 0"}),
              pan->calls);

    // The fake still lists both connections, so the next call finds the same one to delete again.
    pan->calls.clear();
    const auto empty = pairingInfo("Harborstaple", "", "", "", "");
    // An empty address means removal: the initiated connection is deleted, nothing is created, and
    // the call still counts as a success.
    EXPECT_TRUE(QXLD_SetBluetoothPairing("display", &empty));
    EXPECT_EQ((std::vector<std::wstring>{L"delete AA:BB:CC:DD:EE:01"}), pan->calls);

    const auto badAddress = pairingInfo("Harborstaple", "", "00:11", "", "");
    // An address that is present but too short is an error, not a removal. The exception stays
    // inside the bridge and comes back as false with one logged line.
    EXPECT_FALSE(QXLD_SetBluetoothPairing("display", &badAddress));
    EXPECT_EQ(1u, logger->countContaining(LOG_LEVEL_ERROR, L"QXLD_SetBluetoothPairing exception: "));
}

TEST_F(PairingTest, SetterFailureModes) {
    const auto info = pairingInfo("Harborstaple", "Initiate", "00:11:22:33:44:55", "hs", "");
    for (const Mode mode :
         {Mode::NoRecord, Mode::Missing, Mode::ThrowsStd, Mode::ThrowsOther, Mode::Normal}) {
        SCOPED_TRACE(bridgetest::modeName(mode));
        // NoRecord gives the record away, so the base fixture is rebuilt for each mode. The
        // qualified names skip this class's own SetUp, which leaves the listener unattached; the
        // display pairing tested here works without it.
        CommBridgeTest::TearDown();
        CommBridgeTest::SetUp();
        // Attached anew after each rebuild; Missing then takes it out again, so that the record
        // exists but the service does not.
        record->bluetoothPanMgmtService = pan;
        pan->mode = mode;
        if (mode == Mode::NoRecord)
            releaseRecord();
        else if (mode == Mode::Missing)
            record->bluetoothPanMgmtService.reset();
        EXPECT_EQ(mode == Mode::Normal, QXLD_SetBluetoothPairing("display", &info));
        expectFailureLines(mode, L"QXLD_SetBluetoothPairing");
        logger->clear();
    }
    // The loop ended in Normal mode, so the record is present and false can only come from the
    // null arguments.
    EXPECT_FALSE(QXLD_SetBluetoothPairing(nullptr, &info));
    EXPECT_FALSE(QXLD_SetBluetoothPairing("printer", nullptr));
}

TEST_F(PairingTest, RequestReportsStoredParametersAndTheLiveChannel) {
    BluetoothPairingInfo out;
    // Filled with a visible byte so that an empty field below proves that the request wrote it.
    // Starting from zeros, an untouched field would look the same.
    std::memset(&out, 'x', sizeof out);
    // With nothing stored the answer is false, yet the record is filled with defaults: mode
    // Initiate, status Disconnected and empty texts.
    EXPECT_FALSE(QXLD_RequestBluetoothPairing("Barcode", &out));
    EXPECT_STREQ("Initiate", out.mode);
    EXPECT_STREQ("Disconnected", out.status);
    EXPECT_STREQ("", out.deviceName);
    EXPECT_STREQ("", out.pairingSource);

    // The printer is reported only while it is a Bluetooth printer.
    setRegistryValue(L"PrinterPort", L"network_print");
    // Filled again because the request above wrote to the record; the x that remains in mode shows
    // that a printer on a network port leaves the caller's record untouched.
    std::memset(&out, 'x', sizeof out);
    EXPECT_FALSE(QXLD_RequestBluetoothPairing("printer", &out));
    EXPECT_EQ('x', out.mode[0]);

    // The PIN is set as a parameter and also in the registry, there in the form
    // registryMirrorValue gives it. The request has to report the plain 9911.
    setParam(1, L"PrinterBt_SecurityPIN", L"9911");
    setRegistryValue(L"PrinterPort", L"bt_print");
    setRegistryValue(L"PrinterBt_IsInitiator", L"true");
    setRegistryValue(L"PrinterBt_AuthenticationEnable", L"TRUE");
    setRegistryValue(L"PrinterBt_SecurityPIN", registryMirrorValue(SECURITY_PIN_SETTING, L"9911"));
    setRegistryValue(L"PrinterBt_HarborstapleDeviceName", std::wstring(200, L'\u00e9')); // 400 bytes in UTF-8
    setRegistryValue(L"PrinterSource", L"Harborstaple");
    // Supplies the live half of the answer. The address arrives as 0011223344AA and is reported
    // with colons; no address was stored for this printer, so it can come only from the event.
    listener->onBluetoothEvent(L"bt_print", L"Connected", L"0011223344AA");

    EXPECT_TRUE(QXLD_RequestBluetoothPairing("Printer", &out));
    EXPECT_STREQ("Initiate", out.mode);
    EXPECT_STREQ("9911", out.securityKey);
    EXPECT_STREQ("Connected", out.status);
    EXPECT_STREQ("00:11:22:33:44:AA", out.address);
    // Checks the length of the connect time, not its text.
    EXPECT_EQ(19u, std::strlen(out.connectTime));
    EXPECT_STREQ("Harborstaple", out.pairingSource);
    // strlen counts bytes, two for each of these characters, so the 400 bytes had to be cut. The
    // even length of 248 fits a cut between characters; one in the middle would leave broken
    // UTF-8.
    EXPECT_EQ(248u, std::strlen(out.deviceName)); // 124 whole characters and the terminator
}

TEST_F(PairingTest, DisplayRequestReportsTheFirstConnection) {
    BluetoothPairingInfo out{};
    EXPECT_FALSE(QXLD_RequestBluetoothPairing("display", &out));
    record->bluetoothPanMgmtService = pan;
    // The service is present now but lists no connection, which also answers false.
    EXPECT_FALSE(QXLD_RequestBluetoothPairing("Display", &out));
    PanConnectionInfo first, second;
    first.address.assign(L"0011223344AA");
    first.name = L"screen";
    first.role = PanConnectionInfo::ROLE_LISTENER;
    first.state = PanConnectionInfo::STATE_CONNECTED;
    pan->connections = {first, second};
    // Two connections are listed. The first one fills the record and the warning gives the total,
    // so a surplus is not a failure.
    EXPECT_TRUE(QXLD_RequestBluetoothPairing("Display", &out));
    EXPECT_STREQ("00:11:22:33:44:AA", out.address);
    EXPECT_STREQ("Listen", out.mode);
    // The connection set up above carries no source, so the request reports "manual" by itself.
    EXPECT_STREQ("manual", out.pairingSource);
    EXPECT_STREQ("screen", out.deviceName);
    EXPECT_STREQ("Connected", out.status);
    EXPECT_TRUE(logger->has(
        LOG_LEVEL_WARN, L"Unknown number of display pairing info, using first one. Total connections: 2"));
}

TEST_F(PairingTest, NetworkPairing) {
    const auto server = networkInfo("Harborstaple", "PR1", "10.0.0.5", "9100");
    EXPECT_TRUE(QXLD_SetNetworkPairing("printer", &server));
    EXPECT_EQ(L"network_print", param(L"PrinterPort"));
    EXPECT_EQ(L"PR1", param(L"PrinterTcp_DeviceName"));
    EXPECT_EQ(L"10.0.0.5", param(L"PrinterTcp_Hostname"));
    EXPECT_EQ(L"9100", param(L"PrinterTcp_Port"));
    EXPECT_EQ(1u, registry->mapped.size());
    // A network printer is mapped to "TCP:" when the ports are re-allocated after the pairing is
    // stored.
    EXPECT_EQ(L"TCP:", registry->mapped.back().at(L"Printer"));

    const auto other = networkInfo("manual", "PR2", "10.0.0.6", "9100");
    // A network pairing from the manual source is refused, although the Bluetooth setter accepts
    // that source.
    EXPECT_FALSE(QXLD_SetNetworkPairing("printer", &other));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Invalid pairing source'manual"));
    EXPECT_FALSE(QXLD_SetNetworkPairing("barcode", &server));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Invalid port type 'Barcode"));
    // Neither refused call may change the stored pairing, so the first device name is still there.
    EXPECT_EQ(L"PR1", param(L"PrinterTcp_DeviceName"));
    // One mapping per call, the two refused ones included: the ports are re-allocated whether or
    // not a pairing was stored.
    EXPECT_EQ(3u, registry->mapped.size());

    NetworkPairingInfo out{};
    // The printer status is optional. Without its service the request leaves status empty, logs a
    // debug line and still answers true from the stored parameters.
    EXPECT_TRUE(QXLD_RequestNetworkPairing("Printer", &out));
    EXPECT_STREQ("PR1", out.deviceName);
    EXPECT_STREQ("10.0.0.5", out.host);
    EXPECT_STREQ("9100", out.port);
    EXPECT_STREQ("Harborstaple", out.pairingSource);
    EXPECT_STREQ("", out.status);
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG,
                            L"Unable to get network printer status; service not available."));

    const auto empty = networkInfo("Harborstaple", "", "", "");
    // Empty fields under the accepted source remove the pairing and count as a success. The port
    // parameter goes as well, so the request that follows finds no network printer and answers
    // false.
    EXPECT_TRUE(QXLD_SetNetworkPairing("Printer", &empty));
    EXPECT_EQ(L"<none>", param(L"PrinterTcp_Hostname"));
    EXPECT_EQ(L"<none>", param(L"PrinterPort"));
    EXPECT_FALSE(QXLD_RequestNetworkPairing("Printer", &out));
    EXPECT_FALSE(QXLD_SetNetworkPairing(nullptr, &server));
}

} // namespace
