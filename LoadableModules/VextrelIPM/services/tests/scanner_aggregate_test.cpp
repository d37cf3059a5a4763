// Scanner aggregate: fan-out to the scanning services of each kind, triggering, and the bar-code
// parameters applied to the real serial scanner service.
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "LoadableModules/SerialPortMgr/testsupport/SerialTestSupport.h"
#include "LoadableModules/SerialScanner/SerialScannerServiceV1Impl.h"
#include "LoadableModules/VextrelIPM/services/ScannerInterfaceServiceImpl.h"
#include "LoadableModules/VextrelIPM/services/tests/ServiceTestSupport.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace VextrelApplication;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using testsupport::CapturingLogger;

namespace {

// A scanning service of another kind (built-in or RFID) that records what reaches it.
class RecordingScanner : public BuiltInScannerInterfaceServiceV1 {
public:
    explicit RecordingScanner(bool triggerable) : triggerable(triggerable) {}
    std::vector<std::wstring> getAvailableScanningDevices() override { return {L"own"}; }
    void selectDefaultScanningDevice(const std::wstring& name) override {
        calls.push_back(L"select " + name);
    }
    void setScannerTimeout(int32_t timeout) override {
        calls.push_back(L"timeout " + std::to_wstring(timeout));
    }
    bool isTriggerScannerSupported() override { return triggerable; }
    void triggerScanner(int32_t timeoutMs) override {
        calls.push_back(L"trigger " + std::to_wstring(timeoutMs));
    }
    void startScan() override {
        if (failScan)
            throw std::runtime_error("scan failed");
        calls.push_back(L"start");
    }
    void stopScan() override { calls.push_back(L"stop"); }
    void shutdownScanners() override { calls.push_back(L"shutdown"); }
    void enableScanners() override { calls.push_back(L"enable"); }
    void disableScanners() override { calls.push_back(L"disable"); }
    void registerScannerListener(std::shared_ptr<ScannerEventListenerV1>) override {
        calls.push_back(L"register");
    }
    void unregisterScannerListener(std::shared_ptr<ScannerEventListenerV1>) override {
        calls.push_back(L"unregister");
    }
    void addScanningService(std::weak_ptr<ScannerInterfaceServiceV1>) override {}
    void removeScanningService(std::weak_ptr<ScannerInterfaceServiceV1>) override {}

    bool triggerable;
    bool failScan = false;
    std::vector<std::wstring> calls;
};

class NullListener : public ScannerEventListenerV1 {
public:
    void scanReceived(const std::wstring&) override {}
};

class ScannerAggregateTest : public ::testing::Test {
protected:
    void SetUp() override {
        config = servicetest::makeConfigService(store);
        directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME, config);
        aggregate = std::make_shared<ScannerInterfaceServiceImpl>(logger, directory);
    }
    std::shared_ptr<SerialScanner::SerialScannerServiceV1Impl> makeSerial() {
        return std::make_shared<SerialScanner::SerialScannerServiceV1Impl>(
            nullptr, directory, std::map<std::wstring, std::wstring>{});
    }

    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory = serialtest::makeServiceDirectory();
    servicetest::ConfigStore store;
    std::shared_ptr<ConfigParamSvcImpl> config;
    std::shared_ptr<ScannerInterfaceServiceImpl> aggregate;
};

TEST_F(ScannerAggregateTest, WithoutScanningServicesRequestsAreLoggedAndIgnored) {
    aggregate->startScan();
    aggregate->stopScan();
    EXPECT_FALSE(aggregate->isTriggerScannerSupported());
    aggregate->triggerScanner(500);
    aggregate->enableScanners();
    EXPECT_TRUE(aggregate->getAvailableScanningDevices().empty());
    EXPECT_EQ((std::vector<testsupport::LogLine>{
                  {LOG_LEVEL_INFO, L"Ignoring Scan Request - No Scanner Service Available"},
                  {LOG_LEVEL_INFO, L"Ignoring Stop Scan Request - No Scanner Service Available"},
                  {LOG_LEVEL_ERROR, L"No Scanner Service Available. triggerScanner() is not supported."},
                  {LOG_LEVEL_ERROR, L"No Scanner Service Available. triggerScanner() call ignored."},
                  {LOG_LEVEL_DEBUG, L"Enabling all scanners. 0 scanning services registered"},
                  {LOG_LEVEL_DEBUG, L"Enumerating available scanning devices"},
              }),
              logger->records());
}

