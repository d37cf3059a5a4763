// Print jobs over a pty checked byte for byte, failing and dropped jobs reported, the send loop's
// back-off, and the module through getModule.
#include "LoadableModules/CommChannelMgr/CommChannelMgr.h"
#include "LoadableModules/SerialPortMgr/CommChannelSerial.h"
#include "LoadableModules/SerialPortMgr/testsupport/SerialTestSupport.h"
#include "LoadableModules/SerialPrinter/SerialPrintServiceImplV1.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace SerialPrinter;
using serialtest::RecordingLogger;

namespace {

class Handler : public PrintInterfaceServiceV1::PrintEventHandler {
public:
    void onPrintComplete(int status) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results.push_back(status);
        m_cv.notify_all();
    }
    std::vector<int> waitResults(size_t n,
                                 std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, bound, [&] { return m_results.size() >= n; });
        return m_results;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<int> m_results;
};

// Takes the first `accept` bytes, then nothing; counts the calls.
class StallingChannel : public CommChannelV1 {
public:
    explicit StallingChannel(size_t accept) : m_accept(accept) {}
    void setConfig(const CommChannelConfig&) override {}
    void getConfig(CommChannelConfig&) override {}
    void resetConfig() override {}
    int send(const unsigned char*, int length) override {
        ++calls;
        const size_t n = std::min(m_accept, size_t(length));
        m_accept -= n;
        return int(n);
    }
    int receive(unsigned char*, int) override { return 0; }
    std::wstring getName() override { return L"STALL"; }
    std::atomic<int> calls{0};

private:
    size_t m_accept;
};

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory = serialtest::makeServiceDirectory();
        registry = std::make_shared<CommChannelMgr::CommChannelMgr>(logger, directory,
                                                                    std::map<std::wstring, std::wstring>{});
        directory->registerService(CommChannelMgmtServiceV1::REGISTRATION_NAME,
                                   std::static_pointer_cast<CommChannelMgmtServiceV1>(registry));
        registry->addProxyPorts({L"Printer"});
    }
    void TearDown() override {
        service.reset();
        directory->deregisterService(std::static_pointer_cast<CommChannelMgmtServiceV1>(registry));
    }
    void makeService(SerialPrintTimings timings = {}) {
        service = std::make_shared<SerialPrintServiceImplV1>(logger, directory, L"115200", L"NONE", L"1",
                                                             L"8", timings);
    }
    void attach(const std::wstring& name, std::shared_ptr<CommChannelV1> channel) {
        registry->addCommChannel(name, channel);
        registry->mapVirtualToPhysical({{L"Printer", name}});
    }

    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory;
    std::shared_ptr<CommChannelMgr::CommChannelMgr> registry;
    std::shared_ptr<SerialPrintServiceImplV1> service;
};

} // namespace

