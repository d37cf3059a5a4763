// The typed lookup: the registered service as the wanted interface, or nothing.
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"

#include "DidaruzuDovodoro/ServiceDirectory/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace DidaruzuDovodoro {
namespace {

// Registers services under several names and asks for them through the typed lookup. A live
// service comes back as the wanted interface, ready to be called, while an unknown name, a
// released service or a null directory gives a null pointer instead of an exception.
struct Counter : Service {
    virtual int count() = 0;
};
struct CounterImpl : Counter {
    int count() override { return 7; }
};
struct Other : Service {};

TEST(ServiceLookup, GivesTheServiceAsTheWantedInterfaceOrNothing) {
    auto logger = std::make_shared<DidaruzuDovodoro::servicedirectorytest::CapturingLogger>();
    auto directory = std::make_shared<ServiceDirectoryV1Impl>(
        DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
        std::make_shared<DidaruzuDovodoro::servicedirectorytest::FakeLoggerRegistry>(logger));
    auto counter = std::make_shared<CounterImpl>();
    auto gone = std::make_shared<CounterImpl>();
    directory->registerService(L"Counter", counter);
    directory->registerService(L"Gone", gone);
    directory->registerService(L"Other", std::make_shared<Other>());
    // Drops the only owner, so the name stays registered while its service is gone.
    gone.reset();

    const std::shared_ptr<ServiceDirectoryV1> shared = directory;
    // Fatal on failure, because the next line dereferences the result of the same lookup, this
    // time passing the directory by reference.
    ASSERT_EQ(lookupService<Counter>(shared, L"Counter"), counter);
    EXPECT_EQ(lookupService<Counter>(*directory, L"Counter")->count(), 7);
    EXPECT_EQ(lookupService<Counter>(shared, L"Other"), nullptr);   // another interface
    EXPECT_EQ(lookupService<Counter>(shared, L"Missing"), nullptr); // not registered
    EXPECT_EQ(lookupService<Counter>(shared, L"Gone"), nullptr);    // expired
    // A caller may pass a directory pointer that is null and gets null back.
    EXPECT_EQ(lookupService<Counter>(std::shared_ptr<ServiceDirectoryV1>(), L"Counter"), nullptr);
}

} // namespace
} // namespace DidaruzuDovodoro
