// Socket send against real loopback listeners (python3): bytes per channel, connections closed
// after each buffer on the one-send channels, the back-off after refused connections, the 1024-byte
// cut of the printf forms, the master enable, and another user's listener on a channel's port.
#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/SockSend/tests/SockSendListener.h"
#include "testing/support/OtherUserListener.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using socksendtest::BOUND;
using socksendtest::Listener;
using socksendtest::ListenerEvent;

// Waits up to BOUND for the condition, which the socket-send thread makes true.
template <class Condition> bool waitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + BOUND;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void setParam(const wchar_t* name, const std::wstring& value) {
    ASSERT_GE(getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, std::wstring(name), value), 0);
}

class SockSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        Vextrel::SockSend::setSleepForTesting([](std::chrono::milliseconds) {});
        Vextrel::SockSend::setTickSourceForTesting([this] { return ticks.load(); });
        setParam(L"GreyFalcon_Socksend_HostName", L"127.0.0.1");
    }
    void TearDown() override {
        SOCKSEND_shutdown();
        Vextrel::SockSend::setSleepForTesting(nullptr);
        Vextrel::SockSend::setTickSourceForTesting(nullptr);
        DidaruzuDovodoro::setPmsService(nullptr);
    }
    // Enables socket send and the channels on the ports, then starts the thread.
    void start(const std::vector<std::pair<const wchar_t*, int>>& channels) {
        setParam(L"GreyFalcon_Socksend_Enable", L"1");
        for (const auto& [stem, port] : channels) {
            setParam((std::wstring(L"GreyFalcon_Socksend_") + stem + L"Enable").c_str(), L"1");
            setParam((std::wstring(L"GreyFalcon_Socksend_") + stem + L"Port").c_str(), std::to_wstring(port));
        }
        ASSERT_EQ(0, SOCKSEND_startup());
    }

    testsupport::TestDataRoot root;
    std::atomic<uint32_t> ticks{100000};
};

TEST_F(SockSendTest, OneSendChannelsOpenAConnectionPerBufferAndOthersKeepTheirConnection) {
    Listener listener(2);
    const int prompts = listener.ports[1], wrenlet = listener.ports[2];
    start({{L"Prompts", prompts}, {L"Wrenlet", wrenlet}});
    ASSERT_TRUE(SOCKSEND_isChannelEnabled(SOCKSEND_CUSTOMER_PROMPTS));
    EXPECT_FALSE(SOCKSEND_isChannelEnabled(SOCKSEND_CUSTOMER_AGC));

    EXPECT_EQ(0, SOCKSEND_sendBuffer(SOCKSEND_CUSTOMER_PROMPTS, "first", "one prompt", 10));
    EXPECT_EQ(0, SOCKSEND_sendBuffer(SOCKSEND_CUSTOMER_PROMPTS, "second", "\0two\xff", 5));
    EXPECT_EQ(std::optional<std::string>("one prompt"), listener.connectionBytes(prompts, 1));
    EXPECT_EQ(std::optional<std::string>(std::string("\0two\xff", 5)), listener.connectionBytes(prompts, 2));

    // Channel 12 keeps one connection: lines arrive unframed and in order until close-all.
    EXPECT_EQ(0, SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, "Wrenlet", "{}: first {}\n", 7u, "line"));
    EXPECT_EQ(0, SOCKSEND_printf(SOCKSEND_CUSTOMER_WRENLET, L"Wrenlet", L"{}: caf\u00e9\n", 8));
    EXPECT_EQ(0, SOCKSEND_closeAllSockets());
    EXPECT_EQ(std::optional<std::string>(std::string("7: first line\n8: caf\xc3\xa9\n\0", 24)),
              listener.connectionBytes(wrenlet, 1));
}

TEST_F(SockSendTest, PrintfTextIsCutTo1024BytesEndingInZero) {
    Listener listener(1);
    const int port = listener.ports[1];
    start({{L"Prompts", port}});
    EXPECT_EQ(0, SOCKSEND_printfA(SOCKSEND_CUSTOMER_PROMPTS, "long", "{}", std::string(2000, 'x')));
    EXPECT_EQ(std::optional<std::string>(std::string(1023, 'x') + '\0'), listener.connectionBytes(port, 1));
    // A wide text of 2000 two-byte characters: 512 whole characters and the terminating zero.
    EXPECT_EQ(0, SOCKSEND_printf(SOCKSEND_CUSTOMER_PROMPTS, L"long", L"{}", std::wstring(2000, L'\u00e9')));
    std::string expected;
    for (int i = 0; i < 512; ++i)
        expected += "\xc3\xa9";
    EXPECT_EQ(std::optional<std::string>(expected + '\0'), listener.connectionBytes(port, 2));
}

