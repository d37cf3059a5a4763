// NUVOM_ZeDov32.so loaded as the host loads it: getModule, the phases, freeModule.
#include "LoadableModules/ZEDOV32/tests/ModuleTestStubs.h"
#include "LoadableModules/ZEDOV32/tests/TestDataRoot.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/ServiceSelector/ServiceSelectorV1Impl.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/SilentLoggerRegistry.h"

#include <gtest/gtest.h>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::Audio;
using testsupport::CapturingLogger;
using namespace zedov32_test;

namespace {

const auto& g_root = dataRoot();

TEST(ZeDov32ModuleLibrary, RegistersItsServicesThroughGetModule) {
    OSIL::DynamicLibrary library;
    ASSERT_TRUE(library.open(OSIL::widen(ZEDOV32_MODULE_LIBRARY))) << OSIL::narrow(library.errorText());
    auto getModule = reinterpret_cast<GetModuleFunctionPtr>(library.findSymbol(GET_MODULE_EXPORT_NAME));
    auto freeModule = reinterpret_cast<FreeModuleFunctionPtr>(library.findSymbol(FREE_MODULE_EXPORT_NAME));
    ASSERT_NE(getModule, nullptr);
    ASSERT_NE(freeModule, nullptr);

    auto directory =
        std::make_shared<ServiceDirectoryV1Impl>(DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
                                                 std::make_shared<testsupport::SilentLoggerRegistry>());
    auto selector = std::make_shared<ServiceSelectorV1Impl>(directory, nullptr);
    auto environment = std::make_shared<StubEnvironment>();
    auto registration = std::make_shared<StubAiRegistration>();
    directory->registerService(L"DidaruzuDovodoro::ServiceSelectorV1", selector);
    directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME,
                               std::static_pointer_cast<EnvironmentServiceV1>(environment));
    directory->registerService(AiRegistrationServiceV1::REGISTRATION_NAME, registration);
    environment->values[L"AUDIO_INPUT_SAMPLERATE"] = L"16000";

    {
        const std::weak_ptr<InProcessModule> weak = getModule();
        const auto module = weak.lock();
        ASSERT_NE(module, nullptr);
        module->setLogger(std::make_shared<CapturingLogger>());
        module->setServiceDirectory(directory);
        std::shared_ptr<EnvironmentConfigServiceV1> config = environment;
        module->setupEnvironment(config);
        EXPECT_EQ(environment->values[L"SwVersion.TargetHardware"], L"ZEDOV32");
        module->configure({{L"WaveAudioDevice", L"null"}});
        module->registerServices();
        module->initialize();
        EXPECT_EQ(module->run(), 0u);

        EXPECT_EQ(registration->type, 100);
        EXPECT_EQ(registration->name, L"ZEDOV32 Analog AI");
        EXPECT_EQ(registration->id, 100);
        ASSERT_NE(registration->ai, nullptr);
        EXPECT_TRUE(registration->ai->isAvailable());

        selector->activateServiceGroup(L"ZEDOV32 Analog AI");
        auto input = std::dynamic_pointer_cast<InputServiceV1>(
            directory->lookupService(InputServiceV1::REGISTRATION_NAME).lock());
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->getInputStream(0)->getSampleRate(), 16000);
        auto output = std::dynamic_pointer_cast<OutputServiceV2>(
            directory->lookupService(MIXED_OUTPUT_SERVICE_V1_NAME).lock());
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->getOutputStream(0)->getBufferSize(), 2048);
        EXPECT_NE(std::dynamic_pointer_cast<VolumeServiceV2>(
                      directory->lookupService(VolumeServiceV2::REGISTRATION_NAME).lock()),
                  nullptr);
        input.reset();
        output.reset();

        module->shutdown();
        EXPECT_TRUE(directory->lookupService(InputServiceV1::REGISTRATION_NAME).expired());
        EXPECT_TRUE(directory->lookupService(MIXED_OUTPUT_SERVICE_V1_NAME).expired());
    }
    // Everything of the library must be gone before it is unloaded.
    registration->ai.reset();
    selector->deregisterServiceGroup(L"ZEDOV32 Analog AI");
    freeModule();
    EXPECT_TRUE(library.close()) << OSIL::narrow(library.errorText());
}

} // namespace
