// The pairing service and the headset search of the audio interface: status, identity and its
// persistence across a restart, automatic pairing, the PS keys a new session writes, and the
// search thread with its listeners.
#include "LoadableModules/OmbraAudio/interface/tests/InterfaceRig.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace interfacetest;
using DidaruzuDovodoro::Audio::OmbraPairingServiceV1;
using OmbraAudio::CONNECTED;
using OmbraAudio::DISCONNECTED;

// Shares the first six digits, 02A7C4, with HEADSET_ADDRESS (02A7C4000001), so it differs from it
// in the last digit alone and still counts as the same maker.
constexpr const wchar_t* OTHER_ADDRESS = L"02A7C4000002";

// The interface alone, its run loop not started: the destructor's wait for it is kept short.
RigOptions withoutSimulator() {
    RigOptions options;
    options.startSimulator = false;
    options.timings.destructorWaitMs = 100;
    return options;
}

// Records the search events in order, with the result limit seen at the start.
class RecordingSearchListener : public OmbraSearchListenerV1 {
public:
    void onSearchStarted() override {
        std::lock_guard<std::mutex> lock(mutex);
        // searchMode is read at the moment of the event because the value belongs to the search
        // that is starting: the criteria test expects 1 for a search that stops at the first match
        // and -1 for an unlimited one.
        limitAtStart = searchMode;
        add("started");
    }
    void onDeviceFound(const BtDeviceRecord& device) override {
        std::lock_guard<std::mutex> lock(mutex);
        found.push_back(device.address);
        add("found");
    }
    void onSearchCancelled(const std::vector<BtDeviceRecord>& devices) override { end("cancelled", devices); }
    void onSearchComplete(const std::vector<BtDeviceRecord>& devices) override { end("complete", devices); }
    void onSearchFailed(const std::vector<BtDeviceRecord>& devices) override { end("failed", devices); }

    // Waits for one of the three closing events. finalEvent is not cleared when a later search
    // starts, so a listener that has already seen one search end returns at once here; a test that
    // must wait for a second search needs a fresh listener.
    bool waitForEnd(std::chrono::milliseconds bound = 10s) {
        return waitUntil(mutex, changed, bound, [this] { return !finalEvent.empty(); });
    }
    std::vector<std::string> eventList() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    // Guards the fields below, which the search thread writes. Tests read finalEvent,
    // finalDevices, found and limitAtStart without it, which is sound once the search has ended,
    // either through waitForEnd() or because the interface is gone.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<std::wstring> found;
    std::vector<std::wstring> finalDevices;
    std::string finalEvent;
    int32_t limitAtStart = 0;

private:
    // The caller must hold the mutex already. It is not recursive, so locking it here again would
    // hang the search thread.
    void add(const std::string& event) {
        events.push_back(event);
        changed.notify_all();
    }
    // The three closing events meet here. The event name and the device list are set under one
    // lock before add() wakes the waiter, so a test that returns from waitForEnd() sees both
    // complete.
    void end(const std::string& event, const std::vector<BtDeviceRecord>& devices) {
        std::lock_guard<std::mutex> lock(mutex);
        finalEvent = event;
        finalDevices.clear();
        for (const auto& device : devices)
            finalDevices.push_back(device.address);
        add(event);
    }
};

BtDeviceRecord device(const std::wstring& name, const std::wstring& address) {
    return BtDeviceRecord{name, address, L""};
}

// The first PS keys (key, value) the headset received in a connection, in order of arrival.
std::vector<std::pair<int, int>> psKeysWritten(const headsetsimtest::HeadsetSim& sim, int connection,
                                               size_t count) {
    // The value must follow its key directly in the journal line, with exactly this spacing. A
    // line laid out differently gives no pair and is passed over silently.
    static const std::regex keyValue(R"("key": (\d+), "value": (\d+))");
    // The closing comma belongs to the match: without it connection 1 would also pick up the lines
    // of connections 10, 11 and so on.
    const std::string connectionField = "\"conn\": " + std::to_string(connection) + ",";
    std::vector<std::pair<int, int>> keys;
    for (const std::string& line : sim.journal()) {
        if (line.find("\"code\": \"SET_PSKEY_16BIT\"") == std::string::npos ||
            line.find("\"dir\": \"in\"") == std::string::npos ||
            line.find(connectionField) == std::string::npos)
            continue;
        // The match points into the journal line instead of copying from it, so the digits are
        // turned into numbers before the loop moves on.
        std::smatch match;
        if (std::regex_search(line, match, keyValue))
            keys.emplace_back(std::stoi(match[1]), std::stoi(match[2]));
        // Stopping at the requested count keeps keys that are sent later in the same connection
        // out of the comparison.
        if (keys.size() == count)
            break;
    }
    // May be shorter than requested while the headset is still receiving keys. Callers therefore
    // poll on the size first and compare the contents afterwards.
    return keys;
}

// ---- Status and listeners ----

TEST(PairingStatus, FollowsBluetoothPairingAndConnection) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    rig.startRunLoop();
    rig.handOverChannel();
    // A running loop and a channel are not enough for any other status: without a headset identity
    // the service reports unpaired.
    EXPECT_EQ(rig.oai->getPairingStatus(), OmbraPairingServiceV1::PAIRING_STATUS_UNPAIRED);

    ASSERT_TRUE(rig.pairAndConnect());
    EXPECT_EQ(rig.oai->getPairingStatus(), OmbraPairingServiceV1::PAIRING_STATUS_CONNECTED);
    EXPECT_TRUE(rig.oai->isHeadsetConnected());

    // Bluetooth off wins over a live connection.
    rig.bluetooth->enabled = false;
    EXPECT_EQ(rig.oai->getPairingStatus(), OmbraPairingServiceV1::PAIRING_STATUS_DISABLED);
    rig.bluetooth->enabled = true;

    // Closes are compared with an earlier count instead of a fixed number, since earlier steps may
    // have closed the channel too.
    const int closes = rig.channel->closes();
    rig.oai->setPairingEnabled(false);
    EXPECT_EQ(rig.oai->getPairingStatus(), OmbraPairingServiceV1::PAIRING_STATUS_DISABLED);
    // Waiting: the link is closed when the call returns.
    EXPECT_GT(rig.channel->closes(), closes);
    // The close is already counted when the call returns, but the connection state may follow a
    // little later, so it is waited for.
    EXPECT_TRUE(rig.waitForState(DISCONNECTED));

    rig.oai->setPairingEnabled(true);
    // Disabling kept the headset's identity: enabling again is enough to reconnect, with no new
    // setPairedHeadset().
    ASSERT_TRUE(rig.waitForState(CONNECTED));
    rig.oai->clearPairing();
    EXPECT_EQ(rig.oai->getPairingStatus(), OmbraPairingServiceV1::PAIRING_STATUS_UNPAIRED);
}

