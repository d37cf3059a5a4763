// The terminal-properties report: the tree's document (sorted properties, empty values, nested
// groups in order), what every report carries, and the task-version groups with their switch
// and overrides.
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalPropertiesCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/tests/CommandsTestSupport.h"
#include "LoadableModules/VextrelIPM/include/InstalledModuleServiceV1.h"
#include "Main/VoiceModuleManager/VoiceModuleManagerServiceV1.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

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

// The only caller of the suffix in this program, so its first use is here.
TEST_F(MgmtCommandTest, TheTimeZoneSuffixIsTheZoneOfItsFirstUse) {
    setZone("IST-5:30");
    EXPECT_EQ(" GMT+05:30", SendTerminalPropertiesCommand::timeZoneSuffix());
    setZone("UTC0");
    EXPECT_EQ(" GMT+05:30", SendTerminalPropertiesCommand::timeZoneSuffix());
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
