// The interface's connection lifecycle against the headset simulator: connecting, the channel
// configuration, the awaiting states and their time-out, losing and regaining the headset, a
// refused first-generation headset, session errors, restarts, channel changes, the periodic
// status query across a tick wrap, destruction and many connect cycles.
#include "LoadableModules/OmbraAudio/interface/tests/InterfaceRig.h"

#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace interfacetest;
using DidaruzuDovodoro::Audio::OmbraPairingServiceV1;
using OmbraAudio::CONNECTED;
using OmbraAudio::CONNECTED_AWAITING_GET_CONFIG_RESPONSE;
using OmbraAudio::CONNECTED_AWAITING_HEADSET_INFO_RESPONSE;
using OmbraAudio::DISCONNECTED;
using OmbraAudio::TRYING_TO_CONNECT;

// Runs the loop, hands over the channel and pairs, without waiting for any state.
void startPaired(InterfaceRig& rig) {
    // The loop runs before the channel and the headset arrive, so both are handed to an interface
    // that is already looping. The return comes at once, and callers must wait for the state or
    // log line they need.
    rig.startRunLoop();
    rig.handOverChannel();
    rig.oai->setPairedHeadset(HEADSET_ADDRESS, OmbraPairingServiceV1::PAIRING_SOURCE_MANUAL,
                              L"DRAVO-SL Headset");
}

// Gives statuses.size() when the status does not occur, so callers test the result with "less than
// size". Passing an earlier hit as from checks order: the second status has to come at or after
// the first.
size_t indexOf(const std::vector<int32_t>& statuses, int32_t status, size_t from = 0) {
    for (size_t i = from; i < statuses.size(); ++i)
        if (statuses[i] == status)
            return i;
    return statuses.size();
}

TEST(LifecycleConnect, ConnectsAndReportsTheHeadset) {
    RigOptions options;
    // The version words are read bytewise: 0x0105 has to come back as "1.5", and the high byte 3
    // of 0x0301 as headset kind 3.
    options.simulatorArguments = {"--headset-serial",   "HS-SIM-0042", "--battery-serial",   "BAT-SIM-0077",
                                  "--firmware-version", "0x0105",      "--hardware-version", "0x0301"};
    InterfaceRig rig(std::move(options));
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    rig.create();
    auto status = std::make_shared<RecordingStatusListener>();
    auto pairing = std::make_shared<RecordingPairingListener>();
    rig.oai->registerStatusListener(status);
    // A second entry for the same listener would double its calls, which the exact event list
    // further down would show.
    rig.oai->registerStatusListener(status); // held once
    auto gone = std::make_shared<RecordingStatusListener>();
    rig.oai->registerStatusListener(gone);
    rig.oai->unregisterStatusListener(gone);
    rig.oai->unregisterStatusListener(std::make_shared<RecordingStatusListener>()); // never registered
    rig.oai->registerPairingListener(pairing);

    ASSERT_TRUE(rig.pairAndConnect());
    ASSERT_TRUE(status->waitForCount("connect", 1));
    EXPECT_TRUE(rig.oai->isAvailable());

    const std::vector<int32_t> statuses = pairing->statuses();
    // Statuses are compared by position, not as a whole list, because registration itself can
    // report a status before the attempt starts. CONNECTED must follow CONNECTING.
    const size_t connecting = indexOf(statuses, OmbraPairingServiceV1::PAIRING_STATUS_CONNECTING);
    ASSERT_LT(connecting, statuses.size());
    EXPECT_LT(indexOf(statuses, OmbraPairingServiceV1::PAIRING_STATUS_CONNECTED, connecting),
              statuses.size());
    // The exact list checks three things at once: available comes before connect, each is reported
    // once, and the double registration had no effect.
    EXPECT_EQ(status->events(), (std::vector<std::string>{"available", "connect"}));
    EXPECT_TRUE(gone->events().empty());

    const HeadsetInfo info = status->info();
    EXPECT_TRUE(info.aiTypeValid);
    EXPECT_EQ(info.aiType, 101);
    EXPECT_TRUE(info.headsetKindValid);
    EXPECT_EQ(info.headsetKind, 3);
    EXPECT_EQ(info.headsetId, "02A7C4000001");
    EXPECT_EQ(info.bluetoothAddress.digits(), HEADSET_ADDRESS);
    EXPECT_EQ(info.softwareVersion, "1.5");
    EXPECT_TRUE(info.serialNumberValid);
    EXPECT_EQ(info.serialNumber, "HS-SIM-0042");
    EXPECT_TRUE(info.batterySerialNumberValid);
    EXPECT_EQ(info.batterySerialNumber, "BAT-SIM-0077");
    EXPECT_TRUE(info.batteryHealthCodeValid);
    EXPECT_TRUE(info.battFirstUseDateUtcValid);
    EXPECT_TRUE(info.ncSoftwareVersionMajorValid);

    // The same answers through the service call.
    HeadsetInfo again;
    ASSERT_TRUE(rig.oai->getHeadsetInfo(again));
    EXPECT_EQ(again.serialNumber, "HS-SIM-0042");
    EXPECT_EQ(again.headsetKind, 3);
}

