// The resource monitor: period floor, the nine values (64-bit sizes saturated, not cut), reserve
// crossings logged once, one listener at a time, and ending of the helper thread.
#include "Main/Utilities/ResourceMonitorNotificationServiceV1Impl.h"
#include "Main/Utilities/tests/TestServices.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

using namespace DidaruzuDovodoro::ResourceMonitor;
using namespace hostpartstest;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using testsupport::CapturingLogger;
using Monitor = ResourceMonitorNotificationServiceV1Impl;

namespace {

constexpr uint64_t GiB = 1024ull * 1024 * 1024;

// Answers with the scripted available values in turn, the last one from then on.
class ScriptedMemory : public MemoryStatusProvider {
public:
    ScriptedMemory(uint64_t total, std::vector<uint64_t> available)
        : m_total(total), m_available(std::move(available)) {}
    bool query(uint64_t& total, uint64_t& available) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        total = m_total;
        available = m_available[std::min(m_next++, m_available.size() - 1)];
        return true;
    }

private:
    std::mutex m_mutex;
    uint64_t m_total;
    std::vector<uint64_t> m_available;
    size_t m_next = 0;
};

class FixedVolumes : public VolumeSpaceProvider {
public:
    struct Space {
        uint64_t available;
        uint64_t total;
    };
    explicit FixedVolumes(std::map<std::wstring, Space> volumes) : m_volumes(std::move(volumes)) {}
    bool query(const std::wstring& path, uint64_t& available, uint64_t& total) override {
        const auto it = m_volumes.find(path);
        if (it == m_volumes.end())
            return false;
        available = it->second.available;
        total = it->second.total;
        return true;
    }

private:
    std::map<std::wstring, Space> m_volumes;
};

std::vector<std::wstring> namesOf(const ResourceValueMap& values) {
    std::vector<std::wstring> names;
    for (const auto& entry : values)
        names.push_back(entry.first);
    return names;
}

bool contains(const std::vector<std::wstring>& texts, const std::wstring& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class ResourceMonitorTest : public ::testing::Test {
protected:
    std::unique_ptr<Monitor>
    makeMonitor(std::shared_ptr<MemoryStatusProvider> memory, std::shared_ptr<VolumeSpaceProvider> volumes,
                std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory = nullptr) {
        Monitor::Options options;
        options.memory = std::move(memory);
        options.volumes = std::move(volumes);
        options.minimumPeriodMs = 1;
        options.stopTimeoutMs = 1000;
        return std::make_unique<Monitor>(logger, std::move(directory), std::move(options));
    }

    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<ScriptedMemory> plentyOfMemory =
        std::make_shared<ScriptedMemory>(GiB, std::vector<uint64_t>{GiB / 2});
};

TEST_F(ResourceMonitorTest, PeriodHasAFloorOf100Milliseconds) {
    Monitor monitor(
        logger, nullptr,
        Monitor::Options{plentyOfMemory,
                         std::make_shared<FixedVolumes>(std::map<std::wstring, FixedVolumes::Space>{}), 100,
                         1000});
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 100}, {99, 100}, {100, 100}, {250, 250}};
    EXPECT_EQ(monitor.getPeriod(), 0u);
    for (const auto& [given, used] : cases) {
        auto listener = std::make_shared<RecordingListener>();
        monitor.registerListener(listener, given);
        EXPECT_EQ(monitor.getPeriod(), used) << given;
        monitor.unregisterListener(listener);
        EXPECT_EQ(monitor.getPeriod(), 0u);
    }
}

