// NUVOM_BluetoothMgmt in the real host program on a temporary data root, on the simulated stack
// chosen by the configuration manager, with the channel manager, the serial scanner and printer
// and a probe module: the environment values, the service's registration, the scanner's and
// printer's channels in the registry, a scan from a Python scanner reaching the scanner's
// listener through "Barcode", and a print job reaching a Python printer byte for byte; and a start
// whose stack cannot write its state file on a full disk.
#include "testing/btsim/BtSimPeer.h"
#include "testing/support/Files.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

const std::chrono::milliseconds BOUND = testsupport::HOST_BOUND;
const char* const SCANNER = "001A7DDA7113";
const char* const PRINTER = "001A7DDA7114";
// A label, its line end and two bytes that are no text.
const char JOB_BYTES[] = "^XA^FO50,50^FDBin 12^FS^XZ\r\n\x00\xFF";
const std::string JOB(JOB_BYTES, sizeof(JOB_BYTES) - 1);

using testsupport::moduleConfigItem;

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
        testsupport::writeModuleArchive(root, {.name = "NUVOM_CommChannelMgr"});
        testsupport::writeModuleArchive(root, {.name = "NUVOM_BluetoothMgmt"});
        // The scanner hands its configuration to its channel: an initiator towards the scanner.
        testsupport::writeModuleArchive(root, {.name = "NUVOM_SerialScanner",
                                               .items = moduleConfigItem("Bt_IsInitiator", "true") +
                                                        moduleConfigItem("Bt_Address", SCANNER) +
                                                        moduleConfigItem("Bt_RFCOMMChannel", "1")});
        testsupport::writeModuleArchive(
            root, {.name = "NUVOM_SerialPrinter",
                   .items = moduleConfigItem("Baud", "9600") + moduleConfigItem("Parity", "NONE") +
                            moduleConfigItem("WordLen", "8") + moduleConfigItem("StopBits", "1")});
        testsupport::writeModuleArchive(root,
                                        {.name = "BtHostProbe",
                                         .items = moduleConfigItem("report", root + "probe-report.txt") +
                                                  moduleConfigItem("printerAddress", PRINTER) +
                                                  moduleConfigItem("jobHex", hex(JOB)),
                                         .library = BT_HOST_PROBE_MODULE});
    }

    // Waits, within the bound, for the line in the probe's report (rewritten whole for each line).
    bool probeSaid(const std::string& line) { return host.waitForLine("probe-report.txt", line, BOUND); }
    std::string report() { return testsupport::readFile(root + "probe-report.txt"); }

    testsupport::TestDataRoot dataRoot{{.stem = "bt-host"}};
    const std::string root = dataRoot.folder();
    btsimtest::SimPeer scanner;
    btsimtest::SimPeer printer;
    testsupport::HostProcessRig host{HOST_PROGRAM, root}; // kills a host a test leaves running
};

TEST_F(BluetoothHostTest, ScannerAndPrinterWorkOverTheirBluetoothChannels) {
    host.start();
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

    ASSERT_TRUE(host.process().signal(SIGINT));
    EXPECT_EQ(host.process().exitCode(BOUND), 0) << testsupport::readFile(root + "host.err");
    // The channels closed their links at shutdown.
    EXPECT_TRUE(scanner.waitFor("CLOSED", BOUND));
    EXPECT_TRUE(printer.waitFor("CLOSED", BOUND));

    const std::string log = host.log();
    EXPECT_NE(log.find("registerService: BluetoothManagmentServiceV1"), std::string::npos);
    EXPECT_NE(log.find("Bluetooth stack: sim devices from " + root + "Common/bt-devices.json"),
              std::string::npos);
    EXPECT_NE(log.find("key = <Bluetooth.Headset.Supported> value = <true>"), std::string::npos);
}

// The simulated stack writes its state file when it starts; on a full disk (a small tmpfs, filled,
// in a mount namespace of the host's own) the host's start fails, and the terminal says why once:
// the file and the OS's reason, not "Cannot open up WSA" twice before it.
TEST(BluetoothHostStartTest, AStateFileOnAFullDiskFailsTheStartSayingWhyOnce) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a tmpfs mount needs root";
    const testsupport::RunResult mounted = testsupport::run({"unshare", "-m", "true"});
    if (mounted.exitCode != 0)
        GTEST_SKIP() << "no mount namespace: " << mounted.output;
    testsupport::TestDataRoot dataRoot{{.stem = "bt-full"}};
    const std::string root = dataRoot.folder();
    const std::string full = root + "Common/full";
    std::filesystem::create_directories(full);
    testsupport::writeFile(root + "Common/bt-devices.json",
                           "{\"localAddress\": \"0017E9000001\", \"stateFile\": \"full/state.json\"}");
    testsupport::writeFile(root + "Common/config.vrg",
                           "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
                           "\"BluetoothStack\"=\"sim\"\n"
                           "\"BluetoothSimDeviceFile\"=\"Common/bt-devices.json\"\n");
    testsupport::writeFile(root + "Bin/module.conf", "NUVOM_CommChannelMgr\nNUVOM_BluetoothMgmt\n");
    testsupport::writeModuleArchive(root, {.name = "NUVOM_CommChannelMgr"});
    testsupport::writeModuleArchive(root, {.name = "NUVOM_BluetoothMgmt"});
    const std::string script = "mount -t tmpfs -o size=64k tmpfs \"$0\" && "
                               "{ cat /dev/zero >\"$0/fill\" 2>/dev/null; exec \"$1\"; }";
    const testsupport::RunResult host =
        testsupport::run({"unshare", "-m", "sh", "-c", script, full, HOST_PROGRAM}, {}, BOUND);
    EXPECT_EQ(host.exitCode, 1) << host.output;
    const std::string cause = "Cannot open up the Bluetooth stack: Bluetooth simulator state file " + full +
                              "/state.json cannot be written (No space left on device)";
    EXPECT_TRUE(testsupport::textHasLine(host.output, "BrontheimVoice: start-up failed: module "
                                                      "'NUVOM_BluetoothMgmt' failed in setupEnvironment: " +
                                                          cause))
        << host.output;
    const size_t first = host.output.find("No space left on device");
    EXPECT_EQ(host.output.find("No space left on device", first + 1), std::string::npos) << host.output;
    EXPECT_EQ(host.output.find("WSA"), std::string::npos) << host.output;
}

} // namespace
