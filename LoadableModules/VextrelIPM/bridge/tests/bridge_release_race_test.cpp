// Bridge calls on many threads while the record is released and replaced: every call sees either
// a whole record or none (run under ThreadSanitizer and AddressSanitizer).
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Logging.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Properties.h"

#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "testing/support/TestThread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::shared_ptr<VextrelApplication::ApiInterface>
makeRecord(const std::shared_ptr<testsupport::CapturingLogger>& logger,
           const std::shared_ptr<bridgetest::FakeEnvironment>& environment) {
    auto record = std::make_shared<VextrelApplication::ApiInterface>();
    record->logger = logger;
    record->fieldDebugLogger = logger;
    record->environmentService = environment;
    return record;
}

} // namespace

TEST(BridgeReleaseRace, GettersOnSixteenThreadsSeeAWholeRecordOrNone) {
    auto logger = std::make_shared<testsupport::CapturingLogger>(false);
    auto environment = std::make_shared<bridgetest::FakeEnvironment>();
    environment->set(L"Device.Type", L"T5");
    environment->set(L"Device.Id", L"SN-1");
    VextrelApplication::setCurrentApiInterface(makeRecord(logger, environment));

    constexpr int THREADS = 16;
    // A bound on each getter's calls: on a loaded machine (sanitizers, a parallel build) sixteen
    // busy getters would otherwise starve the releasing thread for minutes.
    constexpr long CALLS_PER_GETTER = 20000;
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<long> answered{0};
    {
        std::vector<std::unique_ptr<testsupport::TestThread>> threads;
        for (int i = 0; i < THREADS; ++i) {
            threads.push_back(std::make_unique<testsupport::TestThread>("getter" + std::to_string(i), [&] {
                for (long call = 0; call < CALLS_PER_GETTER && !stop.load(); ++call) {
                    const std::wstring type = QXLD_GetDeviceType();
                    const std::wstring serial = QXLD_GetSerialNum();
                    QXLD_LogMessage(L"line", 0);
                    // The buffer is this thread's: its text is one of the two possible answers.
                    if ((type != L"T5" && !type.empty()) || (serial != L"SN-1" && !serial.empty()))
                        wrong.fetch_add(1);
                    answered.fetch_add(type == L"T5");
                    std::this_thread::yield();
                }
            }));
        }
        // Every getter has answered once before the releases start.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (answered.load() < THREADS && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_GE(answered.load(), THREADS);
        // Release and replace the record while the getters run; each record dies with its last call.
        for (int round = 0; round < 300; ++round) {
            QXLD_releaseApiInterface();
            VextrelApplication::setCurrentApiInterface(makeRecord(logger, environment));
        }
        QXLD_releaseApiInterface();
        stop = true;
    }
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(answered.load(), 0);
    EXPECT_STREQ(L"", QXLD_GetDeviceType());
}