TEST(LifecycleConnect, HeadsetKindFollowsTheHardwareVersion) {
    struct Case {
        const char* hardware;
        int32_t kind;
    };
    // The high byte of the hardware version picks the kind, but not one to one: 0x02 gives 2 and
    // 0x03 gives 3, while 0x0A also gives 3 and not 10.
    for (const Case& c : {Case{"0x0200", 2}, Case{"0x0A00", 3}, Case{"0x0301", 3}}) {
        SCOPED_TRACE(c.hardware);
        RigOptions options;
        options.simulatorArguments = {"--hardware-version", c.hardware};
        InterfaceRig rig(std::move(options));
        // A failed ASSERT leaves the whole test, so the remaining cases are then not run. The
        // SCOPED_TRACE above names the case that stopped it.
        ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
        ASSERT_TRUE(rig.pairAndConnect());
        HeadsetInfo info;
        ASSERT_TRUE(rig.oai->getHeadsetInfo(info));
        EXPECT_EQ(info.headsetKind, c.kind);
        EXPECT_EQ(rig.oai->getHeadsetGeneration(), c.kind);
    }
}

TEST(LifecycleConnect, ChannelConfiguration) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::wstring, std::wstring>> configuration;
        bool pairingRequired;
        // An empty optional means the key must be absent from the channel configuration, which is
        // not the same as present with an empty value.
        std::optional<std::wstring> pin;
        std::wstring encryption;
    };
    // Only the value "0" turns encryption off. No setting and "2" both end up as "true" on the
    // channel, so an odd value cannot lower the protection.
    const std::vector<Case> cases = {
        {"defaults: no PIN, encrypted", {}, true, std::nullopt, L"true"},
        {"PIN set, encryption off",
         {{OmbraAudio::KEY_BLUETOOTH_PIN, L"4321"}, {OmbraAudio::KEY_BLUETOOTH_ENCRYPTION, L"0"}},
         true,
         L"4321",
         L"false"},
        {"encryption value other than 0 stays on",
         {{OmbraAudio::KEY_BLUETOOTH_ENCRYPTION, L"2"}},
         true,
         std::nullopt,
         L"true"},
        {"pairing not required: no address", {}, false, std::nullopt, L"true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigOptions options;
        options.configuration = c.configuration;
        InterfaceRig rig(std::move(options));
        ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
        if (c.pairingRequired) {
            ASSERT_TRUE(rig.pairAndConnect());
        } else {
            rig.startRunLoop();
            rig.handOverChannel();
            // Pairing is waived before the connect request because this case sets no paired
            // headset, so the request would have no address to work with.
            rig.oai->setPairingRequired(false);
            rig.oai->connectIfPossible(); // no headset known, still a connection
            ASSERT_TRUE(rig.waitForState(CONNECTED));
        }
        const CommChannelConfig config = rig.channel->config();
        const CommChannelConfig fixed = {
            {L"Bt_IsInitiator", L"true"},     {L"ReadTimeout", L"0"},
            {L"WriteTimeout", L"500"},        {L"Bt_AuthenticationEnable", L"true"},
            {L"Bt_TxBufferSize", L"8192"},    {L"Bt_RxBufferSize", L"2048"},
            {L"Bt_RFCOMMChannel", L"2"},      {L"Bt_FailureDelay", L"50"},
            {L"Bt_MaxPacketSize", L"100000"},
        };
        // These entries must be the same in all four cases; only encryption, PIN and address
        // depend on the case and are checked separately below.
        for (const auto& [key, value] : fixed)
            EXPECT_EQ(rig.channel->configValue(key), value) << DidaruzuDovodoro::OSIL::narrow(key);
        EXPECT_EQ(rig.channel->configValue(L"Bt_EncryptionEnable"), c.encryption);
        EXPECT_EQ(rig.channel->configValue(L"Bt_SecurityPIN"), c.pin);
        if (c.pairingRequired) {
            EXPECT_EQ(rig.channel->configValue(L"Bt_Address"), std::wstring(HEADSET_ADDRESS));
        } else {
            EXPECT_FALSE(rig.channel->configValue(L"Bt_Address").has_value());
        }
        EXPECT_EQ(rig.channel->autoReconnect(), false);
        // Compares two booleans, so the log line is required when encryption is off and forbidden
        // when it is on.
        EXPECT_EQ(rig.logged(L"encryption is switched off"), c.encryption == L"false");
        // The PIN is a secret: never in the log.
        if (c.pin) {
            EXPECT_FALSE(rig.logged(*c.pin));
        }
    }
}

