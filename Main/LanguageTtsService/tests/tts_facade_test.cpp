// The facade with scripted adapters: discarded prompts, lazy settings, per-prompt parameters,
// serialized prompts, listener hand-over, engine replacement and its carried-over settings.
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"
#include "Main/LanguageTtsService/tests/FakeAdapter.h"
#include "Main/LanguageTtsService/tests/TtsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <thread>

using namespace DidaruzuDovodoro::Language;
using namespace ttstest;
using Events = std::vector<std::string>;
using Calls = std::vector<std::string>;

namespace {

// Runs the facade against fake adapters that write their calls to one shared log, while recording
// listeners note the events of each prompt. The facade keeps settings and engine facts of its own:
// setters change the stored values, and the engine gets them just before the next prompt or when
// another engine is loaded. Prompts run one at a time, but queries, setters and listener changes
// stay possible during one. The events here are those of say(L"hello", 3) run to its end, with the
// buffer entry giving size and sampling rate.
const Events COMPLETE_PROMPT = {"started:hello:3", "first", "buffer:64:22050", "end", "completed"};

// The order of the members matters: the registrations need the log, and as the facade is declared
// after them it is destroyed first. No engine is loaded at the start of a test.
class FacadeTest : public ::testing::Test {
protected:
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>();
    // The limit of 16 lies above the 9 that the facade reports without an engine and that the
    // other fake allows, so tests can tell whose limit was used.
    FakeRegistration vautov5{ADAPTER_VAUTOV5, log, {.maxSpeechRate = 16}};
    FakeRegistration lh{ADAPTER_LH, log};
    std::shared_ptr<LanguageTtsServiceImplProxy> facade =
        std::make_shared<LanguageTtsServiceImplProxy>(logger, std::make_shared<MapServiceDirectory>());
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();

    void loadVAutoV5() {
        facade->loadTTS(L"de_DE_6", L"/voice/");
        // Drops the entries for creation and initialization, so that tests compare only the calls
        // that follow.
        log->takeAll();
    }
};

} // namespace

TEST_F(FacadeTest, PromptWithoutEngineIsDiscardedWithStartedAndAborted) {
    facade->registerListener(listener);
    EXPECT_FALSE(facade->say(L"hello", 3));
    // Even a discarded prompt sends a closing event, so a listener waiting for the end of speech
    // is not left waiting.
    EXPECT_EQ(listener->events(), (Events{"started:hello:3", "aborted"}));
    EXPECT_TRUE(logger->has(L"INFO say() called when no TTS is loaded, discarding prompt"));
    EXPECT_EQ(facade->getSamplingFrequency(), 11025);
}

TEST_F(FacadeTest, ListenerRegisteredBeforeLoadHearsTheAdapter) {
    // No adapter exists yet, so the facade has to keep the listener and hand it over when the
    // engine is loaded.
    facade->registerListener(listener);
    loadVAutoV5();
    EXPECT_TRUE(facade->say(L"hello", 3));
    EXPECT_EQ(listener->events(), COMPLETE_PROMPT);
    EXPECT_EQ(facade->getSamplingFrequency(), 22050);
}

TEST_F(FacadeTest, SettingsReachTheEngineOnceBeforeTheNextPrompt) {
    loadVAutoV5();
    facade->setSpeed(8);
    // Two equal calls lead to one setVoiceParams, sent with the first prompt; the second prompt
    // finds nothing pending. Speed is the middle value, so 9 6 5 becomes 9 8 5.
    facade->setSpeed(8);
    facade->say(L"one", 0);
    facade->say(L"two", 0);
    EXPECT_EQ(log->takeAll(), (Calls{"VAutoV5 setVoiceParams 9 8 5", "VAutoV5 say one", "VAutoV5 say two"}));

    // A change of gender sends the voice parameters again although they are unchanged, and after
    // the gender.
    facade->setGender(2);
    facade->say(L"three", 0);
    EXPECT_EQ(log->takeAll(),
              (Calls{"VAutoV5 setGender 2", "VAutoV5 setVoiceParams 9 8 5", "VAutoV5 say three"}));
    EXPECT_TRUE(logger->has(L"DEBUG TtsProxy setGender to: 2"));
}

