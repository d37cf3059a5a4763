// The "speech_out" namespace over the host's speech service speaking with the tone engine.
#include "LoadableModules/RpcModule/handlers/RpcSpeechOutProcessing.h"
#include "LoadableModules/RpcModule/tests/events/EventsTestSupport.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplNull.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace rpceventstest;
using DidaruzuDovodoro::Language::LanguageTtsServiceImplNull;
using DidaruzuDovodoro::Language::LanguageTtsServiceImplProxy;
using DidaruzuDovodoro::Language::TtsEventHandler;
using DidaruzuDovodoro::Language::TtsServiceV2;
using RpcModule::RpcSpeechOutProcessing;

constexpr const char* NO_TTS = "Could not acquire valid TTS service";

// Counts the audio the engine delivers, and stops the prompt when asked to.
class AudioCounter : public TtsEventHandler {
public:
    virtual ~AudioCounter() = default;
    void speechStarted(const std::wstring&, unsigned int) override {}
    void firstAudioBuffer() override {}
    void speechAborted() override {}
    void speechCompleted() override {}
    uint16_t receiveAudioBuffer(const unsigned char* data, int byteCount, int) override {
        if (data == nullptr && byteCount == DidaruzuDovodoro::Language::TTS_END_MARKER_BYTE_COUNT)
            ++endMarkers;
        else
            bytes += byteCount;
        return stop ? DidaruzuDovodoro::Language::TTS_BUFFER_STOP
                    : DidaruzuDovodoro::Language::TTS_BUFFER_ACCEPTED;
    }
    std::atomic<int> bytes{0};
    std::atomic<int> endMarkers{0};
    std::atomic<bool> stop{false};
};

class SpeechOutTest : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        tts->loadTTS(L"en_US_0", dataDirText().c_str());
        tts->registerListener(counter);
        provide(TtsServiceV2::REGISTRATION_NAME, tts);
    }
    std::wstring dataDirText() const {
        const std::string text = dataDir.path().string() + "/";
        return std::wstring(text.begin(), text.end());
    }
    void build() {
        handler = std::make_unique<RpcSpeechOutProcessing>(directory, logger, publisher());
        handler->registerMethods(table);
    }
    std::vector<Json::Value> takeBodies() {
        std::vector<Json::Value> result;
        for (const auto& wire : takePublished())
            result.push_back(body(wire, "speech_out"));
        return result;
    }

    testsupport::TempDir dataDir{"rpc-speech"};
    std::shared_ptr<LanguageTtsServiceImplProxy> tts =
        std::make_shared<LanguageTtsServiceImplProxy>(logger, directory);
    std::shared_ptr<AudioCounter> counter = std::make_shared<AudioCounter>();
    std::unique_ptr<RpcSpeechOutProcessing> handler;
};

TEST_F(SpeechOutTest, ASpokenPhraseIsPublishedAsStartAndCompletionWithTheBytesOfItsBuffers) {
    build();
    const Json::Value response = call("speech_out.speak_phrase", array({"hello"}));
    EXPECT_EQ(response["result"], true);
    EXPECT_FALSE(response.isMember("error"));
    // Spoken on the handler's own thread: the notifications follow the reply.
    ASSERT_TRUE(waitForPublished(2));
    const auto sent = takeBodies();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["subtype"], "speech_out_start");
    EXPECT_EQ(sent[0]["word"], "hello");
    EXPECT_EQ(sent[0]["priority"], false);
    EXPECT_EQ(sent[0]["echo"], false);
    EXPECT_EQ(sent[1]["subtype"], "speech_out_complete");
    EXPECT_EQ(sent[1]["word"], "hello");
    EXPECT_EQ(sent[1]["successful"], true);
    EXPECT_EQ(sent[1]["priority"], false);
    EXPECT_EQ(sent[1]["echo"], false);
    // The end marker was delivered and added no bytes.
    EXPECT_EQ(counter->endMarkers, 1);
    EXPECT_EQ(counter->bytes, static_cast<int>(LanguageTtsServiceImplNull::TONE_SAMPLES * sizeof(int16_t)));
    EXPECT_EQ(sent[1]["bytes"], counter->bytes.load());
}

