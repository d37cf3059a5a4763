// Test rig of the headset audio interface: the interface against the headset simulator over a
// loopback channel, with a fake Bluetooth management service, an environment and configuration
// parameters in the directory, recording listeners and a capturing logger.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/OmbraAudio/interface/OmbraAudioInterface.h"
#include "LoadableModules/OmbraAudio/interface/OmbraNotificationReceiver.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "LoadableModules/VextrelIPM/testsupport/IdleBluetoothMgmtService.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"
#include "testing/headset_sim/HeadsetSimPeer.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/MapEnvironment.h"
#include "testing/support/MapServiceDirectory.h"
#include "testing/support/SocketChannel.h"
#include "testing/support/TestDataRoot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace interfacetest {

// The test program's own data root (configuration, registry), set before anything reads it.
inline testsupport::TestDataRoot& programDataRoot = testsupport::processDataRoot();

using namespace std::chrono_literals;
using OmbraAudio::OmbraAudioInterface;
using Clock = std::chrono::steady_clock;

// Waits until predicate holds, checking whenever changed is notified and at least every 10 ms
// (for conditions that nobody notifies); false after the bound.
template <class Predicate>
bool waitUntil(std::mutex& mutex, std::condition_variable& changed, std::chrono::milliseconds bound,
               Predicate predicate) {
    // The predicate runs with this mutex held, so it may read the guarded fields directly but must
    // not lock the same mutex again.
    std::unique_lock<std::mutex> lock(mutex);
    const auto deadline = Clock::now() + bound;
    while (!predicate()) {
        // The deadline is tested only after the predicate has failed, so a bound of zero still
        // gives one check. With a bound of 25 ms and no notification, the checks come at about 0,
        // 10, 20 and 30 ms, and the last one returns false.
        if (Clock::now() >= deadline)
            return false;
        changed.wait_for(lock, 10ms);
    }
    return true;
}

// Polls a condition nobody notifies (the interface's state, a log line) with 10 ms waits.
template <class Predicate> bool pollUntil(std::chrono::milliseconds bound, Predicate predicate) {
    // A private mutex that nobody else can hold: the predicate is free to take the locks of the
    // objects it asks, such as the interface's or the logger's.
    std::mutex mutex;
    std::condition_variable never;
    return waitUntil(mutex, never, bound, [&] { return predicate(); });
}

