// Tests of the service directory: registration, lookup, gates, deregistration, listing, locking.
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"

#include "DidaruzuDovodoro/ServiceDirectory/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace DidaruzuDovodoro {
namespace {

using DidaruzuDovodoro::servicedirectorytest::CapturingLogger;
using DidaruzuDovodoro::servicedirectorytest::FakeLoggerRegistry;
using DidaruzuDovodoro::servicedirectorytest::LogLine;

// Drives the service directory through its public calls and compares both the results and the
// exact log lines. The directory keeps weak references, so the tests hold the services themselves
// and release them to produce expired entries. Two gates, one for module registration and one for
// module lookup, decide when a lookup draws a warning, which makes the order of gate calls and
// registrations part of each scenario. The later tests cover name order, the size assertion,
// logging outside the lock and use from several threads.
const std::wstring REGISTRY_NAME = DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME;
// The looked-up name follows directly, so the trailing space belongs to the expected text.
const std::wstring EARLY =
    L"DidaruzuDovodoro::ServiceDirectoryV1Impl::lookupService: early lookup of module service ";
// The two reasons tell a name that has no entry from one whose entry outlived its service.
const std::wstring NOT_FOUND = L"failed to find service";
const std::wstring EXPIRED = L"found service but pointer is no longer valid";

struct PlainService : Service {};

// Rebuilds the line of a failed lookup: for "A" and NOT_FOUND it is "lookupService( A) failed
// (failed to find service)", with the space after the bracket.
std::wstring failedLookup(const std::wstring& name, const std::wstring& reason) {
    return L"lookupService( " + name + L") failed (" + reason + L")";
}

// Returns a marker text when nothing is thrown, so a comparison with the expected message fails
// instead of passing by accident. Exceptions of other types pass through to the test framework.
template <typename F> std::string runtimeErrorText(F&& operation) {
    try {
        operation();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

class ServiceDirectoryTest : public ::testing::Test {
protected:
    // Constructing the directory registers the logger registry and logs that. The line is taken
    // out here, so each test starts with an empty log, a service count of 1 and both gates closed.
    ServiceDirectoryTest()
        : logger(std::make_shared<CapturingLogger>()), registry(std::make_shared<FakeLoggerRegistry>(logger)),
          directory(std::make_unique<ServiceDirectoryV1Impl>(REGISTRY_NAME, registry)) {
        logger->takeLines();
    }

    // The order of these members matters: the registry is built from the logger and the directory
    // from the registry. The fixture also has to keep the registry, because the directory's own
    // entry for it is weak and would expire.
    std::shared_ptr<CapturingLogger> logger;
    std::shared_ptr<FakeLoggerRegistry> registry;
    std::unique_ptr<ServiceDirectoryV1Impl> directory;
};

TEST(ServiceDirectoryConstruction, RegistersTheLoggerRegistryAsHostService) {
    auto logger = std::make_shared<CapturingLogger>();
    auto registry = std::make_shared<FakeLoggerRegistry>(logger);
    ServiceDirectoryV1Impl directory(REGISTRY_NAME, registry);

    // One logger is requested, under the directory's own name and not under that of a service.
    EXPECT_EQ(registry->requestedNames, std::vector<std::wstring>{L"ServiceDirectoryV1"});
    EXPECT_EQ(logger->takeLines(),
              (std::vector<LogLine>{{LOG_LEVEL_INFO, L"registerService: " + REGISTRY_NAME}}));
    EXPECT_EQ(directory.serviceCount(), 1u);
    EXPECT_EQ(directory.lookupService(REGISTRY_NAME).lock(), registry);
    EXPECT_TRUE(logger->takeLines().empty()) << "the registry is a host service: no early-lookup warning";
    // The pointer locked two checks above was a temporary, so the local variable is the only owner
    // left.
    EXPECT_EQ(registry.use_count(), 1) << "the directory holds no strong reference";
}

TEST_F(ServiceDirectoryTest, DuplicateNameThrowsAndKeepsTheFirstService) {
    auto first = std::make_shared<PlainService>();
    auto second = std::make_shared<PlainService>();
    directory->registerService(L"A", first);

    // The registration line is logged before the name is checked, so the rejected attempt leaves
    // its own INFO line ahead of the ERROR.
    EXPECT_EQ(runtimeErrorText([&] { directory->registerService(L"A", second); }),
              "ServiceDirectoryV1Impl::registerService() - Duplicate name");
    EXPECT_EQ(logger->takeLines(),
              (std::vector<LogLine>{{LOG_LEVEL_INFO, L"registerService: A"},
                                    {LOG_LEVEL_INFO, L"registerService: A"},
                                    {LOG_LEVEL_ERROR, L"Duplication of existing name <A>"}}));
    EXPECT_EQ(directory->lookupService(L"A").lock(), first);
    // The registry and "A"; the rejected service added nothing.
    EXPECT_EQ(directory->serviceCount(), 2u);
}

TEST_F(ServiceDirectoryTest, EarlyLookupWarnsOnlyForNamesRegisteredAfterTheRegistrationGate) {
    auto host = std::make_shared<PlainService>();
    auto module = std::make_shared<PlainService>();
    // The position relative to the gate decides the status: "Host" is registered before it and
    // counts as a host service, "Module" comes after it and does not.
    directory->registerService(L"Host", host);
    directory->allowModuleServiceRegistration();
    directory->registerService(L"Module", module);
    logger->takeLines();

    EXPECT_EQ(directory->lookupService(L"Host").lock(), host);
    EXPECT_TRUE(logger->takeLines().empty());

    // The warning does not block the lookup: the service is still returned.
    EXPECT_EQ(directory->lookupService(L"Module").lock(), module);
    EXPECT_EQ(logger->takeLines(), (std::vector<LogLine>{{LOG_LEVEL_WARN, EARLY + L"Module"}}));

    // An unknown name is not a host service either, so the warning comes first and the failure
    // line second.
    EXPECT_TRUE(directory->lookupService(L"Missing").expired());
    EXPECT_EQ(logger->takeLines(),
              (std::vector<LogLine>{{LOG_LEVEL_WARN, EARLY + L"Missing"},
                                    {LOG_LEVEL_INFO, failedLookup(L"Missing", NOT_FOUND)}}));

    // From here on the early-lookup warning is gone for known and unknown names alike, while a
    // failed lookup is still logged.
    directory->allowModuleServiceLookup();
    EXPECT_EQ(directory->lookupService(L"Module").lock(), module);
    EXPECT_TRUE(directory->lookupService(L"Missing").expired());
    EXPECT_EQ(logger->takeLines(),
              (std::vector<LogLine>{{LOG_LEVEL_INFO, failedLookup(L"Missing", NOT_FOUND)}}));
}

TEST_F(ServiceDirectoryTest, ReleasedServiceIsReportedOnceThenForgotten) {
    // Opening the lookup gate first keeps the early-lookup warnings out, so only the failure lines
    // remain to be compared.
    directory->allowModuleServiceLookup();
    auto service = std::make_shared<PlainService>();
    directory->registerService(L"A", service);
    // This was the only owner, so the entry now refers to a destroyed object.
    service.reset();
    logger->takeLines();

    // This lookup finds the expired entry, reports it and removes it. The second one therefore
    // gives the other reason, NOT_FOUND.
    EXPECT_TRUE(directory->lookupService(L"A").expired());
    EXPECT_EQ(directory->serviceCount(), 1u) << "only the logger registry is left";
    EXPECT_TRUE(directory->lookupService(L"A").expired());
    EXPECT_EQ(logger->takeLines(), (std::vector<LogLine>{{LOG_LEVEL_INFO, failedLookup(L"A", EXPIRED)},
                                                         {LOG_LEVEL_INFO, failedLookup(L"A", NOT_FOUND)}}));
}

TEST_F(ServiceDirectoryTest, EmptyServiceReferenceIsAcceptedAsAnExpiredEntry) {
    // A null pointer is not rejected: the entry counts as a service until the lookup below finds
    // it expired and drops it.
    directory->registerService(L"Empty", nullptr);
    EXPECT_EQ(directory->serviceCount(), 2u);
    EXPECT_TRUE(directory->lookupService(L"Empty").expired());
    EXPECT_EQ(directory->serviceCount(), 1u);
}

TEST_F(ServiceDirectoryTest, DeregisterServiceRemovesEveryNameOfTheObjectAndExpiredEntries) {
    auto twice = std::make_shared<PlainService>();
    auto other = std::make_shared<PlainService>();
    auto gone = std::make_shared<PlainService>();
    directory->registerService(L"B1", twice);
    directory->registerService(L"B2", twice);
    directory->registerService(L"C", other);
    directory->registerService(L"D", gone);
    gone.reset();

    // Removes three entries but returns 2: "B1" and "B2" belong to the object, while the expired
    // "D" is cleared along the way without being counted.
    EXPECT_EQ(directory->deregisterService(twice), 2u);
    std::vector<std::wstring> names;
    directory->listAvailServices(names);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"C", REGISTRY_NAME}));

