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

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

using namespace rpceventstest;

// Runs the recognition, speech_out and app_running handlers while a second thread delivers words,
// speaks phrases or enters states, and checks that notifications are neither lost, doubled, mixed
// up nor sent after a handler is gone. Notifications from whichever thread gather in the fixture's
// locked list, which the tests read after joining the other thread or through bounded waits. Where
// a phrase must still be in progress, HeldAudio blocks it at its first buffer until release, so
// those checks do not depend on how fast a phrase is spoken.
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
    // Copies the list without emptying it, so the counts given to waitForPublished are totals
    // since the test began.
    std::vector<Json::Value> bodies(const std::string& topic) {
        std::vector<Json::Value> result;
        for (const auto& wire : published())
            result.push_back(body(wire, topic));
        return result;
    }

    // Release comes first: a phrase still blocked in the held audio would keep the handler's
    // destructor waiting for its full bound. The handler then goes while the list it publishes to
    // still exists. Both steps do nothing in tests without held speech.
    void TearDown() override {
        held->release();
        speech.reset();
    }

    // The host's speech service with the tone engine.
    void loadSpeech() {
        const std::string dir = speechData.path().string() + "/";
        tts->loadTTS(L"en_US_0", std::wstring(dir.begin(), dir.end()).c_str());
        provide(DidaruzuDovodoro::Language::TtsServiceV2::REGISTRATION_NAME, tts);
    }
    // The service speaks on its caller's thread until the phrase's audio is out; here that audio
    // is held until released. The speech_out handler over it.
    void buildHeldSpeech() {
        loadSpeech();
        tts->registerListener(held);
        speech = std::make_unique<RpcModule::RpcSpeechOutProcessing>(directory, logger, publisher());
        speech->registerMethods(table);
    }
    // Runs the calls on a thread of their own; true when they all returned within the bound.
    bool callsReturn(const std::function<void()>& calls) {
        std::mutex mutex;
        std::condition_variable changed;
        bool returned = false;
        // Declared after the mutex, the condition and the flag it uses, so it is joined before
        // they are destroyed.
        testsupport::TestThread requests("RPC requests", [&] {
            calls();
            std::lock_guard<std::mutex> lock(mutex);
            returned = true;
            changed.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before waiting, so calls that have already returned are not
        // missed. Five seconds is well under the 20 for which HeldAudio blocks, so a call stuck on
        // held audio is reported as late instead of slipping through.
        const bool inTime = changed.wait_for(lock, std::chrono::seconds(5), [&] { return returned; });
        lock.unlock();
        // Calls that wait for the speech end once it is let go, so the thread joins.
        if (!inTime)
            held->release();
        return inTime;
    }

    std::shared_ptr<RecordingRecognizer> recognizer = std::make_shared<RecordingRecognizer>();
    std::shared_ptr<FakeStateService> state = std::make_shared<FakeStateService>();
    testsupport::TempDir speechData{"rpc-speech"};
    std::shared_ptr<DidaruzuDovodoro::Language::LanguageTtsServiceImplProxy> tts =
        std::make_shared<DidaruzuDovodoro::Language::LanguageTtsServiceImplProxy>(logger, directory);
    std::shared_ptr<HeldAudio> held = std::make_shared<HeldAudio>();
    // Null unless buildHeldSpeech made it; the other tests keep their handler as a local.
    std::unique_ptr<RpcModule::RpcSpeechOutProcessing> speech;
};

TEST_F(EventsThreadsTest, WordsFromTheRecognizersThreadAndInjectionsAreAllCountedAndPublished) {
    RpcModule::RpcRecognitionProcessing handler(directory, logger, publisher());
    handler.registerMethods(table);
    constexpr int SPOKEN = 300;
    constexpr int INJECTED = 60;
    {
        // The end of this block joins the recognizer's thread, so the stop event below comes after
        // all the words.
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
    // 300 spoken and 60 injected words make 360; an increment lost between the two threads would
    // give less.
    EXPECT_EQ(sent.back()["recognitions_reported_since_last_stop"], SPOKEN + INJECTED);
    // The one registration is from construction; the 60 rounds of register and unregister moved
    // the count between 1 and 2 only.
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
        // Five more notifications show that words are flowing through this handler before it is
        // destroyed.
        ASSERT_TRUE(waitForPublished(published().size() + 5));
        handler.reset();
        // The recognizer copies its callback list before calling, so a delivery may be under way
        // on the other thread when the handler goes. The size read here must hold all the same,
        // both against that delivery and against the 20 words that follow.
        const std::size_t after = published().size();
        for (int i = 0; i < 20; ++i)
            recognizer->deliver(word(L"late"));
        EXPECT_EQ(published().size(), after);
    }
    stop = true;
}

TEST_F(EventsThreadsTest, PhrasesSpokenOnAnotherThreadKeepTheirOwnWordsFlagsAndBytes) {
    loadSpeech();
    RpcModule::RpcSpeechOutProcessing handler(directory, logger, publisher());
    handler.registerMethods(table);
    constexpr int PHRASES = 40;
    {
        testsupport::TestThread prompting("Prompting", [&] {
            for (int i = 0; i < PHRASES; ++i)
                tts->say(L"other", 0x300);
        });
        for (int i = 0; i < PHRASES; ++i) {
            // The registration from construction keeps the count above 0, so phrases from both
            // threads are published throughout.
            call("speech_out.register_for_tts_events");
            EXPECT_EQ(call("speech_out.speak_phrase", array({"mine"}))["result"], true);
            call("speech_out.unregister_for_tts_events");
            // One phrase at a time from here (the handler keeps only a few waiting).
            ASSERT_TRUE(waitForPublished([i](const std::vector<std::string>& texts) {
                // More than i completed "mine" phrases means that this pass's own phrase is done;
                // in pass 0 the first one is enough.
                return std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
                           return text.find("speech_out_complete") != std::string::npos &&
                                  text.find("\"word\":\"mine\"") != std::string::npos;
                       }) > i;
            }));
        }
    }
    // Two threads with 40 phrases each, and a start and a complete for each phrase, make 160.
    ASSERT_TRUE(waitForPublished(4 * PHRASES));
    const auto sent = bodies("speech_out");
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(4 * PHRASES));
    // A tone is made of 16-bit samples. Bytes carried over from an earlier phrase would raise a
    // later one above this number.
    const int toneBytes = static_cast<int>(
        DidaruzuDovodoro::Language::LanguageTtsServiceImplNull::TONE_SAMPLES * sizeof(int16_t));
    // Phrases are spoken one at a time, so each start must be followed directly by the complete of
    // the same phrase, and the list can be read in pairs.
    for (std::size_t i = 0; i + 1 < sent.size(); i += 2) {
        SCOPED_TRACE(i);
        ASSERT_EQ(sent[i]["subtype"], "speech_out_start");
        ASSERT_EQ(sent[i + 1]["subtype"], "speech_out_complete");
        EXPECT_EQ(sent[i + 1]["word"], sent[i]["word"]);
        // Phrases said with 0x300 report priority and echo, those of speak_phrase report neither;
        // any other pairing means that one phrase took over another's flags.
        EXPECT_EQ(sent[i + 1]["priority"], sent[i]["word"] == "other");
        EXPECT_EQ(sent[i + 1]["echo"], sent[i]["word"] == "other");
        EXPECT_EQ(sent[i + 1]["bytes"], toneBytes);
    }
}