TEST(PairingStatus, KnownHeadsetNotConnectedIsNotConnected) {
    InterfaceRig rig(withoutSimulator());
    rig.create();
    rig.oai->setPairedHeadset(HEADSET_ADDRESS, OmbraPairingServiceV1::PAIRING_SOURCE_SERVER, L"DRAVO-2 A");
    // A known address is what separates this status from unpaired. No run loop is started here, so
    // nothing tries to connect and the answer cannot change under the test.
    EXPECT_EQ(rig.oai->getPairingStatus(), OmbraPairingServiceV1::PAIRING_STATUS_NOT_CONNECTED);
    EXPECT_FALSE(rig.oai->isHeadsetConnected());
}

TEST(PairingStatus, BluetoothOffAtConstructionDisablesPairing) {
    RigOptions options = withoutSimulator();
    // Has to be set before create(), because the interface looks at the Bluetooth state while it
    // is being constructed.
    options.bluetoothEnabled = false;
    InterfaceRig rig(std::move(options));
    rig.create();
    EXPECT_FALSE(rig.oai->isPairingEnabled());
    EXPECT_EQ(rig.logCount(L"Initially disabling Ombra because Bluetooth is disabled"), 1u);
    // Bluetooth coming on later does not enable the headset by itself.
    rig.bluetooth->enabled = true;
    EXPECT_EQ(rig.oai->getPairingStatus(), OmbraPairingServiceV1::PAIRING_STATUS_DISABLED);
    // The refusal now comes from disabled pairing alone, as Bluetooth itself is on again.
    EXPECT_FALSE(rig.oai->startSearch(true));
}

TEST(PairingListeners, RegistrationReportsAtOnceAndKeepsOneEntry) {
    InterfaceRig rig(withoutSimulator());
    rig.create();
    auto listener = std::make_shared<RecordingPairingListener>();
    rig.oai->registerPairingListener(listener);
    // 101 is the unpaired status. It is there as soon as registration returns, so no wait is
    // needed.
    EXPECT_EQ(listener->statuses(), (std::vector<int32_t>{101}));
    rig.oai->registerPairingListener(listener);
    // The second registration reports the current status again but adds no second entry. That
    // shows below, where disabling yields a single 100 and not two.
    EXPECT_EQ(listener->statuses(), (std::vector<int32_t>{101, 101}));

    rig.oai->setPairingEnabled(false);
    EXPECT_EQ(listener->statuses(), (std::vector<int32_t>{101, 101, 100}));
    // A second disable changes nothing and tells nobody.
    rig.oai->setPairingEnabled(false);
    // Still 101, 101, 100: the listeners hear of a change of the enabled state, not of each call.
    EXPECT_EQ(listener->statuses().size(), 3u);
    EXPECT_EQ(rig.logCount(L"DRAVO pairing disabled."), 1u);

    // An expired entry is passed over; an unregistered listener hears nothing more.
    auto expired = std::make_shared<RecordingPairingListener>();
    rig.oai->registerPairingListener(expired);
    // The interface does not keep its listeners alive, so dropping this last reference leaves an
    // expired entry in its list. The enable below has to step over it.
    expired.reset();
    rig.oai->unregisterPairingListener(listener);
    rig.oai->setPairingEnabled(true);
    // Enabling would have brought a fourth status had the listener still been registered.
    EXPECT_EQ(listener->statuses().size(), 3u);
}

class ThrowingPairingListener : public RecordingPairingListener {
public:
    // Records first and throws afterwards, so the status list proves that the listener was called
    // even though the call failed.
    void onStatusChange(int32_t status) override {
        RecordingPairingListener::onStatusChange(status);
        throw std::runtime_error("listener failure");
    }
};

TEST(PairingListeners, ThrowingListenerIsLoggedAndTheOthersAreStillTold) {
    InterfaceRig rig(withoutSimulator());
    rig.create();
    auto thrower = std::make_shared<ThrowingPairingListener>();
    auto other = std::make_shared<RecordingPairingListener>();
    // Registration passes the exception on, with the listener registered.
    EXPECT_THROW(rig.oai->registerPairingListener(thrower), std::runtime_error);
    // Registered after the thrower, so that a notification loop broken off by the exception would
    // fail to reach it.
    rig.oai->registerPairingListener(other);

    rig.oai->setPairingEnabled(false);
    // The 100 shows that the failed registration still left an entry behind: 101 came from
    // registering, 100 from the disable.
    EXPECT_EQ(thrower->statuses(), (std::vector<int32_t>{101, 100}));
    EXPECT_EQ(other->statuses(), (std::vector<int32_t>{101, 100}));
    // The line carries both the text of the exception and the status that was being delivered, 100
    // for disabled.
    EXPECT_TRUE(rig.logged(L"notifyPairingStatusListeners: listener threw exception listener failure on "
                           L"onStatusChange(100)"));
}

// ---- Identity ----

TEST(PairedHeadset, AddressFormsAreNormalised) {
    InterfaceRig rig(withoutSimulator());
    rig.create();
    for (const wchar_t* form : {L"02:a7:c4:00:00:01", L"02 A7 C4 00 00 01", L"02a7c4000001"}) {
        // Clearing first makes each spelling set the identity afresh. Otherwise the second and
        // third would only repeat the address left by the first.
        rig.oai->clearPairing();
        rig.oai->setPairedHeadset(form, OmbraPairingServiceV1::PAIRING_SOURCE_DISPLAY, L"DRAVO-SL Headset 7");
        EXPECT_EQ(rig.oai->getHeadsetId(), "02A7C4000001");
        EXPECT_EQ(rig.oai->getHeadsetBtAddress(), "02:A7:C4:00:00:01");
        // The trailing "7" is dropped as the last word of the name.
        EXPECT_EQ(rig.oai->getHeadsetModel(), "DRAVO-SL Headset");
        EXPECT_EQ(rig.oai->getPairingSource(), OmbraPairingServiceV1::PAIRING_SOURCE_DISPLAY);
    }
    // A malformed address reaches the caller and leaves the headset as it was.
    EXPECT_THROW(rig.oai->setPairedHeadset(L"02A7C4", 1, L"x"), std::invalid_argument);
    // Twelve characters, so the length is right, but G is no hexadecimal digit. The line above
    // fails on length, with six digits.
    EXPECT_THROW(rig.oai->setPairedHeadset(L"02A7C400000G", 1, L"x"), std::invalid_argument);
    EXPECT_EQ(rig.oai->getHeadsetId(), "02A7C4000001");
}