TEST_F(ScannerAggregateTest, OnOffAndTriggerReachEveryLiveServiceOfEachKind) {
    auto serial = makeSerial();
    auto plain = std::make_shared<RecordingScanner>(false);
    auto triggerable = std::make_shared<RecordingScanner>(true);
    auto expired = std::make_shared<RecordingScanner>(true);
    for (const auto& service :
         std::vector<std::shared_ptr<ScannerInterfaceServiceV1>>{serial, plain, triggerable, expired, plain})
        aggregate->addScanningService(service);
    aggregate->removeScanningService(plain); // the set stays as built
    expired.reset();

    EXPECT_TRUE(aggregate->isTriggerScannerSupported());
    aggregate->triggerScanner(0);
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L" Ignoring call to triggerScanner() with timeout of ZERO ms."));
    aggregate->triggerScanner(500);
    aggregate->selectDefaultScanningDevice(L"Barcode");
    aggregate->setScannerTimeout(2000);
    aggregate->enableScanners();
    aggregate->startScan();
    aggregate->stopScan();
    aggregate->disableScanners();
    // The expired service is skipped but still counted.
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"Enabling all scanners. 4 scanning services registered"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"Disabling all scanners. 4 scanning services registered"));

    const std::vector<std::wstring> common = {L"select Barcode", L"timeout 2000", L"enable",
                                              L"start",          L"stop",         L"disable"};
    EXPECT_EQ(common, plain->calls); // held once, never triggered
    std::vector<std::wstring> triggered = {L"trigger 500"};
    triggered.insert(triggered.end(), common.begin(), common.end());
    EXPECT_EQ(triggered, triggerable->calls);
    EXPECT_FALSE(serial->isTriggerScannerSupported());

    // The serial scanner holds one listener: its refusal reaches the caller.
    auto listener = std::make_shared<NullListener>();
    aggregate->registerScannerListener(listener);
    EXPECT_THROW(aggregate->registerScannerListener(std::make_shared<NullListener>()), std::runtime_error);
    aggregate->unregisterScannerListener(listener);

    // A failing service is caught and logged with the request's line.
    plain->failScan = true;
    aggregate->startScan();
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"Unknown exception. Line:191"));

    aggregate->shutdownScanners();
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"Resetting scanner services"));
    // The services themselves are not shut down.
    EXPECT_EQ(plain->calls.end(), std::find(plain->calls.begin(), plain->calls.end(), L"shutdown"));
}

TEST_F(ScannerAggregateTest, BarcodeParametersReachTheSerialScannerWhenEnabled) {
    struct Case {
        std::map<std::wstring, std::wstring> params;
        std::string endChars;
        int scanAhead;
        int bufferTimeout;
        bool cleanPrefixed;
        bool verbose;
        bool cleanNonPrintables;
        int charset;
    };
    const Case cases[] = {
        {{}, "\r\n", 100, 750, false, false, true, 65001},
        {{{L"BarcodeTermChar1", L"13"}}, "\r", 100, 750, false, false, true, 65001},
        {{{L"BarcodeTermChar2", L"10"}}, "\n", 100, 750, false, false, true, 65001},
        {{{L"BarcodeTermChar1", L"269"}, {L"BarcodeTermChar2", L"10"}},
         "\r\n",
         100,
         750,
         false,
         false,
         true,
         65001},
        {{{L"BarcodeMaxTimeScanAhead", L"40"},
          {L"BarcodeBufferDataTimeout", L"900"},
          {L"BarcodeCleanPrefixedChars", L"1"},
          {L"BarcodeVerboseDebug", L"1"},
          {L"BarcodeCleanNonPrintables", L"0"},
          {L"BarcodeCharSet", L"1252"}},
         "\r\n",
         40,
         900,
         true,
         true,
         false,
         1252},
        // Other values of the switches leave the defaults.
        {{{L"BarcodeCleanPrefixedChars", L"0"},
          {L"BarcodeVerboseDebug", L"2"},
          {L"BarcodeCleanNonPrintables", L"1"}},
         "\r\n",
         100,
         750,
         false,
         false,
         true,
         65001},
    };
    auto serial = makeSerial();
    auto other = std::make_shared<RecordingScanner>(false);
    aggregate->addScanningService(serial);
    aggregate->addScanningService(other);
    for (const auto& c : cases) {
        store.params = c.params;
        // Settings of an earlier case are restored first.
        serial->setScanAheadTimeout(1);
        serial->setEndOfScanChars("x");
        aggregate->enableScanners();
        EXPECT_EQ(c.endChars, serial->getEndOfScanChars());
        EXPECT_EQ(c.scanAhead, serial->getScanAheadTimeout());
        EXPECT_EQ(c.bufferTimeout, serial->getScanDataBufferTimeout());
        EXPECT_EQ(c.cleanPrefixed, serial->getScanCleanPrefixedChars());
        EXPECT_EQ(c.verbose, serial->getScanVerboseDebug());
        EXPECT_EQ(c.cleanNonPrintables, serial->getScanCleanNonPrintables());
        EXPECT_EQ(c.charset, serial->getScanCharset());
        serial->setScanCleanNonPrintables(true);
        serial->setScanCharset(65001);
    }
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_DEBUG, L"configureSerialScanner - saw a scanning svc that wasn't serial"));

    // After shutdownScanners the configuration service is forgotten: settings stay as they are.
    store.params = {{L"BarcodeMaxTimeScanAhead", L"55"}};
    aggregate->shutdownScanners();
    aggregate->enableScanners();
    EXPECT_EQ(100, serial->getScanAheadTimeout());
}

} // namespace
