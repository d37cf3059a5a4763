// bvmgmt display against the terminal library's real remote-control thread: the message reaches
// the browser queue COMM_displayDialog hands display messages to, and the result is printed.
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/COMM/DisplayDialogQueue.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/REMOTEthreads/REMOTE.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/LoopbackListener.h"
#include "testing/support/TestDataRoot.h"

#include "ConfigurationMgr/ConfigMgr.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Longest time in milliseconds that SetUp waits for the remote-control listener; a port still zero
// after that fails the test before its body runs.
constexpr uint32_t BOUND_MS = 10000;

// Records what COMM_displayDialog queues for the browser pages.
class RecordingQueue : public Vextrel::Comm::DisplayDialogQueue {
public:
    void start() override {}
    void stop(uint32_t) override {}
    // The call can come from the terminal's thread while the test thread reads, so this and
    // queued() take the same mutex.
    void queue(const std::wstring& text, uint32_t dialogType) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queued.emplace_back(text, dialogType);
    }
    void setShown(bool) override {}
    bool isReady() override { return true; }
    // Hands out a copy made under the lock, so the caller can compare it while further messages
    // arrive.
    std::vector<std::pair<std::wstring, uint32_t>> queued() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queued;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::wstring, uint32_t>> m_queued;
};

class DisplayTest : public bridgetest::BridgeTest {
protected:
    // The order matters: the PMS service is in place before PMS_connect, and the command port
    // parameter is set before REMOTE_startup. The port to use is then read back from the listener,
    // so no test depends on a fixed number.
    void SetUp() override {
        BridgeTest::SetUp();
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        ASSERT_GE(getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, L"GreyFalcon_CommandPort", L"0"),
                  0);
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_STARTUP", 64, &startupNode));
        ASSERT_TRUE(REMOTE_startup());
        port = Vextrel::Remote::waitForListenerForTesting(BOUND_MS);
        ASSERT_NE(0, port);
    }
    // Runs even when an assertion in SetUp failed. The remote side stops before the queue and the
    // service are taken away from under it. Clearing the queue also matters to the next test,
    // since one of them starts by expecting that none is set.
    void TearDown() override {
        EXPECT_TRUE(REMOTE_shutdown());
        Vextrel::Comm::setDisplayDialogQueue(nullptr);
        // Still the invalid id when SetUp failed before or at PMS_connect; there is then nothing
        // to disconnect.
        if (startupNode != PMS_INVALID_ID_NUM)
            PMS_disconnect(startupNode);
        DidaruzuDovodoro::setPmsService(nullptr);
        BridgeTest::TearDown();
    }
    // Puts the program and the running terminal's port in front, so {"display", "t"} runs as the
    // program, --port, the number, display, t.
    testsupport::RunResult bvmgmt(std::vector<std::string> args) {
        args.insert(args.begin(), {BVMGMT_PROGRAM, "--port", std::to_string(port)});
        return testsupport::run(args);
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it spans the
    // terminal's whole run.
    testsupport::TestDataRoot root;
    uint16_t startupNode = PMS_INVALID_ID_NUM;
    uint16_t port = 0;
};

TEST_F(DisplayTest, TheMessageReachesTheBrowserQueueOfTheRunningTerminal) {
    const auto queue = std::make_shared<RecordingQueue>();
    Vextrel::Comm::setDisplayDialogQueue(queue);
    // Each run of hex escapes ends at a letter that is no hex digit (t, r); a letter from a to f
    // there would be read as part of the escape.
    const std::string text = "Aisle 7 \xc3\xa9tag\xc3\xa8re <b>&</b>"; // UTF-8 and markup pass unchanged
    auto result = bvmgmt({"display", text, "10"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "displayDialog status=2\n");
    result = bvmgmt({"display", "Say ready"}); // the type defaults to a prompt
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The bytes c3 a9 arrive as the one wide character 00e9. Comparing whole vectors also checks
    // the order and that nothing else was queued.
    const std::vector<std::pair<std::wstring, uint32_t>> expected{{L"Aisle 7 \u00e9tag\u00e8re <b>&</b>", 10},
                                                                  {L"Say ready", 1}};
    EXPECT_EQ(queue->queued(), expected);
}

TEST_F(DisplayTest, AMessageNobodyShowsAndBadArgumentsAreReported) {
    // Without a browser queue and without the server following the dialogue nothing shows it.
    auto result = bvmgmt({"display", "nobody sees this", "1"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(result.output, "displayDialog status=0\n");
    const auto queue = std::make_shared<RecordingQueue>();
    Vextrel::Comm::setDisplayDialogQueue(queue);
    // 11 parses as a number, so the exit status is 1 for a message not shown, not 2 for bad usage;
    // the test above has 10 accepted.
    result = bvmgmt({"display", "unknown type", "11"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(queue->queued().empty());

    // In turn: no text, one argument too many, a type that is not a number, a type one above a
    // byte's range, and ports on either side of 1 to 65535. The last has a port in range, so the
    // error lies in what follows it.
    const std::vector<std::vector<std::string>> usages{
        {"display"},
        {"display", "t", "1", "x"},
        {"display", "t", "x1"},
        {"display", "t", "256"},
        {"--port", "0", "display", "t"},
        {"--port", "70000", "display", "t"},
        {"--port", "1", "teams"},
    };
    for (const auto& args : usages) {
        // Built by hand because bvmgmt() would put the terminal's valid port in front of the bad
        // ones.
        std::vector<std::string> argv{BVMGMT_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(testsupport::run(argv).exitCode, 2) << argv.back();
    }
}

// A plain TEST without the fixture, so no terminal is started; status 3 keeps this case apart from
// 1 and 2.
TEST(DisplayWithoutTerminalTest, NoTerminalAtThePortIsAnError) {
    uint16_t port = 0; // a port nobody answers on once closed
    const int listener = testsupport::listenOnLoopback(&port);
    ASSERT_GE(listener, 0);
    ::close(listener);
    const auto result = testsupport::run({BVMGMT_PROGRAM, "--port", std::to_string(port), "display", "t"});
    EXPECT_EQ(result.exitCode, 3) << result.output;
}

} // namespace