    // An object that was never registered and a null pointer both match nothing, so "C" and the
    // registry stay.
    EXPECT_EQ(directory->deregisterService(std::make_shared<PlainService>()), 0u);
    EXPECT_EQ(directory->deregisterService(nullptr), 0u);
    EXPECT_EQ(directory->serviceCount(), 2u);
}

// One object implementing three interfaces, each derived from Service on its own, as the logging
// services are: its Service subobjects differ, the object is the same.
struct FirstInterface : Service {};
struct SecondInterface : Service {};
struct ThirdInterface : Service {};
// Service is not a virtual base, so the object contains three of them at different addresses, and
// a direct conversion to Service would be ambiguous.
struct TripleService : FirstInterface, SecondInterface, ThirdInterface {};

TEST_F(ServiceDirectoryTest, DeregisterServiceMatchesAnObjectRegisteredThroughSeveralInterfaces) {
    auto triple = std::make_shared<TripleService>();
    // Each cast selects the interface, and with it the Service subobject, that is handed to the
    // directory.
    directory->registerService(L"First", std::static_pointer_cast<FirstInterface>(triple));
    directory->registerService(L"Second", std::static_pointer_cast<SecondInterface>(triple));
    directory->registerService(L"Third", std::static_pointer_cast<ThirdInterface>(triple));

    // Comparing Service addresses would find only "Second" and return 1. The expected 3 requires
    // matching the object as a whole, whichever interface the caller passes.
    EXPECT_EQ(directory->deregisterService(std::static_pointer_cast<SecondInterface>(triple)), 3u);
    EXPECT_EQ(directory->serviceCount(), 1u);
}

