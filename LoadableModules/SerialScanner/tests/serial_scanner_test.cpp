// Scan assembly on a scripted channel behind the real registry, a scanner on a pty end to end,
// and the module through getModule.
#include "LoadableModules/CommChannelMgr/CommChannelMgr.h"
#include "LoadableModules/SerialPortMgr/CommChannelSerial.h"
#include "LoadableModules/SerialPortMgr/testsupport/SerialTestSupport.h"
#include "LoadableModules/SerialScanner/SerialScannerServiceV1Impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

using namespace SerialScanner;
using serialtest::RecordingLogger;

namespace {

// Bytes the test pushes come out of receive in pieces of at most the asked length.
class ScriptedChannel : public CommChannelV1 {
public:
    // Bytes pile up in one string, so two pushes made close together may leave in a single
    // receive, or in two. Tests that need a split or a join must not depend on which of these
    // happens.
    void push(const std::string& bytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending += bytes;
        m_cv.notify_all();
    }
    // Merges into the stored items and never drops a key. Tests can therefore read back through
    // getConfig what the service has sent over several calls.
    void setConfig(const CommChannelConfig& items) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [k, v] : items)
            m_config[k] = v;
    }
    void getConfig(CommChannelConfig& out) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        out = m_config;
    }
    void resetConfig() override {}
    int send(const unsigned char*, int) override { return 0; }
    // Waits up to 20 ms for bytes, then hands over what fits. With nothing pending it returns 0,
    // so a polling reader neither blocks for long nor spins. If 10 bytes are pending and 4 are
    // asked for, 4 go out and 6 stay for the next call.
    int receive(unsigned char* buffer, int length) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return !m_pending.empty(); });
        // Recorded even when the call ends up with no bytes.
        // AFullBufferIsClearedAndTheOverlongRecordDropped uses it to check the reader's upper
        // bound.
        if (length > m_largestAsk)
            m_largestAsk = length;
        const size_t n = std::min(m_pending.size(), size_t(length));
        std::copy(m_pending.begin(), m_pending.begin() + long(n), buffer);
        m_pending.erase(0, n);
        return int(n);
    }
    std::wstring getName() override { return L"FAKE"; }
    int largestAsk() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_largestAsk;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string m_pending;
    CommChannelConfig m_config;
    int m_largestAsk = 0;
};

// Turns each callback into one string in arrival order, so a test can check kind, text and order
// together. The callbacks come on the service's reader thread while the test thread waits, so both
// sides go through the mutex.
class Listener : public ScannerEventListenerV1 {
public:
    void scanReceived(const std::wstring& text) override { add(L"data:" + text); }
    void scanTimedOut() override { add(L"timeout"); }
    void scanCanceled() override { add(L"canceled"); }

    // Waits for the n-th event (1-based) and returns it; empty on time-out.
    std::wstring waitEvent(size_t n, std::chrono::milliseconds bound = std::chrono::milliseconds(3000)) {
        // n must be at least 1. An event that has already arrived is returned at once, because the
        // predicate is checked before waiting. An empty result can only mean a time-out, since
        // every stored event has a non-empty prefix or name.
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, bound, [&] { return m_events.size() >= n; }))
            return {};
        return m_events[n - 1];
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.size();
    }

private:
    void add(std::wstring event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
        m_cv.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::wstring> m_events;
};

