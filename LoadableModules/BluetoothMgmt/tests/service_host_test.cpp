// NUVOM_BluetoothMgmt in the real host program on a temporary data root, on the simulated stack
// chosen by the configuration manager, with the channel manager, the serial scanner and printer
// and a probe module: the environment values, the service's registration, the scanner's and
// printer's channels in the registry, a scan from a Python scanner reaching the scanner's
// listener through "Barcode", and a print job reaching a Python printer byte for byte.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "testing/btsim/BtSimPeer.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

using namespace DidaruzuDovodoro;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t BOUND_MS = 30000;
const std::chrono::milliseconds BOUND{BOUND_MS};
const char* const SCANNER = "001A7DDA7113";
const char* const PRINTER = "001A7DDA7114";
// A label, its line end and two bytes that are no text.
const char JOB_BYTES[] = "^XA^FO50,50^FDBin 12^FS^XZ\r\n\x00\xFF";
const std::string JOB(JOB_BYTES, sizeof(JOB_BYTES) - 1);

std::string item(const std::string& name, const std::string& value) {
    return "<config-item><name>" + name + "</name><value>" + value + "</value></config-item>";
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

class BluetoothHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dataRoot.folder();
        scanner = btsimtest::startPeer("scanner", {"--line", "12345\\r\\n"});
        printer = btsimtest::startPeer("printer", {"--record-file", root + "printed.bin"});
        ASSERT_NE(scanner.port, 0);
        ASSERT_NE(printer.port, 0);
        btsimtest::writeDeviceFile(
            root + "Common/bt-devices.json",
            {btsimtest::deviceJson(SCANNER, scanner.port), btsimtest::deviceJson(PRINTER, printer.port)});
        testsupport::writeFile(root + "Common/config.vrg",
                               "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
                               "\"LoggingThreshold\"=\"DEBUG\"\n"
                               "\"BluetoothStack\"=\"sim\"\n"
                               "\"BluetoothSimDeviceFile\"=\"Common/bt-devices.json\"\n");
        testsupport::writeFile(root + "Bin/module.conf",
                               "NUVOM_CommChannelMgr\nNUVOM_BluetoothMgmt\n"
                               "NUVOM_SerialScanner\nNUVOM_SerialPrinter\nBtHostProbe\n");
        makeArchive("NUVOM_CommChannelMgr", "", "NUVOM_CommChannelMgr.so", "");
        makeArchive("NUVOM_BluetoothMgmt", "", "NUVOM_BluetoothMgmt.so", "");
        // The scanner hands its configuration to its channel: an initiator towards the scanner.
        makeArchive("NUVOM_SerialScanner", "", "NUVOM_SerialScanner.so",
                    item("Bt_IsInitiator", "true") + item("Bt_Address", SCANNER) +
                        item("Bt_RFCOMMChannel", "1"));
        makeArchive("NUVOM_SerialPrinter", "", "NUVOM_SerialPrinter.so",
                    item("Baud", "9600") + item("Parity", "NONE") + item("WordLen", "8") +
                        item("StopBits", "1"));
        makeArchive("BtHostProbe", BT_HOST_PROBE_MODULE, "BtHostProbe.so",
                    item("report", root + "probe-report.txt") + item("printerAddress", PRINTER) +
                        item("jobHex", hex(JOB)));
    }

    // Common/Modules/<name>/<name>.module; library, when given, is carried in the archive.
    void makeArchive(const std::string& name, const std::string& library, const std::string& dllPath,
                     const std::string& items) {
        const std::string stage = root + "stage-" + name + "/";
        fs::create_directories(stage + "files");
        std::string files;
        if (!library.empty()) {
            fs::copy_file(library, stage + "files/" + dllPath);
            files = "<file><from-path>" + dllPath + "</from-path><to-path>" + dllPath + "</to-path></file>";
        }
        testsupport::writeFile(
            stage + "module-desc.xml",
            "<module version=\"1.0\"><name>" + name + "</name>" + files + "<in-process><dll-path>" + dllPath +
                "</dll-path></in-process><configuration>" + items + "</configuration></module>");
        const std::string archive = root + "Common/Modules/" + name + "/" + name + ".module";
        fs::create_directories(fs::path(archive).parent_path());
        const auto zipped = testsupport::run({"zip", "-q", "-r", "-X", archive, "module-desc.xml", "files"},
                                             {.directory = stage}, BOUND);
        ASSERT_EQ(zipped.exitCode, 0);
    }

    void start() {
        OSIL::EventHandle startSuccessful = OSIL::createStartSuccessfulEvent();
        ASSERT_NE(startSuccessful, nullptr);
        startSuccessful->reset();
        host = testsupport::ChildProcess::start({HOST_PROGRAM},
                                                {.output = testsupport::Redirect::file(root + "host.out"),
                                                 .error = testsupport::Redirect::file(root + "host.err")});
        ASSERT_TRUE(host.started());
        OSIL::OSHandle process = OSIL::openProcess(static_cast<uint32_t>(host.pid()));
        ASSERT_TRUE(process);
        OSIL::ProcessControlTimeouts timeouts = OSIL::getProcessControlTimeouts();
        timeouts.startupWindowMs = BOUND_MS;
        OSIL::setProcessControlTimeouts(timeouts);
        ASSERT_TRUE(OSIL::waitForProcessStartup(process)) << testsupport::readFile(root + "host.err");
    }

    // Waits, within the bound, for the line in the probe's report (rewritten whole for each line).
    bool probeSaid(const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + BOUND;
        const std::string wanted = "\n" + line + "\n";
        while (("\n" + testsupport::readFile(root + "probe-report.txt")).find(wanted) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline || !host.running())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    std::string report() { return testsupport::readFile(root + "probe-report.txt"); }

    testsupport::TestDataRoot dataRoot{{.stem = "bt-host"}};
    std::string root;
    btsimtest::SimPeer scanner;
    btsimtest::SimPeer printer;
    testsupport::ChildProcess host; // killed by the fixture when a test leaves it running
};

