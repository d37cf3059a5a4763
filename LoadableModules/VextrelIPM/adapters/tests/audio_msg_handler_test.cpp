// The audio path and headset search adapter: the module's handler first, then the event code.
#include "CallbackRecorder.h"
#include "RecordingModule.h"

#include "LoadableModules/VextrelIPM/adapters/AudioMsgHandlerQXLD.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <functional>

using adaptertest::CallbackRecorder;
using adaptertest::Calls;
using adaptertest::RecordingModule;
using namespace VextrelApplication;

namespace {

HeadsetInfo* g_expectedInfo = nullptr;

void audioEventCallback(int32_t event, void* data) {
    if (event == QXLD_AUDIO_EVENT_HEADSET_CONNECTED)
        CallbackRecorder::record("code 1 {}", data == g_expectedInfo ? "record" : "wrong data");
    else
        CallbackRecorder::record("code {} {}", event, reinterpret_cast<intptr_t>(data));
}

const std::vector<BtDeviceRecord> twoHeadsets = {{L"HS one", L"001122334455", L"00:11:22:33:44:55"},
                                                 {L"HS two", L"0011223344AA", L"00:11:22:33:44:AA"}};

TEST(AudioMsgHandlerQXLD, EventsReachTheModuleThenTheCallback) {
    using Step = std::function<void(AudioMsgHandlerQXLD&)>;
    static HeadsetInfo info;
    info.setHeadsetId("HS-\xc3\xa9\xe2\x82\xac"); // UTF-8 é and €
    g_expectedInfo = &info;
    const struct {
        const char* name;
        Step event;
        Calls expected;
    } cases[] = {
        {"interface change", [](auto& h) { h.onAiChange(101); }, {"module activated 101", "code 0 101"}},
        {"headset connect",
         [](auto& h) { h.onHeadsetConnect(info); },
         {"module connected HS-\xc3\xa9\xe2\x82\xac", "code 1 record"}},
        {"headset disconnect",
         [](auto& h) { h.onHeadsetDisconnect(100); },
         {"module disconnected 100", "code 2 0"}},
        {"search started", [](auto& h) { h.onSearchStarted(); }, {"code 3 0"}},
        {"device found", [](auto& h) { h.onDeviceFound(twoHeadsets[0]); }, {"module found"}},
        {"search complete with two",
         [](auto& h) { h.onSearchComplete(twoHeadsets); },
         {"code 4 0", "module search completed HS one/001122334455 HS two/0011223344AA"}},
        {"search complete with none", [](auto& h) { h.onSearchComplete({}); }, {"code 5 0"}},
        // A search that did not complete connects to nothing, whatever it found.
        {"cancelled with devices", [](auto& h) { h.onSearchCancelled(twoHeadsets); }, {"code 5 0"}},
        {"failed with devices", [](auto& h) { h.onSearchFailed(twoHeadsets); }, {"code 5 0"}},
        {"cancelled with none", [](auto& h) { h.onSearchCancelled({}); }, {"code 5 0"}},
        {"failed with none", [](auto& h) { h.onSearchFailed({}); }, {"code 5 0"}},
    };
    RecordingModule module;
    AudioMsgHandlerQXLD handler(nullptr, L"bt_headset", &module);
    EXPECT_EQ(handler.searchMode, 1);
    EXPECT_EQ(handler.getPortName(), L"bt_headset");
    handler.setCallback(audioEventCallback);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CallbackRecorder::take();
        testCase.event(handler);
        EXPECT_EQ(CallbackRecorder::take(), testCase.expected);
    }
}

TEST(AudioMsgHandlerQXLD, WithoutCallbackThePathEventsStillReachTheModule) {
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    RecordingModule module;
    AudioMsgHandlerQXLD handler(logger, L"bt_headset", &module);
    HeadsetInfo info;
    info.setHeadsetId("\xc3\x9c-7");
    CallbackRecorder::take();
    handler.onAiChange(102);
    handler.onHeadsetConnect(info);
    handler.onHeadsetDisconnect(101);
    handler.onSearchStarted();
    handler.onSearchComplete(twoHeadsets); // the module connects only when the library listens
    EXPECT_EQ(CallbackRecorder::take(),
              (Calls{"module activated 102", "module connected \xc3\x9c-7", "module disconnected 101"}));
    using testsupport::LogLine;
    const std::vector<LogLine> expected = {
        {DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Received notification of AI change to <102>"},
        {DidaruzuDovodoro::LOG_LEVEL_INFO,
         L"AudioMsgHandlerQXLD: Got headset Connected event ID = <\u00dc-7>"},
        {DidaruzuDovodoro::LOG_LEVEL_INFO, L"AudioMsgHandlerQXLD: Got headset Disconnect event"},
        {DidaruzuDovodoro::LOG_LEVEL_INFO, L"Searching for DRAVO headsets"},
        {DidaruzuDovodoro::LOG_LEVEL_INFO, L"Found 2 DRAVO Headsets"},
    };
    EXPECT_EQ(logger->records(), expected);
}

} // namespace