TEST(LifecycleConnect, UnknownPacketFormatsAreDroppedUntilConnectedThenRefused) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    rig.create();
    // The return function is an empty weak_ptr, so the packet has no owner to go back to. The same
    // token is sent twice, before and after connecting, so only the connection state differs.
    auto unknown = std::make_shared<AudioPacketToken>(std::make_shared<AudioPacket>(),
                                                      std::weak_ptr<AudioPacketReturnFunction>());
    unknown->packet->format = 7;
    // Before the connection the packet vanishes quietly: no exception and no log line, even though
    // its format is just as unknown as later.
    EXPECT_NO_THROW(rig.oai->dispatchInputPacket(unknown));
    EXPECT_FALSE(rig.logged(L"Received unknown audio packet format"));

    ASSERT_TRUE(rig.pairAndConnect());
    // A try block is used in place of EXPECT_THROW so that the text can be compared too. The
    // exception carries the plain sentence, while the log line adds the format number 7.
    try {
        rig.oai->dispatchInputPacket(unknown);
        ADD_FAILURE() << "an unknown format was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Received unknown audio packet format");
    }
    EXPECT_TRUE(rig.logged(L"Received unknown audio packet format: 7"));
}

// A headset that connects but does not finish the start-up exchange: the awaiting state is not
// available, its time-out drops the session and a new attempt starts without any request.
TEST(LifecycleAwaiting, SilentHeadsetTimesOutAndIsTriedAgain) {
    struct Case {
        const char* name;
        bool silent;
        int32_t awaiting;
    };
    for (const Case& c : {Case{"no answer at all", true, CONNECTED_AWAITING_GET_CONFIG_RESPONSE},
                          Case{"no STATIC_INFO", false, CONNECTED_AWAITING_HEADSET_INFO_RESPONSE}}) {
        SCOPED_TRACE(c.name);
        InterfaceRig rig;
        ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
        // The fault is set before the interface exists, so the first start-up exchange already
        // meets it. Being silent stops the exchange at the configuration answer; without
        // STATIC_INFO it gets one state further.
        ASSERT_TRUE(c.silent ? rig.sim.setSilent(true) : rig.sim.setNoStaticInfo(true));
        rig.create();
        auto status = std::make_shared<RecordingStatusListener>();
        rig.oai->registerStatusListener(status);
        startPaired(rig);

        ASSERT_TRUE(rig.waitForState(c.awaiting));
        EXPECT_FALSE(rig.oai->isAvailable());
        HeadsetInfo info;
        // A session and availability are separate things: in an awaiting state getHeadsetInfo
        // succeeds while isAvailable is still false. The serial number is not valid yet, as it
        // comes with the missing static info.
        ASSERT_TRUE(rig.oai->getHeadsetInfo(info)); // the session exists
        EXPECT_FALSE(info.serialNumberValid);
        if (c.silent) {
            EXPECT_EQ(info.headsetKind, 1); // protocol version unknown before the answer
        }

        ASSERT_TRUE(rig.waitForLog(L"DRAVO timed out waiting for initial headset messages"));
        // The unavailable call comes although available was never reported, so listeners must
        // accept it without a matching earlier call.
        ASSERT_TRUE(status->waitForCount("unavailable", 1));
        EXPECT_EQ(status->count("available"), 0u);
        // The time-out asked for the next attempt itself.
        ASSERT_TRUE(
            pollUntil(10s, [&] { return rig.logCount(L"Ombra got connection of comm channel") >= 2; }));
        // A lower bound, because the simulator keeps its fault and further attempts may already
        // have followed the second one.
        EXPECT_GE(rig.channel->connections(), 2);
    }
}

TEST(LifecycleAwaiting, ConnectRequestWhileTryingReopensTheChannel) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    // Remembered before the channel is pointed elsewhere, so that the same channel can be led back
    // to the simulator later.
    const uint16_t headsetPort = rig.sim.port();
    rig.channel->setPort(1); // nothing listens: the connection stays pending
    startPaired(rig);
    ASSERT_TRUE(rig.waitForState(TRYING_TO_CONNECT));
    // Read before the request, so that any open beyond this count happened after it. The open is
    // awaited and not expected at once, since it need not happen inside connectIfPossible.
    const int opens = rig.channel->opens();
    rig.oai->connectIfPossible();
    ASSERT_TRUE(pollUntil(10s, [&] { return rig.channel->opens() > opens; }));
    EXPECT_EQ(rig.oai->getConnectionState(), TRYING_TO_CONNECT);

    // No request follows the change of port; the attempt already in progress has to reach the
    // headset by itself.
    rig.channel->setPort(headsetPort);
    EXPECT_TRUE(rig.waitForState(CONNECTED));
}