// Runs the service on a clock that moves only when a test adds to it. Stale-record, idle-buffer
// and scan time-outs therefore happen exactly when a test asks, while the waits on logs and events
// use real time.
class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory = serialtest::makeServiceDirectory();
        registry = std::make_shared<CommChannelMgr::CommChannelMgr>(logger, directory,
                                                                    std::map<std::wstring, std::wstring>{});
        // The manager must be in the directory before the service selects its device. Without it
        // the selection only logs an error, as ThroughGetModule shows, and no scan would arrive.
        directory->registerService(CommChannelMgmtServiceV1::REGISTRATION_NAME,
                                   std::static_pointer_cast<CommChannelMgmtServiceV1>(registry));
        registry->addCommChannel(L"FAKE", channel);
        registry->addProxyPorts({L"Barcode"});
        // The service knows only the name "Barcode". The mapping leads its reads and settings to
        // the scripted channel "FAKE".
        registry->mapVirtualToPhysical({{L"Barcode", L"FAKE"}});
        SerialScannerOptions options;
        // Called on the helper thread while the test thread changes the value, hence the atomic.
        // The lambda holds the fixture's address, so the service must be gone before the fixture
        // is.
        options.tickSource = [this] { return clock.load(); };
        // Several tests push bytes before any start request. With the default first wait of 10000
        // ms their bounded waits could run out before reading begins.
        options.firstWaitMs = 20;
        service = std::make_shared<SerialScannerServiceV1Impl>(
            logger, directory, std::map<std::wstring, std::wstring>{}, options);
        service->registerScannerListener(listener);
        service->selectDefaultScanningDevice(L"Barcode");
    }
    void TearDown() override {
        // The service goes first, while the manager it reached its channel through is still
        // registered.
        service.reset();
        directory->deregisterService(std::static_pointer_cast<CommChannelMgmtServiceV1>(registry));
    }
    // Moves the fake clock and waits until the loop has made a pass at the new time.
    void advance(uint32_t ms, const std::wstring& expectLog) {
        // The log text has to be one that only the new time can cause. A line already in the log
        // would end the wait before the loop has seen the change.
        clock += ms;
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(logger->waitFor(expectLog)) << logger->dump();
    }

    std::atomic<uint32_t> clock{1000};
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory;
    std::shared_ptr<CommChannelMgr::CommChannelMgr> registry;
    std::shared_ptr<ScriptedChannel> channel = std::make_shared<ScriptedChannel>();
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::shared_ptr<SerialScannerServiceV1Impl> service;
};

} // namespace

// Both the service and the registry were built with empty maps, so these values are defaults added
// on the way to the channel. They are read without a wait, which requires the settings to be in
// place when selectDefaultScanningDevice returns.
TEST_F(ScannerTest, ChannelGetsTheScannerConfiguration) {
    CommChannelConfig config;
    channel->getConfig(config);
    EXPECT_EQ(config.at(L"ReadTimeout"), L"250");
    EXPECT_EQ(config.at(L"Bt_Timeout"), L"100");
}

TEST_F(ScannerTest, PiecesWithNoiseGiveOneCleanScan) {
    channel->push("12");
    // The explicit length 2 keeps the zero byte, which would otherwise end the string. The literal
    // is split after \xC3 because the digit 4 would be read as part of the hex escape.
    channel->push(std::string("3\x00", 2) + "\xC3"
                                            "4");
    // CR and LF come in separate pushes, so the end sequence must be recognised even when it is
    // spread over two reads.
    channel->push("5\r");
    channel->push("\n");
    ASSERT_TRUE(logger->waitFor(L"New scan record: 12345"));
    // The closing newline makes the match exact. Without it "character: 0" would also match the
    // line for 0xc3.
    EXPECT_EQ(logger->count(L"Discarding non-printable character: 0\n"), 1u);
    EXPECT_EQ(logger->count(L"Discarding non-printable character: 0xc3\n"), 1u);
    // The record was complete before this request. It is still delivered because the frozen clock
    // keeps its age at 0, within the 100 ms scan-ahead time-out.
    service->startScan();
    EXPECT_EQ(listener->waitEvent(1), L"data:12345");
    // Delivered once: a second scan waits and times out.
    service->setScannerTimeout(100);
    service->startScan();
    // Waits for the second start to be logged before the clock moves, so that the 200 ms step
    // counts against this scan and exceeds its limit of 100 ms.
    ASSERT_TRUE(logger->waitFor(L"Starting Scan", 2));
    clock += 200;
    EXPECT_EQ(listener->waitEvent(2), L"timeout");
    EXPECT_EQ(listener->count(), 2u);
}

// One push puts both records in the channel under a single lock. Each start request gets one
// record, so B has to wait for the second request, and the frozen clock keeps it from going stale
// meanwhile.
TEST_F(ScannerTest, TwoRecordsInOneReceiveAreDeliveredInOrder) {
    channel->push("A\r\nB\r\n");
    ASSERT_TRUE(logger->waitFor(L"New scan record: B"));
    service->startScan();
    EXPECT_EQ(listener->waitEvent(1), L"data:A");
    service->startScan();
    EXPECT_EQ(listener->waitEvent(2), L"data:B");
}

