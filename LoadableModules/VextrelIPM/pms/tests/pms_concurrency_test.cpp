// PMS across threads: shutdown racing senders and receivers, many senders to one node, a node
// removed under its receiver. Run under ThreadSanitizer and AddressSanitizer as well.
#include "PmsTestSupport.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

using namespace DidaruzuDovodoro;
using pmstest::TestThread;

TEST(PmsShutdownRace, SixteenThreadsRacingShutdownAllLeaveTheirReceiveLoops) {
    constexpr int THREADS = 16;
    for (int round = 0; round < 25; ++round) {
        // The singleton holds the only reference: the racing threads release the service.
        setPmsService(std::make_shared<PmsServiceImpl>(nullptr));
        std::atomic<int> connected{0};
        std::atomic<int> ended{0};
        std::atomic<int> unexpected{0};
        {
            std::vector<std::unique_ptr<TestThread>> threads;
            for (int t = 0; t < THREADS; ++t) {
                threads.push_back(std::make_unique<TestThread>("pms-race-" + std::to_string(t), [&, t] {
                    uint16_t me = PMS_INVALID_ID_NUM;
                    const std::string name = "NODE" + std::to_string(t);
                    if (PMS_connect(name.c_str(), 16, &me) == PMS_SUCCESS)
                        ++connected;
                    if (t % 2 == 0) {
                        // The receive loop of every PMS thread: 8 waits again, 4 and 10 end it.
                        PMS_MSG_HEADER header{};
                        char data[16];
                        for (;;) {
                            const PMS_STATUS status =
                                PMS_receive(PMS_MY_ID_NUM, &header, data, PMS_WAIT_FOREVER);
                            if (status == PMS_BAD_ID_ERR || status == PMS_SOFTWARE_ERROR)
                                break;
                            if (status != PMS_SUCCESS && status != PMS_NO_MESSAGE)
                                ++unexpected;
                        }
                    } else {
                        for (int i = 0; i < 200; ++i) {
                            const auto dest = static_cast<uint16_t>(1 + (t + i) % THREADS);
                            const PMS_STATUS status =
                                PMS_send(PMS_MY_ID_NUM, dest, 1, "x", 1, static_cast<uint16_t>(i % 3));
                            if (status != PMS_SUCCESS && status != PMS_BAD_ID_ERR &&
                                status != PMS_SOFTWARE_ERROR)
                                ++unexpected;
                        }
                        PMS_shutdown();
                    }
                    PMS_disconnect(PMS_MY_ID_NUM);
                    ++ended;
                }));
            }
        }
        ASSERT_EQ(THREADS, ended.load()) << "round " << round;
        EXPECT_EQ(0, unexpected.load());
        EXPECT_FALSE(getPmsService());
        EXPECT_GT(connected.load(), 0);
    }
}

TEST(PmsManySenders, EverySendersMessagesArriveInTheirOrder) {
    constexpr int SENDERS = 8;
    constexpr int PER_SENDER = 3000;
    auto service = std::make_shared<PmsServiceImpl>(nullptr);
    setPmsService(service);
    uint16_t receiver = 0;
    ASSERT_EQ(PMS_SUCCESS, PMS_connect("RECEIVER", sizeof(int), &receiver));
    {
        std::vector<std::unique_ptr<TestThread>> senders;
        for (int s = 0; s < SENDERS; ++s) {
            senders.push_back(std::make_unique<TestThread>("pms-sender-" + std::to_string(s), [&, s] {
                uint16_t me = 0;
                const std::string name = "S" + std::to_string(s);
                ASSERT_EQ(PMS_SUCCESS, PMS_connect(name.c_str(), 0, &me));
                for (int i = 0; i < PER_SENDER; ++i)
                    ASSERT_EQ(PMS_SUCCESS, PMS_send(me, receiver, static_cast<uint16_t>(s), &i, sizeof i, 1));
            }));
        }
        std::map<uint16_t, int> next;
        for (int n = 0; n < SENDERS * PER_SENDER; ++n) {
            PMS_MSG_HEADER header{};
            int value = -1;
            ASSERT_EQ(PMS_SUCCESS, PMS_receive(receiver, &header, &value, 50)); // 5 s bound
            ASSERT_EQ(next[header.msgType]++, value) << "sender " << header.msgType;
        }
        for (int s = 0; s < SENDERS; ++s)
            EXPECT_EQ(PER_SENDER, next[static_cast<uint16_t>(s)]);
    }
    setPmsService(nullptr);
}

TEST(PmsNodeRemoval, AReceiverWhoseNodeIsRemovedReturnsBadIdAndTheNodeOutlivesIt) {
    auto service = std::make_shared<PmsServiceImpl>(nullptr);
    setPmsService(service);
    uint16_t node = 0;
    ASSERT_EQ(PMS_SUCCESS, PMS_connect("WAITED_ON", 8, &node));
    ASSERT_EQ(PMS_SUCCESS, PMS_send(PMS_INVALID_ID_NUM, node, 1, nullptr, 0, 0));
    PMS_MSG_HEADER first{};
    ASSERT_EQ(PMS_SUCCESS, PMS_receive(node, &first, nullptr, 0));
    PMS_STATUS waited = 0;
    {
        TestThread receiver("pms-waiting", [&] {
            PMS_MSG_HEADER header{};
            waited = PMS_receive(node, &header, nullptr, PMS_WAIT_FOREVER);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (service->numReceiversWaiting() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(1u, service->numReceiversWaiting());
        ASSERT_EQ(PMS_SUCCESS, PMS_disconnect(node));
    }
    EXPECT_EQ(PMS_BAD_ID_ERR, waited);
    EXPECT_EQ(0u, service->numReceiversWaiting());
    setPmsService(nullptr);
}
