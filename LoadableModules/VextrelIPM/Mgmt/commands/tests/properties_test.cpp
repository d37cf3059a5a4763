// The terminal-properties report: the tree's document (sorted properties, empty values, nested
// groups in order), what every report carries, the pairing groups of the stored pairings and the
// live Bluetooth channels, and the task-version groups with their switch and overrides.
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "LoadableModules/CommChannelMgr/include/NetworkPrinterStatusServiceV1.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalPropertiesCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/tests/CommandsTestSupport.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/adapters/BluetoothListenerQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommClients.h"
#include "LoadableModules/VextrelIPM/bridge/tests/CommFakes.h"
#include "LoadableModules/VextrelIPM/include/InstalledModuleServiceV1.h"
#include "Main/VoiceModuleManager/VoiceModuleManagerServiceV1.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <regex>

using namespace Vextrel;
using commandstest::MgmtCommandTest;

namespace {

const TerminalPropertiesGroup* findGroup(const TerminalPropertiesGroup& parent, const std::string& name) {
    for (const auto& group : parent.getGroups())
        if (group.getName() == name)
            return &group;
    return nullptr;
}

std::vector<std::string> groupNames(const TerminalPropertiesGroup& parent) {
    std::vector<std::string> names;
    for (const auto& group : parent.getGroups())
        names.push_back(group.getName());
    return names;
}

TEST_F(MgmtCommandTest, ThePropertyTreeWritesSortedPropertiesThenGroupsInOrder) {
    TerminalPropertiesGroup root;
    root.setProperty("FirmwareVersion", "1");
    root.setProperty("FQDNSupported", "true");
    root.setProperty("empty", "");
    root.setProperty("wide", std::wstring(L"\u00e9t\u00e9"));
    root.setProperty("FirmwareVersion", "2");
    TerminalPropertiesGroup inner("Inner");
    inner.setProperty("z", "1");
    TerminalPropertiesGroup second("Second");
    second.setProperty("a", "<&>");
    second.addGroup(inner);
    root.addGroup(second);
    root.addGroup(TerminalPropertiesGroup("A-Empty"));
    inner.setProperty("changed", "after"); // groups are added as copies

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* parent = document.NewElement("sendTerminalProperties");
    document.InsertEndChild(parent);
    root.writeXml(*parent);
    EXPECT_EQ("<sendTerminalProperties>\n"
              "    <property name=\"FQDNSupported\" value=\"true\"/>\n"
              "    <property name=\"FirmwareVersion\" value=\"2\"/>\n"
              "    <property name=\"empty\"/>\n"
              "    <property name=\"wide\" value=\"\xC3\xA9t\xC3\xA9\"/>\n"
              "    <group name=\"Second\">\n"
              "        <property name=\"a\" value=\"&lt;&amp;&gt;\"/>\n"
              "        <group name=\"Inner\">\n"
              "            <property name=\"z\" value=\"1\"/>\n"
              "        </group>\n"
              "    </group>\n"
              "    <group name=\"A-Empty\"/>\n"
              "</sendTerminalProperties>\n",
              Xml::print(document));
}

TEST_F(MgmtCommandTest, EveryReportCarriesBluetoothNetworkAndTheTtsFlag) {
    auto report = SendTerminalPropertiesCommand::create(4, nullptr);
    const auto& root = report->getRootGroup();
    EXPECT_EQ((std::vector<std::string>{"Bluetooth", "Network"}), groupNames(root));
    ASSERT_EQ(1u, root.getProperties().size());
    const auto& flag = root.getProperties().begin()->second;
    EXPECT_EQ("multipleResidentTtsEnabled", root.getProperties().begin()->first);
    EXPECT_TRUE(flag == "true" || flag == "false") << flag;
    const auto* bluetooth = findGroup(root, "Bluetooth");
    ASSERT_TRUE(bluetooth);
    EXPECT_EQ(10u, bluetooth->getProperties().size());
    EXPECT_TRUE(findGroup(root, "Network")->getProperties().empty());

    const std::string xml = report->toXml();
    commandstest::expectReadableByOutsideParsers(xml);
    EXPECT_NE(std::string::npos, xml.find("<sendTerminalProperties commandVersion=\"2\">")) << xml;

    report->addProperties({{"TerminalIp", "10.0.0.7"}, {"b", ""}});
    EXPECT_EQ("10.0.0.7", report->getRootGroup().getProperties().at("TerminalIp"));
}

TEST_F(MgmtCommandTest, TaskVersionGroupsFollowTheSwitchAndTheOverrides) {
    auto report = SendTerminalPropertiesCommand::create(4, nullptr);
    report->addTaskVersioningGroups();
    const auto* cadwrit = findGroup(report->getRootGroup(), "CadwritTaskVersioningGroup");
    ASSERT_TRUE(cadwrit);
    EXPECT_EQ((std::map<std::string, std::string>{{"CadwritTaskCompatibilityVersions", "1.0,1.1,1.2,2.0,3.0"},
                                                  {"PyVersions", "3.1,3.1,3.1,3.1,3.6"},
                                                  {"VoiceApiVersions", "1.0,1.1,1.2,2.0,3.0"},
                                                  {"VadFormatVersions", "1.0,1.0,1.0,1.0,1.0"}}),
              cadwrit->getProperties());
    const auto* taskloom = findGroup(report->getRootGroup(), "TaskloomVersioningGroup");
    ASSERT_TRUE(taskloom);
    EXPECT_EQ("4.0,7.1,7.2,7.3,8.2,8.3,8.4,8.5,9.0",
              taskloom->getProperties().at("TaskloomCompatibilityVersions"));

    ASSERT_TRUE(commandstest::written(CONFIG_setIntParam(7, "AllowTaskRunnerSwitch", 2)));
    ASSERT_TRUE(commandstest::written(CONFIG_setParamValueA(7, "PyVersionsOverride", "")));
    ASSERT_TRUE(commandstest::written(CONFIG_setParamValueA(7, "VadFormatVersionsOverride", "9.9")));
    auto switched = SendTerminalPropertiesCommand::create(4, nullptr);
    switched->addTaskVersioningGroups();
    EXPECT_FALSE(findGroup(switched->getRootGroup(), "TaskloomVersioningGroup"));
    const auto* overridden = findGroup(switched->getRootGroup(), "CadwritTaskVersioningGroup");
    ASSERT_TRUE(overridden);
    EXPECT_EQ("", overridden->getProperties().at("PyVersions"));
    EXPECT_EQ("9.9", overridden->getProperties().at("VadFormatVersions"));
    const std::string xml = switched->toXml();
    EXPECT_NE(std::string::npos, xml.find("<property name=\"PyVersions\"/>")) << xml;
}

TEST_F(MgmtCommandTest, OperatorAndDcPowerProperties) {
    const std::pair<const char*, const char*> paths[] = {
        {"vextrel\\oper\\1234", "1234"}, {"plain", "plain"}, {"ends\\", ""}, {"", ""}};
    for (const auto& [path, key] : paths) {
        ASSERT_TRUE(commandstest::written(CONFIG_setParamValueA(7, "OperPath", path)));
        auto report = SendTerminalPropertiesCommand::create(4, nullptr);
        report->addOperatorProperties();
        EXPECT_EQ(key, report->getRootGroup().getProperties().at("OperatorPk")) << path;
    }
    environment->set(L"Device.DcPowerSupply", L"yes");
    auto report = SendTerminalPropertiesCommand::create(4, nullptr);
    report->addDcPowerGroup();
    const auto* dc = findGroup(report->getRootGroup(), "DcPower");
    ASSERT_TRUE(dc);
    EXPECT_EQ("yes", dc->getProperties().at("DcPowerSupply"));
    EXPECT_EQ("", dc->getProperties().at("DcPowerSupplyVersion"));

    useEnvironment(bridgetest::Mode::Missing);
    record->environmentService.reset();
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    auto without = SendTerminalPropertiesCommand::create(4, logger);
    without->addDcPowerGroup();
    EXPECT_FALSE(findGroup(without->getRootGroup(), "DcPower"));
    EXPECT_EQ(1u, logger->count(DidaruzuDovodoro::LOG_LEVEL_WARN,
                                L"Could not lock environment service for DC power properties"))
        << logger->dump();
}

TEST_F(MgmtCommandTest, WithoutAVoiceModuleManagerOnlyTheCacheCountIsReported) {
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    auto report = SendTerminalPropertiesCommand::create(4, logger);
    report->addVoiceModuleGroup();
    report->addInstalledModulesGroup();
    EXPECT_EQ("0", report->getRootGroup().getProperties().at("AvailableVoiceModuleCache"));
    EXPECT_FALSE(findGroup(report->getRootGroup(), "VoiceModules"));
    EXPECT_FALSE(findGroup(report->getRootGroup(), "InstalledModules"));
    EXPECT_EQ(1u, logger->count(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                L"Non-modular profile, skipping InstalledModule report."))
        << logger->dump();
}

// The suffix's callers in this program (this test and the connected pairings below) all start in
// the zone IST-5:30, so whichever runs first fixes the same suffix.
TEST_F(MgmtCommandTest, TheTimeZoneSuffixIsTheZoneOfItsFirstUse) {
    setZone("IST-5:30");
    EXPECT_EQ(" GMT+05:30", SendTerminalPropertiesCommand::timeZoneSuffix());
    setZone("UTC0");
    EXPECT_EQ(" GMT+05:30", SendTerminalPropertiesCommand::timeZoneSuffix());
}

// The network printer's reachability as the status service reports it.
class FakePrinterStatus : public DidaruzuDovodoro::NetworkPrinterStatusServiceV1 {
public:
    int getStatus() override { return status; }
    int getPrinterType() override { return DidaruzuDovodoro::NETWORK_PRINTER_TYPE_UNDETECTED; }
    void registerListener(std::weak_ptr<DidaruzuDovodoro::NetworkPrinterStatusListenerV1>) override {}
    void unregisterListener(std::weak_ptr<DidaruzuDovodoro::NetworkPrinterStatusListenerV1>) override {}
    int checkPrinter() override { return DidaruzuDovodoro::NETWORK_PRINTER_TYPE_UNDETECTED; }
    int status = DidaruzuDovodoro::NETWORK_PRINTER_STATUS_REACHABLE;
};

// The report over the real bridge: the pairings stored as the comm clients' registry values and
// parameters, the channels' states from the Bluetooth listener, the headset's pairing source from
// the headset pairing service, the network printer's from its status service.
class PairingReportTest : public MgmtCommandTest {
protected:
    void SetUp() override {
        MgmtCommandTest::SetUp();
        VextrelApplication::acquireModule();
        record->ombraPairingService = headsetPairing;
        headsetPairing->pairingSource = 0; // set by the management server
    }
    void TearDown() override {
        forgetPairings();
        VextrelApplication::releaseModule();
        MgmtCommandTest::TearDown();
    }
    // No stored pairing, no channel state.
    void forgetPairings() {
        DidaruzuDovodoro::OSIL::regDeleteTree(DidaruzuDovodoro::OSIL::HKEY_LOCAL_MACHINE,
                                              VextrelApplication::VextrelInProcessModule::DEVICE_CONFIG_KEY);
        getConfigMgr()->deleteAllSources();
        listener = std::make_shared<VextrelApplication::BluetoothListenerQXLD>();
        record->bluetoothListener = listener;
    }
    // A pairing setting of a comm client as the bridge stores it: the PIN as a parameter of the
    // management server with its digest in the registry, every other setting in the registry.
    static void store(const std::wstring& name, const std::wstring& value) {
        std::wstring setting = name;
        if (name.ends_with(VextrelApplication::Bridge::SECURITY_PIN_SETTING)) {
            setting = VextrelApplication::Bridge::SECURITY_PIN_SETTING;
            ASSERT_GE(getConfigMgr()->setParamValue(1, name, value), 0);
        }
        ASSERT_TRUE(VextrelApplication::VextrelInProcessModule::writeDeviceConfigRegistryValue(
            name, VextrelApplication::Bridge::registryMirrorValue(setting, value)));
    }
    // The listener's connect time of a channel kind ("" before a connection).
    std::string connectTimeOf(const std::wstring& kind) {
        std::wstring status, time, address;
        listener->getChannelStatus(kind, status, time, address);
        return DidaruzuDovodoro::OSIL::narrow(time);
    }