TEST_F(ScannerTest, StaleRecordsAndBytesAreCleared) {
    channel->push("OLD\r\n");
    ASSERT_TRUE(logger->waitFor(L"New scan record: OLD"));
    // The record was made at tick 1000 and the clock now reads 1150. Its age of 150 exceeds the
    // scan-ahead time-out of 100.
    advance(150, L"Clearing outdated records - stale");

    // Bytes without an end are dropped once idle longer than the buffer time-out.
    service->setScanVerboseDebug(true);
    channel->push("999");
    // The bytes must be in the service's buffer before the clock moves. If they were read only
    // after the step they would count as fresh and not be cleared. The awaited line is why verbose
    // debug is switched on.
    ASSERT_TRUE(logger->waitFor(L"Post-receive Barcode Data Buffer: 999"));
    advance(800, L"Clearing stale data from the SerialScannerService internal buffer");
    // Had the idle bytes survived, the record would read 999555 instead of 555.
    channel->push("555\r\n");
    ASSERT_TRUE(logger->waitFor(L"New scan record: 555"));
    service->startScan();
    EXPECT_EQ(listener->waitEvent(1), L"data:555");
}

TEST_F(ScannerTest, TimedOutAndCanceledScansLeaveTheScannerReady) {
    service->setScannerTimeout(2000);
    service->startScan();
    ASSERT_TRUE(logger->waitFor(L"Starting Scan"));
    channel->push("12"); // an interrupted scan: no end characters
    // One tick past the limit of 2000.
    clock += 2001;
    EXPECT_EQ(listener->waitEvent(1), L"timeout");

    service->startScan();
    // The loop must have begun the second scan before stopScan, so that there is a running scan to
    // cancel.
    ASSERT_TRUE(logger->waitFor(L"Starting Scan", 2));
    service->stopScan();
    EXPECT_EQ(listener->waitEvent(2), L"canceled");

    channel->push("34\r\n");
    service->startScan();
    // The expected text joins the "12" of the timed-out scan with "34". Neither the time-out nor
    // the cancel may empty the buffer.
    EXPECT_EQ(listener->waitEvent(3), L"data:1234");
}

// With scan-ahead at 0, a record counts as early if its first bytes came before the start request.
// "123" precedes the request, so the whole of 12345 is discarded although "45" came after it. The
// same scan then stays open and takes 678, with no second startScan.
TEST_F(ScannerTest, ScanAheadDisabledDiscardsTheEarlyPartialRecord) {
    service->setScanAheadTimeout(0);
    service->setScanVerboseDebug(true);
    channel->push("123");
    ASSERT_TRUE(logger->waitFor(L"Post-receive Barcode Data Buffer: 123"));
    service->startScan();
    ASSERT_TRUE(logger->waitFor(L"Partial scan in buffer with scan ahead disabled."));
    channel->push("45\r\n");
    ASSERT_TRUE(logger->waitFor(L"Discarding stale scan record in buffer (scan ahead disabled): 12345"));
    channel->push("678\r\n");
    EXPECT_EQ(listener->waitEvent(1), L"data:678");
}

TEST_F(ScannerTest, AFullBufferIsClearedAndTheOverlongRecordDropped) {
    service->startScan(); // scanning: the idle stale-data rule cannot help here
    // Longer than the 4096-byte buffer. A read asks for at most 4095 bytes, so at least 905 of
    // these arrive in later reads, after which the end sequence is still to come.
    channel->push(std::string(5000, 'A'));
    ASSERT_TRUE(logger->waitFor(L"Scanner buffer full without an end of scan"));
    // The first CR LF closes the over-long record, whose remainder is thrown away rather than
    // delivered as a short scan. Only then does 888 start a record of its own.
    channel->push("\r\n888\r\n");
    EXPECT_EQ(listener->waitEvent(1), L"data:888");
    EXPECT_TRUE(logger->waitFor(L"Discarding the rest of an over-long scan record: AAAA"));
    // The dropped remainder must not be mistaken for a record that came before its start request,
    // which has a different message.
    EXPECT_EQ(logger->count(L"scan ahead disabled"), 0u);
    EXPECT_LE(channel->largestAsk(), int(SerialScannerServiceV1Impl::BUFFER_SIZE - 1));
}