TEST(PairedHeadset, ModelIsTheNameWithoutItsLastWord) {
    InterfaceRig rig(withoutSimulator());
    rig.create();
    // Words may be separated by several blanks or a tab and are joined again by one space:
    // "DRAVO-SL", "Headset" and "7" become "DRAVO-SL Headset". A single word is itself the last
    // one, which leaves nothing.
    const std::vector<std::pair<std::wstring, std::string>> cases = {
        {L"DRAVO-SL  Headset\t7", "DRAVO-SL Headset"},
        {L"Single", ""},
        {L"", ""},
    };
    for (const auto& [name, model] : cases) {
        // The address stays the same from one round to the next, so this also relies on a new name
        // being taken over for a headset that is already paired.
        rig.oai->setPairedHeadset(HEADSET_ADDRESS, 1, name);
        EXPECT_EQ(rig.oai->getHeadsetModel(), model) << DidaruzuDovodoro::OSIL::narrow(name);
    }
    rig.oai->clearPairing(); // the name becomes "unknown"
    EXPECT_EQ(rig.oai->getHeadsetModel(), "");
}

TEST(PairedHeadset, SameAddressWithAnotherNameKeepsTheConnection) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    ASSERT_TRUE(rig.pairAndConnect());
    // These three counts are taken after connecting, which may already have closed, revoked or
    // persisted something. The checks below are about the rename alone.
    const int closes = rig.channel->closes();
    const size_t revocations = rig.bluetooth->revokedKeys().size();
    const size_t persisted = rig.logCount(L"Persisted Headset ID = ");

    // Lower case and colons normalise to the address already paired, so this is the same headset
    // with a new name. If the raw text were compared instead, it would look like a replacement and
    // drop the link.
    rig.oai->setPairedHeadset(L"02:a7:c4:00:00:01", OmbraPairingServiceV1::PAIRING_SOURCE_MANUAL,
                              L"Renamed Set");
    EXPECT_EQ(rig.oai->getHeadsetModel(), "Renamed");
    EXPECT_EQ(rig.oai->getConnectionState(), CONNECTED);
    EXPECT_EQ(rig.channel->closes(), closes);
    EXPECT_EQ(rig.bluetooth->revokedKeys().size(), revocations);
    // The headset ID is not persisted again for a mere change of name.
    EXPECT_EQ(rig.logCount(L"Persisted Headset ID = "), persisted);
}

TEST(PairedHeadset, NewAddressResetsIdentityDisconnectsRevokesAndPersists) {
    RigOptions options;
    // The version holds the major number in the high byte and the minor in the low byte: 0x0204 is
    // reported as "2.4" below.
    options.simulatorArguments = {"--firmware-version", "0x0204"};
    InterfaceRig rig(std::move(options));
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    auto listener = std::make_shared<RecordingPairingListener>();
    rig.create();
    // Registered before connecting, so that the firmware information of the new session reaches
    // this listener.
    rig.oai->registerPairingListener(listener);
    ASSERT_TRUE(rig.pairAndConnect());
    rig.oai->setHeadbandId("HB-17");
    // At least one report is asked for; a session may deliver more.
    EXPECT_GE(listener->firmwareInfos(), 1);
    std::string before;
    bool beforeCurrent = false;
    rig.oai->getAudioCardFirmwareVersion(before, beforeCurrent);
    EXPECT_EQ(before, "2.4");
    EXPECT_TRUE(beforeCurrent);
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_LAST_CONNECTED), std::wstring(HEADSET_ADDRESS));
    const int closes = rig.channel->closes();
    // The new headset is out of reach, so that no new connection brings a version back.
    rig.channel->setPort(1);

    rig.oai->setPairedHeadset(OTHER_ADDRESS, OmbraPairingServiceV1::PAIRING_SOURCE_TAG, L"DRAVO-2 B");
    // Waiting: the old link is closed when the call returns.
    EXPECT_GT(rig.channel->closes(), closes);
    // Any state but connected will do. The interface now has a new headset to try, so it need not
    // settle in the disconnected state.
    EXPECT_TRUE(pollUntil(5s, [&] { return rig.oai->getConnectionState() != CONNECTED; }));
    EXPECT_EQ(rig.oai->getHeadbandId(), "");
    std::string version;
    // Starts as true, the opposite of the expected answer, so that the false below must have been
    // written by the call.
    bool current = true;
    rig.oai->getAudioCardFirmwareVersion(version, current);
    // "0.0" stands for a version that is not known yet. The 2.4 of the replaced headset must not
    // be shown for the new one.
    EXPECT_EQ(version, "0.0");
    EXPECT_FALSE(current);
    // The replaced headset's key goes; the new one is remembered as the last one.
    const auto revoked = rig.bluetooth->revokedKeys();
    ASSERT_FALSE(revoked.empty());
    // Only the last entry matters here, as earlier steps of the test may have revoked keys as
    // well.
    EXPECT_EQ(revoked.back(), HEADSET_ADDRESS);
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_CONNECT_ON_NEXT_BOOT), std::wstring(OTHER_ADDRESS));
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_LAST_CONNECTED), std::wstring(OTHER_ADDRESS));
    // The headband ID belongs to the replaced headset. Left in storage, HB-17 would come back with
    // the new address at the next start.
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_SAVED_HEADBAND_ID), std::wstring());
    EXPECT_EQ(rig.oai->getPairingSource(), OmbraPairingServiceV1::PAIRING_SOURCE_TAG);
}

TEST(PairedHeadset, EmptyAddressClearsWithSourceUnknown) {
    InterfaceRig rig(withoutSimulator());
    rig.create();
    rig.oai->setPairedHeadset(HEADSET_ADDRESS, OmbraPairingServiceV1::PAIRING_SOURCE_SERVER, L"DRAVO-2 A");
    // An empty address amounts to clearing: the source and the name passed with it do not survive,
    // as the stored "5" and "unknown" below show.
    rig.oai->setPairedHeadset(L"", OmbraPairingServiceV1::PAIRING_SOURCE_MANUAL, L"ignored");
    // The passed source is still logged, from server (0) to manual (1), before the clearing
    // replaces it with unknown (5).
    EXPECT_TRUE(rig.logged(L"Pairing source changing from: '0' to '1'"));
    EXPECT_EQ(rig.oai->getHeadsetId(), "");
    EXPECT_EQ(rig.oai->getPairingSource(), OmbraPairingServiceV1::PAIRING_SOURCE_UNKNOWN);
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_CONNECT_ON_NEXT_BOOT), std::wstring());
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_PAIRING_SOURCE), std::wstring(L"5"));
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_HEADSET_NAME_ON_NEXT_BOOT), std::wstring(L"unknown"));
}

