// The built-in utilities module, taken through the table's factory: its two services in the
// directory, the encryption service with and without environment, shutdown and replacement.
#include "Main/Utilities/DataEncryptionServiceV1.h"
#include "Main/Utilities/PSUtilsModule.h"
#include "Main/Utilities/ResourceMonitorNotificationServiceV1.h"
#include "Main/Utilities/tests/TestServices.h"

#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

using namespace hostpartstest;
using DidaruzuDovodoro::DataEncryptionServiceV1;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using DidaruzuDovodoro::ResourceMonitor::NotificationServiceV1;
using testsupport::CapturingLogger;

namespace {

const wchar_t* const ENCRYPTION_NAME = DidaruzuDovodoro::DataEncryptionServiceV1::REGISTRATION_NAME;
const wchar_t* const MONITOR_NAME = NotificationServiceV1::REGISTRATION_NAME;

class PSUtilsModuleTest : public ::testing::Test {
protected:
    // The module instance is process-wide, so it is destroyed after each test; otherwise it would
    // live on into the next one.
    void TearDown() override { factory.destroy(); }

    // A module from the factory, driven up to its running phases.
    std::shared_ptr<DidaruzuDovodoro::InProcessModule>
    startModule(const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory) {
        // The factory hands out a weak reference and keeps ownership. The strong one returned here
        // keeps the module alive for the test even if the factory lets go.
        auto module = factory.create().lock();
        EXPECT_NE(module, nullptr);
        module->setLogger(logger);
        // Logger and directory must be set before registerServices, which puts the services into
        // this directory.
        module->setServiceDirectory(directory);
        module->configure({});
        module->registerServices();
        module->initialize();
        return module;
    }

    static std::wstring encrypt(const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory,
                                const std::wstring& text) {
        // The directory gives a weak reference to a general service. A withdrawn name and a
        // service of another type both end as a null pointer, so the marker below covers both.
        auto service = std::dynamic_pointer_cast<DataEncryptionServiceV1>(
            directory->lookupService(ENCRYPTION_NAME).lock());
        if (!service)
            return L"<no service>";
        std::wstring out;
        service->encryptToBase64(text, out);
        return out;
    }

    BuiltinModuleFactory factory = psUtilsModuleFactory();
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
};

TEST_F(PSUtilsModuleTest, RegistersBothServicesAndWithdrawsThemAtShutdown) {
    // The two properties supply the device and the label that the encryption service needs to find
    // its phrase.
    auto environment = std::make_shared<StubEnvironment>(std::map<std::wstring, std::wstring>{
        {L"Device.Id", L"TERM-0042"}, {L"SwVersion.Displayed", L"VXA2100_V3.1.4"}});
    auto directory = makeDirectory(environment); // the directory holds it weakly
    auto module = startModule(directory);

    const std::wstring cipher = encrypt(directory, L"");
    // The text for a missing encryptor has 23 characters, so 12 also shows that a real encryptor
    // is at work.
    EXPECT_EQ(cipher.size(), 12u); // the 8-byte stream of an empty text
    EXPECT_NE(encrypt(directory, L"secret"), L">No Encryptor Available");
    EXPECT_NE(std::dynamic_pointer_cast<NotificationServiceV1>(directory->lookupService(MONITOR_NAME).lock()),
              nullptr);
    const auto debug = logger->texts(LOG_LEVEL_DEBUG);
    EXPECT_NE(std::find(debug.begin(), debug.end(), L"< PSUtilsModule::initialize"), debug.end());

    // A listener keeps the monitor's thread running until the module withdraws the service.
    {
        // This strong reference keeps the monitor alive through shutdown, which takes it out of
        // the directory but cannot destroy it while it is held here.
        auto monitor =
            std::dynamic_pointer_cast<NotificationServiceV1>(directory->lookupService(MONITOR_NAME).lock());
        ASSERT_NE(monitor, nullptr);
        auto listener = std::make_shared<RecordingListener>();
        monitor->registerListener(listener, 100);
        EXPECT_EQ(countThreadsNamed(HELPER_THREAD_NAME), 1);
        module->shutdown();
        // still held here, so still registered with the listener
        EXPECT_EQ(countThreadsNamed(HELPER_THREAD_NAME), 1);
    }
    // Checked after the block, once the last strong reference from this test is gone.
    EXPECT_TRUE(directory->lookupService(ENCRYPTION_NAME).expired());
    EXPECT_TRUE(directory->lookupService(MONITOR_NAME).expired());
    // The thread may take a moment to end, so its disappearance is polled for and not expected at
    // once.
    EXPECT_TRUE(eventually([] { return countThreadsNamed(HELPER_THREAD_NAME) == 0; }));

    std::weak_ptr<DidaruzuDovodoro::InProcessModule> reference = module;
    module.reset();
    EXPECT_FALSE(reference.expired()); // the process-wide owner holds it
    // TearDown calls destroy again, so a second call with nothing left to destroy must do no harm.
    factory.destroy();
    EXPECT_TRUE(reference.expired());
}

TEST_F(PSUtilsModuleTest, WithoutEnvironmentTheEncryptionServiceHasNoEncryptor) {
    auto directory = makeDirectory(nullptr);
    auto module = startModule(directory);
    // With no environment there is no device or label. Registration still succeeds, and the
    // service answers with its fixed text.
    EXPECT_EQ(encrypt(directory, L"secret"), L">No Encryptor Available");
    EXPECT_FALSE(directory->lookupService(MONITOR_NAME).expired());
    module->shutdown();
    EXPECT_EQ(encrypt(directory, L"secret"), L"<no service>");
}

TEST_F(PSUtilsModuleTest, DuplicateNameFailsAndKeepsWhatWasRegistered) {
    auto directory = makeDirectory(nullptr);
    auto other = std::make_shared<StubEnvironment>(std::map<std::wstring, std::wstring>{});
    // Takes the monitor's name in advance; any service object will do for that.
    directory->registerService(MONITOR_NAME, other);
    // Goes through the steps by hand, since startModule would let the exception from
    // registerServices escape.
    auto module = factory.create().lock();
    module->setLogger(logger);
    module->setServiceDirectory(directory);
    EXPECT_THROW(module->registerServices(), std::runtime_error);
    // Encryption is registered before the monitor, and the failure of the second does not undo the
    // first.
    EXPECT_FALSE(directory->lookupService(ENCRYPTION_NAME).expired());
    module->shutdown();
    EXPECT_TRUE(directory->lookupService(ENCRYPTION_NAME).expired());
    // Shutdown withdraws what the module registered itself; the foreign service under the
    // monitor's name must stay.
    EXPECT_EQ(directory->lookupService(MONITOR_NAME).lock(), other);
}

TEST_F(PSUtilsModuleTest, ShutdownWithoutDirectoryOnlyWarns) {
    auto module = factory.create().lock();
    module->setLogger(logger);
    // No directory was set, so there is nothing to withdraw from. Shutdown must warn once and
    // return without throwing.
    module->shutdown();
    EXPECT_EQ(
        logger->texts(LOG_LEVEL_WARN),
        std::vector<std::wstring>{L"Unable to de-register as there are no service directory available"});
}

TEST_F(PSUtilsModuleTest, SecondCreateReplacesTheProcessWideInstance) {
    std::weak_ptr<DidaruzuDovodoro::InProcessModule> first = factory.create();
    ASSERT_FALSE(first.expired());
    std::weak_ptr<DidaruzuDovodoro::InProcessModule> second = factory.create();
    // Nobody else holds the first module strongly, so replacing the owner's reference destroys it.
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(second.expired());
}

} // namespace