TEST(LifecycleAwaiting, RefusedConnectIsRetriedWithoutANewRequest) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    rig.create();
    rig.bluetooth->enabled = false; // on at construction, off now: connect refuses
    startPaired(rig);
    // The result is true even though Bluetooth is off and connecting is refused, so it says
    // nothing about whether a connection will come about.
    EXPECT_TRUE(rig.oai->restartConnection());
    ASSERT_TRUE(pollUntil(10s, [&] {
        return rig.logCount(L"Disconnected state failed to initiate comm channel connection. Retrying") >= 2;
    }));
    EXPECT_EQ(rig.oai->getConnectionState(), DISCONNECTED);
    // Switching Bluetooth on is the only change made here. The connection has to come from the
    // interface's own retrying.
    rig.bluetooth->enabled = true;
    EXPECT_TRUE(rig.waitForState(CONNECTED));
}

TEST(LifecycleLoss, KilledHeadsetDisconnectsAndReconnectsAfterRestart) {
    InterfaceRig rig;
    const auto status = rig.connectWithStatusListener();
    ASSERT_TRUE(status);
    auto pairing = std::make_shared<RecordingPairingListener>();
    rig.oai->registerPairingListener(pairing);
    // A pairing listener that registers late is told the current status during registration, which
    // is why the list is complete without waiting: one entry, CONNECTED.
    EXPECT_EQ(pairing->statuses(), (std::vector<int32_t>{OmbraPairingServiceV1::PAIRING_STATUS_CONNECTED}));

    rig.sim.stop();
    ASSERT_TRUE(status->waitForCount("disconnect", 1));
    ASSERT_TRUE(status->waitForCount("unavailable", 1));
    // Told of the disconnection, the interface is already unavailable and no longer connected.
    EXPECT_FALSE(rig.oai->isAvailable());
    EXPECT_TRUE(pairing->waitForStatus(OmbraPairingServiceV1::PAIRING_STATUS_NOT_CONNECTED));

    // Nothing asks for a connection after the headset is back; the interface must find it unaided.
    ASSERT_TRUE(rig.sim.restart()) << rig.sim.failure();
    ASSERT_TRUE(status->waitForCount("connect", 2));
    EXPECT_TRUE(rig.waitForState(CONNECTED));
    // The full order is part of the contract: disconnect precedes unavailable on the way down, and
    // available precedes connect on the way up.
    EXPECT_EQ(status->events(), (std::vector<std::string>{"available", "connect", "disconnect", "unavailable",
                                                          "available", "connect"}));
}

TEST(LifecycleLoss, FirstGenerationHeadsetIsClearedAndNotTriedAgain) {
    RigOptions options;
    // 0x01FF is the highest version with a high byte of 1, one below 0x0200. It shows that the
    // refusal goes by the high byte and not by a single exact value.
    options.simulatorArguments = {"--protocol-version", "0x01FF"};
    InterfaceRig rig(std::move(options));
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    rig.create();
    auto status = std::make_shared<RecordingStatusListener>();
    auto pairing = std::make_shared<RecordingPairingListener>();
    rig.oai->registerStatusListener(status);
    rig.oai->registerPairingListener(pairing);
    startPaired(rig);

    ASSERT_TRUE(rig.waitForLog(
        L"DRAVO1 headset <02A7C4000001> unsupported on this product. Use DRAVO2 headsets only."));
    ASSERT_TRUE(status->waitForCount("unavailable", 1));
    ASSERT_TRUE(rig.waitForState(DISCONNECTED));
    EXPECT_TRUE(pairing->waitForStatus(OmbraPairingServiceV1::PAIRING_STATUS_UNPAIRED));
    // Refusing the headset also forgets it: the id is cleared and the status becomes UNPAIRED,
    // which leaves nothing to reconnect to.
    EXPECT_EQ(rig.oai->getHeadsetId(), "");
    EXPECT_EQ(rig.oai->getPairingStatus(), OmbraPairingServiceV1::PAIRING_STATUS_UNPAIRED);

    // Destroying the interface first makes the counts below final, since a late second attempt
    // could otherwise start after they were read.
    rig.destroy();
    EXPECT_EQ(status->count("available"), 0u);
    EXPECT_EQ(rig.logCount(L"connect: About to connect to headset"), 1u);
    EXPECT_FALSE(rig.logged(L"DRAVO timed out waiting for initial headset messages"));
    // The interface must not even begin an attempt without an address; a retry after the headset
    // was cleared would leave this line.
    EXPECT_FALSE(rig.logged(L"connect: no headset address."));
    EXPECT_EQ(rig.channel->connections(), 1);
}