TEST(ClearPairing, ForgetsAConnectedHeadsetAndWaits) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    ASSERT_TRUE(rig.pairAndConnect());
    auto listener = std::make_shared<RecordingPairingListener>();
    rig.oai->registerPairingListener(listener);
    const int closes = rig.channel->closes();

    rig.oai->clearPairing();
    EXPECT_GT(rig.channel->closes(), closes);
    // The closed channel is certain when clearPairing() returns, the state change is not, hence
    // the wait.
    EXPECT_TRUE(rig.waitForState(DISCONNECTED));
    EXPECT_EQ(rig.oai->getHeadsetId(), "");
    EXPECT_EQ(rig.oai->getPairingSource(), OmbraPairingServiceV1::PAIRING_SOURCE_UNKNOWN);
    // Looks at the last status only, since losing the connection may report others on the way.
    EXPECT_EQ(listener->statuses().back(), OmbraPairingServiceV1::PAIRING_STATUS_UNPAIRED);
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_CONNECT_ON_NEXT_BOOT), std::wstring());
}

TEST(ClearPairing, WithoutAHeadsetPersistsAndRevokesNothing) {
    InterfaceRig rig(withoutSimulator());
    rig.create();
    auto listener = std::make_shared<RecordingPairingListener>();
    rig.oai->registerPairingListener(listener);
    rig.oai->clearPairing();
    EXPECT_FALSE(rig.logged(L"Persisted Headset ID"));
    EXPECT_TRUE(rig.bluetooth->revokedKeys().empty());
    // The second 101 comes from clearPairing(), which tells its listeners even when there was no
    // headset to forget. A repeated disable, by contrast, stays silent.
    EXPECT_EQ(listener->statuses(), (std::vector<int32_t>{101, 101}));
}

TEST(ClearPairing, HeadsetUnpairRequestUnpairsAndDisconnects) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    ASSERT_TRUE(rig.pairAndConnect());
    auto listener = std::make_shared<RecordingPairingListener>();
    rig.oai->registerPairingListener(listener);

    ASSERT_TRUE(rig.sim.requestUnpair());
    // The request arrives from the headset and not from a call of this test, so its effect has to
    // be waited for before the identity is checked.
    EXPECT_TRUE(listener->waitForStatus(OmbraPairingServiceV1::PAIRING_STATUS_UNPAIRED));
    EXPECT_TRUE(rig.waitForState(DISCONNECTED));
    EXPECT_EQ(rig.oai->getHeadsetId(), "");
    // The manual source is logged as changing and the cleared identity persisted.
    EXPECT_TRUE(rig.logged(L"Pairing source changing from: '1' to '5'"));
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_CONNECT_ON_NEXT_BOOT), std::wstring());
    // Unpaired with pairing required: no new attempt.
    const int opens = rig.channel->opens();
    // Requiring pairing has no address to connect to, so the number of channel opens must be
    // unchanged when the call returns.
    rig.oai->setPairingRequired(true);
    EXPECT_EQ(rig.channel->opens(), opens);
}

// ---- Persistence across a restart ----

TEST(PairingPersistence, IdentitySurvivesARestart) {
    InterfaceRig rig(withoutSimulator());
    rig.create();
    rig.oai->setPairedHeadset(L"02:A7:C4:00:00:01", OmbraPairingServiceV1::PAIRING_SOURCE_TAG,
                              L"DRAVO-SL Unit 9");
    rig.oai->setHeadbandId("B\xC3\xBC"
                           "gel 42"); // UTF-8 kept through the wide setting
    // Destroying the interface and creating another one over the same stored settings stands for
    // the restart.
    rig.oai.reset();

    rig.create();
    EXPECT_EQ(rig.oai->getHeadsetId(), "02A7C4000001");
    EXPECT_EQ(rig.oai->getPairingSource(), OmbraPairingServiceV1::PAIRING_SOURCE_TAG);
    // The full name was stored, not the model: the new interface drops the last word, "9", itself.
    EXPECT_EQ(rig.oai->getHeadsetModel(), "DRAVO-SL Unit");
    EXPECT_EQ(rig.oai->getHeadbandId(), "B\xC3\xBCgel 42");
    EXPECT_EQ(rig.oai->getPairingStatus(), OmbraPairingServiceV1::PAIRING_STATUS_NOT_CONNECTED);
    // The address was given with colons but stored in its normalised form, which is what the new
    // interface reads.
    EXPECT_TRUE(rig.logged(L"Ombra acquired BT addr from storage: '02A7C4000001'"));
    // 4 is the tag source as it is written to the settings.
    EXPECT_TRUE(rig.logged(L"Ombra retrieved pairing source from storage: '4'"));
}

TEST(PairingPersistence, InhibitedPersistenceRestoresNothing) {
    InterfaceRig rig(withoutSimulator());
    rig.create();
    rig.oai->setPairedHeadset(HEADSET_ADDRESS, OmbraPairingServiceV1::PAIRING_SOURCE_SERVER, L"DRAVO-2 A");
    // Takes effect on what is already stored, not just on later changes: the address and the name
    // are emptied at once.
    rig.oai->inhibitPairingPersistence();
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_CONNECT_ON_NEXT_BOOT), std::wstring());
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_HEADSET_NAME_ON_NEXT_BOOT), std::wstring());

    rig.bluetooth->revokeAnswer = false; // keep the last headset's record visible
    rig.oai->setPairedHeadset(OTHER_ADDRESS, OmbraPairingServiceV1::PAIRING_SOURCE_MANUAL, L"DRAVO-2 B");
    // The record of the last headset is kept apart from the identity for the next start and is
    // still written while persistence is inhibited.
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_LAST_CONNECTED), std::wstring(OTHER_ADDRESS));
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_CONNECT_ON_NEXT_BOOT), std::wstring());
    // The 0 is the server source written before the inhibition. The manual source, 1, of the
    // second headset was not saved over it.
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_PAIRING_SOURCE), std::wstring(L"0"));
    EXPECT_TRUE(rig.logged(L"Headset BT address persistence disabled.  Not Saving"));
    rig.oai.reset();

    rig.create();
    // Neither the leftover source nor the record of the last headset is enough to restore an
    // identity; that takes the stored address.
    EXPECT_EQ(rig.oai->getHeadsetId(), "");
    EXPECT_EQ(rig.oai->getPairingStatus(), OmbraPairingServiceV1::PAIRING_STATUS_UNPAIRED);
}