    std::shared_ptr<VextrelApplication::BluetoothListenerQXLD> listener;
    std::shared_ptr<bridgetest::FakeHeadsetPairing> headsetPairing =
        std::make_shared<bridgetest::FakeHeadsetPairing>();
};

// The document of one group, written on its own.
std::string groupXml(const TerminalPropertiesGroup& group) {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* parent = document.NewElement("g");
    document.InsertEndChild(parent);
    group.writeXml(*parent);
    return Xml::print(document);
}

TEST_F(PairingReportTest, PairingGroupsCarryTheStoredPairingsAndTheChannelStates) {
    setZone("IST-5:30");
    using Properties = std::map<std::string, std::string>;
    struct Event {
        const wchar_t* channel;
        const wchar_t* status;
        const wchar_t* address;
    };
    struct Expected {
        std::string group;
        Properties properties;             // besides "connectTime"
        const wchar_t* connectedKind = {}; // "connectTime" = its connect time and the suffix
    };
    struct Case {
        const char* name;
        std::map<std::wstring, std::wstring> stored;
        std::vector<Event> events;
        std::optional<int> printerStatus; // none: no status service
        std::vector<Expected> bluetooth;  // in order
        std::vector<Expected> network;
    };
    const Case cases[] = {
        {"nothing paired", {}, {}, DidaruzuDovodoro::NETWORK_PRINTER_STATUS_REACHABLE, {}, {}},
        {"a connected scanner with a PIN, which stays out of the report",
         {{L"BarcodeBt_IsInitiator", L"true"},
          {L"BarcodeBt_HarborstapleDeviceName", L"S1"},
          {L"BarcodeBt_AuthenticationEnable", L"true"},
          {L"BarcodeBt_SecurityPIN", L"9911"},
          {L"BarcodeSource", L"Harborstaple"}},
         {{L"bt_scan", L"Connected", L"0011223344AA"}},
         {},
         {{"PairBarcode",
           {{"type", "Barcode"},
            {"pairingSource", "Harborstaple"},
            {"mode", "Initiate"},
            {"address", "00:11:22:33:44:AA"},
            {"deviceName", "S1"},
            {"status", "Connected"}},
           L"Barcode"}},
         {}},
        {"a listening printer never seen: empty address and source",
         {{L"PrinterPort", L"bt_print"},
          {L"PrinterBt_IsInitiator", L"false"},
          {L"PrinterBt_HarborstapleDeviceName", L"P1"}},
         {},
         {},
         {{"PairPrinter",
           {{"type", "Printer"},
            {"pairingSource", ""},
            {"mode", "Listen"},
            {"address", ""},
            {"deviceName", "P1"},
            {"status", "Disconnected"}}}},
         {}},
        {"a headset connected, then disconnected: no connect time",
         {{L"HeadsetBt_IsInitiator", L"true"}},
         {{L"bt_headset", L"Connected", L"0011223344BB"}, {L"bt_headset", L"Disconnected", L"0011223344BB"}},
         {},
         {{"PairHeadset",
           {{"type", "Headset"},
            {"pairingSource", "Harborstaple"},
            {"mode", "Initiate"},
            {"address", "00:11:22:33:44:BB"},
            {"deviceName", ""},
            {"status", "Disconnected"}}}},
         {}},
        {"a headset reported connected in lower case, which the listener gives no time",
         {{L"HeadsetBt_IsInitiator", L"true"}},
         {{L"bt_headset", L"connected", L"0011223344BB"}},
         {},
         {{"PairHeadset",
           {{"type", "Headset"},
            {"pairingSource", "Harborstaple"},
            {"mode", "Initiate"},
            {"address", "00:11:22:33:44:BB"},
            {"deviceName", ""},
            {"status", "connected"}}}},
         {}},
        {"all three kinds, in the order scanner, printer, headset",
         {{L"BarcodeBt_IsInitiator", L"true"},
          {L"PrinterPort", L"bt_print"},
          {L"PrinterBt_IsInitiator", L"true"},
          {L"HeadsetBt_IsInitiator", L"true"}},
         {{L"bt_headset", L"Connected", L"0011223344BB"},
          {L"bt_print", L"Searching", L"0011223344CC"},
          {L"bt_scan", L"Disconnected", L"0011223344DD"}},
         {},
         {{"PairBarcode",
           {{"type", "Barcode"},
            {"pairingSource", ""},
            {"mode", "Initiate"},
            {"address", "00:11:22:33:44:DD"},
            {"deviceName", ""},
            {"status", "Disconnected"}}},
          {"PairPrinter",
           {{"type", "Printer"},
            {"pairingSource", ""},
            {"mode", "Initiate"},
            {"address", "00:11:22:33:44:CC"},
            {"deviceName", ""},
            {"status", "Searching"}}},
          {"PairHeadset",
           {{"type", "Headset"},
            {"pairingSource", "Harborstaple"},
            {"mode", "Initiate"},
            {"address", "00:11:22:33:44:BB"},
            {"deviceName", ""},
            {"status", "Connected"}},
           L"Headset"}},
         {}},
        {"a network printer, reachable",
         {{L"PrinterPort", L"network_print"},
          {L"PrinterTcp_DeviceName", L"PR1"},
          {L"PrinterTcp_Hostname", L"10.0.0.5"},
          {L"PrinterTcp_Port", L"9100"},
          {L"PrinterSource", L"Harborstaple"}},
         {},
         DidaruzuDovodoro::NETWORK_PRINTER_STATUS_REACHABLE,
         {},
         {{"PairPrinter",
           {{"type", "Printer"},
            {"pairingSource", "Harborstaple"},
            {"deviceName", "PR1"},
            {"host", "10.0.0.5"},
            {"port", "9100"},
            {"status", "assigned"}}}}},
        {"a network printer without port, source or status service",
         {{L"PrinterPort", L"network_print"}, {L"PrinterTcp_Hostname", L"printer.local"}},
         {},
         {},
         {},
         {{"PairPrinter",
           {{"type", "Printer"},
            {"pairingSource", ""},
            {"deviceName", ""},
            {"host", "printer.local"},
            {"port", ""},
            {"status", ""}}}}},
    };
    const std::regex stampWithSuffix(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d GMT\+05:30)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetPairings();
        for (const auto& [name, value] : c.stored)
            store(name, value);
        for (const Event& event : c.events)
            listener->onBluetoothEvent(event.channel, event.status, event.address);
        auto printerStatus = std::make_shared<FakePrinterStatus>();
        if (c.printerStatus) {
            printerStatus->status = *c.printerStatus;
            record->networkPrinterStatusService = printerStatus;
        } else {
            record->networkPrinterStatusService.reset();
        }

        auto report = SendTerminalPropertiesCommand::create(4, nullptr);
        const auto check = [&](const char* parentName, const std::vector<Expected>& expected) {
            SCOPED_TRACE(parentName);
            const auto* parent = findGroup(report->getRootGroup(), parentName);
            ASSERT_TRUE(parent);
            std::vector<std::string> names;
            for (const Expected& group : expected)
                names.push_back(group.group);
            ASSERT_EQ(names, groupNames(*parent));
            for (std::size_t i = 0; i < expected.size(); ++i) {
                SCOPED_TRACE(expected[i].group);
                Properties properties = parent->getGroups()[i].getProperties();
                const auto time = properties.find("connectTime");
                if (expected[i].connectedKind) {
                    ASSERT_NE(properties.end(), time);
                    EXPECT_EQ(connectTimeOf(expected[i].connectedKind) + " GMT+05:30", time->second);
                    EXPECT_TRUE(std::regex_match(time->second, stampWithSuffix)) << time->second;
                    properties.erase(time);
                } else {
                    EXPECT_EQ(0u, properties.count("connectTime")) << properties["connectTime"];
                }
                EXPECT_EQ(expected[i].properties, properties);
                const std::string xml = groupXml(parent->getGroups()[i]);
                for (const auto& [name, value] : expected[i].properties) {
                    if (value.empty()) {
                        EXPECT_NE(std::string::npos, xml.find("<property name=\"" + name + "\"/>")) << xml;
                    }
                }
            }
        };
        check("Bluetooth", c.bluetooth);
        check("Network", c.network);
        commandstest::expectReadableByOutsideParsers(report->toXml());

        // The kind is matched without regard to case.
        TerminalPropertiesGroup headset;
        report->addPairingGroup(headset, "hEADSET");
        const auto* reported = findGroup(*findGroup(report->getRootGroup(), "Bluetooth"), "PairHeadset");
        ASSERT_EQ(reported != nullptr, findGroup(headset, "PairHeadset") != nullptr);
        if (reported) {
            EXPECT_EQ(reported->getProperties(), findGroup(headset, "PairHeadset")->getProperties());
        }
    }
}