// However the session reports its error, the interface drops it once and connects once more.
TEST(LifecycleLoss, SessionErrorGivesOneDisconnectAndOneReconnect) {
    struct Case {
        const char* name;
        std::function<void(InterfaceRig&)> fail;
    };
    const std::vector<Case> cases = {
        {"two error reports",
         [](InterfaceRig& rig) {
             // The second report arrives while the first may still be in work, and must not cause
             // another disconnect or reconnect.
             rig.oai->onError(1);
             rig.oai->onError(1);
         }},
        {"corrupt packet from the headset",
         [](InterfaceRig& rig) {
             ASSERT_TRUE(rig.sim.corruptNextLength(0));
             // The corruption applies to the next packet the headset sends, so a button press is
             // used to make it send one.
             ASSERT_TRUE(rig.sim.pressButton("plus"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterfaceRig rig;
        const auto status = rig.connectWithStatusListener();
        ASSERT_TRUE(status);

        c.fail(rig);
        ASSERT_TRUE(rig.waitForLog(L"> initiating DRVCOMM shutdown"));
        ASSERT_TRUE(status->waitForCount("connect", 2));
        ASSERT_TRUE(rig.waitForState(CONNECTED));
        rig.destroy();
        // The final tear-down adds one; the error caused exactly one before it.
        EXPECT_EQ(status->count("disconnect"), 2u);
        // The first connection and the one after the error make two. A second reconnect would show
        // here and in the channel's own count.
        EXPECT_EQ(status->count("connect"), 2u);
        EXPECT_EQ(rig.channel->connections(), 2);
    }
}

TEST(LifecycleRequests, DisconnectAndInfoWhileDisconnected) {
    RigOptions options;
    options.startSimulator = false;
    InterfaceRig rig(std::move(options));
    rig.startRunLoop();
    // Waits until the loop is running, so the requests below meet the disconnected state of a live
    // loop and not an interface that has yet to start.
    ASSERT_TRUE(rig.waitForLog(L"Ombra run thread started."));

    rig.oai->disconnectHeadset(true);
    rig.oai->disconnectHeadset(false);
    // Checked without waiting, so both lines must be written inside the calls. The argument makes
    // no difference here: true and false give one line each.
    EXPECT_EQ(rig.logCount(L"No need to disconnect the OAI - already disconnected"), 2u);
    EXPECT_FALSE(rig.logged(L"disconnecting the OAI"));

    HeadsetInfo info;
    // A marker value: when there is no session the call must return false and leave the caller's
    // object as it was, with no field half filled in.
    info.setSerialNumber("untouched");
    EXPECT_FALSE(rig.oai->getHeadsetInfo(info));
    EXPECT_EQ(info.serialNumber, "untouched");
    EXPECT_EQ(info.aiType, 0);
    EXPECT_FALSE(info.headsetKindValid);
    EXPECT_FALSE(rig.oai->isAvailable());

    rig.oai->setFakeHeadsetId("wired");
    EXPECT_TRUE(
        rig.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                        L"Wrong call to setFakeHeadsetId it should only be called for wired headset"));
}

TEST(LifecycleRequests, RestartConnectionReconnects) {
    InterfaceRig rig;
    const auto status = rig.connectWithStatusListener();
    ASSERT_TRUE(status);
    // Gives the old session a stopped output and the first "Suspending audio output." line. The
    // STOP after the reconnect must add the second, which it would not do if the old flow status
    // were kept.
    rig.oai->onOutputFlowControl(DRVCOMM::STOP_SENDING_OUTPUT, 0); // the headset's buffer is full

    EXPECT_TRUE(rig.oai->restartConnection());
    EXPECT_TRUE(rig.logged(L"Ombra restarting connection"));
    ASSERT_TRUE(status->waitForCount("connect", 2));
    ASSERT_TRUE(rig.waitForState(CONNECTED));
    EXPECT_EQ(status->count("disconnect"), 1u);
    EXPECT_EQ(rig.channel->connections(), 2);
    // The new session starts without the old one's flow status: its first STOP suspends.
    rig.oai->onOutputFlowControl(DRVCOMM::STOP_SENDING_OUTPUT, 0);
    EXPECT_EQ(rig.logCount(L"Suspending audio output."), 2u);

    // Handing over the channel already held changes nothing.
    rig.handOverChannel();
    // The one line stems from the first hand-over. A second would mean that the same channel was
    // taken for a new one and the connection dropped for nothing.
    EXPECT_EQ(rig.logCount(L"Comm channel has changed. Must re init."), 1u);
    EXPECT_EQ(rig.oai->getConnectionState(), CONNECTED);
    EXPECT_EQ(status->count("disconnect"), 1u);
}

TEST(LifecycleRequests, NewChannelReplacesTheConnection) {
    InterfaceRig rig;
    const auto status = rig.connectWithStatusListener();
    ASSERT_TRUE(status);

    // The channel is handed over as a weak_ptr, so this local must keep it alive. It is declared
    // after the rig and would be destroyed before it, hence the explicit destroy at the end.
    auto replacement = std::make_shared<LoopbackChannel>(rig.sim.port());
    rig.oai->setCommChannel(std::static_pointer_cast<CommChannelV1>(replacement));
    ASSERT_TRUE(status->waitForCount("connect", 2));
    EXPECT_EQ(status->count("disconnect"), 1u);
    // One connection on each channel shows that the new session went over the replacement and that
    // the old channel was not opened to the headset again.
    EXPECT_EQ(replacement->connections(), 1);
    EXPECT_EQ(rig.channel->connections(), 1);
    EXPECT_GE(rig.channel->closes(), 1);

    // No channel at all: the connection goes and a connect request finds nothing to open.
    rig.oai->setCommChannel(std::weak_ptr<CommChannelV1>());
    ASSERT_TRUE(status->waitForCount("disconnect", 2));
    ASSERT_TRUE(rig.waitForState(DISCONNECTED));
    // Accepted although there is no channel; the failure appears only in the log, and the state
    // stays DISCONNECTED.
    EXPECT_TRUE(rig.oai->restartConnection());
    EXPECT_TRUE(rig.waitForLog(L"DRAVO connect: Invalid comm channel"));
    EXPECT_EQ(rig.oai->getConnectionState(), DISCONNECTED);
    rig.destroy(); // before the replacement channel goes
}

// Throws from three of the four callbacks. One throws an int, which a handler for std::exception
// alone would let through. onHeadsetConnect only counts, to prove that a listener is still called
// after its onAvailable threw.
class ThrowingStatusListener : public DidaruzuDovodoro::Audio::AudioInterfaceStatusListener {
public:
    void onAvailable() override { throw std::runtime_error("no way"); }
    void onUnavailable() override { throw 42; }
    void onHeadsetConnect(const HeadsetInfo&) override { ++connects; }
    void onHeadsetDisconnect() override { throw std::runtime_error("gone away"); }
    std::atomic<int> connects{0};
};

TEST(LifecycleListeners, ThrowingListenersDoNotStopTheCalls) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    rig.create();
    auto thrower = std::make_shared<ThrowingStatusListener>();
    auto recorder = std::make_shared<RecordingStatusListener>();
    // Both listeners now throw on onAvailable, so the log line must appear twice, whichever of
    // them is called first.
    recorder->throwOnAvailable = true;
    rig.oai->registerStatusListener(thrower);
    rig.oai->registerStatusListener(recorder);
    ASSERT_TRUE(rig.pairAndConnect());
    // The set is ordered by owner, so either listener may be called first: wait for both.
    ASSERT_TRUE(recorder->waitForCount("connect", 1));
    EXPECT_TRUE(pollUntil(10s, [&] { return thrower->connects == 1; }));
    EXPECT_TRUE(pollUntil(
        10s, [&] { return rig.logCount(L"connect: listener threw exception on onAvailable") == 2; }));

    ASSERT_TRUE(rig.oai->restartConnection());
    ASSERT_TRUE(recorder->waitForCount("unavailable", 1));
    // No wait is needed: disconnect is reported before unavailable, and unavailable has just been
    // seen.
    EXPECT_EQ(recorder->count("disconnect"), 1u);
    EXPECT_TRUE(rig.waitForLog(
        L"privateRunThreadDisconnect: listener threw exception on onHeadsetDisconnect: gone away"));
    EXPECT_TRUE(
        rig.waitForLog(L"privateRunThreadDisconnect: listener threw unknown exception on onUnavailable."));

    // A listener that went away is dropped.
    ASSERT_TRUE(recorder->waitForCount("connect", 2));
    // Releases the test's only reference, so the tear-down meets a listener that no longer exists
    // and must still reach the recorder for its second disconnect.
    thrower.reset();
    rig.destroy();
    EXPECT_EQ(recorder->count("disconnect"), 2u);
}

// A clock running at real speed from a start tick; the test may move it forward.
struct SteppingClock {
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Atomic because the test changes it while the interface reads the clock from the loop's
    // thread.
    std::atomic<uint64_t> offset{0};
    uint64_t elapsed() const {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count());
    }
    // The sum is 64 bits wide and simply runs on past 0xFFFFFFFF. The wrap shows only in its low
    // 32 bits.
    uint64_t now() const { return offset.load() + elapsed(); }
    // Stores the difference, so time runs on from tick at real speed. With 40 ms elapsed,
    // set(1000) stores 960, and ten milliseconds later now() gives 1010. A tick below the elapsed
    // time also works, as unsigned arithmetic wraps back in the sum.
    void set(uint64_t tick) { offset = tick - elapsed(); }
};

// Counts the commands that came in at the simulated headset. Direction and code are searched
// separately, so their order in a line does not matter, and the closing quote keeps a longer code
// with the same beginning from matching.
size_t journalCount(InterfaceRig& rig, const std::string& command) {
    size_t n = 0;
    for (const std::string& line : rig.sim.journal())
        n += line.find("\"dir\": \"in\"") != std::string::npos &&
             line.find("\"code\": \"" + command + "\"") != std::string::npos;
    return n;
}

// The periodic query keeps its period when the 32-bit tick wraps between two queries.
TEST(LifecyclePeriodic, StatusQueryPeriodSurvivesTheTickWrap) {
    struct Case {
        const char* name;
        uint32_t periodMs;
        // Hold STATIC_INFO back and move the clock this far before CONNECTED; 0: connect at once.
        uint32_t jumpBeforeConnectedMs;
    };
    // The clock starts 1000 ms before the wrap. A period of 1000 puts the next query just past it.
    // In the second case the jump of 1200 crosses the wrap while the session still waits, with the
    // 2000 ms period not yet over.
    const std::vector<Case> cases = {
        {"next query due after the wrap", 1000, 0},
        {"tick wrapped between the set-up query and CONNECTED", 2000, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<SteppingClock>();
        RigOptions options;
        options.timings.statusPeriodMs = c.periodMs;
        // The lambda holds its own shared_ptr, so the clock lives as long as anything that still
        // calls it.
        options.clock.nowMs = [clock] { return clock->now(); };
        InterfaceRig rig(std::move(options));
        ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
        // Set only once the simulator is up, so that its start-up time does not use up the 1000
        // ms: 0x100000000 - 0xFFFFFC18 = 1000.
        clock->set(0xFFFFFC18u); // the set-up is about 1000 ms before the wrap
        if (c.jumpBeforeConnectedMs == 0) {
            ASSERT_TRUE(rig.pairAndConnect());
        } else {
            ASSERT_TRUE(rig.sim.setNoStaticInfo(true));
            startPaired(rig);
            ASSERT_TRUE(rig.waitForState(CONNECTED_AWAITING_HEADSET_INFO_RESPONSE));
            // Moves the low 32 bits from near the top to near zero: 0xFFFFFC18 + 1200 gives 200
            // after the wrap, plus the time that has really passed.
            clock->offset += c.jumpBeforeConnectedMs;
            ASSERT_LT(static_cast<uint32_t>(clock->now()), 0x80000000u) << "the tick has wrapped";
            DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket staticInfo{};
            std::memcpy(staticInfo.headsetSerialNumber, "HS-WRAP", 7);
            // The test delivers the answer itself, because the simulator still withholds it. This
            // decides the moment of CONNECTED, which must fall after the jump.
            rig.oai->onHeadsetStaticInfo(staticInfo);
            ASSERT_TRUE(rig.waitForState(CONNECTED));
        }

        const std::wstring periodic = L"Submitting periodic Ombra/DRVCOMM status query";
        // The clock keeps real speed, so two periods take about 2 or 4 seconds and fit within the
        // 10 seconds allowed.
        ASSERT_TRUE(pollUntil(10s, [&] { return rig.logCount(periodic) >= 2; }));
        // A period lost at the wrap queries without pause: hundreds of lines by now.
        EXPECT_LT(rig.logCount(periodic), 8u);
        // The set-up query and the periodic ones reach the headset.
        EXPECT_TRUE(pollUntil(10s, [&] { return journalCount(rig, "GETSTAT") >= 3; }));
        EXPECT_EQ(rig.oai->getConnectionState(), CONNECTED);
    }
}

TEST(LifecycleDestruction, DestructorEndsARunningLoop) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    auto status = std::make_shared<RecordingStatusListener>();
    {
        // Declared first, joined last: the interface's destructor ends the loop before the join.
        std::unique_ptr<testsupport::TestThread> loop;
        auto oai =
            std::make_unique<OmbraAudioInterface>(rig.logger, rig.keypad, rig.directory, fastTimings());
        // The thread gets a plain pointer, because oai.reset() below changes the unique_ptr while
        // run() is still executing and the thread must not read it then.
        OmbraAudioInterface* running = oai.get();
        loop = std::make_unique<testsupport::TestThread>("OAI run", [running] { running->run(); });
        oai->registerStatusListener(status);
        oai->setCommChannel(std::static_pointer_cast<CommChannelV1>(rig.channel));
        oai->setPairedHeadset(HEADSET_ADDRESS, OmbraPairingServiceV1::PAIRING_SOURCE_MANUAL, L"DRAVO-SL");
        ASSERT_TRUE(status->waitForCount("connect", 1));
        oai.reset(); // the loop ends inside the destructor
    }
    EXPECT_TRUE(rig.logged(L"OAI d'tor successfully detected run thread exit."));
    EXPECT_TRUE(rig.logged(L"Ombra run thread got shutdown event. Disconnecting"));
    // Ending the loop counts as a normal loss of the headset: listeners get one disconnect and one
    // unavailable before the destructor is done.
    EXPECT_EQ(status->count("disconnect"), 1u);
    EXPECT_EQ(status->count("unavailable"), 1u);
    EXPECT_TRUE(rig.sim.waitForJournal({"\"code\": \"CLOSED\""}, 0, 10s).has_value());
}

TEST(LifecycleDestruction, AnInterfaceWhoseLoopNeverRanIsDestroyedWithoutWaiting) {
    RigOptions options;
    options.startSimulator = false;
    // Short on purpose: if the destructor did wait for a loop that never ran, it would give up
    // after 100 ms and leave the failure line checked below.
    options.timings.destructorWaitMs = 100;
    InterfaceRig rig(std::move(options));
    rig.create(); // run is never called, so there is no end to wait for
    rig.destroy();
    // Neither line may appear. The first would mean that the wait ran out, the second that an end
    // of the loop was detected although none had started.
    EXPECT_FALSE(rig.logged(L"OAI destructor failed to wait on run thread to complete"));
    EXPECT_FALSE(rig.logged(L"OAI d'tor successfully detected run thread exit."));
}

// Connect, drop the link, reconnect, many times over, with service calls from another thread.
TEST(LifecycleStress, FiftyConnectCycles) {
    InterfaceRig rig;
    const auto status = rig.connectWithStatusListener();
    ASSERT_TRUE(status);

    std::atomic<bool> stop{false};
    std::atomic<int> infos{0};
    {
        // A reference of its own keeps the interface alive for the calling thread, whatever
        // happens to the rig's pointer.
        std::shared_ptr<OmbraAudioInterface> oai = rig.oai;
        testsupport::TestThread caller("OAI caller", [&stop, &infos, oai] {
            while (!stop) {
                HeadsetInfo info;
                if (oai->getHeadsetInfo(info))
                    ++infos;
                oai->isAvailable();
                oai->getConnectionState();
                // These calls fall into any phase of a cycle, including a running connection and a
                // pending attempt. They must not lead to an extra connection, which the exact
                // counts at the end verify.
                oai->connectIfPossible();
            }
        });
        constexpr size_t CYCLES = 50;
        for (size_t cycle = 1; cycle <= CYCLES; ++cycle) {
            SCOPED_TRACE(cycle);
            ASSERT_TRUE(rig.sim.dropLink());
            // The first connection came before the loop, so connects run one ahead: cycle 3 waits
            // for the third disconnect and the fourth connect. Waiting for both keeps the next
            // drop from hitting a link that is not up yet.
            ASSERT_TRUE(status->waitForCount("disconnect", cycle));
            ASSERT_TRUE(status->waitForCount("connect", cycle + 1));
        }
        // Must come before the block ends, where the caller thread is joined; its loop has no
        // other way out.
        stop = true;
    }
    ASSERT_TRUE(rig.waitForState(CONNECTED));
    // Proves that the other thread really met a live session, so the counts below were reached
    // under concurrent calls.
    EXPECT_GT(infos.load(), 0);
    // The first connection plus 50 reconnects make 51, against 50 losses, because the interface is
    // still connected and not yet torn down.
    EXPECT_EQ(status->count("available"), 51u);
    EXPECT_EQ(status->count("unavailable"), 50u);
    EXPECT_EQ(rig.channel->connections(), 51);
}

} // namespace