TEST_F(ScannerTest, PrefixCleaningAndCodePages) {
    // Records pile up unrequested; waiting records would pause reading until they go stale,
    // which the frozen clock never lets happen.
    service->setScanAheadTimeout(0);
    service->setScanCleanPrefixedChars(true);
    service->setEndOfScanChars("\r");
    // With "\r" as the end, the records are "12" and "\n34". Prefix cleaning removes the LF, which
    // leaves "34".
    channel->push("12\r\n34\r");
    ASSERT_TRUE(logger->waitFor(L"New scan record: 34"));
    EXPECT_EQ(logger->count(L"New scan record: 12"), 1u);

    // Cleaning has to be off here, because it removes bytes such as 0xC3 before decoding and the
    // accented letter would be lost.
    service->setScanCleanNonPrintables(false);
    service->setScanCharset(1252);
    // 0xE9 is é in code page 1252, but alone it is not valid UTF-8, so the expected text shows
    // that the new charset is in use.
    channel->push("caf\xE9\r");
    ASSERT_TRUE(logger->waitFor(L"New scan record: caf\u00e9"));
    service->setScanCharset(12345); // unknown: falls back to UTF-8
    // C3 A9 is the UTF-8 form of é. The right text therefore proves that the fallback decoded the
    // bytes, not merely that it was logged.
    channel->push("x\xC3\xA9\r");
    ASSERT_TRUE(logger->waitFor(L"New scan record: x\u00e9"));
    EXPECT_EQ(logger->count(L"Unable to widen (2), falling back to UTF-8"), 1u);
}

// Both calls throw while a different listener is registered and alive. Once the slot is empty,
// unregistering is harmless, as the repeated last call shows.
TEST_F(ScannerTest, OneLiveListenerAtATime) {
    auto other = std::make_shared<Listener>();
    EXPECT_THROW(service->registerScannerListener(other), std::runtime_error);
    EXPECT_THROW(service->unregisterScannerListener(other), std::runtime_error);
    // The service keeps only a weak pointer, so dropping the fixture's reference frees the slot
    // without an unregister call.
    listener.reset(); // the registered listener is gone
    EXPECT_NO_THROW(service->registerScannerListener(other));
    EXPECT_NO_THROW(service->unregisterScannerListener(other));
    EXPECT_NO_THROW(service->unregisterScannerListener(other));

    service->restoreScannerDefaults();
    EXPECT_EQ(service->getEndOfScanChars(), "\r\n");
    EXPECT_TRUE(service->getScanCleanNonPrintables());
    // Power is switched through the channel's settings. The value is read back at once, so
    // disableScanners has to pass it on before returning.
    service->disableScanners();
    CommChannelConfig config;
    channel->getConfig(config);
    EXPECT_EQ(config.at(L"PowerEnabled"), L"false");
}

namespace {

// A scanner behind the real registry and serial channel, its port a pty whose master the test
// writes; the real clock.
class PtyScanner {
public:
    PtyScanner() {
        directory->registerService(CommChannelMgmtServiceV1::REGISTRATION_NAME,
                                   std::static_pointer_cast<CommChannelMgmtServiceV1>(registry));
        SerialPortMgr::SerialChannelOptions options;
        // The channel keeps the name COM1: but opens the pty's slave end, while the tests write to
        // the master end.
        options.devicePath = peer.slavePath();
        port = std::make_shared<SerialPortMgr::CommChannelSerial>(logger, L"COM1:", options);
        registry->addCommChannel(L"COM1:", port);
        registry->addProxyPorts({L"Barcode"});
        registry->mapVirtualToPhysical({{L"Barcode", L"COM1:"}});
        SerialScannerOptions scannerOptions; // the real clock; reading starts without a start request
        scannerOptions.firstWaitMs = 20;
        service = std::make_shared<SerialScannerServiceV1Impl>(
            logger, directory, std::map<std::wstring, std::wstring>{{L"Baud", L"9600"}}, scannerOptions);
        service->registerScannerListener(listener);
    }
    ~PtyScanner() {
        service.reset();
        directory->deregisterService(std::static_pointer_cast<CommChannelMgmtServiceV1>(registry));
    }
    // Selects the port and waits until it is open.
    bool connect() {
        // Selection is kept out of the constructor so that a test can change settings, such as the
        // buffer time-out, before any byte is read.
        service->selectDefaultScanningDevice(L"Barcode");
        return port->waitForOpen(3000);
    }

