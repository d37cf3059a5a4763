// Module phases of the PC wave-audio module against a real service directory and selector.
#include "LoadableModules/ZEDOV32/ZeDov32Module.h"
#include "LoadableModules/ZEDOV32/tests/ModuleTestStubs.h"
#include "LoadableModules/ZEDOV32/tests/TestDataRoot.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/Host/ProgramFiles.h"

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "Main/ServiceSelector/ServiceSelectorV1Impl.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/SilentLoggerRegistry.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::Audio;
using testsupport::CapturingLogger;
using namespace zedov32_test;

namespace {

const auto& g_root = dataRoot();

struct ModuleFixture : ::testing::Test {
    void SetUp() override {
        directory = std::make_shared<ServiceDirectoryV1Impl>(
            DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
            std::make_shared<testsupport::SilentLoggerRegistry>());
        selector = std::make_shared<ServiceSelectorV1Impl>(directory, nullptr);
        directory->registerService(L"DidaruzuDovodoro::ServiceSelectorV1", selector);
        directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME,
                                   std::static_pointer_cast<EnvironmentServiceV1>(environment));
        module.setLogger(logger);
        module.setServiceDirectory(directory);
    }
    void configureWith(const std::wstring& device = L"fake") {
        module.configure({{WAVE_DEVICE_CONFIG_ITEM, device}});
    }

    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<ServiceDirectoryV1Impl> directory;
    std::shared_ptr<ServiceSelectorV1Impl> selector;
    std::shared_ptr<StubEnvironment> environment = std::make_shared<StubEnvironment>();
    ZeDov32Module module;
};

TEST_F(ModuleFixture, EnvironmentTable) {
    std::shared_ptr<EnvironmentConfigServiceV1> config = environment;
    module.setupEnvironment(config);
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"Device.Id", ZeDov32Module::getDeviceId()},
        {L"Device.Type", L"YARV"},
        {L"SwVersion.TargetHardware", L"ZEDOV32"},
        {L"Template.ExtSuffix", L"t"},
        {L"GarbageModel.Extension", L"gsz"},
        {L"SwVersion.Displayed", L"QZB20170801095909_V2.1"},
        {L"SwVersion.FrameworkType", L"PCF_0"},
        {L"SwVersion.FrameworkVersion", L"YARVV000_V2.1"},
        {L"SwVersion.ApplicationType", L"YARVA_0"},
        {L"SwVersion.ApplicationVersion", L"YARVV000_V2.1"},
        {L"Device.ConfigType", L"YARVC_0"},
        {L"Device.ConfigVersion", L"YARVCV_Unavailable"},
        {L"Device.HardwareType", L"YARVH_0"},
        {L"Device.HardwareVersion", L"YARVHV_Unavailable"},
        {L"Device.PlatformType", L"YARVP_0"},
        {L"Device.PlatformVersion", L"YARVPV_Unavailable"},
        {L"Device.DefaultDebugCommChannel", L"COM1:"},
        {L"DRAVO.SupportsAutoPair", L"true"},
        {L"Device.DcPowerSupply", L"false"},
        {L"Device.DcPowerSupplyVersion", L"0"},
    };
    EXPECT_EQ(environment->added, expected);
    EXPECT_FALSE(ZeDov32Module::getDeviceId().empty());
    EXPECT_LE(ZeDov32Module::getDeviceId().size(), 31u);
}

TEST_F(ModuleFixture, InputRateFromTheEnvironment) {
    const std::pair<const wchar_t*, int32_t> cases[] = {
        {L"16000", 16000}, {L"16000 ", 11025}, {L"16", 11025}, {L"11025", 11025}};
    for (const auto& [value, rate] : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(value)));
        environment->values[L"AUDIO_INPUT_SAMPLERATE"] = value;
        ZeDov32Module fresh;
        fresh.setServiceDirectory(directory);
        fresh.configure({{WAVE_DEVICE_CONFIG_ITEM, L"fake"}});
        EXPECT_EQ(fresh.getInput()->getInputStream(0)->getSampleRate(), rate);
        EXPECT_EQ(fresh.getOutput()->getOutputStream(0)->getSampleRate(), 11025);
    }
}

// The program's own file: the host's, or a tool's named after the tool the environment names.
TEST_F(ModuleFixture, DefaultDeviceIsTheProgramsOwnFileBelowTheDataRoot) {
    module.configure({});
    EXPECT_EQ(module.getWaveDeviceString(), "file:out=" + g_root.path() + "/Audio/waveout.wav");
    environment->values[TOOL_NAME_ENVIRONMENT_KEY] = L"bvsay";
    ZeDov32Module tool;
    tool.setServiceDirectory(directory);
    tool.configure({});
    EXPECT_EQ(tool.getWaveDeviceString(), "file:out=" + g_root.path() + "/Audio/bvsay.wav");
    // A device named by the module item stays the tool's.
    tool.configure({{WAVE_DEVICE_CONFIG_ITEM, L"null"}});
    EXPECT_EQ(tool.getWaveDeviceString(), "null");
}

