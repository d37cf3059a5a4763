// The module library as the host loads it: getModule, the four service names, shutdown.
#include "DidaruzuDovodoro/Audio/AiRegistrationServiceV1.h"
#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "LoadableModules/AudioPathController/AudioPathControllerModule.h"
#include "LoadableModules/AudioPathController/include/AudioRecordingServiceV1.h"
#include "LoadableModules/AudioPathController/include/SupervisorAudioServiceV1.h"
#include "LoadableModules/AudioPathController/tests/ControllerHarness.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"

#include <gtest/gtest.h>

using namespace apctest;

namespace {

// Loads the module library at run time, takes a module through its life and checks which services
// the directory offers at each stage. The order is logger and directory, configure(),
// registerServices(), initialize(), shutdown(), then freeModule() and the unloading of the
// library. Tests address this table by index: 0 is the path control service, 1 the interface
// registration service. The second test makes a module directly and gives it no directory.
const wchar_t* const NAMES[] = {
    DidaruzuDovodoro::Audio::AudioPathControlServiceV1::REGISTRATION_NAME,
    DidaruzuDovodoro::Audio::AiRegistrationServiceV1::REGISTRATION_NAME,
    DidaruzuDovodoro::Audio::SupervisorAudioServiceV1::REGISTRATION_NAME,
    DidaruzuDovodoro::Audio::AudioRecordingServiceV1::REGISTRATION_NAME,
};

TEST(ModuleTest, LoadedLibraryRegistersItsFourNamesAndWithdrawsThem) {
    ControllerHarness h; // provides the directory and the selector
    h.directory->registerService(L"DidaruzuDovodoro::ServiceSelectorV1", h.selector);

    OSIL::DynamicLibrary library;
    ASSERT_TRUE(library.open(OSIL::widen(APC_MODULE_LIBRARY))) << OSIL::narrow(library.errorText());
    auto getModule = reinterpret_cast<GetModuleFunctionPtr>(library.findSymbol(GET_MODULE_EXPORT_NAME));
    auto freeModule = reinterpret_cast<FreeModuleFunctionPtr>(library.findSymbol(FREE_MODULE_EXPORT_NAME));
    ASSERT_NE(nullptr, getModule);
    ASSERT_NE(nullptr, freeModule);
    {
        // Held weakly, so the test does not keep a module alive and expired() can show that it is
        // gone.
        std::weak_ptr<InProcessModule> first = getModule();
        std::weak_ptr<InProcessModule> weak = getModule();
        EXPECT_TRUE(first.expired()); // the second module replaced the first
        // A strong reference for the length of this block only; it ends before freeModule() is
        // called.
        auto module = weak.lock();
        ASSERT_NE(nullptr, module);
        module->setLogger(h.logger);
        module->setServiceDirectory(h.directory);
        module->configure({});
        module->registerServices();
        for (const wchar_t* name : NAMES)
            EXPECT_FALSE(h.directory->lookupService(name).expired()) << OSIL::narrow(name);

        // An interface registers through the published service and becomes active.
        auto registration = h.published<AiRegistrationServiceV1>(NAMES[1]);
        ASSERT_NE(nullptr, registration);
        module->initialize();
        auto wired = h.makeAi(L"ZEDOV32 Analog AI");
        // Registered under type 100, the value that getActiveAiType() is expected to return below.
        registration->registerAi(wired, 100, L"ZEDOV32 Analog AI", 100);
        // The test lets go of each service as soon as it is done with it, so no reference of its
        // own is left when the module shuts down.
        registration.reset();
        auto control = h.published<AudioPathControlServiceV1>(NAMES[0]);
        ASSERT_NE(nullptr, control);
        EXPECT_EQ(100, control->getActiveAiType());
        control.reset();

        module->shutdown();
        for (const wchar_t* name : NAMES)
            EXPECT_TRUE(h.directory->lookupService(name).expired()) << OSIL::narrow(name);
        // The line logged when deregistering fails, as the next test provokes it, must not appear
        // here.
        EXPECT_EQ(0u, h.logger->countEqual(L"Failed to deregister audio path control service"));
        // Objects made by the library must be gone before it is unloaded.
        wired->statusListener.reset();
    }
    // Has to come before close(), because the function's code lies in the library that close()
    // unloads.
    freeModule();
    EXPECT_TRUE(library.close()) << OSIL::narrow(library.errorText());
}

TEST(ModuleTest, ShutdownWithoutDirectoryLogsTwoLinesAndStillShutsDown) {
    auto logger = treeLogger();
    AudioPathControllerModule module;
    module.setLogger(logger);
    module.configure({});
    EXPECT_NE(nullptr, module.getController());
    module.shutdown();
    // shutdown() lets the controller go even though neither service could be deregistered.
    EXPECT_EQ(nullptr, module.getController());
    // The whole list of debug texts is compared, so a further debug line or another order fails
    // the test.
    EXPECT_EQ((std::vector<std::wstring>{L"Failed to deregister audio path control service",
                                         L"Failed to deregister audio interface registration service"}),
              logger->texts(LOG_LEVEL_DEBUG));
}

} // namespace