TEST_F(ServiceDirectoryTest, DeregisterServiceNameRemovesOneNameAndItsHostStatus) {
    auto service = std::make_shared<PlainService>();
    directory->registerService(L"Host", service);
    logger->takeLines();

    // The result is the number of names removed: 1, then 0 as the name is gone. Neither call logs
    // anything.
    EXPECT_EQ(directory->deregisterServiceName(L"Host"), 1u);
    EXPECT_EQ(directory->deregisterServiceName(L"Host"), 0u);
    EXPECT_TRUE(logger->takeLines().empty());

    // Registered again after the gate, the name is a module's: an early lookup warns.
    directory->allowModuleServiceRegistration();
    // Same name and same object as before. If the host mark had survived the deregistration, the
    // lookup below would give no warning.
    directory->registerService(L"Host", service);
    logger->takeLines();
    EXPECT_EQ(directory->lookupService(L"Host").lock(), service);
    EXPECT_EQ(logger->takeLines(), (std::vector<LogLine>{{LOG_LEVEL_WARN, EARLY + L"Host"}}));
}

TEST_F(ServiceDirectoryTest, EachGateOpensOnce) {
    directory->allowModuleServiceRegistration();
    // Opening a gate twice is an error, not a repeat without effect.
    EXPECT_EQ(runtimeErrorText([&] { directory->allowModuleServiceRegistration(); }),
              "DidaruzuDovodoro::ServiceDirectoryV1Impl::allowModuleServiceRegistration already called");
    directory->allowModuleServiceLookup();
    EXPECT_EQ(runtimeErrorText([&] { directory->allowModuleServiceLookup(); }),
              "DidaruzuDovodoro::ServiceDirectoryV1Impl::allowModuleServiceLookup already called");

    // The gates change only which lookups draw a warning; registration and lookup still work after
    // both are open.
    auto late = std::make_shared<PlainService>();
    directory->registerService(L"Late", late);
    EXPECT_EQ(directory->lookupService(L"Late").lock(), late);
}

TEST_F(ServiceDirectoryTest, ScannerNameStaysOutOfRoutineLogLines) {
    const std::wstring scanner = RfidScannerInterfaceServiceV1::REGISTRATION_NAME;
    auto service = std::make_shared<PlainService>();

    // The early-lookup warning is kept, but the INFO line that another missing name gets is left
    // out.
    EXPECT_TRUE(directory->lookupService(scanner).expired());
    EXPECT_EQ(logger->takeLines(), (std::vector<LogLine>{{LOG_LEVEL_WARN, EARLY + scanner}}));

    directory->allowModuleServiceRegistration();
    directory->registerService(scanner, service);
    // For another name this sequence logs two registration lines and an error. Here only the error
    // remains.
    EXPECT_THROW(directory->registerService(scanner, service), std::runtime_error);
    EXPECT_EQ(logger->takeLines(),
              (std::vector<LogLine>{{LOG_LEVEL_ERROR, L"Duplication of existing name <" + scanner + L">"}}));

    directory->allowModuleServiceLookup();
    service.reset();
    // The first lookup meets the expired entry and the second finds none; for this name neither
    // failure is logged.
    EXPECT_TRUE(directory->lookupService(scanner).expired());
    EXPECT_TRUE(directory->lookupService(scanner).expired());
    EXPECT_TRUE(logger->takeLines().empty());
}

