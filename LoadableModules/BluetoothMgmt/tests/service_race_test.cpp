// The service under concurrent callers: one channel per type however many threads ask, and
// stopFind from other threads against running searches.
#include "LoadableModules/BluetoothMgmt/tests/ServiceTestSupport.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/MapServiceDirectory.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace servicetest;

namespace {

TEST(ServiceThreads, ChannelsAreCreatedOnceForEightCallers) {
    auto service =
        std::make_shared<FakeChannelService>(std::make_shared<testsupport::CapturingLogger>(), noAdapter());
    auto registry = std::make_shared<RecordingRegistry>();
    auto directory = std::make_shared<testsupport::MapServiceDirectory>();
    directory->registerService(CommChannelMgmtServiceV1::REGISTRATION_NAME, registry);
    service->registerChannels(directory);

    constexpr int THREADS = 8;
    std::shared_ptr<BluetoothCommChannel> got[THREADS][4];
    {
        std::vector<std::unique_ptr<testsupport::TestThread>> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.push_back(
                std::make_unique<testsupport::TestThread>("bt caller " + std::to_string(t), [&, t] {
                    for (int i = 0; i < 4; ++i) {
                        const int type = (t + i) % 4; // each thread starts at another type
                        got[t][type] = service->getOrCreateChannel(type);
                    }
                }));
        }
    }
    EXPECT_EQ(service->created, 4);
    EXPECT_EQ(registry->adds, 4);
    for (int type = 0; type < 4; ++type) {
        ASSERT_TRUE(got[0][type]);
        for (int t = 1; t < THREADS; ++t)
            EXPECT_EQ(got[t][type], got[0][type]);
        EXPECT_EQ(registry->channel(got[0][type]->getName()), got[0][type]);
    }
}

TEST(ServiceThreads, StopFindCancelsSearchesRunningOnAnotherThread) {
    SteppedClock clock;
    // Logging off: the stoppers call stopFind without pause.
    auto logger = std::make_shared<testsupport::CapturingLogger>(false);
    auto stack = std::make_shared<BlockingInquiryStack>();
    BluetoothMgmt::MsBluetoothMgmtServiceImpl service(
        logger, [stack] { return stack; }, clock.clock());

    constexpr int SEARCHES = 4;
    std::vector<std::vector<std::wstring>> calls(SEARCHES);
    {
        testsupport::TestThread searcher("bt searcher", [&] {
            for (int i = 0; i < SEARCHES; ++i) {
                RecordingSearchListener listener;
                BtSearchCriteria criteria;
                criteria.maxMatches = 5;
                criteria.inquiryTimeout = 8;
                service.findDevices(criteria, listener);
                calls[i] = listener.calls;
            }
        });
        // Two stoppers cancel whatever runs until every search has ended; each search waits in
        // its inquiry until one of them comes.
        std::atomic<bool> done{false};
        auto stopper = [&] {
            while (!done)
                service.stopFind(0);
        };
        testsupport::TestThread first("bt stopper 1", stopper);
        testsupport::TestThread second("bt stopper 2", stopper);
        searcher.join();
        done = true;
    }
    for (const auto& search : calls)
        EXPECT_EQ(search, (std::vector<std::wstring>{L"started", L"found 001A7DDA7113", L"cancelled"}));
    EXPECT_EQ(stack->inquiries, SEARCHES);
    // Searches back to back keep their spacing.
    EXPECT_EQ(clock.sleeps, std::vector<uint32_t>(SEARCHES - 1, 3000u));
}

TEST(ServiceThreads, AStopFindBeforeTheInquiryExistsStillCancelsIt) {
    SteppedClock clock;
    auto stack = std::make_shared<BlockingInquiryStack>();
    BluetoothMgmt::MsBluetoothMgmtServiceImpl service(
        std::make_shared<testsupport::CapturingLogger>(), [stack] { return stack; }, clock.clock());
    // The search is running but has no inquiry to end yet when another thread stops it; the
    // inquiry then waits for its first device.
    stack->devices.clear();
    stack->onBegin = [&] { testsupport::TestThread("bt stopper", [&] { service.stopFind(0); }).join(); };
    RecordingSearchListener listener;
    BtSearchCriteria criteria;
    criteria.maxMatches = 5;
    criteria.inquiryTimeout = 8;
    EXPECT_EQ(service.findDevices(criteria, listener), 0u);
    EXPECT_EQ(listener.calls, (std::vector<std::wstring>{L"started", L"cancelled"}));
}

} // namespace