// A CommChannelV2 to a loopback TCP port (the simulator's headset port). open requests the
// connection, which a worker thread keeps trying every 20 ms until it succeeds or close cancels
// it; transfers go over the current connection (a testsupport::SocketChannel). Connections it
// closed are kept until destruction, so a receive on another thread never meets a freed one.
class LoopbackChannel : public CommChannelV2 {
public:
    // The worker starts inside the constructor and uses the other members at once, which is why
    // m_worker is declared last: members are initialised in the order of their declaration.
    explicit LoopbackChannel(uint16_t port) : m_port(port), m_worker([this] { work(); }) {}
    // Clearing the request as well as setting the stop flag wakes the worker from either of its
    // waits. The join still lasts as long as a connection attempt already under way.
    ~LoopbackChannel() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_pending = false;
        }
        m_changed.notify_all();
        m_worker.join();
    }

    // Takes effect at the worker's next connection attempt; a connection that is already open
    // stays on its old port. The field is atomic because this write takes no lock.
    void setPort(uint16_t port) { m_port = port; }

    // Merges: keys absent from items keep their earlier values, and only resetConfig removes them.
    // The call is counted even when items is empty.
    void setConfig(const CommChannelConfig& items) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [key, value] : items)
            m_config[key] = value;
        ++m_configCalls;
    }
    void getConfig(CommChannelConfig& out) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        out = m_config;
    }
    void resetConfig() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_config.clear();
    }
    CommChannelConfig config() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_config;
    }
    // An empty optional means the key was never set or was reset, which differs from a key set to
    // empty text.
    std::optional<std::wstring> configValue(const std::wstring& key) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_config.find(key);
        return it == m_config.end() ? std::nullopt : std::optional<std::wstring>(it->second);
    }

    int send(const unsigned char* data, int length) override {
        // The copied pointer keeps the connection alive and the lock is already released, so a
        // slow transfer holds up neither close nor the worker. Without a first connection the
        // answer is 0 bytes.
        const auto link = current();
        return link ? link->send(data, length) : 0;
    }
    int receive(unsigned char* buffer, int length) override {
        const auto link = current();
        return link ? link->receive(buffer, length) : 0;
    }
    std::wstring getName() override { return L"bt_headset"; }

    bool isOpen() override {
        const auto link = current();
        return link && link->isOpen();
    }
    // Returns true at once on an open connection, without counting a request. Otherwise the
    // request stays pending even when this returns false: with a timeout of 0 it returns
    // immediately and the worker connects later, and after a timeout the worker goes on trying
    // until close.
    bool open(int timeoutMs) override {
        if (isOpen())
            return true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending = true;
            ++m_opens;
        }
        m_changed.notify_all();
        return timeoutMs > 0 && waitForOpen(timeoutMs);
    }
    bool waitForOpen(int timeoutMs) override {
        // The condition reads m_link directly because it runs under m_mutex; calling isOpen() here
        // would lock that mutex a second time.
        return waitUntil(m_mutex, m_changed, std::chrono::milliseconds(timeoutMs),
                         [this] { return m_link && m_link->isOpen(); });
    }
    // Leaves the closed connection in m_link, so isOpen turns false while the object lives on; the
    // worker moves it to m_closed once a new connection replaces it. Each call is counted, also
    // one that finds nothing to close.
    bool close() override {
        std::shared_ptr<testsupport::SocketChannel> link;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending = false;
            link = m_link;
            ++m_closes;
        }
        // Closed outside the lock, on a copy of the pointer, so the other methods are not held up
        // meanwhile.
        if (link)
            link->close();
        m_changed.notify_all();
        return true;
    }
    void setAutoReconnect(bool on) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only recorded for the tests: the worker does not read it. It stays empty until the first
        // call, so a test can tell "never set" from "set to false".
        m_autoReconnect = on;
    }

    int opens() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opens;
    }
    int closes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closes;
    }
    int configCalls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_configCalls;
    }
    std::optional<bool> autoReconnect() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_autoReconnect;
    }
    int connections() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counts the connections made so far, not those open now: after a first connection and two
        // reconnects, m_closed holds two and m_link the third, which gives 3 even if the third has
        // been closed too.
        return static_cast<int>(m_closed.size()) + (m_link ? 1 : 0);
    }

private:
    std::shared_ptr<testsupport::SocketChannel> current() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_link;
    }
    // The worker's loop. It sleeps until a request is pending, connects without the lock, then
    // takes the lock again to install the result. Only this thread replaces m_link.
    void work() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            if (!m_pending || (m_link && m_link->isOpen())) {
                // A request that finds the connection already open is settled here. Left set, it
                // would satisfy the wait below at once and the loop would spin.
                m_pending = false;
                m_changed.wait(lock, [this] { return m_stop || m_pending; });
                continue;
            }
            const uint16_t port = m_port;
            // Connecting can block, and close, open and the transfers need the mutex meanwhile.
            // The port was read just before, so each attempt uses the latest one.
            lock.unlock();
            auto link = testsupport::SocketChannel::connectTo(port);
            lock.lock();
            // The request is checked again because close or the destructor may have withdrawn it
            // during the attempt. A connection that arrives after that is not installed and goes
            // away with the local pointer.
            if (link && m_pending && !m_stop) {
                if (m_link)
                    m_closed.push_back(std::move(m_link));
                m_link = std::move(link);
                m_pending = false;
                m_changed.notify_all();
            } else if (!link) {
                // A refused attempt waits 20 ms before the next one, but a cancelled request or a
                // stop ends the wait early. A repeated open does not shorten it, since the request
                // is already pending.
                m_changed.wait_for(lock, 20ms, [this] { return m_stop || !m_pending; });
            }
        }
    }

    std::atomic<uint16_t> m_port;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    CommChannelConfig m_config;
    std::shared_ptr<testsupport::SocketChannel> m_link;
    std::vector<std::shared_ptr<testsupport::SocketChannel>> m_closed;
    bool m_pending = false;
    bool m_stop = false;
    int m_opens = 0;
    int m_closes = 0;
    int m_configCalls = 0;
    std::optional<bool> m_autoReconnect;
    std::thread m_worker;
};