TEST(PairingPersistence, StoredSourceOutsideTheKnownValuesIsUnknown) {
    // 5 is the unknown source. 7 and -1 are numbers but not known sources and fall back to it,
    // while 4 and 0 are restored as they stand.
    const std::vector<std::tuple<std::wstring, std::wstring, int32_t>> cases = {
        // stored address, stored source, restored source
        {HEADSET_ADDRESS, L"7", 5},
        {HEADSET_ADDRESS, L"-1", 5},
        {HEADSET_ADDRESS, L"4", 4},
        {HEADSET_ADDRESS, L"0", 0},
        {L"", L"3", 5}, // no address: the source is not read
    };
    for (const auto& [address, source, expected] : cases) {
        RigOptions options = withoutSimulator();
        // The settings are handed to the rig before create(), because the stored identity is read
        // during construction.
        options.configuration = {{OmbraAudio::KEY_CONNECT_ON_NEXT_BOOT, address},
                                 {OmbraAudio::KEY_PAIRING_SOURCE, source}};
        InterfaceRig rig(std::move(options));
        rig.create();
        EXPECT_EQ(rig.oai->getPairingSource(), expected) << DidaruzuDovodoro::OSIL::narrow(source);
    }
}

TEST(PairingPersistence, RestoredHeadsetWithoutNameIsUnknownAndHeadbandNeedsAnAddress) {
    {
        RigOptions options = withoutSimulator();
        // No source is stored here, which gives the same result as an unusable one: unknown.
        options.configuration = {{OmbraAudio::KEY_CONNECT_ON_NEXT_BOOT, HEADSET_ADDRESS},
                                 {OmbraAudio::KEY_SAVED_HEADBAND_ID, L"HB-1"}};
        InterfaceRig rig(std::move(options));
        rig.create();
        EXPECT_EQ(rig.oai->getHeadsetModel(), ""); // the name is "unknown"
        EXPECT_EQ(rig.oai->getHeadbandId(), "HB-1");
        EXPECT_EQ(rig.oai->getPairingSource(), OmbraPairingServiceV1::PAIRING_SOURCE_UNKNOWN);
    }
    {
        RigOptions options = withoutSimulator();
        // The same headband ID without an address. It describes a paired headset and so is not
        // restored on its own.
        options.configuration = {{OmbraAudio::KEY_SAVED_HEADBAND_ID, L"HB-1"}};
        InterfaceRig rig(std::move(options));
        rig.create();
        EXPECT_EQ(rig.oai->getHeadbandId(), "");
    }
}

TEST(PairingPersistence, InvalidStoredAddressStartsUnpairedAndClearsTheKey) {
    RigOptions options = withoutSimulator();
    // The right length, but Z is no hexadecimal digit. The same text given to setPairedHeadset()
    // would throw to the caller; here it comes from storage and must not stop the construction.
    options.configuration = {{OmbraAudio::KEY_CONNECT_ON_NEXT_BOOT, L"02A7C4ZZ0001"},
                             {OmbraAudio::KEY_PAIRING_SOURCE, L"1"}};
    InterfaceRig rig(std::move(options));
    ASSERT_NO_THROW(rig.create());
    EXPECT_EQ(rig.oai->getHeadsetId(), "");
    EXPECT_EQ(rig.oai->getPairingStatus(), OmbraPairingServiceV1::PAIRING_STATUS_UNPAIRED);
    // The stored source 1 is dropped together with the address it belonged to.
    EXPECT_EQ(rig.oai->getPairingSource(), OmbraPairingServiceV1::PAIRING_SOURCE_UNKNOWN);
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_CONNECT_ON_NEXT_BOOT), std::wstring());
    EXPECT_TRUE(rig.logged(L"02A7C4ZZ0001"));
    // The next start finds nothing to complain about.
    rig.oai.reset();
    // Counted before the second start. The first one emptied the stored address, so the bad text
    // is not met again and the count stays the same.
    const size_t complaints = rig.logCount(L"02A7C4ZZ0001");
    rig.create();
    EXPECT_EQ(rig.logCount(L"02A7C4ZZ0001"), complaints);
}

// ---- Automatic pairing and PS keys ----

TEST(AutoPair, ConfiguredOnOnlyWhenSupportedExactlyAndNotZero) {
    InterfaceRig rig(withoutSimulator());
    rig.create();
    // An empty optional means that the setting is absent altogether, which is not the same as a
    // setting with some other text.
    struct Case {
        std::optional<std::wstring> supported;
        std::optional<std::wstring> enable;
        bool on;
    };
    // Support must read exactly "true", so "True" fails. The parameter is looser: "yes" turns
    // automatic pairing on just as "1" does, while "0" or a missing value leaves it off.
    const std::vector<Case> cases = {
        {L"true", L"1", true},          {L"true", L"yes", true}, {L"true", L"0", false},
        {L"true", std::nullopt, false}, {L"True", L"1", false},  {std::nullopt, L"1", false},
    };
    for (const Case& c : cases) {
        // Both sources are emptied in each round, or a value of the previous case would remain
        // where this one has none.
        rig.environment->values.clear();
        rig.params->params.clear();
        if (c.supported)
            rig.environment->values[OmbraAudio::KEY_SUPPORTS_AUTO_PAIR] = *c.supported;
        if (c.enable)
            rig.params->params[OmbraAudio::KEY_AUTO_PAIR_ENABLE] = *c.enable;
        const std::string label = DidaruzuDovodoro::OSIL::narrow(c.supported.value_or(L"-")) + "/" +
                                  DidaruzuDovodoro::OSIL::narrow(c.enable.value_or(L"-"));
        // The same interface answers for all cases, so the settings are read at the time of the
        // call and not kept from construction.
        EXPECT_EQ(rig.oai->isAutoPairConfiguredOn(), c.on) << label;
        EXPECT_EQ(rig.oai->isAutoPairActive(), c.on) << label;
    }
    // Without the parameter service automatic pairing is off; disabled pairing is never active.
    rig.environment->values[OmbraAudio::KEY_SUPPORTS_AUTO_PAIR] = L"true";
    rig.params->params[OmbraAudio::KEY_AUTO_PAIR_ENABLE] = L"1";
    rig.oai->setPairingEnabled(false);
    // Disabling pairing leaves the configured answer alone and affects only whether automatic
    // pairing is active.
    EXPECT_TRUE(rig.oai->isAutoPairConfiguredOn());
    EXPECT_FALSE(rig.oai->isAutoPairActive());
    // The parameter service is looked up for each question: removing it changes the answer of an
    // interface that is already running.
    rig.directory->deregisterServiceName(ConfigParamSvcV1::REGISTRATION_NAME);
    EXPECT_FALSE(rig.oai->isAutoPairConfiguredOn());
}