TEST_F(BluetoothHostTest, ScannerAndPrinterWorkOverTheirBluetoothChannels) {
    start();
    for (const char* value : {"Bluetooth.Supported=true", "Bluetooth.Enabled.Modifiable=false",
                              "Bluetooth.Discoverable.Modifiable=false", "Bluetooth.Printer.Supported=false",
                              "Bluetooth.Scanner.Supported=false", "Bluetooth.Headset.Supported=true"})
        EXPECT_TRUE(probeSaid(std::string("env ") + value)) << report();
    // The scanner and printer modules made their channels in initialize; they are registered.
    EXPECT_TRUE(probeSaid("physical bt_print"));
    EXPECT_TRUE(probeSaid("physical bt_scan"));

    // The scanner peer sends its bar code once the scanner's channel connects to it.
    EXPECT_TRUE(scanner.waitFor("CONNECTED 0017E9000001", BOUND)) << scanner.output();
    EXPECT_TRUE(probeSaid("scan 12345")) << report();

    EXPECT_TRUE(probeSaid("printer connected")) << report();
    EXPECT_TRUE(probeSaid("print 0")) << report();
    EXPECT_TRUE(printer.waitFor("COUNT " + std::to_string(JOB.size()), BOUND)) << printer.output();
    EXPECT_EQ(testsupport::readFile(root + "printed.bin"), JOB);

    ASSERT_TRUE(host.signal(SIGINT));
    EXPECT_EQ(host.exitCode(BOUND), 0) << testsupport::readFile(root + "host.err");
    // The channels closed their links at shutdown.
    EXPECT_TRUE(scanner.waitFor("CLOSED", BOUND));
    EXPECT_TRUE(printer.waitFor("CLOSED", BOUND));

    const std::string log = testsupport::readFile(root + "Log/BrontheimVoice.log");
    EXPECT_NE(log.find("registerService: BluetoothManagmentServiceV1"), std::string::npos);
    EXPECT_NE(log.find("Bluetooth stack: sim devices from " + root + "Common/bt-devices.json"),
              std::string::npos);
    EXPECT_NE(log.find("key = <Bluetooth.Headset.Supported> value = <true>"), std::string::npos);
}

} // namespace