TEST_F(PrinterTest, JobsReachAPtyWholeAndInOrder) {
    serialtest::PtyPeer peer;
    SerialPortMgr::SerialChannelOptions options;
    options.devicePath = peer.slavePath();
    auto port = std::make_shared<SerialPortMgr::CommChannelSerial>(logger, L"COM2:", options);
    attach(L"COM2:", port);
    makeService();
    auto handler = std::make_shared<Handler>();

    EXPECT_THROW(service->print("x", 65001, handler, L""), std::runtime_error);
    service->setDefaultChannel(L"Printer");
    ASSERT_TRUE(port->waitForOpen(3000));
    CommChannelConfig config;
    port->getConfig(config);
    EXPECT_EQ(config.at(L"Baud"), L"115200");

    std::string big(20000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    const std::vector<std::string> jobs{"^XA first ^XZ\r\n", big, std::string("third\x00\xff", 7)};
    for (const auto& job : jobs)
        service->print(job, 65001, handler, L"");
    std::string expected;
    for (const auto& job : jobs)
        expected += job;
    EXPECT_EQ(peer.read(expected.size()), expected);
    EXPECT_EQ(handler->waitResults(3), (std::vector<int>{0, 0, 0}));
}

TEST_F(PrinterTest, AStalledChannelFailsTheJobWithoutSpinning) {
    auto stall = std::make_shared<StallingChannel>(3);
    attach(L"STALL", stall);
    makeService(SerialPrintTimings{400, 100, 0});
    auto handler = std::make_shared<Handler>();
    service->print("0123456789", 65001, handler, L"Printer");
    EXPECT_EQ(handler->waitResults(1), (std::vector<int>{1}));
    EXPECT_EQ(logger->count(L"Print timed out. Bytes Sent: 3 Total bytes should've been: 10"), 1u);
    EXPECT_LE(stall->calls.load(), 6); // one call per back-off, not a busy loop
}

TEST_F(PrinterTest, QueuedJobsAreReportedFailedAtShutdown) {
    auto stall = std::make_shared<StallingChannel>(0);
    attach(L"STALL", stall);
    makeService(SerialPrintTimings{300, 50, 0});
    service->setDefaultChannel(L"Printer");
    auto handler = std::make_shared<Handler>();
    for (int i = 0; i < 3; ++i)
        service->print("job", 65001, handler, L"");
    service->shutdown();
    EXPECT_EQ(handler->waitResults(3, std::chrono::milliseconds(0)), (std::vector<int>{1, 1, 1}));
}

TEST_F(PrinterTest, MissingChannelsAreLoggedOrRaised) {
    makeService(SerialPrintTimings{300, 50, 0});
    EXPECT_THROW(service->setDefaultChannel(L"Nowhere"), std::runtime_error);
    EXPECT_THROW(service->disablePrinter(L""), std::runtime_error);
    service->enablePrinter(L"");
    EXPECT_EQ(logger->count(L"Serial port shared_ptr was invalid"), 1u);
    auto handler = std::make_shared<Handler>();
    service->print("data", 65001, handler, L"Nowhere");
    EXPECT_EQ(handler->waitResults(1), (std::vector<int>{1}));
}

TEST_F(PrinterTest, PowerGoesThroughTheChannelConfiguration) {
    serialtest::PtyPeer peer;
    SerialPortMgr::SerialChannelOptions options;
    options.devicePath = peer.slavePath();
    auto port = std::make_shared<SerialPortMgr::CommChannelSerial>(logger, L"COM2:", options);
    attach(L"COM2:", port);
    makeService(SerialPrintTimings{300, 50, 0});
    service->setDefaultChannel(L"Printer");
    service->enablePower(L"");
    CommChannelConfig config;
    port->getConfig(config);
    EXPECT_EQ(config.at(L"PowerEnabled"), L"true");
    service->disablePrinter(L"Printer");
    port->getConfig(config);
    EXPECT_EQ(config.at(L"PowerEnabled"), L"false");
}

TEST(PrinterModuleTest, ThroughGetModule) {
    auto logger = std::make_shared<RecordingLogger>();
    auto directory = serialtest::makeServiceDirectory();
    serialtest::LoadedModule library(SERIAL_PRINTER_MODULE);
    auto module = library.module();
    ASSERT_TRUE(module);
    module->setLogger(logger);
    module->setServiceDirectory(directory);
    try {
        module->configure({{L"Baud", L"9600"}, {L"Parity", L"NONE"}, {L"WordLen", L"8"}});
        ADD_FAILURE() << "configure without StopBits succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Missing configuration parameter: stopBits");
    }
    module->configure({{L"Baud", L"9600"}, {L"Parity", L"NONE"}, {L"WordLen", L"8"}, {L"StopBits", L"1"}});
    module->registerServices();
    module->initialize();
    auto service = std::dynamic_pointer_cast<PrintInterfaceServiceV1>(
        directory->lookupService(PrintInterfaceServiceV1::REGISTRATION_NAME).lock());
    ASSERT_TRUE(service);
    EXPECT_TRUE(service->enumeratePrinters().empty());
    service.reset();
    module->shutdown();
    EXPECT_TRUE(directory->lookupService(PrintInterfaceServiceV1::REGISTRATION_NAME).expired());
}
