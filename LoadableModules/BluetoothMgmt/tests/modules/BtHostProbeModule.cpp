// A module the Bluetooth host test loads last: in its run phase it reports the Bluetooth
// environment values and the physical channels, maps "Barcode" to "bt_scan" and "Printer" to
// "bt_print", points both Bluetooth channels at the devices its items name, scans through the
// serial scanner and prints one job through the serial printer. Every outcome is a line of the
// file its "report" item names, rewritten whole for each line.
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtCfgServiceV1.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtServiceV1.h"
#include "LoadableModules/SerialPrinter/include/PrintInterfaceServiceV1.h"
#include "LoadableModules/SerialScanner/include/SerialScannerInterfaceServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "testing/support/ProbeModule.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using DidaruzuDovodoro::lookupService;
using DidaruzuDovodoro::OSIL::narrow;

using testsupport::ProbeReport;

class ScanReporter : public ScannerEventListenerV1 {
public:
    explicit ScanReporter(ProbeReport& report) : m_report(report) {}
    void scanReceived(const std::wstring& scanData) override { m_report.add("scan " + narrow(scanData)); }

private:
    ProbeReport& m_report;
};

class PrintReporter : public PrintInterfaceServiceV1::PrintEventHandler {
public:
    explicit PrintReporter(ProbeReport& report) : m_report(report) {}
    void onPrintComplete(int status) override { m_report.add("print " + std::to_string(status)); }

private:
    ProbeReport& m_report;
};

class BtHostProbeModule : public testsupport::ProbeModule {
private:
    // The job travels in hexadecimal: a descriptor's text would lose its carriage returns.
    static std::string fromHex(const std::string& hex) {
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    }

    CommChannelConfig initiatorTowards(const wchar_t* addressItem) const {
        return {
            {L"Bt_IsInitiator", L"true"}, {L"Bt_Address", item(addressItem)}, {L"Bt_RFCOMMChannel", L"1"}};
    }

    void probe() override {
        const auto& directory = getServiceDirectory();
        if (const auto environment = lookupService<DidaruzuDovodoro::EnvironmentServiceV1>(
                directory, DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME)) {
            for (const wchar_t* key : {L"Bluetooth.Supported", L"Bluetooth.Enabled.Modifiable",
                                       L"Bluetooth.Discoverable.Modifiable", L"Bluetooth.Printer.Supported",
                                       L"Bluetooth.Scanner.Supported", L"Bluetooth.Headset.Supported"}) {
                std::wstring value = L"(none)";
                environment->getValue(key, value);
                m_report.add("env " + narrow(key) + "=" + narrow(value));
            }
        }
        const auto bluetooth =
            lookupService<BluetoothMgmtServiceV1>(directory, BluetoothMgmtServiceV1::REGISTRATION_NAME);
        const auto mapping = lookupService<CommChannelMgmtCfgServiceV1>(
            directory, CommChannelMgmtCfgServiceV1::REGISTRATION_NAME);
        const auto registry =
            lookupService<CommChannelMgmtServiceV1>(directory, CommChannelMgmtServiceV1::REGISTRATION_NAME);
        const auto scanner = lookupService<SerialScannerInterfaceServiceV1>(
            directory, SerialScannerInterfaceServiceV1::REGISTRATION_NAME);
        const auto printer =
            lookupService<PrintInterfaceServiceV1>(directory, PrintInterfaceServiceV1::REGISTRATION_NAME);
        if (!bluetooth || !mapping || !registry || !scanner || !printer) {
            m_report.add("missing service");
            return;
        }
        std::vector<std::wstring> physical;
        mapping->listPhysicalChannels(physical);
        for (const std::wstring& name : physical)
            m_report.add("physical " + narrow(name));

        mapping->addProxyPorts({L"Barcode", L"Printer"});
        mapping->mapVirtualToPhysical({{L"Barcode", L"bt_scan"}, {L"Printer", L"bt_print"}});

        // The scanner hands its module configuration (the link settings) to its channel.
        scanner->registerScannerListener(m_scans);
        scanner->selectDefaultScanningDevice(L"Barcode");
        scanner->startScan();
        m_report.add("scanning");

        const auto printChannel = bluetooth->getOrCreateChannel(BluetoothMgmtServiceV1::BT_PRINT);
        printChannel->setConfig(initiatorTowards(L"printerAddress"));
        m_report.add(printChannel->waitForOpen(20000) ? "printer connected" : "printer not connected");
        printer->setDefaultChannel(L"Printer");
        printer->print(fromHex(narrow(item(L"jobHex"))), 65001, m_printed, L"");
    }

    std::shared_ptr<ScanReporter> m_scans = std::make_shared<ScanReporter>(m_report);
    std::shared_ptr<PrintReporter> m_printed = std::make_shared<PrintReporter>(m_report);
};

} // namespace

BRONTHEIM_DEFINE_MODULE_EXPORTS(BtHostProbeModule);