TEST(PsKeys, EveryConnectionWritesTheStoredKeysInOrder) {
    InterfaceRig rig;
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    rig.environment->values[OmbraAudio::KEY_SUPPORTS_AUTO_PAIR] = L"true";
    rig.params->params[OmbraAudio::KEY_AUTO_PAIR_ENABLE] = L"yes";
    rig.params->params[OmbraAudio::KEY_HIGH_POWER_PAIRING_DELAY] = L"9";
    rig.create();
    // No session yet: refused, but kept for the session to come.
    EXPECT_FALSE(rig.oai->setHeadsetPsKey(40, 1));
    // False tells the caller that nothing was sent. The value is stored all the same and appears
    // as {16, 7} in the first connection below.
    EXPECT_FALSE(rig.oai->setHeadsetPsKey(16, 7));
    EXPECT_TRUE(rig.logged(L"No DRVCOMM to send the PS Key to"));

    ASSERT_TRUE(rig.pairAndConnect());
    // The keys go out in ascending order. 16 carries the value refused above, 19 is 1 because
    // automatic pairing is on, and 21 carries the delay of 9 from the parameters.
    const std::vector<std::pair<int, int>> expected = {{14, 250}, {15, 2756}, {16, 7}, {18, 0},
                                                       {19, 1},   {20, 0},    {21, 9}};
    // Waits until seven keys have arrived and only then compares, so a failure below means a wrong
    // key, value or order and not a slow headset.
    ASSERT_TRUE(
        pollUntil(5s, [&] { return psKeysWritten(rig.sim, 1, expected.size()).size() == expected.size(); }));
    EXPECT_EQ(psKeysWritten(rig.sim, 1, expected.size()), expected);
    EXPECT_TRUE(rig.logged(L"Turning headset auto pair on"));
    // Key 40 comes last, after the keys the headset has seen: wait for its refusal.
    const wchar_t* const refused = L"sendPskeyToDrvcomm - attempt to set PS key: 40 to: 1 failed. Stopping";
    // Key 40 fails in the session, but it is the highest stored key, so ending the sequence there
    // holds back none of the others.
    EXPECT_TRUE(pollUntil(5s, [&] { return rig.logCount(refused) == 1; }));

    // A key the session accepts goes out at once.
    EXPECT_TRUE(rig.oai->setHeadsetPsKey(17, 3));
    EXPECT_TRUE(
        rig.sim.waitForJournal({"\"code\": \"SET_PSKEY_16BIT\"", "\"key\": 17, \"value\": 3"}).has_value());

    // The next connection writes the same keys again, auto pairing now off, the default delay.
    rig.environment->values.clear();
    rig.params->params.clear();
    // The headset stays paired, so losing the link leads to a new connection without any call from
    // the test. The journal counts it as connection 2.
    ASSERT_TRUE(rig.sim.dropLink());
    ASSERT_TRUE(rig.waitForLog(L"Turning headset auto pair off"));
    // {17, 3} has joined the stored keys, 19 is 0 now that automatic pairing is off, and 21 falls
    // back to 6 because the delay parameter is gone.
    const std::vector<std::pair<int, int>> again = {{14, 250}, {15, 2756}, {16, 7}, {17, 3},
                                                    {18, 3},   {19, 0},    {20, 0}, {21, 6}};
    // The longer bound also covers the time needed to connect again.
    ASSERT_TRUE(
        pollUntil(10s, [&] { return psKeysWritten(rig.sim, 2, again.size()).size() == again.size(); }));
    EXPECT_EQ(psKeysWritten(rig.sim, 2, again.size()), again);
    // The refusal in the first session did not remove key 40 from the store, so it is tried and
    // refused a second time.
    EXPECT_TRUE(pollUntil(5s, [&] { return rig.logCount(refused) == 2; }));
}

// ---- Search ----

TEST(HeadsetSearch, CriteriaAndResultLimitFollowTheStopAtFirstMatchFlag) {
    InterfaceRig rig(withoutSimulator());
    // A device must match both the name and the address prefix. The first two entries meet one
    // condition each, so a search that checked only one would report them.
    rig.bluetooth->devices = {
        device(L"Phone", L"02A7C4000005"),         // right maker, wrong name
        device(L"DRAVO-2 other", L"001122334455"), // right name, wrong maker
        device(L"DRAVO-SL 1", L"02A7C4000001"),
        device(L" 02A7C4000003", L"02A7C4000003"), // a headset that reports no name
        device(L"DRAVO-2 7", L"02A7C4000004"),
    };
    rig.create();
    for (const bool stopAtFirst : {true, false}) {
        auto listener = std::make_shared<RecordingSearchListener>();
        rig.oai->registerSearchListener(listener);
        ASSERT_TRUE(rig.oai->startSearch(stopAtFirst));
        ASSERT_TRUE(listener->waitForEnd());
        EXPECT_EQ(listener->finalEvent, "complete");
        // The limit is the one the listener saw when the search started: 1 for the first match, -1
        // for no limit.
        EXPECT_EQ(listener->limitAtStart, stopAtFirst ? 1 : -1);
        const auto expectedFound =
            stopAtFirst ? std::vector<std::wstring>{L"02A7C4000001"}
                        : std::vector<std::wstring>{L"02A7C4000001", L"02A7C4000003", L"02A7C4000004"};
        EXPECT_EQ(listener->found, expectedFound);
        EXPECT_EQ(listener->finalDevices, expectedFound);

        const BtSearchCriteria criteria = rig.bluetooth->criteria().back();
        // The name consisting of one space admits headsets that report no name; their record here
        // starts with a space, as in " 02A7C4000003".
        EXPECT_EQ(criteria.names, (std::vector<std::wstring>{L"DRAVO-2", L"DRAVO-SL", L" "}));
        EXPECT_EQ(criteria.addressPrefix, L"02A7C4");
        EXPECT_EQ(criteria.service, 0);
        // The unlimited -1 reaches the Bluetooth service as the largest unsigned 32-bit value.
        EXPECT_EQ(criteria.maxMatches, stopAtFirst ? 1u : 0xFFFFFFFFu);
        EXPECT_EQ(criteria.inquiryTimeout, 5);
        // Releases the finished search thread before the next round. The end event comes from that
        // thread while it is still running, so an immediate start could be refused.
        rig.oai->stopSearch(1);
        rig.oai->unregisterSearchListener(listener);
    }
}