    // Declared first, so the pty peer is destroyed last, after the channel that uses its slave
    // end.
    serialtest::PtyPeer peer;
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory = serialtest::makeServiceDirectory();
    // Its initialiser uses logger and directory. Members are initialised in declaration order, so
    // those two must stay above it.
    std::shared_ptr<CommChannelMgr::CommChannelMgr> registry =
        std::make_shared<CommChannelMgr::CommChannelMgr>(logger, directory,
                                                         std::map<std::wstring, std::wstring>{});
    std::shared_ptr<SerialPortMgr::CommChannelSerial> port;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::shared_ptr<SerialScannerServiceV1Impl> service;
};

} // namespace

TEST(ScannerOnPtyTest, BarcodeFromASerialPeer) {
    PtyScanner scanner;
    ASSERT_TRUE(scanner.connect());
    scanner.service->startScan();
    // The literal is split because A, B and C are hex digits and would be taken into the \x01
    // escape.
    scanner.peer.write("\x01"
                       "ABC");
    scanner.peer.write("-42\r");
    scanner.peer.write("\n");
    // 0x01 stays in the text although cleaning of non-printables is on by default. That cleaning
    // drops 0 and 0xC3 in PiecesWithNoiseGiveOneCleanScan, but must not drop this byte.
    EXPECT_EQ(scanner.listener->waitEvent(1), L"data:\x01"
                                              L"ABC-42");
}