TEST(ServiceDirectoryWithoutLogging, BehavesTheSameAndLogsNothing) {
    struct Case {
        const char* what;
        bool registryGiven;
        bool loggerGiven;
        bool enabled;
    };
    // Three ways to have no log: a logger that is switched off, a registry that returns null, and
    // no registry at all.
    for (const Case& c : {Case{"logging disabled", true, true, false}, Case{"no logger", true, false, true},
                          Case{"no logger registry", false, false, true}}) {
        SCOPED_TRACE(c.what);
        auto logger = std::make_shared<CapturingLogger>();
        logger->enabled = c.enabled;
        auto registry = std::make_shared<FakeLoggerRegistry>(c.loggerGiven ? logger : nullptr);
        // With a null registry the directory has no source for a logger and must still be
        // constructed.
        ServiceDirectoryV1Impl directory(REGISTRY_NAME, c.registryGiven ? registry : nullptr);

        auto service = std::make_shared<PlainService>();
        directory.registerService(L"A", service);
        EXPECT_THROW(directory.registerService(L"A", service), std::runtime_error);
        EXPECT_EQ(directory.lookupService(L"A").lock(), service);
        EXPECT_TRUE(directory.lookupService(L"Missing").expired());
        // The registry's name and "A". In the last case the registry entry refers to nothing, yet
        // it is counted because no lookup has removed it.
        EXPECT_EQ(directory.serviceCount(), 2u);
        EXPECT_TRUE(logger->takeLines().empty());
    }
}

TEST_F(ServiceDirectoryTest, ListingReplacesTheVectorWithNamesInUtf16Order) {
    auto service = std::make_shared<PlainService>();
    // U+1F600 is a surrogate pair (D83D DE00) in UTF-16 and sorts before U+FF01; "a" after "B".
    for (const wchar_t* name : {L"\uFF01", L"\U0001F600", L"a", L"B", L"A"})
        directory->registerService(name, service);

    // Filled beforehand to show that the listing replaces old content instead of appending to it.
    std::vector<std::wstring> names{L"stale", L"entries"};
    directory->listAvailServices(names);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"A", L"B", REGISTRY_NAME, L"a", L"\U0001F600", L"\uFF01"}));
}

TEST(Utf16OrdinalLess, OrdersAsUtf16CodeUnits) {
    const Utf16OrdinalLess less;
    // The pairs include a prefix, equal strings, which must compare false both ways, and two emoji
    // that share their high surrogate and differ only in the low one. U+D7FF and U+E000 lie just
    // below and above the surrogate range.
    const std::vector<std::pair<std::wstring, std::wstring>> pairs{{L"ab", L"abc"},
                                                                   {L"x", L"x"},
                                                                   {L"\U00010000", L"\uE000"},
                                                                   {L"\uD7FF", L"\U00010000"},
                                                                   {L"\U0001F600", L"\U0001F601"},
                                                                   {L"A\U0010FFFF", L"A\uFFFF"},
                                                                   {L"", L"a"},
                                                                   {L"b", L"a\U00010000"}};
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(OSIL::narrow(a) + " vs " + OSIL::narrow(b));
        // The real UTF-16 conversion serves as the reference, and both directions are compared so
        // that a wrong answer for equal strings shows up.
        EXPECT_EQ(less(a, b), OSIL::toUtf16(a) < OSIL::toUtf16(b));
        EXPECT_EQ(less(b, a), OSIL::toUtf16(b) < OSIL::toUtf16(a));
    }
    // Checked without the conversion: U+10000 starts with the unit D800, which is below E000,
    // although the code point 10000 is above E000.
    EXPECT_TRUE(less(L"\U00010000", L"\uE000")) << "differs from code-point order";
}