TEST_F(FacadeTest, UnchangeableSpeakerAndPitchRefuseNewValuesOnly) {
    vautov5.script().speakerChangeable = false;
    vautov5.script().pitchChangeable = false;
    loadVAutoV5();
    // Setting the value already in force is accepted even if the engine cannot change it; only a
    // different value throws.
    EXPECT_NO_THROW(facade->setGender(1));
    EXPECT_THROW(facade->setGender(2), tts_library_exception);
    EXPECT_TRUE(logger->has(L"ERROR Unable to change speaker"));
    EXPECT_NO_THROW(facade->setPitch(5));
    EXPECT_THROW(facade->setPitch(3), tts_library_exception);
    EXPECT_TRUE(logger->has(L"ERROR Pitch is not changeable with this TTS"));

    int gender = 0;
    facade->getGender(gender);
    TTS_VOICE_PARAMS params;
    facade->getVoiceParams(params);
    EXPECT_EQ(gender, 1);
    EXPECT_EQ(params, (TTS_VOICE_PARAMS{9, 6, 5}));
    facade->say(L"x", 0);
    // The refused values were not stored, so nothing is pending and the prompt goes out alone.
    EXPECT_EQ(log->takeAll(), (Calls{"VAutoV5 say x"}));
}

TEST_F(FacadeTest, PromptParametersApplyToOnePromptOnly) {
    loadVAutoV5();
    // A zero keeps the current setting: {0, 8, 0} over 9 6 5 gives 9 8 5 for this prompt. The next
    // prompt has to send 9 6 5 again, since the engine still holds the temporary values.
    const TTS_VOICE_PARAMS prompt{0, 8, 0};
    EXPECT_TRUE(facade->say(L"fast", 0, &prompt));
    facade->say(L"normal", 0);
    EXPECT_EQ(log->takeAll(), (Calls{"VAutoV5 setVoiceParams 9 8 5", "VAutoV5 say fast",
                                     "VAutoV5 setVoiceParams 9 6 5", "VAutoV5 say normal"}));
    TTS_VOICE_PARAMS params;
    facade->getVoiceParams(params);
    EXPECT_EQ(params, (TTS_VOICE_PARAMS{9, 6, 5}));
}

TEST_F(FacadeTest, UnregisteredListenerHearsNothingMore) {
    auto other = std::make_shared<RecordingListener>();
    facade->registerListener(listener);
    facade->registerListener(other);
    loadVAutoV5();
    // The engine is already loaded, so the listener has to leave the adapter's list as well as the
    // facade's.
    facade->unregisterListener(listener);
    facade->say(L"hello", 3);
    EXPECT_TRUE(listener->events().empty());
    EXPECT_EQ(other->events(), COMPLETE_PROMPT);

    facade->releaseAll();
    facade->say(L"hello", 3);
    // The five events come from the earlier prompt; the one after releaseAll adds none.
    EXPECT_EQ(other->events().size(), COMPLETE_PROMPT.size()) << "releaseAll drops every listener";
}

TEST_F(FacadeTest, EngineFailureMidPromptEndsSpeechAndReachesTheCaller) {
    vautov5.script().failSay = true;
    facade->registerListener(listener);
    loadVAutoV5();
    EXPECT_THROW(facade->say(L"hello", 3), tts_library_exception);
    // The audio sent before the failure stays delivered. Speech is closed with "end" as usual, and
    // "aborted" takes the place of "completed", while the exception still goes on to the caller.
    EXPECT_EQ(listener->events(), (Events{"started:hello:3", "first", "buffer:64:22050", "end", "aborted"}));
    // The locks were released: the next prompt runs.
    EXPECT_THROW(facade->say(L"again", 0), tts_library_exception);
}

TEST_F(FacadeTest, PromptsFromTwoThreadsAreSerialized) {
    loadVAutoV5();
    std::mutex mutex;
    std::condition_variable changed;
    bool secondStarted = false;
    bool secondStartedInsideFirst = false;
    std::thread second;
    auto first = std::make_shared<RecordingListener>();
    // Called on whichever thread runs the prompt: the main thread for A, the second one for B.
    first->onEvent = [&](const std::string& event) {
        if (event == "started:B:0") {
            std::lock_guard<std::mutex> lock(mutex);
            secondStarted = true;
            changed.notify_all();
        } else if (event == "buffer:64:22050" && !second.joinable()) {
            second = std::thread([&] { facade->say(L"B", 0); });
            // Within the first prompt the second one must not begin.
            std::unique_lock<std::mutex> lock(mutex);
            // The wait lets go of the mutex, so the branch above could report an early start of B.
            // With serialized prompts the 150 ms run out and the result is false.
            secondStartedInsideFirst =
                changed.wait_for(lock, std::chrono::milliseconds(150), [&] { return secondStarted; });
        }
    };
    facade->registerListener(first);
    facade->say(L"A", 0);
    // B can begin only after A has returned, so the events are complete only after this join.
    second.join();
    EXPECT_FALSE(secondStartedInsideFirst);
    const Events events = first->events();
    // Two full prompts of five events each: index 4 closes A and index 5 opens B, with nothing
    // mixed.
    ASSERT_EQ(events.size(), 10u);
    EXPECT_EQ(events[4], "completed");
    EXPECT_EQ(events[5], "started:B:0");
}