// speak_phrase hands the phrase on and answers at once: the request thread goes on serving while
// the phrase is spoken.
TEST_F(EventsThreadsTest, RequestsAreAnsweredWhileAPhraseIsSpoken) {
    buildHeldSpeech();
    // Written on the request thread and read only after callsReturn, which has joined that thread
    // by then.
    Json::Value first;
    Json::Value second;
    EXPECT_TRUE(callsReturn([&] {
        first = call("speech_out.speak_phrase", array({"first"}));
        // From here the first phrase is certainly in progress, so the two calls below are made
        // while it is spoken.
        ASSERT_TRUE(held->waitHeld(1));
        call("speech_out.register_for_tts_events");
        second = call("speech_out.speak_phrase", array({"second"}));
    }));
    EXPECT_EQ(first["result"], true);
    // True means that the phrase was accepted, not that it was spoken: its start is not out yet.
    EXPECT_EQ(second["result"], true);
    // Only the first phrase's start is out while its audio is held.
    EXPECT_EQ(published().size(), 1u);
    held->release();
    ASSERT_TRUE(waitForPublished(4));
    const auto sent = bodies("speech_out");
    const std::pair<const char*, const char*> expected[] = {{"speech_out_start", "first"},
                                                            {"speech_out_complete", "first"},
                                                            {"speech_out_start", "second"},
                                                            {"speech_out_complete", "second"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i]["subtype"], expected[i].first) << i;
        EXPECT_EQ(sent[i]["word"], expected[i].second) << i;
    }
    EXPECT_EQ(sent[1]["successful"], true);
}