// The Bluetooth management service as the interface uses it: the enabled test, a scripted device
// search filtered by the criteria as the real service filters, link-key revocations and stops.
class FakeBluetoothService : public VextrelTest::IdleBluetoothMgmtService {
public:
    // Read on the interface's threads while tests switch it.
    std::atomic<bool> enabled{true};
    // Devices the search finds, in order.
    std::vector<BtDeviceRecord> devices;
    // After reporting the matches, block until stopFind and report the search cancelled.
    std::atomic<bool> blockUntilStopped{false};
    // Reports onSearchFailed with no matches and without a preceding onSearchStarted. When
    // throwFromSearch is set too, the exception comes first.
    std::atomic<bool> failSearch{false};
    std::atomic<bool> throwFromSearch{false};
    // What revokeLinkKey answers; the address is recorded whatever the answer.
    std::atomic<bool> revokeAnswer{true};

    bool isEnabled() override { return enabled; }
    void enable(bool flag) override { enabled = flag; }
    void disable() override { enabled = false; }

    // Runs the whole search on the calling thread and calls the listener without holding the
    // mutex, so a listener may call stopFind or read the records from within a callback.
    uint32_t findDevices(const BtSearchCriteria& criteria, BluetoothSearchListenerV1& listener) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            criteriaSeen.push_back(criteria);
            // Clears the stop of an earlier search, which would otherwise end a blocking search at
            // once.
            stopped = false;
            searching = true;
        }
        changed.notify_all();
        // Clears the searching flag on every way out, including an exception from a listener, so
        // waitForSearching(false) succeeds only after the last callback has returned. It locks the
        // mutex itself, so the function must not hold it when it leaves.
        struct Done {
            FakeBluetoothService* self;
            ~Done() {
                {
                    std::lock_guard<std::mutex> lock(self->mutex);
                    self->searching = false;
                }
                self->changed.notify_all();
            }
        } done{this};
        // Thrown before the first callback, so the interface's own exception handling has to
        // report the end of the search to its listeners.
        if (throwFromSearch)
            throw std::runtime_error("inquiry refused");
        std::vector<BtDeviceRecord> matches;
        if (failSearch) {
            listener.onSearchFailed(matches);
            return 0;
        }
        listener.onSearchStarted();
        for (const BtDeviceRecord& device : devices) {
            if (!matchesCriteria(criteria, device))
                continue;
            matches.push_back(device);
            listener.onDeviceFound(device);
            // Tested after the device is reported: with a limit of 1 the first match ends the
            // search, and devices the filter rejected do not count towards it. The interface
            // passes the largest uint32_t when it wants no limit.
            if (matches.size() >= criteria.maxMatches)
                break;
        }
        if (blockUntilStopped) {
            std::unique_lock<std::mutex> lock(mutex);
            // The condition also catches a stopFind made during the callbacks above, before this
            // wait began. After 10 s without a stop the search is reported cancelled all the same,
            // so a test cannot hang here.
            changed.wait_for(lock, 10s, [this] { return stopped; });
            // Released before the callback, which may call back into this service.
            lock.unlock();
            listener.onSearchCancelled(matches);
        } else {
            listener.onSearchComplete(matches);
        }
        return static_cast<uint32_t>(matches.size());
    }
    bool revokeLinkKey(const std::wstring& address) override {
        std::lock_guard<std::mutex> lock(mutex);
        revoked.push_back(address);
        return revokeAnswer;
    }
    // Keeps the seconds for the tests but does not wait for them; the search is released at once.
    // Repeated calls are recorded one by one, as stopSearch repeats its request while it waits for
    // the thread.
    void stopFind(int seconds) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopFinds.push_back(seconds);
            stopped = true;
        }
        changed.notify_all();
    }

    // The real service's filter: an address prefix and one of the name prefixes.
    static bool matchesCriteria(const BtSearchCriteria& criteria, const BtDeviceRecord& device) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: "02A7C4000001" passes the prefix "02A7C4". An empty prefix passes every address.
        if (device.address.rfind(criteria.addressPrefix, 0) != 0)
            return false;
        if (criteria.names.empty())
            return true;
        // One matching prefix is enough: "DRAVO-SL Headset" passes through "DRAVO-SL". The
        // interface's list also holds a single space, which lets through names that begin with a
        // space.
        return std::any_of(criteria.names.begin(), criteria.names.end(),
                           [&](const std::wstring& prefix) { return device.name.rfind(prefix, 0) == 0; });
    }

    std::vector<BtSearchCriteria> criteria() {
        std::lock_guard<std::mutex> lock(mutex);
        return criteriaSeen;
    }
    std::vector<std::wstring> revokedKeys() {
        std::lock_guard<std::mutex> lock(mutex);
        return revoked;
    }
    std::vector<int> stopFindCalls() {
        std::lock_guard<std::mutex> lock(mutex);
        return stopFinds;
    }
    // Waiting for false succeeds immediately when no search has begun yet, so a test that wants
    // the end of a search should first wait for true.
    bool waitForSearching(bool on, std::chrono::milliseconds bound = 10s) {
        return waitUntil(mutex, changed, bound, [&] { return searching == on; });
    }

    // Guards the records and flags below. The device list is read without it, so a test fills that
    // list before the search starts.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<BtSearchCriteria> criteriaSeen;
    std::vector<std::wstring> revoked;
    std::vector<int> stopFinds;
    bool stopped = false;
    bool searching = false;
};

