// Speech performance tracking (records on the perf log and socket customer 12) and the display
// dialog service.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/services/DisplayDialogServiceV1Impl.h"
#include "LoadableModules/VextrelIPM/services/SocketSendServiceImpl.h"
#include "LoadableModules/VextrelIPM/services/SpeechPerformanceTrackingServiceImpl.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/SockSend/tests/SockSendListener.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VextrelApplication;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_PERF;
using testsupport::CapturingLogger;

namespace {

const auto& g_root = testsupport::processDataRoot();

class TrackingTest : public ::testing::Test {
protected:
    std::vector<std::wstring> records() const { return logger->texts(LOG_LEVEL_PERF); }
    // What customer 12's listener received since the last call.
    std::string sent() {
        const auto bytes = peer.drain();
        return bytes.count(12) ? bytes.at(12) : std::string();
    }
    // Each record reaches customer 12 with its terminating zero byte.
    static std::string sentRecord(const std::wstring& record) {
        return DidaruzuDovodoro::OSIL::narrow(record) + '\0';
    }

    socksendtest::SockSendPeer peer{{12}};

    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<SocketSendServiceImpl> socket = std::make_shared<SocketSendServiceImpl>(nullptr);
    std::shared_ptr<SpeechPerformanceTrackingServiceImpl> service =
        std::make_shared<SpeechPerformanceTrackingServiceImpl>(logger, socket);
};

TEST_F(TrackingTest, DelayFromWordToFirstAudioIsMeasuredAndReported) {
    service->setRecognitionDelay(47);
    service->setAudioLoopbackDelay(60);
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Setting recognition delay to: 47"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Setting audio loopback delay to: 60"));

    // Nothing to measure yet.
    service->markFirstAudioBuffer(10);
    service->markPromptStart(L"early", 20);
    service->setPromptContext(L"D", L"N", L"early");

    service->markWordSpoken(L"ready", 1000);
    service->setPromptContext(L"Pick", L"Qty", L"quantity 5");
    service->setPromptContext(L"Other", L"Node", L"ignored"); // the first context holds
    service->markFirstAudioBuffer(1100);                      // no prompt start yet: word kept
    EXPECT_TRUE(records().empty());
    service->markPromptStart(L"quantity 5", 1300);
    service->markFirstAudioBuffer(1400);
    service->markFirstAudioBuffer(1500); // measured already
    const std::wstring first = L"Delay,507,Pick,Qty,ready,{quantity 5}";
    EXPECT_EQ((std::vector<std::wstring>{first}), records());
    EXPECT_EQ(sentRecord(first), sent());
    EXPECT_EQ(0u, service->pendingWordCount());
}

TEST_F(TrackingTest, RecordShapesAcrossWordsPromptsAndClockWrap) {
    SpeechPerformanceTrackingServiceImpl plain(logger, nullptr); // no delays, no socket
    // Without context: the dialog and node fields are empty.
    plain.markWordSpoken(L"yes", 500);
    plain.markPromptStart(L"one", 510);
    plain.markPromptStart(L"two", 520);
    plain.markFirstAudioBuffer(700);
    // Several words before a prompt: the last is measured.
    plain.markWordSpoken(L"first", 800);
    plain.markWordSpoken(L"second", 900);
    plain.setPromptContext(L"D", L"N", L"p");
    plain.markPromptStart(L"p", 950);
    plain.markFirstAudioBuffer(1000);
    // A buffer time before the word wraps in 32 bits.
    plain.markWordSpoken(L"late", 5000);
    plain.markPromptStart(L"x", 5000);
    plain.markFirstAudioBuffer(4000);
    EXPECT_EQ((std::vector<std::wstring>{L"Delay,200,,,yes,{one,two}", L"Delay,100,D,N,second,{p}",
                                         L"Delay,4294966296,,,late,{x}"}),
              records());
    EXPECT_TRUE(sent().empty());

    // Words accepted without any prompt start are held only up to the bound.
    for (uint32_t i = 0; i < 3 * SpeechPerformanceTrackingServiceImpl::MAX_PENDING_WORDS; ++i)
        plain.markWordSpoken(L"w" + std::to_wstring(i), i);
    EXPECT_EQ(SpeechPerformanceTrackingServiceImpl::MAX_PENDING_WORDS, plain.pendingWordCount());
    plain.markPromptStart(L"q", 1000);
    plain.markFirstAudioBuffer(1000);
    EXPECT_EQ(L"Delay,809,,,w191,{q}", records().back());
}

TEST(DisplayDialogTest, AnswersTheTerminalLibrarysResultForTheSameTextAndType) {
    DisplayDialogServiceV1Impl service(nullptr);
    for (const uint32_t type : {1u, 2u, 10u, 12u, 99u}) {
        const std::wstring text = L"pick " + std::to_wstring(type);
        const uint32_t expected = COMM_displayDialog(text.c_str(), type);
        EXPECT_EQ(expected, service.showDialog(text, type));
    }
}

} // namespace