TEST_F(ResourceMonitorTest, NineValuesFromTheEnvironmentsRootsWithLargeSizesSaturated) {
    auto environment = std::make_shared<StubEnvironment>(std::map<std::wstring, std::wstring>{
        {L"FileSystem.FlashRoot", L"/data/flash/"}, {L"FileSystem.RamRoot", L"/data/ram/"}});
    auto directory = makeDirectory(environment);
    auto memory = std::make_shared<ScriptedMemory>(8 * GiB, std::vector<uint64_t>{3 * GiB});
    auto volumes = std::make_shared<FixedVolumes>(std::map<std::wstring, FixedVolumes::Space>{
        {L"/data/flash/", {4 * GiB + 100 * 1024, 64 * GiB}}, // 4 GiB + 100 KiB must not look like 100 KiB
        {L"/data/ram/", {300000, 2000000}}});
    auto monitor = makeMonitor(memory, volumes, directory);
    EXPECT_EQ(monitor->getFlashRoot(), L"/data/flash/");
    EXPECT_EQ(monitor->getRamRoot(), L"/data/ram/");

    auto listener = std::make_shared<RecordingListener>();
    monitor->registerListener(listener, 1);
    ASSERT_TRUE(listener->waitForRounds(3));
    monitor->unregisterListener(listener);

    const ResourceValueMap expected = {
        {L"FileSystem.Flash.AvailBytes", 0xFFFFFFFFu},
        {L"FileSystem.Flash.ReservedBytes", 524288},
        {L"FileSystem.Flash.TotalBytes", 0xFFFFFFFFu},
        {L"FileSystem.Ram.AvailBytes", 300000},
        {L"FileSystem.Ram.ReservedBytes", 524288},
        {L"FileSystem.Ram.TotalBytes", 2000000},
        {L"Heap.AvailBytes", 3221225472u},
        {L"Heap.ReservedBytes", 524288},
        {L"Heap.TotalBytes", 0xFFFFFFFFu},
    };
    EXPECT_EQ(listener->last(), expected);
    EXPECT_NE(listener->threadId(), std::this_thread::get_id());
    EXPECT_EQ(logger->texts(LOG_LEVEL_WARN),
              std::vector<std::wstring>{L"Available RAM bytes: 300000 is below reserve: 524288"});
}

TEST_F(ResourceMonitorTest, OnlyHeapValuesWhenTheVolumesCannotBeQueried) {
    // No environment service: both roots are empty, which statvfs rejects.
    auto monitor =
        makeMonitor(plentyOfMemory, std::make_shared<StatvfsVolumeSpaceProvider>(), makeDirectory(nullptr));
    auto listener = std::make_shared<RecordingListener>();
    monitor->registerListener(listener, 1);
    ASSERT_TRUE(listener->waitForRounds(2));
    monitor->unregisterListener(listener);
    EXPECT_EQ(namesOf(listener->last()),
              (std::vector<std::wstring>{L"Heap.AvailBytes", L"Heap.ReservedBytes", L"Heap.TotalBytes"}));
    EXPECT_TRUE(logger->texts(LOG_LEVEL_WARN).empty());
}

TEST_F(ResourceMonitorTest, EachReserveCrossingIsLoggedOnce) {
    auto memory = std::make_shared<ScriptedMemory>(
        GiB, std::vector<uint64_t>{600000, 100000, 100000, 100000, 524288, 524288, 524287, 524287});
    auto monitor =
        makeMonitor(memory, std::make_shared<FixedVolumes>(std::map<std::wstring, FixedVolumes::Space>{}));
    auto listener = std::make_shared<RecordingListener>();
    monitor->registerListener(listener, 1);
    ASSERT_TRUE(listener->waitForRounds(8));
    monitor->unregisterListener(listener);

    EXPECT_EQ(logger->texts(LOG_LEVEL_WARN),
              (std::vector<std::wstring>{L"Available heap bytes: 100000 is below reserve: 524288",
                                         L"Available heap bytes: 524287 is below reserve: 524288"}));
    const auto info = logger->texts(LOG_LEVEL_INFO);
    EXPECT_EQ(std::count_if(info.begin(), info.end(),
                            [](const auto& t) { return t.find(L"risen") != std::wstring::npos; }),
              1);
    EXPECT_TRUE(contains(info, L"Available heap bytes: 524288 has risen above reserve: 524288"));
}

TEST_F(ResourceMonitorTest, OneLiveListenerAtATime) {
    auto monitor = makeMonitor(plentyOfMemory,
                               std::make_shared<FixedVolumes>(std::map<std::wstring, FixedVolumes::Space>{}));
    auto first = std::make_shared<RecordingListener>();
    auto second = std::make_shared<RecordingListener>();
    monitor->registerListener(first, 1);
    try {
        monitor->registerListener(second, 1);
        ADD_FAILURE() << "second listener accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Attempt to register multiple resource monitor listeners");
    }
    EXPECT_TRUE(
        contains(logger->texts(LOG_LEVEL_ERROR), L"Attempt to register multiple resource monitor listeners"));
    EXPECT_EQ(monitor->getPeriod(), 1u);
    const int before = first->rounds();
    ASSERT_TRUE(first->waitForRounds(before + 2));
    EXPECT_EQ(second->rounds(), 0);

    // A listener that went away without unregistering makes room for the next one.
    // (a round in progress holds it until its notification returns)
    std::weak_ptr<RecordingListener> gone = first;
    first.reset();
    ASSERT_TRUE(eventually([&] { return gone.expired(); }));
    monitor->registerListener(second, 1);
    ASSERT_TRUE(second->waitForRounds(2));
    EXPECT_TRUE(eventually([] { return countThreadsNamed(HELPER_THREAD_NAME) == 1; }));
    monitor->unregisterListener(second);
}