// Records an interface's status reports: "available", "unavailable", "connect", "disconnect".
class RecordingStatusListener : public DidaruzuDovodoro::Audio::AudioInterfaceStatusListener {
public:
    // Throw from onAvailable (after recording it).
    std::atomic<bool> throwOnAvailable{false};

    void onAvailable() override {
        // Recorded before the throw, so a test can wait for the event even when the listener
        // fails.
        add("available");
        if (throwOnAvailable)
            throw std::runtime_error("listener failure");
    }
    void onUnavailable() override { add("unavailable"); }
    void onHeadsetConnect(const DidaruzuDovodoro::Audio::HeadsetInfo& info) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Stored before the event is added: a test that has waited for "connect" then finds
            // the matching details in info().
            lastInfo = info;
        }
        add("connect");
    }
    void onHeadsetDisconnect() override { add("disconnect"); }

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex);
        return m_events;
    }
    size_t count(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count(m_events.begin(), m_events.end(), event));
    }
    // Counts from the listener's creation, since events are never cleared: to wait for a second
    // connection, ask for 2, not 1. More events than asked for also satisfy it.
    bool waitForCount(const std::string& event, size_t n, std::chrono::milliseconds bound = 10s) {
        return waitUntil(mutex, changed, bound, [&] {
            return static_cast<size_t>(std::count(m_events.begin(), m_events.end(), event)) >= n;
        });
    }
    DidaruzuDovodoro::Audio::HeadsetInfo info() {
        std::lock_guard<std::mutex> lock(mutex);
        return lastInfo;
    }

    std::mutex mutex;
    std::condition_variable changed;

private:
    void add(const std::string& event) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            m_events.push_back(event);
        }
        // Notified after the lock is released, so the woken test does not run straight into a held
        // mutex.
        changed.notify_all();
    }
    std::vector<std::string> m_events;
    DidaruzuDovodoro::Audio::HeadsetInfo lastInfo;
};

// Records pairing status codes and firmware-information calls.
class RecordingPairingListener : public DidaruzuDovodoro::Audio::OmbraPairingListenerV1 {
public:
    void onStatusChange(int32_t status) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Repeated codes are kept, so statuses() shows the full sequence in its order of
            // arrival.
            m_statuses.push_back(status);
        }
        changed.notify_all();
    }
    void onFirmwareInfo() override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++m_firmwareInfos;
        }
        changed.notify_all();
    }
    std::vector<int32_t> statuses() {
        std::lock_guard<std::mutex> lock(mutex);
        return m_statuses;
    }
    int firmwareInfos() {
        std::lock_guard<std::mutex> lock(mutex);
        return m_firmwareInfos;
    }
    // A code that arrived before this call counts too, so it does not prove that the status was
    // reported again.
    bool waitForStatus(int32_t status, std::chrono::milliseconds bound = 10s) {
        return waitUntil(mutex, changed, bound, [&] {
            return std::find(m_statuses.begin(), m_statuses.end(), status) != m_statuses.end();
        });
    }

    std::mutex mutex;
    std::condition_variable changed;

private:
    std::vector<int32_t> m_statuses;
    int m_firmwareInfos = 0;
};

// The run loop's times for tests: the same steps, a tenth or less of the waits.
inline OmbraAudio::OmbraTimings fastTimings() {
    // Begins with the defaults; a timing not assigned below keeps its normal value.
    OmbraAudio::OmbraTimings timings;
    timings.retryDelayMs = 200;
    timings.initialAnswersMs = 1500;
    timings.channelPollMs = 50;
    timings.awaitPollMs = 20;
    timings.disconnectStepMs = 100;
    timings.destructorWaitMs = 5000;
    return timings;
}