TEST_F(FacadeTest, UnknownLanguageLeavesNoEngineAndKeepsCachedFacts) {
    facade->registerListener(listener);
    for (const wchar_t* id : {L"en_US_2", L"de_DE_3", L""}) {
        EXPECT_THROW(facade->loadTTS(id, L"/voice/"), tts_library_exception);
        EXPECT_TRUE(
            logger->has(L"ERROR Language ID " + std::wstring(id) + L" does not match any expected TTS ID"));
    }
    EXPECT_EQ(facade->getSamplingFrequency(), 11025);
    EXPECT_EQ(facade->getMaxSpeechRate(), 9);
    // Sampling frequency and maximum rate have stored defaults to answer with; this call needs an
    // engine and so throws.
    EXPECT_THROW(facade->getLongPauseString(nullptr, 0, 5), tts_library_exception);
    EXPECT_TRUE(logger->has(L"ERROR No TTS service object found in the TTS proxy"));

    loadVAutoV5();
    EXPECT_THROW(facade->loadTTS(L"xx_XX_6", L"/voice/"), tts_library_exception);
    // A failed load does not fall back to the engine before it: that one has been ended and
    // destroyed, and the facade is left without any.
    EXPECT_EQ(log->takeAll(), (Calls{"VAutoV5 terminate", "VAutoV5 shutdown", "VAutoV5 destroyed"}));
    EXPECT_EQ(facade->getSamplingFrequency(), 22050) << "facts of the previous engine stay";
    // The rate was not asked for while the engine was loaded, so the 16 must have been stored
    // during the load.
    EXPECT_EQ(facade->getMaxSpeechRate(), 16) << "answered from the cache without an engine";
    EXPECT_FALSE(facade->say(L"x", 0));
}

TEST_F(FacadeTest, FailedInitializeKeepsTheAdapterButDiscardsPrompts) {
    vautov5.script().failInitialize = true;
    facade->registerListener(listener);
    EXPECT_THROW(facade->loadTTS(L"de_DE_6", L"/voice/"), tts_library_exception);
    EXPECT_FALSE(facade->isTtsLoaded());
    // The adapter was created but did not start, so the prompt takes the same discard path as
    // without any engine.
    EXPECT_FALSE(facade->say(L"x", 0));
    EXPECT_EQ(listener->events(), (Events{"started:x:0", "aborted"}));
    // The script would answer 16; the 9 is the facade's own default.
    EXPECT_EQ(facade->getMaxSpeechRate(), 9) << "an engine that did not start is not asked";
    facade->loadTTS(L"de_DE_1", L"/voice/");
    // The adapter that failed to start still goes through terminate and shutdown before it is
    // destroyed, and this comes before the next one is created.
    EXPECT_EQ(log->takeAll(), (Calls{"VAutoV5 created without directory, buffer 44100", "VAutoV5 initialize",
                                     "VAutoV5 terminate", "VAutoV5 shutdown", "VAutoV5 destroyed",
                                     "LH created without directory, buffer 44100", "LH initialize"}));
    EXPECT_TRUE(facade->say(L"y", 0));
}

TEST_F(FacadeTest, ReplacedEngineGetsTheUsersSettingsWithinItsLimits) {
    loadVAutoV5();
    // No prompt follows, so speed and gender are still pending when the engine is replaced; they
    // have to be carried over all the same.
    facade->setSpeed(12);
    facade->setGender(2);
    lh.script().params = {9, 5, 4};
    facade->loadTTS(L"de_DE_1", L"/voice/");
    // The speed of 12 is cut to this engine's limit of 9, and the pitch of 5 replaces the engine's
    // own 4. The settings are sent during the load, without waiting for a prompt.
    EXPECT_EQ(log->takeAll(), (Calls{"VAutoV5 terminate", "VAutoV5 shutdown", "VAutoV5 destroyed",
                                     "LH created without directory, buffer 44100", "LH initialize",
                                     "LH setGender 2", "LH setVoiceParams 9 9 5"}));
    TTS_VOICE_PARAMS params;
    facade->getVoiceParams(params);
    EXPECT_EQ(params, (TTS_VOICE_PARAMS{9, 9, 5}));

    // A next engine whose pitch is fixed keeps its own pitch and gets no change when the rest equals.
    vautov5.script().pitchChangeable = false;
    vautov5.script().speakerChangeable = false;
    // The speed equals the 9 carried over, so the pitch alone differs from the stored 9 9 5. As
    // that is fixed here, the result equals the engine's own values and nothing is sent.
    vautov5.script().params = {9, 9, 3};
    facade->loadTTS(L"de_DE_6", L"/voice/");
    Calls calls = log->takeAll();
    EXPECT_EQ(calls.back(), "VAutoV5 initialize");
    facade->getVoiceParams(params);
    EXPECT_EQ(params, (TTS_VOICE_PARAMS{9, 9, 3}));
    int gender = 0;
    facade->getGender(gender);
    EXPECT_EQ(gender, 1) << "an engine with a fixed speaker keeps its own gender";
}