// Each start request follows the previous delivery at once, well within the scan-ahead time-out,
// while the loop may be inside a channel read of its own.
TEST(ScannerOnPtyTest, RecordsQueuedBehindTheFirstReachPromptStartRequests) {
    std::string burst;
    std::vector<std::wstring> burstRecords;
    for (int i = 1; i <= 50; ++i) {
        // R1 to R9 take 4 bytes each and R10 to R50 take 5, 241 bytes in total. The burst fits the
        // buffer, so the full-buffer rule plays no part.
        burst += "R" + std::to_string(i) + "\r\n";
        burstRecords.push_back(L"data:R" + std::to_wstring(i));
    }
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::wstring> expected;
    } cases[] = {
        {"two records", "A1\r\nB2\r\n", {L"data:A1", L"data:B2"}},
        {"fifty records in one burst", burst, burstRecords},
        // Held bytes keep the loop reading while the records wait.
        {"two records and the start of a third", "A1\r\nB2\r\nC", {L"data:A1", L"data:B2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scanner for each case gives an empty buffer and log, so the unfinished "C" cannot
        // leak and the count below covers one case only.
        PtyScanner scanner;
        ASSERT_TRUE(scanner.connect());
        scanner.service->startScan();
        scanner.peer.write(c.bytes);
        for (size_t n = 1; n <= c.expected.size(); ++n) {
            ASSERT_EQ(scanner.listener->waitEvent(n, std::chrono::milliseconds(2000)), c.expected[n - 1])
                << scanner.logger->dump();
            // No request follows the last record, so the case does not end with a scan still
            // waiting.
            if (n < c.expected.size())
                scanner.service->startScan();
        }
        // Records waiting for their turn must not be cleared while start requests keep coming.
        EXPECT_EQ(scanner.logger->count(L"Clearing outdated records - stale"), 0u);
    }
}

// No scan is running while the As arrive, so here the idle rule empties the buffer, unlike in
// AFullBufferIsClearedAndTheOverlongRecordDropped. That clearing must also end the skipping of the
// over-long record. Otherwise "OK" would be taken for its remainder and dropped, which the last
// count rules out.
TEST(ScannerOnPtyTest, ABarcodeAfterAnOverlongRecordClearedAsStaleIsDelivered) {
    PtyScanner scanner;
    // Shorter than the default 750 ms, since this test has to wait in real time for the buffer to
    // go idle.
    scanner.service->setScanDataBufferTimeout(100);
    ASSERT_TRUE(scanner.connect());
    scanner.peer.write(std::string(5000, 'A')); // no end: the buffer fills, the rest stays held
    ASSERT_TRUE(scanner.logger->waitFor(L"Scanner buffer full without an end of scan"));
    ASSERT_TRUE(
        scanner.logger->waitFor(L"Clearing stale data from the SerialScannerService internal buffer"));
    scanner.peer.write("OK\r\n");
    scanner.service->startScan();
    EXPECT_EQ(scanner.listener->waitEvent(1), L"data:OK") << scanner.logger->dump();
    EXPECT_EQ(scanner.logger->count(L"Discarding stale scan record"), 0u);
    EXPECT_EQ(scanner.logger->count(L"Discarding the rest of an over-long scan record"), 0u);
}

// Records made only of CR and LF bytes before the end sequence, with prefix cleaning on: none
// is a scan, and the scanner reads on (each row after the first shows it).
TEST(ScannerOnPtyTest, PrefixCleaningNeverReachesIntoTheEndSequence) {
    const struct {
        std::string bytes;
        std::wstring first;
    } cases[] = {
        {"\n\r\nOK\r\n", L"data:OK"},   {"\r\r\nOK\r\n", L"data:OK"}, {"\n\n\r\nOK\r\n", L"data:OK"},
        {"\r\n\r\nOK\r\n", L"data:OK"}, {"\r\n\nAB\r\n", L"data:AB"},
    };
    PtyScanner scanner;
    scanner.service->setScanCleanPrefixedChars(true);
    ASSERT_TRUE(scanner.connect());
    size_t delivered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        scanner.service->startScan();
        scanner.peer.write(c.bytes);
        EXPECT_EQ(scanner.listener->waitEvent(++delivered), c.first) << scanner.logger->dump();
    }
    // Five rows give five records. A higher count would mean that an empty record had been made
    // from the bytes before an end sequence.
    EXPECT_EQ(scanner.logger->count(L"New scan record: "), delivered);
}

TEST(ScannerModuleTest, ThroughGetModule) {
    auto logger = std::make_shared<RecordingLogger>();
    auto directory = serialtest::makeServiceDirectory();
    // Declared before module and service, so it is destroyed after both pointers to objects that
    // come from the library.
    serialtest::LoadedModule library(SERIAL_SCANNER_MODULE);
    auto module = library.module();
    ASSERT_TRUE(module);
    module->setLogger(logger);
    module->setServiceDirectory(directory);
    module->configure({{L"Baud", L"9600"}, {L"ReadTimeout", L"900"}});
    module->registerServices();
    module->initialize();
    // A missing Bluetooth service is logged and does not stop initialize; the scanner service is
    // still found below.
    EXPECT_EQ(logger->count(L"No Bluetooth Mgmt service; can't create printer BT channel"), 1u);
    // Service is a virtual base of the scanner interface, and a static cast cannot go down from a
    // virtual base.
    auto service = std::dynamic_pointer_cast<SerialScannerInterfaceServiceV1>(
        directory->lookupService(SerialScannerInterfaceServiceV1::REGISTRATION_NAME).lock());
    ASSERT_TRUE(service);
    EXPECT_FALSE(service->isTriggerScannerSupported());
    EXPECT_EQ(service->getScanCharset(), 65001);
    service->selectDefaultScanningDevice(L"Barcode");
    // No channel manager is registered in this directory. Selecting a device then logs one error
    // and does not throw.
    EXPECT_EQ(logger->count(L"Unable to get reference to the Comm Channel Manager. Cannot scan"), 1u);
    // Gives up the test's own reference before shutdown, so that it cannot keep the service alive
    // past the module.
    service.reset();
    module->shutdown();
    EXPECT_TRUE(directory->lookupService(SerialScannerInterfaceServiceV1::REGISTRATION_NAME).expired());
}