TEST_F(ResourceMonitorTest, UnregisterRemovesWhicheverListenerIsRegisteredAndEndsTheThread) {
    auto monitor = makeMonitor(plentyOfMemory,
                               std::make_shared<FixedVolumes>(std::map<std::wstring, FixedVolumes::Space>{}));

    monitor->unregisterListener(std::make_shared<RecordingListener>());
    EXPECT_TRUE(
        contains(logger->texts(LOG_LEVEL_DEBUG), L"Resource Monitoring Listener Successfully Unregistered"));
    EXPECT_FALSE(contains(logger->texts(LOG_LEVEL_INFO),
                          L"Attempt to unregister an unknown resource monitoring listener"));

    auto registered = std::make_shared<RecordingListener>();
    monitor->registerListener(registered, 1);
    ASSERT_TRUE(registered->waitForRounds(1));
    EXPECT_EQ(countThreadsNamed(HELPER_THREAD_NAME), 1);
    monitor->unregisterListener(std::make_shared<RecordingListener>());
    const auto info = logger->texts(LOG_LEVEL_INFO);
    EXPECT_EQ(std::count(info.begin(), info.end(),
                         L"Attempt to unregister an unknown resource monitoring listener"),
              1);
    EXPECT_EQ(monitor->getPeriod(), 0u);
    EXPECT_TRUE(eventually([] { return countThreadsNamed(HELPER_THREAD_NAME) == 0; }));
    const int rounds = registered->rounds();

    // The registration slot is free again.
    auto next = std::make_shared<RecordingListener>();
    monitor->registerListener(next, 1);
    ASSERT_TRUE(next->waitForRounds(2));
    monitor->unregisterListener(next);
    EXPECT_EQ(registered->rounds(), rounds);
}

TEST_F(ResourceMonitorTest, DestroyingTheServiceEndsTheHelperThread) {
    auto monitor = makeMonitor(plentyOfMemory,
                               std::make_shared<FixedVolumes>(std::map<std::wstring, FixedVolumes::Space>{}));
    auto listener = std::make_shared<RecordingListener>();
    monitor->registerListener(listener, 1);
    ASSERT_TRUE(listener->waitForRounds(1));
    monitor.reset();
    EXPECT_TRUE(eventually([] { return countThreadsNamed(HELPER_THREAD_NAME) == 0; }));
    EXPECT_EQ(plentyOfMemory.use_count(), 1); // nothing of the service is left holding it
}

// A listener stuck in its notification outlives the bounded stop; its thread must neither take
// the next registration's shutdown signal nor notify again once the listener returns.
TEST_F(ResourceMonitorTest, ThreadLeftBehindByABoundedStopEndsOnItsOwn) {
    const uint32_t savedJoin = DidaruzuDovodoro::OSIL::Thread::getDestructorJoinTimeout();
    DidaruzuDovodoro::OSIL::Thread::setDestructorJoinTimeout(10);
    Monitor::Options options{
        plentyOfMemory, std::make_shared<FixedVolumes>(std::map<std::wstring, FixedVolumes::Space>{}), 1, 20};
    Monitor monitor(logger, nullptr, options);

    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto stuck = std::make_shared<RecordingListener>();
    bool first = true;
    stuck->onNotify = [&] {
        if (std::exchange(first, false)) {
            entered.set_value();
            released.wait();
        }
    };
    monitor.registerListener(stuck, 1);
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(2)), std::future_status::ready);
    monitor.unregisterListener(stuck); // gives up on the stuck thread after its bounded waits

    auto next = std::make_shared<RecordingListener>();
    monitor.registerListener(next, 1);
    release.set_value();
    EXPECT_TRUE(eventually([] { return countThreadsNamed(HELPER_THREAD_NAME) == 1; }));
    const int nextRounds = next->rounds();
    ASSERT_TRUE(next->waitForRounds(nextRounds + 3)); // the new thread still measures
    EXPECT_EQ(stuck->rounds(), 1);
    monitor.unregisterListener(next);
    DidaruzuDovodoro::OSIL::Thread::setDestructorJoinTimeout(savedJoin);
}

} // namespace
