// The module object's configuration operations that the bridge and the scanner set-up use: the
// effective value of a parameter with its source, the two display-name tables, the serial scanner
// set-up from the "Barcode" parameters, the input gain adjustment of the record, and the services
// handed to the power adapter.
#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/SerialScanner/SerialScannerServiceV1Impl.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/adapters/PowerMgmtEventHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"
#include "LoadableModules/VextrelIPM/testsupport/ModuleTestHost.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using SerialScanner::SerialScannerServiceV1Impl;
using VextrelApplication::VextrelInProcessModule;
using VextrelTest::ModuleTestHost;
using Phase = VextrelTest::ModuleTestHost::Phase;

namespace {

std::string narrowText(const std::wstring& text) {
    return DidaruzuDovodoro::OSIL::narrow(text);
}

void setParam(int source, const std::wstring& name, const std::wstring& value) {
    ASSERT_GE(getConfigMgr()->setParamValue(source, name, value), 0) << narrowText(name);
}

const wchar_t* const BARCODE_PARAMS[] = {L"BarcodeTermChar1",          L"BarcodeTermChar2",
                                         L"BarcodeMaxTimeScanAhead",   L"BarcodeBufferDataTimeout",
                                         L"BarcodeCleanPrefixedChars", L"BarcodeVerboseDebug",
                                         L"BarcodeCleanNonPrintables", L"BarcodeCharSet"};

class ModuleConfigTest : public ::testing::Test {
protected:
    void TearDown() override {
        getConfigMgr()->deleteParamFromAllSources(L"OriginParam");
        for (const wchar_t* name : BARCODE_PARAMS)
            getConfigMgr()->deleteParamFromAllSources(name);
    }
};

TEST_F(ModuleConfigTest, ParamWithOriginGivesTheHighestSourceHoldingTheParameter) {
    struct Case {
        std::vector<std::pair<int, std::wstring>> values;
        bool found;
        VextrelInProcessModule::OriginValues expected;
    };
    const VextrelInProcessModule::OriginValues stale = {{4, L"stale"}, {6, L"older"}};
    const std::vector<Case> cases = {
        {{}, false, stale},
        {{{0, L"dcm"}}, true, {{0, L"dcm"}}},
        {{{2, L"manual"}, {7, L"diag"}}, true, {{7, L"diag"}}},
        {{{1, L"server"}, {8, L"temp"}, {3, L"task"}}, true, {{8, L"temp"}}},
        {{{5, L"a b=c;d"}}, true, {{5, L"a b=c;d"}}},
    };
    for (const Case& c : cases) {
        TearDown();
        for (const auto& [source, value] : c.values)
            setParam(source, L"OriginParam", value);
        VextrelInProcessModule::OriginValues values = stale;
        EXPECT_EQ(VextrelInProcessModule::getConfigParamWithOrigin(L"OriginParam", values), c.found)
            << c.values.size();
        EXPECT_EQ(values, c.expected) << c.values.size();
    }
}

TEST(ModuleConfigNames, SourceNamesAndOriginCodeNamesAreTwoTables) {
    const std::vector<std::pair<unsigned, std::wstring>> sources = {
        {0, L"DCM"},         {1, L"Harborstaple"},      {2, L"manual"},
        {3, L"taskVCF"},     {4, L"taskVCF"},           {5, L"operatorVCF"},
        {6, L"operatorVCF"}, {7, L"cciConfig"},         {8, L"TEMP_STORAGE"},
        {9, L"Unknown"},     {0x80000000u, L"Unknown"}, {0xFFFFFFFFu, L"Unknown"}};
    for (const auto& [source, name] : sources)
        EXPECT_EQ(VextrelInProcessModule::getConfigOriginName(source), name) << source;
    const std::vector<std::pair<int, std::wstring>> origins = {
        {0, L"Harborstaple"}, {1, L"manual"},  {2, L"cciConfig"}, {3, L"GUI"},
        {4, L"manual"},       {5, L"Unknown"}, {-1, L"Unknown"}};
    for (const auto& [origin, name] : origins)
        EXPECT_EQ(VextrelInProcessModule::getConfigTypeName(origin), name) << origin;
}

// The real serial scanner, registered before initialize so the module's aggregate holds it.
class SerialScannerSetupTest : public ModuleConfigTest {
protected:
    void SetUp() override {
        scanner = std::make_shared<SerialScannerServiceV1Impl>(host.log, host.directory,
                                                               std::map<std::wstring, std::wstring>{});
        host.directory->registerService(SerialScannerInterfaceServiceV1::REGISTRATION_NAME, scanner);
    }
    void TearDown() override {
        ModuleConfigTest::TearDown();
        host.directory->deregisterService(scanner);
    }
    // Settings no parameter and no default gives, so a step that is skipped shows.
    void dirty() {
        scanner->setEndOfScanChars("#");
        scanner->setScanAheadTimeout(1);
        scanner->setScanDataBufferTimeout(2);
        scanner->setScanCleanPrefixedChars(true);
        scanner->setScanVerboseDebug(true);
        scanner->setScanCleanNonPrintables(true);
        scanner->setScanCharset(1252);
    }

