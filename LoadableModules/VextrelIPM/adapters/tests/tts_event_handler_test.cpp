// The text-to-speech adapter: a prompt of the real Null engine adapter reaches the three speech
// callbacks in order, on the thread that synthesizes it.
#include "CallbackRecorder.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "LoadableModules/VextrelIPM/adapters/TtsEventHandlerQXLD.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplNull.h"

#include <gtest/gtest.h>

#include <thread>

using adaptertest::CallbackRecorder;
using adaptertest::Calls;
using namespace VextrelApplication;

namespace {

// Lets a Null engine speak on a second thread and checks which callbacks the adapter makes, in
// what order and on which thread. The expected thread id is shared through this variable: a test
// sets it before the callbacks run, and each callback compares it with its own thread. A mismatch
// adds a line to the recorder, so the ordinary list comparison catches it.
std::thread::id g_sayThread;

void checkThread() {
    if (std::this_thread::get_id() != g_sayThread)
        CallbackRecorder::record("wrong thread");
}
void initPutSound(int32_t value) {
    checkThread();
    CallbackRecorder::record("initPutSound {}", value);
}
// Only the presence of the buffer is recorded, as the sound data itself is not compared.
void putSound(const unsigned char* buffer, int32_t bytes, int32_t frequency) {
    checkThread();
    CallbackRecorder::record("putSound {} {} {}", buffer ? "data" : "null", bytes, frequency);
}
void reportEvent(int32_t event) {
    checkThread();
    CallbackRecorder::record("reportEvent {:#x}", event);
}

TEST(TtsEventHandlerQXLD, PromptEventsInOrderOnTheSynthesisThread) {
    auto handler = std::make_shared<TtsEventHandlerQXLD>(initPutSound, putSound, reportEvent, nullptr);
    DidaruzuDovodoro::Language::LanguageTtsServiceImplNull engine(nullptr, L"/none/");
    engine.registerListener(handler);
    CallbackRecorder::take();
    // The id is stored inside the new thread before say, so it is in place when the first callback
    // compares it.
    std::thread speaker([&] {
        g_sayThread = std::this_thread::get_id();
        EXPECT_TRUE(engine.say(L"hello", 0));
    });
    // The join ends all writing by the speaker, so the recorder can be read here without further
    // locking.
    speaker.join();
    EXPECT_EQ(CallbackRecorder::take(),
              (Calls{"initPutSound 1", "reportEvent 0x804", "putSound data 13230 11025", "putSound null -1 0",
                     "reportEvent 0x808"}));
    // The variable still holds the finished speaker's id, so this call from the test thread must
    // record "wrong thread" first. That proves the check can fail; the second call, after the id
    // is updated, records the event alone.
    handler->speechAborted();
    g_sayThread = std::this_thread::get_id();
    handler->speechAborted();
    EXPECT_EQ(CallbackRecorder::take(), (Calls{"wrong thread", "reportEvent 0x805", "reportEvent 0x805"}));
}

TEST(TtsEventHandlerQXLD, NullCallbacksAreReportedAtConstructionAndSkipped) {
    std::vector<std::wstring> reports;
    DidaruzuDovodoro::OSIL::setDebugOutputSink([&](const std::wstring& text) { reports.push_back(text); });
    TtsEventHandlerQXLD handler(initPutSound, nullptr, nullptr, nullptr);
    // The sink refers to the local vector, so it is taken out as soon as the constructor has
    // reported.
    DidaruzuDovodoro::OSIL::setDebugOutputSink({});
    // This must stop the test on failure, because the lines below index both reports.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find(L"0 != putSound"), std::wstring::npos);
    // The number is the place of the check in the adapter's source, so moving that check means
    // changing it here.
    EXPECT_NE(reports[0].find(L"TtsEventHandlerQXLD LINE: 31"), std::wstring::npos) << reports[0];
    EXPECT_NE(reports[1].find(L"0 != reportEvent"), std::wstring::npos);
    EXPECT_NE(reports[1].find(L"LINE: 32"), std::wstring::npos);

    g_sayThread = std::this_thread::get_id();
    CallbackRecorder::take();
    handler.speechStarted(L"x", 0);
    EXPECT_EQ(handler.receiveAudioBuffer(nullptr, -1, 0), 0);
    handler.firstAudioBuffer();
    handler.speechCompleted();
    // Of the three callbacks only initPutSound was given, so the calls above leave just its line.
    EXPECT_EQ(CallbackRecorder::take(), Calls{"initPutSound 1"});
}

} // namespace