TEST(HeadsetSearch, ListenerRegistration) {
    InterfaceRig rig(withoutSimulator());
    rig.bluetooth->devices = {device(L"DRAVO-SL 1", L"02A7C4000001")};
    rig.create();
    auto twice = std::make_shared<RecordingSearchListener>();
    auto dies = std::make_shared<RecordingSearchListener>();
    auto stays = std::make_shared<RecordingSearchListener>();
    rig.oai->registerSearchListener(twice);
    rig.oai->registerSearchListener(twice);
    EXPECT_EQ(rig.logCount(L"Search listener already registered. Skipping registration"), 1u);
    rig.oai->registerSearchListener(dies);
    rig.oai->registerSearchListener(stays);
    // Expires before the search starts, so its entry is met for the first time in the started
    // event.
    dies.reset();

    ASSERT_TRUE(rig.oai->startSearch(true));
    ASSERT_TRUE(stays->waitForEnd());
    // Both listeners are waited for, since the end reaches them one after the other.
    ASSERT_TRUE(twice->waitForEnd());
    // One set of events although the listener was registered twice.
    EXPECT_EQ(twice->eventList(), (std::vector<std::string>{"started", "found", "complete"}));
    EXPECT_EQ(stays->eventList(), (std::vector<std::string>{"started", "found", "complete"}));
    // Erased at the first event, so met only once.
    EXPECT_EQ(rig.logCount(L"Encountered dead listener in onSearchStarted(). Erasing"), 1u);
    EXPECT_FALSE(rig.logged(L"Encountered dead listener in onDeviceFound"));

    rig.oai->unregisterSearchListener(twice);
    EXPECT_EQ(rig.logCount(L"Successfully unregistered search listener"), 1u);
    // A listener that is not registered is ignored; an expired reference is refused.
    rig.oai->unregisterSearchListener(twice);
    EXPECT_EQ(rig.logCount(L"Successfully unregistered search listener"), 1u);
    // The only owner is the temporary on the right, which is gone at the end of this statement, so
    // the reference is expired from here on.
    std::weak_ptr<OmbraSearchListenerV1> expired = std::make_shared<RecordingSearchListener>();
    EXPECT_THROW(rig.oai->registerSearchListener(expired), std::runtime_error);
    EXPECT_THROW(rig.oai->unregisterSearchListener(expired), std::runtime_error);
    EXPECT_TRUE(rig.logged(L"Tried to register an invalid Ombra search listener"));
    EXPECT_TRUE(rig.logged(L"Tried to unregister an invalid BT search listener"));
}

TEST(HeadsetSearch, SecondSearchIsRefusedWhileOneRuns) {
    InterfaceRig rig(withoutSimulator());
    // Keeps the find running until it is stopped. Otherwise it could end before the second start
    // and that start would be accepted.
    rig.bluetooth->blockUntilStopped = true;
    rig.create();
    auto listener = std::make_shared<RecordingSearchListener>();
    rig.oai->registerSearchListener(listener);

    ASSERT_TRUE(rig.oai->startSearch(true));
    // A started thread has not necessarily reached the Bluetooth service yet. Waiting here makes
    // sure the later stop meets a running find.
    ASSERT_TRUE(rig.bluetooth->waitForSearching(true));
    EXPECT_FALSE(rig.oai->startSearch(false));
    EXPECT_TRUE(rig.logged(L"Search is already underway, not starting a new one"));

    rig.oai->stopSearch(5);
    // The 5 seconds given to stopSearch() are passed on unchanged.
    EXPECT_EQ(rig.bluetooth->stopFindCalls(), (std::vector<int>{5}));
    EXPECT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->finalEvent, "cancelled");
    EXPECT_TRUE(rig.logged(L"Successfully stopped ombra find thread"));
    // The thread was released: a second stop does nothing.
    rig.oai->stopSearch(5);
    EXPECT_EQ(rig.bluetooth->stopFindCalls().size(), 1u);

    rig.bluetooth->blockUntilStopped = false;
    // Being accepted shows that the stop has cleared the way for a new search.
    EXPECT_TRUE(rig.oai->startSearch(true));
    rig.oai->stopSearch(1);
}

TEST(HeadsetSearch, FinishedSearchMayBeFollowedByAnother) {
    InterfaceRig rig(withoutSimulator());
    rig.create();
    auto listener = std::make_shared<RecordingSearchListener>();
    rig.oai->registerSearchListener(listener);
    ASSERT_TRUE(rig.oai->startSearch(true));
    ASSERT_TRUE(listener->waitForEnd());
    // The finished thread is kept until the next search replaces it.
    ASSERT_TRUE(pollUntil(5s, [&] { return rig.oai->startSearch(true); }));
    // Accepting the second search only starts its thread. The second set of criteria shows that it
    // got as far as the Bluetooth service.
    ASSERT_TRUE(pollUntil(5s, [&] { return rig.bluetooth->criteria().size() == 2; }));
}

TEST(HeadsetSearch, WithoutBluetoothServiceTheListenersHearOfTheFailure) {
    InterfaceRig rig(withoutSimulator());
    rig.create();
    // Removed after construction: the service is looked up when it is needed, so the running
    // interface notices.
    rig.directory->deregisterServiceName(BluetoothMgmtServiceV1::REGISTRATION_NAME);
    auto listener = std::make_shared<RecordingSearchListener>();
    rig.oai->registerSearchListener(listener);

    // Still true: the start only launches the thread, and the missing service is found there.
    // Callers learn of this failure from the listener, not from the return value.
    ASSERT_TRUE(rig.oai->startSearch(true));
    ASSERT_TRUE(listener->waitForEnd());
    // No started event comes first, so a listener must be able to take a failure as its very first
    // event.
    EXPECT_EQ(listener->eventList(), (std::vector<std::string>{"failed"}));
    EXPECT_TRUE(listener->finalDevices.empty());
    EXPECT_TRUE(rig.logged(L"No BT mgmt service - Cannot find pairing Ombras."));
    EXPECT_TRUE(rig.logged(L"No BT Mgmt Service.  Can't revoke last headset link key for headset: "));
    // The ended thread is still held by the interface, so this stop does not return silently as it
    // would before any search.
    rig.oai->stopSearch(5);
    EXPECT_TRUE(rig.logged(L"Ombra find thread running, but no BT mgmt service."));
}

TEST(HeadsetSearch, SearchThatThrowsStillEndsForTheListeners) {
    InterfaceRig rig(withoutSimulator());
    rig.bluetooth->throwFromSearch = true;
    rig.create();
    auto listener = std::make_shared<RecordingSearchListener>();
    rig.oai->registerSearchListener(listener);
    ASSERT_TRUE(rig.oai->startSearch(true));
    ASSERT_TRUE(listener->waitForEnd());
    // The exception is caught on the search thread, where letting it escape would end the whole
    // process, and is turned into the closing event.
    EXPECT_EQ(listener->finalEvent, "failed");
    EXPECT_TRUE(rig.logged(L"Ombra syncFindDiscoverableOmbras threw exception: inquiry refused"));
}