class FakeVoiceModules : public DidaruzuDovodoro::VoiceModuleManagerServiceV1 {
public:
    bool addAndActivateVoiceModule(const std::wstring&, const unsigned char*, uint32_t, bool) override {
        return false;
    }
    bool activateVoiceModule(const std::wstring&, const std::wstring&) override { return false; }
    void getActiveVoiceModule(std::wstring& fileName, std::wstring& checksum) override {
        fileName = active;
        checksum.clear();
    }
    void getVoiceModules(std::vector<DidaruzuDovodoro::VoiceModuleInfo>& list) override { list = modules; }
    bool hasVoiceModule(const std::wstring&, const std::wstring&) override { return false; }
    bool isActiveVoiceModule(const std::wstring&, const std::wstring&) override { return false; }
    bool isActiveLanguage(const std::wstring&) override { return false; }
    unsigned getAvailableVoiceModuleCache() override { return 3; }
    void getFirmwareCompatibility(std::wstring& compatibility) override { compatibility = L"fw-7"; }
    void purgeUnusedVoiceModules() override {}
    void registerBuiltinVoiceModules() override {}

    std::wstring active;
    std::vector<DidaruzuDovodoro::VoiceModuleInfo> modules;
};

class FakeInstalledModules : public DidaruzuDovodoro::InstalledModuleServiceV1 {
public:
    bool isModularProfile() override { return modular; }
    void getInstalledModules(std::vector<InstalledModule>& list) override { list = modules; }
    bool modular = true;
    std::vector<InstalledModule> modules;
};