TEST_F(SockSendTest, RefusedConnectionsBackOffFor0_1_3_7SecondsAndBuffersAreDroppedMeanwhile) {
    Listener listener(1);
    const int refused = listener.ports[0], prompts = listener.ports[1];
    start({{L"Extra1", refused}, {L"Prompts", prompts}});
    struct Step {
        uint32_t backoffSeconds; // the window the refused attempt opens
        uint32_t next;           // the next back-off after it
    };
    for (const Step step : {Step{0, 1}, Step{1, 3}, Step{3, 7}, Step{7, 15}, Step{15, 30}, Step{30, 30}}) {
        EXPECT_EQ(0, SOCKSEND_sendBuffer(SOCKSEND_CUSTOMER_EXTRA_1, "refused", "x", 1));
        const uint32_t deadline = ticks.load() + step.backoffSeconds * 1000;
        ASSERT_TRUE(waitUntil([&] {
            return Vextrel::SockSend::backoffDeadlineForTesting() == deadline &&
                   Vextrel::SockSend::nextBackoffForTesting() == step.next;
        })) << step.backoffSeconds;
        if (step.backoffSeconds > 0) {
            // Inside the window the API drops every buffer, on every channel.
            ticks += step.backoffSeconds * 1000 - 1;
            EXPECT_EQ(0, SOCKSEND_sendBuffer(SOCKSEND_CUSTOMER_EXTRA_1, "dropped", "y", 1));
            EXPECT_EQ(0, SOCKSEND_sendBuffer(SOCKSEND_CUSTOMER_PROMPTS, "dropped", "y", 1));
            ticks += 1;
        }
    }
    // Past the last window a buffer goes out; had a dropped one been queued, it would come first.
    EXPECT_EQ(0, SOCKSEND_sendBuffer(SOCKSEND_CUSTOMER_PROMPTS, "after", "ok", 2));
    EXPECT_EQ(std::optional<std::string>("ok"), listener.connectionBytes(prompts, 1));
    // The successful connection cleared the back-off.
    EXPECT_EQ(0u, Vextrel::SockSend::backoffDeadlineForTesting());
    EXPECT_EQ(0u, Vextrel::SockSend::nextBackoffForTesting());
}

TEST_F(SockSendTest, WithTheMasterEnableOffNothingIsQueuedAndNoThreadRuns) {
    setParam(L"GreyFalcon_Socksend_Enable", L"0");
    setParam(L"GreyFalcon_Socksend_PromptsEnable", L"1");
    EXPECT_EQ(0, SOCKSEND_startup());
    EXPECT_FALSE(SOCKSEND_isChannelEnabled(SOCKSEND_CUSTOMER_PROMPTS));
    EXPECT_FALSE(SOCKSEND_isChannelEnabled(16));
    EXPECT_EQ(0, SOCKSEND_printfA(SOCKSEND_CUSTOMER_PROMPTS, "off", "{}", 1));
    EXPECT_EQ(0, SOCKSEND_sendBuffer(SOCKSEND_CUSTOMER_PROMPTS, "off", "x", 1));
    uint16_t id = 0;
    EXPECT_NE(PMS_SUCCESS, PMS_getIdFromName("SOCKSEND", &id));
    EXPECT_EQ(SOCKSEND_NOT_RUNNING, SOCKSEND_shutdown());
    EXPECT_EQ(SOCKSEND_NOT_RUNNING, SOCKSEND_closeAllSockets());
}

TEST_F(SockSendTest, RemoteHostsAreRefusedUnlessAllowed) {
    Listener listener(1);
    const int prompts = listener.ports[1];
    // 192.0.2.1 (documentation range) is not loopback and is never tried; "localhost" is.
    setParam(L"GreyFalcon_Socksend_HostName", L"192.0.2.1");
    start({{L"Prompts", prompts}});
    EXPECT_EQ(0, SOCKSEND_sendBuffer(SOCKSEND_CUSTOMER_PROMPTS, "remote", "r", 1));
    // The refused host starts the back-off like a refused connection.
    EXPECT_TRUE(waitUntil([] { return Vextrel::SockSend::nextBackoffForTesting() == 1; }));
    SOCKSEND_shutdown();
    setParam(L"GreyFalcon_Socksend_HostName", L"localhost");
    start({{L"Prompts", prompts}});
    EXPECT_EQ(0, SOCKSEND_sendBuffer(SOCKSEND_CUSTOMER_PROMPTS, "loopback", "l", 1));
    EXPECT_EQ(std::optional<std::string>("l"), listener.connectionBytes(prompts, 1));
}

// The streams carry the operator's speech: a listener of another user on a channel's port gets
// none of it; the connection is refused as a refused one is, back-off and all.
TEST_F(SockSendTest, AnotherUsersListenerOnAChannelsPortGetsNothing) {
    if (auto why = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *why;
    testsupport::OtherUserListener squatter;
    ASSERT_NE(squatter.port(), 0);
    start({{L"Recognitions", squatter.port()}});
    EXPECT_EQ(0, SOCKSEND_sendBuffer(SOCKSEND_CUSTOMER_RECOGNITIONS, "recognised", "pick 42", 7));
    EXPECT_TRUE(waitUntil([] { return Vextrel::SockSend::nextBackoffForTesting() == 1; }));
    EXPECT_TRUE(squatter.awaitEnded(1, BOUND));
    EXPECT_EQ(squatter.received(), "");
}

} // namespace