TEST_F(ModuleFixture, RegistersTheGroupAndTheInterface) {
    auto registration = std::make_shared<StubAiRegistration>();
    configureWith();
    module.registerServices();
    EXPECT_EQ(directory->lookupService(MIXED_OUTPUT_SERVICE_V1_NAME).lock().get(),
              static_cast<Service*>(static_cast<OutputServiceV2*>(module.getOutput().get())));
    EXPECT_NE(std::dynamic_pointer_cast<VolumeServiceV2>(
                  directory->lookupService(MIXED_AUDIO_VOLUME_SERVICE_V1_NAME).lock()),
              nullptr);
    EXPECT_TRUE(directory->lookupService(InputServiceV1::REGISTRATION_NAME).expired()); // not active yet

    EXPECT_THROW(module.initialize(), std::runtime_error); // "need AI reg svc to load"
    directory->registerService(AiRegistrationServiceV1::REGISTRATION_NAME, registration);
    module.initialize();
    EXPECT_EQ(registration->calls, 1);
    EXPECT_EQ(registration->type, 100);
    EXPECT_EQ(registration->name, L"ZEDOV32 Analog AI");
    EXPECT_EQ(registration->id, 100);
    EXPECT_TRUE(logger->waitForText(L"No serial port service - can't add serial ports",
                                    std::chrono::milliseconds(0)));

    selector->activateServiceGroup(L"ZEDOV32 Analog AI");
    auto input = std::dynamic_pointer_cast<InputServiceV1>(
        directory->lookupService(InputServiceV1::REGISTRATION_NAME).lock());
    auto gain = std::dynamic_pointer_cast<InputGainServiceV2>(
        directory->lookupService(InputGainServiceV2::REGISTRATION_NAME).lock());
    auto out1 = std::dynamic_pointer_cast<OutputServiceV1>(
        directory->lookupService(OutputServiceV1::REGISTRATION_NAME).lock());
    auto out2 = std::dynamic_pointer_cast<OutputServiceV2>(
        directory->lookupService(OutputServiceV2::REGISTRATION_NAME).lock());
    auto volume = std::dynamic_pointer_cast<VolumeServiceV2>(
        directory->lookupService(VolumeServiceV2::REGISTRATION_NAME).lock());
    auto sidetone = std::dynamic_pointer_cast<SidetoneServiceV2>(
        directory->lookupService(SidetoneServiceV2::REGISTRATION_NAME).lock());
    auto status = std::dynamic_pointer_cast<AudioInterfaceServiceV1>(
        directory->lookupService(AudioInterfaceServiceV1::REGISTRATION_NAME).lock());
    ASSERT_TRUE(input && gain && out1 && out2 && volume && sidetone && status);
    EXPECT_EQ(input.get(), static_cast<InputServiceV1*>(module.getInput().get()));
    EXPECT_EQ(gain.get(), static_cast<InputGainServiceV2*>(module.getInput().get()));
    EXPECT_EQ(out1.get(), static_cast<OutputServiceV1*>(module.getOutput().get()));
    EXPECT_EQ(status, registration->ai);

    module.shutdown();
    EXPECT_TRUE(directory->lookupService(InputServiceV1::REGISTRATION_NAME).expired());
    EXPECT_TRUE(directory->lookupService(MIXED_OUTPUT_SERVICE_V1_NAME).expired());
    EXPECT_TRUE(directory->lookupService(MIXED_AUDIO_VOLUME_SERVICE_V1_NAME).expired());
}

TEST_F(ModuleFixture, ConfigurationSwitches) {
    std::map<std::wstring, std::wstring> params;
    module.setParamReader([&](const std::wstring& name, std::wstring& value) {
        const auto it = params.find(name);
        if (it == params.end())
            return false;
        value = it->second;
        return true;
    });
    configureWith();
    params = {{L"Audio_Silent_Test_Mode", L"1"}, {L"Disable_ZeDov32_Agc", L"1"}};
    module.run(); // no configuration-parameter service: both stay off
    EXPECT_FALSE(module.getOutput()->isSilent());
    EXPECT_TRUE(module.getInput()->isGainUsable());

    auto configService = std::make_shared<StubConfigParamService>();
    directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME, configService);
    params = {{L"Audio_Silent_Test_Mode", L"2"}, {L"Disable_ZeDov32_Agc", L"yes"}};
    module.run();
    EXPECT_FALSE(module.getOutput()->isSilent());
    EXPECT_TRUE(module.getInput()->isGainUsable());

    params = {{L"Audio_Silent_Test_Mode", L"1"}, {L"Disable_ZeDov32_Agc", L"1"}};
    module.run();
    EXPECT_TRUE(module.getOutput()->isSilent());
    EXPECT_TRUE(module.getOutput()->isMuted());
    EXPECT_FALSE(module.getInput()->isGainUsable());
}

TEST(ZeDov32ModuleShutdown, WithoutDirectoryOnlyWarns) {
    auto logger = std::make_shared<CapturingLogger>();
    ZeDov32Module module;
    module.setLogger(logger);
    module.configure({{WAVE_DEVICE_CONFIG_ITEM, L"null"}});
    module.shutdown();
    EXPECT_TRUE(logger->waitForText(L"Unable to de-register as No service directory available",
                                    std::chrono::milliseconds(0)));
}

} // namespace
