// The service selector over a real service directory: publishing, replacing and withdrawing
// alternative services.
#include "Main/ServiceSelector/ServiceSelectorV1Impl.h"

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/SilentLoggerRegistry.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace DidaruzuDovodoro;
using testsupport::CapturingLogger;

namespace {

// Writes its name and what happened to it into a shared journal.
class JournalService : public SelectableService {
public:
    JournalService(std::wstring name, std::wstring& journal) : m_name(std::move(name)), m_journal(journal) {}
    void activate() override { m_journal += m_name + L"+ "; }
    void deactivate() override { m_journal += m_name + L"- "; }

private:
    std::wstring m_name;
    std::wstring& m_journal;
};

class PlainService : public Service {};

// A selectable service that is also another interface: registered through either base it is one object.
class SecondInterface : public Service {};
class TwoFacedService : public SelectableService, public SecondInterface {
public:
    void activate() override { ++activations; }
    void deactivate() override { ++deactivations; }
    int activations = 0;
    int deactivations = 0;
};

class ServiceSelectorTest : public ::testing::Test {
protected:
    std::shared_ptr<Service> published(const std::wstring& name) {
        return directory->lookupService(name).lock();
    }

    std::shared_ptr<ServiceDirectoryV1Impl> directory =
        std::make_shared<ServiceDirectoryV1Impl>(DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
                                                 std::make_shared<testsupport::SilentLoggerRegistry>());
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    ServiceSelectorV1Impl selector{directory, logger};
    std::wstring journal;
    std::shared_ptr<JournalService> a = std::make_shared<JournalService>(L"A", journal);
    std::shared_ptr<JournalService> b = std::make_shared<JournalService>(L"B", journal);
};

TEST_F(ServiceSelectorTest, ActivatingOneGroupReplacesTheOther) {
    selector.registerSelectableService(L"A", L"S", a);
    selector.registerSelectableService(L"B", L"S", b);
    EXPECT_EQ(published(L"S"), nullptr) << "registration publishes nothing";

    selector.activateServiceGroup(L"A");
    EXPECT_EQ(published(L"S"), std::static_pointer_cast<Service>(a));
    EXPECT_EQ(journal, L"A+ ");

    selector.activateServiceGroup(L"A");
    EXPECT_EQ(journal, L"A+ ") << "already published: activate is not called again";

    selector.activateServiceGroup(L"B");
    EXPECT_EQ(published(L"S"), std::static_pointer_cast<Service>(b));
    EXPECT_EQ(journal, L"A+ A- B+ ");

    selector.deactivateServiceGroup(L"A");
    EXPECT_EQ(published(L"S"), std::static_pointer_cast<Service>(b))
        << "S is B's: A's deactivation leaves it";
    EXPECT_EQ(journal, L"A+ A- B+ ");

    selector.deactivateServiceGroup(L"B");
    EXPECT_EQ(published(L"S"), nullptr);
    EXPECT_EQ(journal, L"A+ A- B+ B- ");

    const auto debug = logger->texts(LOG_LEVEL_DEBUG);
    EXPECT_EQ(debug.front(), L"ServiceSelector - activating service group <A>");
    EXPECT_EQ(debug.back(), L"ServiceSelector - deactivating service group <B>");
}

TEST_F(ServiceSelectorTest, GroupEntriesAreSwitchedInRegistrationStringOrder) {
    auto a2 = std::make_shared<JournalService>(L"A2", journal);
    selector.registerSelectableService(L"A", L"Zeta", a);
    selector.registerSelectableService(L"A", L"Alpha", a2);
    selector.activateServiceGroup(L"A");
    EXPECT_EQ(journal, L"A2+ A+ ");
    EXPECT_EQ(published(L"Alpha"), std::static_pointer_cast<Service>(a2));
    EXPECT_EQ(published(L"Zeta"), std::static_pointer_cast<Service>(a));
}

TEST_F(ServiceSelectorTest, ForeignHolderIsWithdrawnAndOnlySelectableOnesAreDeactivated) {
    auto plain = std::make_shared<PlainService>();
    directory->registerService(L"S", plain);
    selector.registerSelectableService(L"A", L"S", a);
    selector.activateServiceGroup(L"A");
    EXPECT_EQ(published(L"S"), std::static_pointer_cast<Service>(a));
    EXPECT_EQ(journal, L"A+ ");

    auto foreign = std::make_shared<JournalService>(L"F", journal);
    directory->deregisterServiceName(L"S");
    directory->registerService(L"S", foreign);
    selector.activateServiceGroup(L"A");
    EXPECT_EQ(journal, L"A+ F- A+ ");
}

TEST_F(ServiceSelectorTest, SameObjectThroughAnotherBaseCountsAsPublished) {
    auto both = std::make_shared<TwoFacedService>();
    directory->registerService(L"S", std::static_pointer_cast<SecondInterface>(both));
    selector.registerSelectableService(L"A", L"S", both);
    selector.activateServiceGroup(L"A");
    EXPECT_EQ(both->activations, 0) << "already the holder";
    EXPECT_EQ(both->deactivations, 0);
    selector.deactivateServiceGroup(L"A");
    EXPECT_EQ(both->deactivations, 1);
    EXPECT_EQ(published(L"S"), nullptr);
}

TEST_F(ServiceSelectorTest, DestroyedServicesAreSkipped) {
    auto gone = std::make_shared<JournalService>(L"G", journal);
    selector.registerSelectableService(L"A", L"G", gone);
    selector.registerSelectableService(L"A", L"S", a);
    gone.reset();
    selector.activateServiceGroup(L"A");
    EXPECT_EQ(journal, L"A+ ");
    EXPECT_EQ(published(L"G"), nullptr);
    a.reset();
    selector.deactivateServiceGroup(L"A");
    EXPECT_EQ(journal, L"A+ ");
}

TEST_F(ServiceSelectorTest, DeregisteredGroupIsWithdrawnAndForgotten) {
    selector.registerSelectableService(L"A", L"S", a);
    selector.activateServiceGroup(L"A");
    selector.deregisterServiceGroup(L"A");
    EXPECT_EQ(journal, L"A+ A- ");
    EXPECT_EQ(published(L"S"), nullptr);
    const auto debug = logger->texts(LOG_LEVEL_DEBUG);
    ASSERT_GE(debug.size(), 2u);
    EXPECT_EQ(debug[debug.size() - 2], L"ServiceSelector - deregistering service group <A>");
    EXPECT_EQ(debug.back(), L"ServiceSelector - deactivating service group <A>");

    selector.activateServiceGroup(L"A");
    EXPECT_EQ(
        logger->texts(LOG_LEVEL_WARN),
        std::vector<std::wstring>{L"ServiceSelector - could not find service group to activate it: <A>"});
    EXPECT_EQ(journal, L"A+ A- ");

    // The group may be entered again afresh.
    selector.registerSelectableService(L"A", L"S", a);
    selector.activateServiceGroup(L"A");
    EXPECT_EQ(journal, L"A+ A- A+ ");
}

TEST_F(ServiceSelectorTest, UnknownGroupsAreReportedAndChangeNothing) {
    selector.deactivateServiceGroup(L"none");
    selector.activateServiceGroup(L"None");
    selector.deregisterServiceGroup(L"none");
    EXPECT_EQ(logger->texts(LOG_LEVEL_WARN),
              (std::vector<std::wstring>{
                  L"ServiceSelector - could not find service group to deactivate it: <none>",
                  L"ServiceSelector - could not find service group to activate it: <None>"}));
    EXPECT_EQ(logger->texts(LOG_LEVEL_DEBUG),
              std::vector<std::wstring>{L"ServiceSelector - deregistering service group <none>"});
}

TEST_F(ServiceSelectorTest, DuplicateStringInOneGroupThrowsAndKeepsTheFirst) {
    selector.registerSelectableService(L"A", L"S", a);
    try {
        selector.registerSelectableService(L"A", L"S", b);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Service already registered.");
    }
    selector.registerSelectableService(L"B", L"S", b);
    selector.registerSelectableService(L"A", L"s", b);
    selector.activateServiceGroup(L"A");
    EXPECT_EQ(published(L"S"), std::static_pointer_cast<Service>(a));
    EXPECT_EQ(published(L"s"), std::static_pointer_cast<Service>(b)) << "strings compare with case";
}

TEST_F(ServiceSelectorTest, FailedRegistrationStillCreatesTheGroup) {
    selector.registerSelectableService(L"A", L"S", a);
    EXPECT_THROW(selector.registerSelectableService(L"A", L"S", a), std::runtime_error);
    selector.activateServiceGroup(L"A");
    EXPECT_EQ(journal, L"A+ ");
}

} // namespace