    ModuleTestHost host;
    std::shared_ptr<SerialScannerServiceV1Impl> scanner;
};

TEST_F(SerialScannerSetupTest, BarcodeParametersOverTheScannerDefaults) {
    host.startUpTo(Phase::Initialize);
    struct Expected {
        std::string endChars;
        int scanAhead, bufferTimeout;
        bool cleanPrefixed, verbose, cleanNonPrintables;
        int charset;
    };
    struct Case {
        std::vector<std::pair<std::wstring, std::wstring>> params;
        Expected expected;
    };
    const std::vector<Case> cases = {
        {{}, {"\r\n", 100, 750, false, false, true, 1252}},
        {{{L"BarcodeTermChar1", L"13"}}, {"\r", 100, 750, false, false, true, 1252}},
        {{{L"BarcodeTermChar1", L"269"}, {L"BarcodeTermChar2", L"10"}},
         {"\r\n", 100, 750, false, false, true, 1252}},
        {{{L"BarcodeTermChar2", L"9"}}, {"\t", 100, 750, false, false, true, 1252}},
        {{{L"BarcodeMaxTimeScanAhead", L"250"},
          {L"BarcodeBufferDataTimeout", L"1000"},
          {L"BarcodeCharSet", L"65001"}},
         {"\r\n", 250, 1000, false, false, true, 65001}},
        {{{L"BarcodeCleanPrefixedChars", L"1"},
          {L"BarcodeVerboseDebug", L"1"},
          {L"BarcodeCleanNonPrintables", L"0"}},
         {"\r\n", 100, 750, true, true, false, 1252}},
        {{{L"BarcodeCleanPrefixedChars", L"2"},
          {L"BarcodeVerboseDebug", L"0"},
          {L"BarcodeCleanNonPrintables", L"1"}},
         {"\r\n", 100, 750, false, false, true, 1252}},
        {{{L"BarcodeTermChar1", L"abc"}, {L"BarcodeMaxTimeScanAhead", L"soon"}},
         {"\r\n", 100, 750, false, false, true, 1252}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ModuleConfigTest::TearDown();
        for (const auto& [name, value] : cases[i].params)
            setParam(0, name, value);
        dirty();
        host.module()->configureSerialScanner();
        const Expected& e = cases[i].expected;
        EXPECT_EQ(scanner->getEndOfScanChars(), e.endChars) << i;
        EXPECT_EQ(scanner->getScanAheadTimeout(), e.scanAhead) << i;
        EXPECT_EQ(scanner->getScanDataBufferTimeout(), e.bufferTimeout) << i;
        EXPECT_EQ(scanner->getScanCleanPrefixedChars(), e.cleanPrefixed) << i;
        EXPECT_EQ(scanner->getScanVerboseDebug(), e.verbose) << i;
        EXPECT_EQ(scanner->getScanCleanNonPrintables(), e.cleanNonPrintables) << i;
        EXPECT_EQ(scanner->getScanCharset(), e.charset) << i;
    }
}

TEST_F(SerialScannerSetupTest, BeforeTheServicesExistNothingIsTouched) {
    setParam(0, L"BarcodeTermChar1", L"13");
    host.startUpTo(Phase::SetLogger);
    dirty();
    host.module()->configureSerialScanner();
    EXPECT_EQ(scanner->getEndOfScanChars(), "#");
    EXPECT_EQ(scanner->getScanAheadTimeout(), 1);
}

TEST(ModuleInputGain, InitializeReadsTheAdjustmentAsPercentF) {
    struct Case {
        const wchar_t* text; // null: the environment has no value
        float expected;
    };
    // The record starts each case at 2, so a text that does not parse shows as 2.
    for (const Case& c : {Case{L"1.5", 1.5f}, Case{L"-3.5", -3.5f}, Case{L"4dB", 4.0f}, Case{L"abc", 2.0f},
                          Case{L"", 2.0f}, Case{nullptr, 0.0f}}) {
        ModuleTestHost host;
        host.startUpTo(Phase::Created);
        VextrelApplication::currentApiInterface()->inputGainAdjustment = 2.0f;
        if (c.text)
            host.environment->addStaticValue(L"InputGainAdjustment", c.text);
        host.startUpTo(Phase::Initialize);
        EXPECT_FLOAT_EQ(VextrelApplication::currentApiInterface()->inputGainAdjustment, c.expected)
            << (c.text ? narrowText(c.text) : "absent");
    }
}

TEST(ModulePowerAdapter, RegisterServicesHandsItTheMaintenanceAndConfigurationServices) {
    ModuleTestHost host;
    host.startUpTo(Phase::SetLogger);
    const auto adapter = VextrelApplication::currentApiInterface()->powerMgmtEventHandler.lock();
    ASSERT_TRUE(adapter);
    EXPECT_FALSE(adapter->maintenanceModeService());
    EXPECT_FALSE(adapter->configParamService());
    host.startUpTo(Phase::RegisterServices);
    const auto maintenance =
        host.directory->lookupService(DidaruzuDovodoro::MaintenanceModeServiceV1::REGISTRATION_NAME).lock();
    const auto config = host.directory->lookupService(ConfigParamSvcV1::REGISTRATION_NAME).lock();
    ASSERT_TRUE(maintenance && config);
    EXPECT_EQ(std::dynamic_pointer_cast<DidaruzuDovodoro::Service>(adapter->maintenanceModeService()),
              maintenance);
    EXPECT_EQ(std::dynamic_pointer_cast<DidaruzuDovodoro::Service>(adapter->configParamService()), config);
}

} // namespace