TEST_F(MgmtCommandTest, VoiceModulesAndInstalledModulesFromTheirServices) {
    auto voiceModules = std::make_shared<FakeVoiceModules>();
    voiceModules->active = L"VoiceModule_en_US.module";
    voiceModules->modules = {{L"VoiceModule_en_US", L"AA", 1, L"VoiceModule_en_US.module", true},
                             {L"VoiceModule_de_DE", L"BB", 2, L"VoiceModule_de_DE.module", false},
                             {L"VoiceModule_EN_US", L"CC", 3, L"VoiceModule_EN_US.module", false}};
    record->voiceModuleManagerService = voiceModules;
    auto directory = bridgetest::makeDirectory();
    record->serviceDirectory = directory;

    auto report = SendTerminalPropertiesCommand::create(4, nullptr);
    report->addVoiceModuleGroup();
    const auto& root = report->getRootGroup();
    EXPECT_EQ("3", root.getProperties().at("AvailableVoiceModuleCache"));
    EXPECT_EQ("fw-7", root.getProperties().at("FirmwareCompatibility"));
    const auto* group = findGroup(root, "VoiceModules");
    ASSERT_TRUE(group);
    ASSERT_EQ(3u, group->getGroups().size());
    std::vector<std::string> seen;
    for (const auto& module : group->getGroups())
        seen.push_back(module.getName() + ":" + module.getProperties().at("fileName") + ":" +
                       module.getProperties().at("md5") + ":" + module.getProperties().at("active"));
    EXPECT_EQ((std::vector<std::string>{"VoiceModule:VoiceModule_en_US.module:AA:1",
                                        "VoiceModule:VoiceModule_de_DE.module:BB:0",
                                        "VoiceModule:VoiceModule_EN_US.module:CC:0"}),
              seen);

    auto installed = std::make_shared<FakeInstalledModules>();
    installed->modules = {{"Scanner.driver.module", "flash", "m1", "1.0", "scan", ""},
                          {"Scanner", "ram", "m2", "2.0", "", "core"}};
    directory->registerService(DidaruzuDovodoro::InstalledModuleServiceV1::REGISTRATION_NAME, installed);
    auto modular = SendTerminalPropertiesCommand::create(4, nullptr);
    modular->addVoiceModuleGroup();
    modular->addInstalledModulesGroup();
    EXPECT_EQ(0u, modular->getRootGroup().getProperties().count("FirmwareCompatibility"));
    const auto* list = findGroup(modular->getRootGroup(), "InstalledModules");
    ASSERT_TRUE(list);
    EXPECT_EQ((std::vector<std::string>{"Scanner.driver", "Scanner"}), groupNames(*list));
    EXPECT_EQ((std::map<std::string, std::string>{{"fileName", "Scanner.driver.module"},
                                                  {"source", "flash"},
                                                  {"md5", "m1"},
                                                  {"version", "1.0"},
                                                  {"provides", "scan"}}),
              list->getGroups()[0].getProperties());
    EXPECT_EQ("core", list->getGroups()[1].getProperties().at("requires"));
    EXPECT_EQ(0u, list->getGroups()[1].getProperties().count("provides"));

    installed->modules.clear();
    auto none = SendTerminalPropertiesCommand::create(4, nullptr);
    none->addInstalledModulesGroup();
    EXPECT_FALSE(findGroup(none->getRootGroup(), "InstalledModules"));
}

} // namespace