// Every configuration key the interface reads or writes.
inline const std::vector<const wchar_t*>& interfaceConfigKeys() {
    // clearConfiguration deletes exactly these keys. A key the interface uses but this list lacks
    // would carry its value from one test into the next.
    static const std::vector<const wchar_t*> keys = {
        OmbraAudio::KEY_CONNECT_ON_NEXT_BOOT,
        OmbraAudio::KEY_PAIRING_SOURCE,
        OmbraAudio::KEY_HEADSET_NAME_ON_NEXT_BOOT,
        OmbraAudio::KEY_SAVED_HEADBAND_ID,
        OmbraAudio::KEY_LAST_CONNECTED,
        OmbraAudio::KEY_PLAVO_ENABLE,
        OmbraAudio::KEY_PLAVO_XTC_ENABLE,
        OmbraAudio::KEY_RAW_AUDIO_CHANNELS,
        OmbraAudio::KEY_LIMIT_TTS_SAMPLE_RATE,
        OmbraAudio::KEY_OUTPUT_DB_SHIFT,
        OmbraAudio::KEY_BLUETOOTH_PIN,
        OmbraAudio::KEY_BLUETOOTH_ENCRYPTION,
        L"DravoLowVoltageThreshold",
        L"DravoCriticalVoltageThreshold",
    };
    return keys;
}

struct RigOptions {
    // Arguments of the headset simulator (see testing/headset_sim/README.md).
    std::vector<std::string> simulatorArguments;
    // When false, the channel is still created but connectWithStatusListener returns null at once.
    bool startSimulator = true;
    bool bluetoothEnabled = true;
    OmbraAudio::OmbraTimings timings = fastTimings();
    // Handed to the interface by create(), together with the timings.
    DidaruzuDovodoro::OSIL::InjectableClock clock;
    // Configuration values (source 2) set before the interface is created.
    std::vector<std::pair<std::wstring, std::wstring>> configuration;
};

// The headset's address in the rig (its prefix is the one the headset search asks for).
inline constexpr const wchar_t* HEADSET_ADDRESS = L"02A7C4000001";

