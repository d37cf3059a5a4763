// Printing through the bridge: the failure modes against a recording print service, then the
// real serial print service writing to a pty, each completion reaching its own request's callback
// with the terminal library's failure flag (0 printed, 1 failed); printer power.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Printers.h"

#include "LoadableModules/CommChannelMgr/CommChannelMgr.h"
#include "LoadableModules/SerialPortMgr/CommChannelSerial.h"
#include "LoadableModules/SerialPortMgr/testsupport/SerialTestSupport.h"
#include "LoadableModules/SerialPrinter/SerialPrintServiceImplV1.h"
#include "LoadableModules/VextrelIPM/adapters/NetworkPrinterStatusListenerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/PrintEventHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/tests/CommBridgeTest.h"

#include <condition_variable>
#include <mutex>

using namespace VextrelApplication;
using namespace VextrelApplication::Bridge;
using bridgetest::Mode;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;

namespace {

// What the terminal library's completion callbacks received, by callback.
struct Completions {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> first, second;

    void add(std::vector<int>& to, int failed) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            to.push_back(failed);
        }
        changed.notify_all();
    }
    bool waitFor(size_t firstCount, size_t secondCount) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return first.size() >= firstCount && second.size() >= secondCount; });
    }
};
Completions completions;
void firstCallback(int32_t failed) {
    completions.add(completions.first, failed);
}
void secondCallback(int32_t failed) {
    completions.add(completions.second, failed);
}

class RecordingPrinter : public PrintInterfaceServiceV1 {
public:
    std::vector<std::wstring> enumeratePrinters() override { return {}; }
    void setDefaultChannel(const std::wstring&) override {}
    void print(const std::string& data, int codePage, const std::weak_ptr<PrintEventHandler>& handler,
               std::wstring device) override {
        bridgetest::throwFor(mode);
        jobs.push_back(data);
        codePages.push_back(codePage);
        devices.push_back(device);
        handlers.push_back(handler);
    }
    void shutdown() override {}
    void enablePrinter(std::wstring) override { bridgetest::throwFor(mode), ++powerOn; }
    void disablePrinter(std::wstring) override { bridgetest::throwFor(mode), ++powerOff; }

    Mode mode = Mode::Normal;
    std::vector<std::string> jobs;
    std::vector<int> codePages;
    std::vector<std::wstring> devices;
    std::vector<std::weak_ptr<PrintEventHandler>> handlers;
    int powerOn = 0, powerOff = 0;
};

class PrintersTest : public bridgetest::CommBridgeTest {
protected:
    void SetUp() override {
        CommBridgeTest::SetUp();
        record->printEventHandler = events;
        std::lock_guard<std::mutex> lock(completions.mutex);
        completions.first.clear();
        completions.second.clear();
    }
    std::shared_ptr<PrintEventHandlerQXLD> events = std::make_shared<PrintEventHandlerQXLD>();
};

TEST_F(PrintersTest, FailureModesAndTheJobHandedOn) {
    auto printer = std::make_shared<RecordingPrinter>();
    for (const Mode mode :
         {Mode::NoRecord, Mode::Missing, Mode::ThrowsStd, Mode::ThrowsOther, Mode::Normal}) {
        SCOPED_TRACE(bridgetest::modeName(mode));
        CommBridgeTest::TearDown();
        SetUp();
        printer->mode = mode;
        printer->jobs.clear();
        if (mode == Mode::NoRecord)
            releaseRecord();
        else if (mode != Mode::Missing)
            record->printInterfaceService = printer;
        setParam(1, L"PrintCharSet", L"1252");

        QXLD_PrintData("^XA^XZ", firstCallback);
        expectFailureLines(mode, L"QXLD_PrintData");
        QXLD_EnableSerialPrinterPower();

        EXPECT_EQ(mode == Mode::Normal ? 1u : 0u, printer->jobs.size());
        EXPECT_EQ(mode == Mode::Normal ? 1u : 0u, events->pendingCount()); // a failed request is dropped
        if (mode == Mode::Missing) {
            EXPECT_TRUE(logger->has(LOG_LEVEL_INFO,
                                    L"Attempt to print failed -- No printer service is available or "
                                    L"print event-handler isn't available"));
            EXPECT_TRUE(logger->has(
                LOG_LEVEL_INFO,
                L"Attempt to enable serial print power failed -- No printer service is available"));
        }
        logger->clear();
    }
    EXPECT_EQ("^XA^XZ", printer->jobs.at(0));
    EXPECT_EQ(1252, printer->codePages.at(0));
    EXPECT_EQ(L"", printer->devices.at(0));
    EXPECT_EQ(1, printer->powerOn);

    QXLD_PrintData(nullptr, firstCallback);
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"QXLD_PrintData: Got NULL outputBuffer, doing nothing"));
    EXPECT_EQ(1u, printer->jobs.size());
    deleteParam(1, L"PrintCharSet");
    QXLD_PrintData("", firstCallback);
    EXPECT_EQ(65001, printer->codePages.back());
    EXPECT_EQ("", printer->jobs.back());
}