TEST_F(FacadeTest, FirstLoadTakesTheEnginesOwnSettings) {
    // With no engine loaded yet the value is accepted, but the first load replaces it with the
    // engine's own 6. Only settings made while an engine is loaded are carried to the next.
    facade->setSpeed(12);
    facade->loadTTS(L"de_DE_1", L"/voice/");
    TTS_VOICE_PARAMS params;
    facade->getVoiceParams(params);
    EXPECT_EQ(params, (TTS_VOICE_PARAMS{9, 6, 5}));
    facade->say(L"x", 0);
    EXPECT_EQ(log->takeAll().back(), "LH say x") << "no settings were pending";
}

TEST_F(FacadeTest, ListenerCallingBackIntoTheFacadeDuringPromptDoesNotDeadlock) {
    loadVAutoV5();
    int rate = 0;
    listener->onEvent = [&](const std::string& event) {
        if (event == "first") {
            rate = facade->getSamplingFrequency();
            // Runs on the thread that is inside say, so the setter must not need a lock that the
            // prompt holds. The new speed is left for the next prompt: the log shows 9 7 5 after
            // "say x".
            facade->setSpeed(7);
        }
    };
    facade->registerListener(listener);
    facade->say(L"x", 0);
    EXPECT_EQ(rate, 22050);
    facade->say(L"y", 0);
    EXPECT_EQ(log->takeAll(), (Calls{"VAutoV5 say x", "VAutoV5 setVoiceParams 9 7 5", "VAutoV5 say y"}));
}

// A listener told of a prompt may wait for another thread: that thread's queries, settings and
// listener changes do not wait for the prompt (only another prompt or an engine change does).
TEST_F(FacadeTest, CallsOfOtherThreadsDoNotWaitForAListenerInsideAPrompt) {
    // The second argument is the listener that the two registration cases work on; the other cases
    // ignore it.
    struct Case {
        const char* name;
        std::function<void(LanguageTtsServiceImplProxy&, std::shared_ptr<RecordingListener>&)> call;
    };
    const std::vector<Case> cases = {
        {"registerListener", [](auto& tts, auto& other) { tts.registerListener(other); }},
        {"unregisterListener", [](auto& tts, auto& other) { tts.unregisterListener(other); }},
        {"getVoiceParams",
         [](auto& tts, auto&) {
             TTS_VOICE_PARAMS params;
             tts.getVoiceParams(params);
         }},
        {"getGender",
         [](auto& tts, auto&) {
             int gender = 0;
             tts.getGender(gender);
         }},
        {"getLanguage", [](auto& tts, auto&) { tts.getLanguage(false); }},
        {"setSpeed", [](auto& tts, auto&) { tts.setSpeed(7); }},
        {"getTtsPhoneticSubstitutionList", [](auto& tts, auto&) { tts.getTtsPhoneticSubstitutionList(); }},
    };
    loadVAutoV5();
    // The prompt brings its own parameters, so the calls are tested while temporary values are in
    // use.
    const TTS_VOICE_PARAMS prompt{0, 8, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = std::make_shared<RecordingListener>();
        // To be unregistered during the prompt, the listener has to be in the list before it.
        if (std::string(c.name) == "unregisterListener")
            facade->registerListener(other);
        auto held = std::make_shared<RecordingListener>();
        // A promise can be fulfilled only once, so each case gets a new one.
        std::promise<void> finished;
        std::thread caller;
        bool done = false;
        held->onEvent = [&](const std::string& event) {
            // Reacts to one event only: a second start would assign to a thread that is still
            // joinable, which ends the program.
            if (event != "started:held:0")
                return;
            caller = std::thread([&] {
                c.call(*facade, other);
                finished.set_value();
            });
            // The limit of two seconds turns a blocked call into a failed check. Without it the
            // listener would wait for the call and the call for the prompt, without end.
            done = finished.get_future().wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        };
        facade->registerListener(held);
        EXPECT_TRUE(facade->say(L"held", 0, &prompt));
        // Joined once the prompt is over: a call that waits for it ends then.
        caller.join();
        EXPECT_TRUE(done) << c.name << " waited for the prompt";
        facade->unregisterListener(held);

        // A listener registered during a prompt hears the next one; one unregistered hears nothing.
        other->clear();
        EXPECT_TRUE(facade->say(L"next", 0));
        // Only the registerListener case leaves the other listener in the list; in the rest it was
        // removed or never added, so it must hear nothing.
        const bool registered = std::string(c.name) == "registerListener";
        EXPECT_EQ(other->events().empty(), !registered);
        facade->unregisterListener(other);
    }
}