// Owns everything the interface works with. The constructor prepares the configuration, services
// and channel; create, startRunLoop and handOverChannel then bring the interface up step by step,
// or pairAndConnect does it in one call. The members are public so that tests can script the fakes
// and read the records.
class InterfaceRig {
public:
    explicit InterfaceRig(RigOptions options = {}) : m_options(std::move(options)) {
        // Must come before the options' values are written, or it would delete them again. Values
        // are not cleared on destruction, so a test can still read with configText what the
        // interface saved after destroy().
        clearConfiguration();
        for (const auto& [key, value] : m_options.configuration)
            getConfigMgr()->setParamValue(CONFIG_SOURCE_UNIT_CFG, key, value);
        bluetooth->enabled = m_options.bluetoothEnabled;
        directory->registerService(BluetoothMgmtServiceV1::REGISTRATION_NAME,
                                   std::static_pointer_cast<DidaruzuDovodoro::Service>(bluetooth));
        directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME, environment);
        directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME,
                                   std::static_pointer_cast<DidaruzuDovodoro::Service>(params));
        if (m_options.startSimulator) {
            // A failed start does not throw; it is kept in simulatorStarted for the test to check.
            // The port is asked for only after the start.
            simulatorStarted = sim.start(m_options.simulatorArguments);
            channel = std::make_shared<LoopbackChannel>(sim.port());
        } else {
            // Keeps channel non-null, so handOverChannel works without a simulator as well.
            channel = std::make_shared<LoopbackChannel>(uint16_t(1));
        }
    }
    InterfaceRig(const InterfaceRig&) = delete;
    InterfaceRig& operator=(const InterfaceRig&) = delete;
    // Needed also when a test leaves early: destroying a std::thread that is still joinable ends
    // the program.
    ~InterfaceRig() { destroy(); }

    // Constructs the interface (not running yet).
    void create() {
        // Timings and clock are read here, so a test may still change m_options between
        // constructing the rig and this call.
        oai = std::make_shared<OmbraAudioInterface>(logger, keypad, directory, m_options.timings,
                                                    m_options.clock);
    }
    // Runs the run loop on a thread of the rig.
    void startRunLoop() {
        if (!oai)
            create();
        // The thread holds its own reference, so the interface cannot be destroyed while run() is
        // executing. Call this only when no run loop is active, since assigning to a joinable
        // std::thread ends the program.
        std::shared_ptr<OmbraAudioInterface> running = oai;
        runThread = std::thread([running] { running->run(); });
    }
    // What the module does after creating the channel.
    void handOverChannel() {
        oai->setCommChannel(std::static_pointer_cast<CommChannelV1>(channel));
        oai->setPairingRequired(true);
    }
    // Creates (when needed), runs, hands over the channel, pairs with the simulator and waits for
    // CONNECTED.
    bool pairAndConnect(std::chrono::milliseconds bound = 10s) {
        // A run loop the test has already started is kept, which allows a test to pair again on
        // the same interface.
        if (!runThread.joinable())
            startRunLoop();
        handOverChannel();
        oai->setPairedHeadset(HEADSET_ADDRESS,
                              DidaruzuDovodoro::Audio::OmbraPairingServiceV1::PAIRING_SOURCE_MANUAL,
                              L"DRAVO-SL Headset");
        return waitForState(OmbraAudio::CONNECTED, bound);
    }
    // Creates the interface with a status listener, pairs and connects: the listener once it has
    // heard onHeadsetConnect, null when a step failed.
    std::shared_ptr<RecordingStatusListener> connectWithStatusListener() {
        // Also null when the options asked for no simulator, without spending the waiting time on
        // a connection that cannot come.
        if (!simulatorStarted)
            return nullptr;
        if (!oai)
            create();
        auto status = std::make_shared<RecordingStatusListener>();
        // Registered before the run loop starts here, so the earliest reports are recorded as
        // well.
        oai->registerStatusListener(status);
        // State and report are awaited separately, because reaching CONNECTED does not by itself
        // show that the listener has been called. Each wait has its own bound of 10 s.
        if (!pairAndConnect() || !status->waitForCount("connect", 1))
            return nullptr;
        return status;
    }
    bool waitForState(int32_t state, std::chrono::milliseconds bound = 10s) {
        // The state is sampled about every 10 ms, so one that lasts for less may go unseen. The
        // interface must exist already.
        return pollUntil(bound, [&] { return oai->getConnectionState() == state; });
    }
    bool waitForLog(const std::wstring& fragment, std::chrono::milliseconds bound = 10s) {
        return pollUntil(bound, [&] { return logged(fragment); });
    }
    // Searches the whole log from the start of the rig, so a line written before the call matches
    // too.
    bool logged(const std::wstring& fragment) {
        for (const auto& line : logger->records())
            if (line.text.find(fragment) != std::wstring::npos)
                return true;
        return false;
    }
    // Counts lines, not occurrences: a line that contains the fragment twice adds 1.
    size_t logCount(const std::wstring& fragment) {
        size_t n = 0;
        for (const auto& line : logger->records())
            if (line.text.find(fragment) != std::wstring::npos)
                ++n;
        return n;
    }
    // Requests the shutdown, joins the run loop and destroys the interface.
    void destroy() {
        // The request comes before the join because the run loop is expected to leave only on a
        // shutdown. After the join the thread's reference is gone, and the reset gives up the
        // rig's own. A second call finds nothing to do, so a test may call this before the
        // destructor does.
        if (oai)
            oai->requestShutdown();
        if (runThread.joinable())
            runThread.join();
        oai.reset();
    }

    static void clearConfiguration() {
        for (const wchar_t* key : interfaceConfigKeys())
            getConfigMgr()->deleteParamFromAllSources(key);
    }
    static std::optional<std::wstring> configText(const wchar_t* key) {
        std::wstring value;
        // Any result other than success gives an empty optional, so a missing key stays distinct
        // from one that holds empty text.
        if (getConfigMgr()->getStringParam(key, value) != CONFIG_SUCCESS)
            return std::nullopt;
        return value;
    }

    RigOptions m_options;
    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<FakeBluetoothService> bluetooth = std::make_shared<FakeBluetoothService>();
    std::shared_ptr<testsupport::MapEnvironment> environment =
        std::make_shared<testsupport::MapEnvironment>();
    std::shared_ptr<ConfigParamSvcStub> params = std::make_shared<ConfigParamSvcStub>();
    std::shared_ptr<OmbraAudio::OmbraKeypadDevice> keypad = std::make_shared<OmbraAudio::OmbraKeypadDevice>();
    // Declared before the channel, so on destruction the channel and its worker thread go first
    // and the simulator after them.
    headsetsimtest::HeadsetSim sim;
    bool simulatorStarted = false;
    std::shared_ptr<LoopbackChannel> channel;
    // Null before create() and again after destroy(); startRunLoop then creates a new interface on
    // the same services and channel.
    std::shared_ptr<OmbraAudioInterface> oai;
    std::thread runThread;
};

} // namespace interfacetest