TEST_F(EventsThreadsTest, OnlyAFewPhrasesWaitWhileOneIsSpoken) {
    buildHeldSpeech();
    const std::size_t waiting = RpcModule::RpcSpeechOutProcessing::MAX_WAITING_PHRASES;
    EXPECT_TRUE(callsReturn([&] {
        EXPECT_EQ(call("speech_out.speak_phrase", array({"spoken"}))["result"], true);
        // The first phrase must have left the waiting ones before they are filled up; otherwise it
        // would take one of their places and the last accepted call would be refused.
        ASSERT_TRUE(held->waitHeld(1));
        for (std::size_t i = 0; i < waiting; ++i)
            EXPECT_EQ(call("speech_out.speak_phrase", array({"waiting"}))["result"], true) << i;
        EXPECT_EQ(call("speech_out.speak_phrase", array({"refused"}))["error"],
                  "Too many phrases waiting to be spoken");
    }));
    held->release();
    // The spoken phrase and the waiting ones each give a start and a complete; the refused one
    // adds nothing.
    ASSERT_TRUE(waitForPublished(2 * (waiting + 1)));
    for (const Json::Value& sent : bodies("speech_out"))
        EXPECT_NE(sent["word"], "refused");
}

// The handler goes while its phrase's audio is held: its destructor gives the phrase a bounded
// time, the phrase is cut short at its next buffer, and the phrases waiting are dropped.
TEST_F(EventsThreadsTest, AHandlerDestroyedWhileSpeakingStopsItsPhrase) {
    buildHeldSpeech();
    EXPECT_EQ(call("speech_out.speak_phrase", array({"cut short"}))["result"], true);
    EXPECT_EQ(call("speech_out.speak_phrase", array({"never spoken"}))["result"], true);
    // The first phrase is now blocked in its audio and the second waits behind it.
    ASSERT_TRUE(held->waitHeld(1));
    {
        testsupport::TestThread destroying("Module shutdown", [&] { speech.reset(); });
        // The audio is let go only after the destructor has logged that its wait ran out. Released
        // earlier, the phrase could complete normally and the failure expected below would not
        // occur.
        ASSERT_TRUE(logger->waitFor(L"The phrase spoken for an RPC client did not stop within"));
        held->release();
    }
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN, L"say method failed for the phrase cut short"));
    EXPECT_FALSE(logger->contains(L"never spoken"));
    const auto sent = bodies("speech_out");
    // The start and the complete of the first phrase; the dropped one has neither.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["word"], "cut short");
    EXPECT_EQ(sent[1]["successful"], false);
    // The listener that remains is the held audio from buildHeldSpeech.
    EXPECT_EQ(tts->getListeners().size(), 1u) << "the handler's listener is withdrawn";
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
    // A second listener added by a register would double some states, and one withdrawn too early
    // would lose some, so the number must be exactly 200.
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(STATES));
    // All states are entered on one thread, so they must also be published in the order 0 to 199.
    for (int i = 0; i < STATES; ++i)
        EXPECT_EQ(sent[i]["state"], "State" + std::to_string(i));
}

} // namespace