TEST_F(PrintersTest, BytesReachThePtyAndEachRequestHearsItsOwnOutcome) {
    auto serialLogger = std::make_shared<serialtest::RecordingLogger>();
    auto directory = serialtest::makeServiceDirectory();
    auto channels = std::make_shared<CommChannelMgr::CommChannelMgr>(serialLogger, directory,
                                                                     std::map<std::wstring, std::wstring>{});
    directory->registerService(CommChannelMgmtServiceV1::REGISTRATION_NAME,
                               std::static_pointer_cast<CommChannelMgmtServiceV1>(channels));
    channels->addProxyPorts({L"Printer"});
    serialtest::PtyPeer peer;
    SerialPortMgr::SerialChannelOptions options;
    options.devicePath = peer.slavePath();
    auto port = std::make_shared<SerialPortMgr::CommChannelSerial>(serialLogger, L"COM2:", options);
    channels->addCommChannel(L"COM2:", port);
    channels->mapVirtualToPhysical({{L"Printer", L"COM2:"}});
    auto printer = std::make_shared<SerialPrinter::SerialPrintServiceImplV1>(
        serialLogger, directory, L"115200", L"NONE", L"1", L"8",
        SerialPrinter::SerialPrintTimings{400, 50, 0});
    record->printInterfaceService = printer;

    // Before the print service knows its default channel the request is refused and dropped.
    QXLD_DisableSerialPrinterPower();
    EXPECT_EQ(1u, logger->count(
                      LOG_LEVEL_ERROR,
                      L"QXLD_DisableSerialPrinterPower exception: No printer name specified and no default"));
    QXLD_PrintData("lost", secondCallback);
    EXPECT_EQ(0u, events->pendingCount());

    printer->setDefaultChannel(L"Printer");
    ASSERT_TRUE(port->waitForOpen(3000));
    const std::string label = "^XA^FO50,50^FDBrontheim^FS^XZ\r\n";
    QXLD_PrintData(label.c_str(), firstCallback);
    EXPECT_EQ(label, peer.read(label.size()));
    ASSERT_TRUE(completions.waitFor(1, 0));

    // The printer's channel goes away: the next job fails, and only its own callback hears it.
    channels->mapVirtualToPhysical({{L"Printer", L""}});
    QXLD_PrintData("second", secondCallback);
    ASSERT_TRUE(completions.waitFor(1, 1));
    EXPECT_EQ(std::vector<int>{0}, completions.first);
    EXPECT_EQ(std::vector<int>{1}, completions.second);
    EXPECT_EQ(0u, events->pendingCount());

    channels->mapVirtualToPhysical({{L"Printer", L"COM2:"}});
    QXLD_EnableSerialPrinterPower();
    CommChannelConfig config;
    port->getConfig(config);
    EXPECT_EQ(L"true", config.at(L"PowerEnabled"));
    QXLD_DisableSerialPrinterPower();
    port->getConfig(config);
    EXPECT_EQ(L"false", config.at(L"PowerEnabled"));

    printer->shutdown();
    directory->deregisterService(std::static_pointer_cast<CommChannelMgmtServiceV1>(channels));
}

std::vector<std::string> statusTexts;
void statusCallback(const char* kind, const char* status) {
    statusTexts.push_back(std::string(kind) + " " + status);
}

TEST_F(PrintersTest, NetworkPrinterStatusCallback) {
    QXLD_SetupNetworkPairingNotification(statusCallback);
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                            L"Can not register for network printer status "
                            L"notifications; network printer status listener not "
                            L"available."));
    auto listener = std::make_shared<NetworkPrinterStatusListenerQXLD>();
    record->networkPrinterStatusListener = listener;
    QXLD_SetupNetworkPairingNotification(statusCallback);
    listener->onStatusChanged(1);
    EXPECT_EQ(std::vector<std::string>{"Printer assigned"}, statusTexts);
}

} // namespace