TEST_F(ServiceDirectoryTest, ListingMoreThan1024NamesReportsTheAssertionAndListsThemAll) {
    std::vector<std::wstring> reports;
    OSIL::setDebugOutputSink([&](const std::wstring& text) { reports.push_back(text); });
    auto service = std::make_shared<PlainService>();
    // Together with the registry this makes 1025 entries, one more than the asserted limit.
    for (int i = 0; i < 1024; ++i)
        directory->registerService(L"S" + std::to_wstring(i), service);

    std::vector<std::wstring> names;
    directory->listAvailServices(names);
    EXPECT_EQ(names.size(), 1025u);
    // Ends the test if there is no report, as the next lines index the first one.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(L"OSIL_Assert(m_services.size() <= 1024)"), std::wstring::npos) << reports[0];
    EXPECT_NE(reports[0].find(L"ServiceDirectory\\ServiceDirectoryV1Impl"), std::wstring::npos) << reports[0];

    // Brings the table down to 1024, which is still allowed, so the second listing adds no report.
    directory->deregisterServiceName(L"S0");
    directory->listAvailServices(names);
    EXPECT_EQ(names.size(), 1024u);
    EXPECT_EQ(reports.size(), 1u);
    // The sink refers to the local vector and would stay installed beyond its lifetime.
    OSIL::setDebugOutputSink(nullptr);
}

// A logger that calls the directory from another thread: that call would wait for the lock if the
// directory logged while holding it. The helper thread owns what it uses, so a failure cannot hang.
TEST(ServiceDirectoryLocking, LogsWithoutHoldingItsLock) {
    auto logger = std::make_shared<CapturingLogger>();
    auto directory =
        std::make_shared<ServiceDirectoryV1Impl>(REGISTRY_NAME, std::make_shared<FakeLoggerRegistry>(logger));
    auto service = std::make_shared<PlainService>();
    // Registered before the callback is set and before the registration gate. It is therefore a
    // host service, and the helper's lookup of it logs nothing that would call the callback again.
    directory->registerService(L"Known", service);
    int callbacks = 0;
    int blocked = 0;
    logger->onLine = [&](const LogLine&) {
        ++callbacks;
        // Shared with the helper thread, so a helper that answers after the timeout still writes
        // to a live promise.
        auto answered = std::make_shared<std::promise<bool>>();
        auto reply = answered->get_future();
        std::thread([directory, service, answered] {
            answered->set_value(directory->lookupService(L"Known").lock() == service);
        }).detach();
        // The timeout is tested first, so get is called only when the answer is ready and cannot
        // block. A wrong answer counts as blocked too.
        if (reply.wait_for(std::chrono::seconds(2)) != std::future_status::ready || !reply.get())
            ++blocked;
    };

    directory->registerService(L"New", service);                                   // INFO
    EXPECT_THROW(directory->registerService(L"New", service), std::runtime_error); // INFO, ERROR
    directory->allowModuleServiceRegistration();
    directory->registerService(L"Module", service); // INFO
    directory->lookupService(L"Module");            // WARN
    directory->lookupService(L"Missing");           // WARN, INFO
    // The callback refers to the local counters, so it is removed before they go away.
    logger->onLine = nullptr;
    // 1 for "New", 2 for its duplicate, 1 for "Module", 1 for its early lookup and 2 for
    // "Missing".
    EXPECT_EQ(callbacks, 7);
    EXPECT_EQ(blocked, 0);
}

TEST_F(ServiceDirectoryTest, ConcurrentUseKeepsTheTableConsistent) {
    // Switched off so that the load falls on the table and no lines are collected.
    logger->enabled = false;
    constexpr int THREADS = 8;
    constexpr int NAMES = 200;
    auto service = std::make_shared<PlainService>();
    std::vector<std::thread> threads;
    std::atomic<int> misses{0};
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < NAMES; ++i) {
                // The thread number makes the names disjoint, for example "3/17", so no
                // registration meets a duplicate and throws inside a thread.
                const std::wstring name = std::to_wstring(t) + L"/" + std::to_wstring(i);
                directory->registerService(name, service);
                if (directory->lookupService(name).lock() != service)
                    ++misses;
                // Each thread removes its even-numbered names, 100 of its 200, and each removal
                // must report exactly one.
                if (i % 2 == 0 && directory->deregisterServiceName(name) != 1)
                    ++misses;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(misses.load(), 0);
    // 8 * 200 / 2 = 800 names remain, plus the logger registry: 801.
    EXPECT_EQ(directory->serviceCount(), 1u + THREADS * NAMES / 2);
    // The threads registered the same object throughout, so one call removes all 800 names.
    EXPECT_EQ(directory->deregisterService(service), static_cast<unsigned long>(THREADS * NAMES / 2));
}

} // namespace
} // namespace DidaruzuDovodoro