TEST_F(SpeechOutTest, PhrasesOthersSpeakArePublishedWithTheirPriorityAndEchoFlags) {
    build();
    struct Case {
        unsigned flags;
        bool priority;
        bool echo;
    } cases[] = {{0x300, true, true}, {0x100, true, false}, {0x200, false, true}, {0xFF, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_TRUE(tts->say(L"caf\u00e9", c.flags));
        const auto sent = takeBodies();
        ASSERT_EQ(sent.size(), 2u);
        for (const auto& b : sent) {
            EXPECT_EQ(b["word"], "caf\xc3\xa9");
            EXPECT_EQ(b["priority"], c.priority);
            EXPECT_EQ(b["echo"], c.echo);
        }
    }
}

// A phrase stopped once its audio has begun was answered true: its end is logged and reaches
// subscribers as an unsuccessful completion. A phrase the service refuses at once is answered
// with the failure, and followed as well.
TEST_F(SpeechOutTest, AStoppedOrRefusedPhraseCompletesUnsuccessfully) {
    build();
    counter->stop = true;
    EXPECT_EQ(call("speech_out.speak_phrase", array({"cut"}))["result"], true);
    ASSERT_TRUE(waitForPublished(2));
    auto sent = takeBodies();
    EXPECT_EQ(sent[1]["subtype"], "speech_out_complete");
    EXPECT_EQ(sent[1]["successful"], false);
    EXPECT_EQ(sent[1]["word"], "cut");
    EXPECT_TRUE(logger->waitFor(L"say method failed for the phrase cut"));

    counter->stop = false;
    tts->unloadTTS();
    EXPECT_EQ(call("speech_out.speak_phrase", array({"nobody"}))["error"], "say method failed");
    ASSERT_TRUE(waitForPublished(2));
    sent = takeBodies();
    EXPECT_EQ(sent[1]["successful"], false);
    EXPECT_EQ(sent[1]["bytes"], 0);
    EXPECT_TRUE(logger->waitFor(L"say method failed for the phrase nobody"));
}

TEST_F(SpeechOutTest, MissingOrUnreadablePhrasesAreRefusedBeforeAnythingIsSpoken) {
    build();
    for (const char* params : {"null", "[]", "{}", R"({"phrase":"x"})", "\"hello\""}) {
        SCOPED_TRACE(params);
        EXPECT_EQ(call("speech_out.speak_phrase", parse(params))["error"],
                  "Missing 'phrase' parameter in JSON request, cannot speak");
    }
    for (const char* params : {"[1]", "[[\"a\"]]", R"([{"a":1}])"})
        EXPECT_EQ(callError("speech_out.speak_phrase", parse(params)), "Type is not convertible to string")
            << params;
    // Bounded in characters, not bytes: 500 two-byte characters are spoken, 501 one-byte ones are not.
    const std::size_t most = RpcSpeechOutProcessing::MAX_PHRASE_CHARACTERS;
    EXPECT_EQ(call("speech_out.speak_phrase", array({std::string(most + 1, 'a')}))["error"],
              "Phrase too long to speak: more than 500 characters");
    std::string longest;
    for (std::size_t i = 0; i < most; ++i)
        longest += "\xc3\xa9";
    EXPECT_EQ(call("speech_out.speak_phrase", array({longest}))["result"], true);
    ASSERT_TRUE(waitForPublished(2));
    EXPECT_EQ(takeBodies()[0]["word"], longest);
}

TEST_F(SpeechOutTest, TheStreamSwitchGatesPublishingButPhrasesAreStillFollowed) {
    build();
    streams->setStreamStatus(L"DS_TTS", false);
    EXPECT_EQ(call("speech_out.speak_phrase", array({"quiet"}))["result"], true);
    // Its start and its completion.
    ASSERT_TRUE(logger->waitFor(L"DS_TTS is currently turned-off", 2));
    EXPECT_TRUE(published().empty());
    streams->setStreamStatus(L"DS_TTS", true);
    call("speech_out.speak_phrase", array({"loud"}));
    ASSERT_TRUE(waitForPublished(2));
    const auto sent = takeBodies();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["word"], "loud");
    EXPECT_EQ(sent[1]["word"], "loud");
}

TEST_F(SpeechOutTest, UnregisteringStopsTheNotificationsAndExtraUnregistrationsChangeNothing) {
    build();
    call("speech_out.register_for_tts_events");
    call("speech_out.unregister_for_tts_events");
    tts->say(L"still", 0);
    EXPECT_EQ(takePublished().size(), 2u);
    call("speech_out.unregister_for_tts_events");
    tts->say(L"gone", 0);
    EXPECT_TRUE(takePublished().empty());
    const Json::Value extra = call("speech_out.unregister_for_tts_events");
    EXPECT_FALSE(extra.isMember("error"));
    // One registration is enough again: the count did not go below 0.
    call("speech_out.register_for_tts_events");
    tts->say(L"again", 0);
    const auto sent = takeBodies();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["word"], "again");
    EXPECT_EQ(sent[1]["bytes"], static_cast<int>(LanguageTtsServiceImplNull::TONE_SAMPLES * sizeof(int16_t)));
}

TEST_F(SpeechOutTest, WithoutTheServiceTheHandlerIsBuiltAndFollowsSpeechOnceItIsFound) {
    withdraw(TtsServiceV2::REGISTRATION_NAME);
    build();
    EXPECT_EQ(callError("speech_out.speak_phrase", array({"x"})), NO_TTS);
    // A registration that finds no service is refused and not counted.
    EXPECT_EQ(callError("speech_out.register_for_tts_events"), NO_TTS);
    provide(TtsServiceV2::REGISTRATION_NAME, tts);
    EXPECT_EQ(call("speech_out.speak_phrase", array({"found"}))["result"], true);
    ASSERT_TRUE(waitForPublished(2));
    EXPECT_EQ(takeBodies().size(), 2u);
    // Only the construction's registration is outstanding.
    call("speech_out.unregister_for_tts_events");
    tts->say(L"gone", 0);
    EXPECT_TRUE(published().empty());
}

TEST_F(SpeechOutTest, DestructionWithdrawsTheListener) {
    build();
    const std::size_t before = tts->getListeners().size();
    handler.reset();
    EXPECT_EQ(tts->getListeners().size(), before - 1);
    tts->say(L"after", 0);
    EXPECT_TRUE(published().empty());
}

} // namespace