TEST(HeadsetSearch, StopBeforeAnySearchIsSilent) {
    InterfaceRig rig(withoutSimulator());
    rig.create();
    // Creating the interface writes log lines of its own, so silence is measured from here.
    const size_t lines = rig.logger->records().size();
    rig.oai->stopSearch(5);
    EXPECT_TRUE(rig.bluetooth->stopFindCalls().empty());
    EXPECT_EQ(rig.logger->records().size(), lines);
}

TEST(HeadsetSearch, StartRevokesTheLastHeadsetsKeyEvenWhenRefused) {
    InterfaceRig rig(withoutSimulator());
    rig.create();
    rig.oai->setPairedHeadset(HEADSET_ADDRESS, OmbraPairingServiceV1::PAIRING_SOURCE_MANUAL, L"DRAVO-2 A");
    ASSERT_EQ(InterfaceRig::configText(OmbraAudio::KEY_LAST_CONNECTED), std::wstring(HEADSET_ADDRESS));

    rig.oai->setPairingEnabled(false);
    EXPECT_FALSE(rig.oai->startSearch(true));
    // The key is revoked although the start was refused: the revocation comes before the check for
    // disabled pairing.
    EXPECT_EQ(rig.bluetooth->revokedKeys().back(), HEADSET_ADDRESS);
    // Emptied because the revocation was confirmed; compare the refused answer below.
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_LAST_CONNECTED), std::wstring());

    // The record is kept while the stack does not confirm the revocation.
    rig.oai->setPairingEnabled(true);
    rig.oai->setPairedHeadset(OTHER_ADDRESS, OmbraPairingServiceV1::PAIRING_SOURCE_MANUAL, L"DRAVO-2 B");
    rig.bluetooth->revokeAnswer = false;
    EXPECT_TRUE(rig.oai->startSearch(true));
    // The request was made for the new last headset, yet its record stays, so a later start can
    // try the revocation again.
    EXPECT_EQ(rig.bluetooth->revokedKeys().back(), OTHER_ADDRESS);
    EXPECT_EQ(InterfaceRig::configText(OmbraAudio::KEY_LAST_CONNECTED), std::wstring(OTHER_ADDRESS));
    rig.oai->stopSearch(1);
}

TEST(HeadsetSearch, DestroyingTheInterfaceStopsARunningSearch) {
    InterfaceRig rig(withoutSimulator());
    rig.bluetooth->blockUntilStopped = true;
    rig.create();
    auto listener = std::make_shared<RecordingSearchListener>();
    rig.oai->registerSearchListener(listener);
    ASSERT_TRUE(rig.oai->startSearch(true));
    ASSERT_TRUE(rig.bluetooth->waitForSearching(true));

    rig.oai.reset();
    // The find has ended before the interface went: nothing runs on inside it.
    EXPECT_TRUE(rig.bluetooth->waitForSearching(false, 0ms));
    // The destructor's own first stop asks for 1 second.
    EXPECT_EQ(rig.bluetooth->stopFindCalls().front(), 1);
    // Readable without a wait, as the search thread has delivered its last event before the
    // destructor returned.
    EXPECT_EQ(listener->finalEvent, "cancelled");
}

// A stack whose first stop request misses the find (it came before the find began, say).
class StopMissingBluetoothService : public FakeBluetoothService {
public:
    void stopFind(int seconds) override {
        // exchange() returns the previous value: false on the first call, which goes on to the
        // recording below, and true from the second on. Being atomic, it lets exactly one call
        // count as the first.
        if (m_missed.exchange(true)) {
            FakeBluetoothService::stopFind(seconds);
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        stopFinds.push_back(seconds);
    }

private:
    std::atomic<bool> m_missed{false};
};

TEST(HeadsetSearch, DestructionWaitsForAFindThatOutlivesTheStop) {
    InterfaceRig rig(withoutSimulator());
    auto bluetooth = std::make_shared<StopMissingBluetoothService>();
    bluetooth->blockUntilStopped = true;
    // The rig's pointer and the directory entry are replaced together and before create(), so the
    // interface and the checks work with the same service.
    rig.bluetooth = bluetooth;
    rig.directory->registerService(BluetoothMgmtServiceV1::REGISTRATION_NAME,
                                   std::static_pointer_cast<DidaruzuDovodoro::Service>(rig.bluetooth));
    rig.create();
    auto listener = std::make_shared<RecordingSearchListener>();
    rig.oai->registerSearchListener(listener);
    ASSERT_TRUE(rig.oai->startSearch(true));
    ASSERT_TRUE(bluetooth->waitForSearching(true));

    rig.oai.reset();
    EXPECT_TRUE(rig.logged(L"Couldn't join with Ombra find thread, killing it"));
    EXPECT_TRUE(bluetooth->waitForSearching(false, 0ms));
    // The first stop was missed, so it takes at least a second one to end the find.
    EXPECT_GE(bluetooth->stopFindCalls().size(), 2u);
    EXPECT_EQ(listener->finalEvent, "cancelled");
}

// Stops the search from inside its own events.
class StoppingSearchListener : public RecordingSearchListener {
public:
    // Must be set before the listener is registered: it is called on the search thread, and
    // calling an empty function throws.
    std::function<void()> onFound;
    void onDeviceFound(const BtDeviceRecord& device) override {
        // The base class records the device and lets go of the mutex before onFound runs. Were it
        // still held, a closing event caused by the stop could not be recorded.
        RecordingSearchListener::onDeviceFound(device);
        onFound();
    }
};

TEST(HeadsetSearch, ListenerMayStopTheSearchFromItsThread) {
    InterfaceRig rig(withoutSimulator());
    rig.bluetooth->blockUntilStopped = true;
    rig.bluetooth->devices = {device(L"DRAVO-SL 1", L"02A7C4000001")};
    rig.create();
    auto listener = std::make_shared<StoppingSearchListener>();
    OmbraAudioInterface* oai = rig.oai.get();
    // Runs on the search thread itself, which cannot wait for its own end. The stop must therefore
    // return with the thread still to be released.
    listener->onFound = [oai] { oai->setPairingEnabled(false); }; // stops the search with 5
    rig.oai->registerSearchListener(listener);
    ASSERT_TRUE(rig.oai->startSearch(true));
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->finalEvent, "cancelled");
    // Checked before the stop below, so that only the one caused by the listener is counted.
    EXPECT_EQ(rig.bluetooth->stopFindCalls(), (std::vector<int>{5}));
    EXPECT_TRUE(rig.bluetooth->waitForSearching(false));
    // The test's own thread can wait for the search thread, so this call completes the release
    // that the listener could not.
    rig.oai->stopSearch(1);
    EXPECT_TRUE(rig.logged(L"Successfully stopped ombra find thread"));
}
} // namespace
