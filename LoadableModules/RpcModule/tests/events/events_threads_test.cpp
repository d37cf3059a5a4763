// The event-publishing namespaces with their services calling back on threads of their own while
// requests change the registrations.
#include "LoadableModules/RpcModule/handlers/RpcRecognitionProcessing.h"
#include "LoadableModules/RpcModule/handlers/RpcSpeechOutProcessing.h"
#include "LoadableModules/RpcModule/handlers/RpcTaskRunnerProcessing.h"
#include "LoadableModules/RpcModule/tests/events/EventsTestSupport.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplNull.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"
#include "testing/support/Files.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace rpceventstest;

RecognitionEvent word(const std::wstring& text) {
    RecognitionEvent event;
    event.type = RECOG_EVENT_VOCAB_RECOG;
    event.isVocabularyWord = true;
    event.text = text;
    return event;
}

class EventsThreadsTest : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        provide(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
        provide(DidaruzuDovodoro::VoiceClientStateServiceV1::REGISTRATION_NAME, state);
    }
    std::vector<Json::Value> bodies(const std::string& topic) {
        std::vector<Json::Value> result;
        for (const auto& wire : published())
            result.push_back(body(wire, topic));
        return result;
    }

    std::shared_ptr<RecordingRecognizer> recognizer = std::make_shared<RecordingRecognizer>();
    std::shared_ptr<FakeStateService> state = std::make_shared<FakeStateService>();
};

TEST_F(EventsThreadsTest, WordsFromTheRecognizersThreadAndInjectionsAreAllCountedAndPublished) {
    RpcModule::RpcRecognitionProcessing handler(directory, logger, publisher());
    handler.registerMethods(table);
    constexpr int SPOKEN = 300;
    constexpr int INJECTED = 60;
    {
        testsupport::TestThread recognizing("Recognizer Processing", [&] {
            for (int i = 0; i < SPOKEN; ++i)
                recognizer->deliver(word(L"spoken"));
        });
        for (int i = 0; i < INJECTED; ++i) {
            // The count stays above 0 throughout, so the listener stays registered.
            call("recognition.register_for_recog_events");
            call("recognition.inject_recognition", array({"injected"}));
            call("recognition.unregister_for_recog_events");
        }
    }
    recognizer->deliver([] {
        RecognitionEvent stop;
        stop.type = RECOG_EVENT_RECOG_STOPPED;
        return stop;
    }());
    const auto sent = bodies("recognition");
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(SPOKEN + INJECTED + 1));
    EXPECT_EQ(sent.back()["subtype"], "recog_stopped");
    EXPECT_EQ(sent.back()["recognitions_reported_since_last_stop"], SPOKEN + INJECTED);
    EXPECT_EQ(recognizer->count("registerCallback"), 1u);
}

TEST_F(EventsThreadsTest, AHandlerDestroyedWhileTheRecognizerDeliversIsNeverCalledAfterwards) {
    std::atomic<bool> stop{false};
    testsupport::TestThread recognizing("Recognizer Processing", [&] {
        while (!stop)
            recognizer->deliver(word(L"busy"));
    });
    // Handlers come and go under a steady stream of words.
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        auto handler = std::make_unique<RpcModule::RpcRecognitionProcessing>(directory, logger, publisher());
        ASSERT_TRUE(waitForPublished(published().size() + 5));
        handler.reset();
        const std::size_t after = published().size();
        for (int i = 0; i < 20; ++i)
            recognizer->deliver(word(L"late"));
        EXPECT_EQ(published().size(), after);
    }
    stop = true;
}

TEST_F(EventsThreadsTest, PhrasesSpokenOnAnotherThreadKeepTheirOwnWordsFlagsAndBytes) {
    testsupport::TempDir dataDir{"rpc-speech"};
    auto tts = std::make_shared<DidaruzuDovodoro::Language::LanguageTtsServiceImplProxy>(logger, directory);
    const std::string dir = dataDir.path().string() + "/";
    tts->loadTTS(L"en_US_0", std::wstring(dir.begin(), dir.end()).c_str());
    provide(DidaruzuDovodoro::Language::TtsServiceV2::REGISTRATION_NAME, tts);
    RpcModule::RpcSpeechOutProcessing handler(directory, logger, publisher());
    handler.registerMethods(table);
    constexpr int PHRASES = 40;
    {
        testsupport::TestThread prompting("Prompting", [&] {
            for (int i = 0; i < PHRASES; ++i)
                tts->say(L"other", 0x300);
        });
        for (int i = 0; i < PHRASES; ++i) {
            call("speech_out.register_for_tts_events");
            EXPECT_EQ(call("speech_out.speak_phrase", array({"mine"}))["result"], true);
            call("speech_out.unregister_for_tts_events");
        }
    }
    const auto sent = bodies("speech_out");
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(4 * PHRASES));
    const int toneBytes = static_cast<int>(
        DidaruzuDovodoro::Language::LanguageTtsServiceImplNull::TONE_SAMPLES * sizeof(int16_t));
    for (std::size_t i = 0; i + 1 < sent.size(); i += 2) {
        SCOPED_TRACE(i);
        ASSERT_EQ(sent[i]["subtype"], "speech_out_start");
        ASSERT_EQ(sent[i + 1]["subtype"], "speech_out_complete");
        EXPECT_EQ(sent[i + 1]["word"], sent[i]["word"]);
        EXPECT_EQ(sent[i + 1]["priority"], sent[i]["word"] == "other");
        EXPECT_EQ(sent[i + 1]["echo"], sent[i]["word"] == "other");
        EXPECT_EQ(sent[i + 1]["bytes"], toneBytes);
    }
}

TEST_F(EventsThreadsTest, StateChangesOnTheDialoguesThreadWhileClientsRegister) {
    RpcModule::RpcTaskRunnerProcessing handler(directory, logger, publisher());
    handler.registerMethods(table);
    constexpr int STATES = 200;
    {
        testsupport::TestThread dialogue("Dialogue", [&] {
            for (int i = 0; i < STATES; ++i)
                state->enter(L"State" + std::to_wstring(i));
        });
        for (int i = 0; i < 50; ++i) {
            call("app_running.register_for_task_change_events");
            call("app_running.get_current_state");
            call("app_running.unregister_for_task_change_events");
        }
    }
    const auto sent = bodies("app_running");
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(STATES));
    for (int i = 0; i < STATES; ++i)
        EXPECT_EQ(sent[i]["state"], "State" + std::to_string(i));
}

} // namespace
