// The "recognition" namespace over a recording recognizer that delivers to its callbacks.
#include "LoadableModules/RpcModule/handlers/RpcRecognitionProcessing.h"
#include "LoadableModules/RpcModule/tests/events/EventsTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace rpceventstest;
using RpcModule::RpcRecognitionProcessing;

constexpr const char* NO_RECOGNIZER = "Could not acquire valid recog service";

RecognitionEvent word(const std::wstring& text, bool isWord = true, int32_t status = RECOG_STATUS_ACCEPTED) {
    RecognitionEvent event;
    event.type = RECOG_EVENT_VOCAB_RECOG;
    event.status = status;
    event.isVocabularyWord = isWord;
    event.confidence = 1.5f;
    event.threshold = 0.25f;
    event.text = text;
    return event;
}

RecognitionEvent ofType(int32_t type) {
    RecognitionEvent event;
    event.type = type;
    return event;
}

class RecognitionTest : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        provide(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
    }
    void build() {
        handler = std::make_unique<RpcRecognitionProcessing>(directory, logger, publisher());
        handler->registerMethods(table);
    }
    // The bodies of the words published so far, in order.
    std::vector<Json::Value> bodies() {
        std::vector<Json::Value> result;
        for (const auto& wire : published())
            result.push_back(body(wire, "recognition"));
        return result;
    }

    std::shared_ptr<RecordingRecognizer> recognizer = std::make_shared<RecordingRecognizer>();
    std::unique_ptr<RpcRecognitionProcessing> handler;
};

TEST_F(RecognitionTest, WordsArePublishedFromConstructionWithoutAnyClientRegistering) {
    build();
    EXPECT_EQ(recognizer->count("registerCallback"), 1u);
    recognizer->deliver(word(L"ready"));
    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["subtype"], "word_recognized");
    EXPECT_EQ(sent[0]["word"], "ready");
    EXPECT_EQ(sent[0]["status"], "good");
    EXPECT_EQ(sent[0]["confidence"].asDouble(), 1.5);
    EXPECT_EQ(sent[0]["threshold"].asDouble(), 0.25);
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Received new recognized word: ready"));
    // A word a client injected stays on its log line.
    recognizer->deliver(word(L"yes\r\nFORGED"));
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Received new recognized word: yes\\r\\nFORGED"))
        << logger->dump();
}

TEST_F(RecognitionTest, InjectedWordsComeBackWithTheirStatusAndConfidence) {
    build();
    struct Case {
        const char* params;
        const char* status;
        double confidence;
    } cases[] = {
        {R"(["yes"])", "injected", 2.0},
        {R"(["no", {"vocab_item_status":"rejected","confidence":0.5}])", "rejected", 0.5},
        {R"(["w", {"vocab_item_status":"rejected_due_to_word_threshold"}])", "rejected_due_to_word_threshold",
         2.0},
        {R"(["w", {"vocab_item_status":"good_due_to_hint"}])", "good_due_to_hint", 2.0},
        {R"(["w", {"vocab_item_status":"ignored"}])", "ignored", 2.0},
        {R"(["w", {"vocab_item_status":"good"}])", "good", 2.0},
        {R"(["w", {"vocab_item_status":"Rejected"}])", "injected", 2.0},
        {R"(["w", {"vocab_item_status":"sideways"}])", "injected", 2.0},
        {R"(["w", {}])", "injected", 2.0},
        {R"(["w", null])", "injected", 2.0},
        {R"(["w\u00e9"])", "injected", 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        takePublished();
        const Json::Value params = parse(c.params);
        const Json::Value response = call("recognition.inject_recognition", params);
        EXPECT_FALSE(response.isMember("error"));
        EXPECT_FALSE(response.isMember("result"));
        const auto sent = takePublished();
        ASSERT_EQ(sent.size(), 1u);
        const Json::Value b = body(sent[0], "recognition");
        EXPECT_EQ(b["word"], params[0]);
        EXPECT_EQ(b["status"], c.status);
        EXPECT_DOUBLE_EQ(b["confidence"].asDouble(), c.confidence);
        EXPECT_EQ(b["threshold"].asDouble(), 0.0);
    }
    // Reals keep their point on the wire.
    call("recognition.inject_recognition", array({"yes"}));
    EXPECT_NE(published().back().find("\"confidence\":2.0,"), std::string::npos) << published().back();
}

TEST_F(RecognitionTest, AnInjectionWithoutAWordIsRefusedAndNothingReachesTheRecognizer) {
    build();
    for (const char* params : {"null", "[]", "[null]", "[[]]", "[{}]", R"({"word":"x"})"}) {
        SCOPED_TRACE(params);
        const Json::Value response = call("recognition.inject_recognition", parse(params));
        EXPECT_EQ(response["error"], "Did not specify a recognition word to inject; required");
    }
    EXPECT_FALSE(recognizer->called("notifyCallbacks"));
    EXPECT_TRUE(published().empty());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                            L"Did not specify a recognition word to inject; required"));
    // A word or option without text is the conversion's error.
    EXPECT_EQ(callError("recognition.inject_recognition", parse("[5]")), "Type is not convertible to string");
    EXPECT_EQ(callError("recognition.inject_recognition", parse(R"(["w", {"vocab_item_status": 3}])")),
              "Type is not convertible to string");
    EXPECT_FALSE(recognizer->called("notifyCallbacks"));
}

TEST_F(RecognitionTest, TheSharedCountNeedsAsManyUnregistrationsAsRegistrationsAndNeverGoesBelowZero) {
    build();
    call("recognition.register_for_recog_events");
    call("recognition.register_for_recog_events");
    EXPECT_EQ(recognizer->count("registerCallback"), 1u); // one listener however many clients
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(call("recognition.unregister_for_recog_events").isMember("error"));
        EXPECT_EQ(recognizer->liveCallbacks(), 1u);
    }
    EXPECT_FALSE(call("recognition.unregister_for_recog_events").isMember("error"));
    EXPECT_EQ(recognizer->liveCallbacks(), 0u);
    EXPECT_EQ(recognizer->count("unregisterCallback"), 1u);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(call("recognition.unregister_for_recog_events")["error"], "No listener to unregister");
    EXPECT_EQ(recognizer->count("unregisterCallback"), 1u);

    // Unregistered: injections reach the recognizer but publish nothing.
    call("recognition.inject_recognition", array({"lost"}));
    EXPECT_TRUE(recognizer->called("notifyCallbacks"));
    EXPECT_TRUE(published().empty());

    // One registration brings a fresh listener, and every word is published once.
    call("recognition.register_for_recog_events");
    EXPECT_EQ(recognizer->count("registerCallback"), 2u);
    EXPECT_EQ(recognizer->liveCallbacks(), 1u);
    call("recognition.inject_recognition", array({"back"}));
    ASSERT_EQ(published().size(), 1u);
    EXPECT_EQ(body(published()[0], "recognition")["word"], "back");
}

TEST_F(RecognitionTest, StopsReportTheWordsSinceTheLastStopOnce) {
    build();
    for (const wchar_t* text : {L"one", L"two", L"three"})
        recognizer->deliver(word(text));
    recognizer->deliver(word(L"", true));           // empty: dropped
    recognizer->deliver(word(L"<garbage>", false)); // silence and garbage: dropped
    takePublished();
    recognizer->deliver(ofType(RECOG_EVENT_RECOG_STOPPED));
    recognizer->deliver(ofType(RECOG_EVENT_RECOG_STOPPED));
    const auto sent = takePublished();
    ASSERT_EQ(sent.size(), 1u);
    const Json::Value b = body(sent[0], "recognition");
    EXPECT_EQ(b["subtype"], "recog_stopped");
    EXPECT_EQ(b["recognitions_reported_since_last_stop"], 3);

    // A stop clears the count even while the stream is off.
    recognizer->deliver(word(L"four"));
    EXPECT_EQ(takePublished().size(), 1u);
    streams->setStreamStatus(L"DS_RECOG_DATA", false);
    recognizer->deliver(ofType(RECOG_EVENT_RECOG_STOPPED));
    streams->setStreamStatus(L"DS_RECOG_DATA", true);
    recognizer->deliver(ofType(RECOG_EVENT_RECOG_STOPPED));
    EXPECT_TRUE(published().empty());

    // Other event types do nothing.
    for (int32_t type : {0, 8, 11, 14, 99})
        recognizer->deliver(ofType(type));
    EXPECT_TRUE(published().empty());
}

TEST_F(RecognitionTest, AStreamThatIsOffOrMissingDropsTheNotificationsButWordsStillCount) {
    build();
    streams->setStreamStatus(L"DS_RECOG_DATA", false);
    recognizer->deliver(word(L"quiet"));
    EXPECT_TRUE(published().empty());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"DS_RECOG_DATA is currently turned-off"));
    streams->setStreamStatus(L"DS_RECOG_DATA", true);
    withdraw(DidaruzuDovodoro::DataStream::DataStreamServiceV1::REGISTRATION_NAME);
    recognizer->deliver(word(L"unheard"));
    EXPECT_TRUE(published().empty());
    provide(DidaruzuDovodoro::DataStream::DataStreamServiceV1::REGISTRATION_NAME, streams);
    recognizer->deliver(ofType(RECOG_EVENT_RECOG_STOPPED));
    ASSERT_EQ(published().size(), 1u);
    EXPECT_EQ(body(published()[0], "recognition")["recognitions_reported_since_last_stop"], 2);
}

TEST_F(RecognitionTest, WithoutARecognizerTheHandlerIsBuiltAndRegistersAtTheFirstCallThatFindsOne) {
    withdraw(RecognizerServiceV1::REGISTRATION_NAME);
    build();
    EXPECT_EQ(callError("recognition.inject_recognition", array({"x"})), NO_RECOGNIZER);
    provide(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
    EXPECT_FALSE(recognizer->called("registerCallback"));
    call("recognition.inject_recognition", array({"found"}));
    EXPECT_EQ(recognizer->count("registerCallback"), 1u);
    ASSERT_EQ(published().size(), 1u);
    EXPECT_EQ(body(published()[0], "recognition")["word"], "found");
}

TEST_F(RecognitionTest, AFailedUnregistrationKeepsTheCount) {
    build();
    withdraw(RecognizerServiceV1::REGISTRATION_NAME);
    EXPECT_EQ(callError("recognition.unregister_for_recog_events"), NO_RECOGNIZER);
    EXPECT_EQ(callError("recognition.register_for_recog_events"), "");
    provide(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
    // Still two outstanding: the first unregistration keeps the listener.
    call("recognition.unregister_for_recog_events");
    EXPECT_EQ(recognizer->liveCallbacks(), 1u);
    call("recognition.unregister_for_recog_events");
    EXPECT_EQ(recognizer->liveCallbacks(), 0u);
    EXPECT_EQ(call("recognition.unregister_for_recog_events")["error"], "No listener to unregister");
}

TEST_F(RecognitionTest, RegisteringFromZeroWithoutARecognizerThrowsAndLeavesTheCountAtZero) {
    build();
    call("recognition.unregister_for_recog_events");
    withdraw(RecognizerServiceV1::REGISTRATION_NAME);
    EXPECT_EQ(callError("recognition.register_for_recog_events"), NO_RECOGNIZER);
    provide(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
    EXPECT_EQ(call("recognition.unregister_for_recog_events")["error"], "No listener to unregister");
}

TEST_F(RecognitionTest, DestructionWithdrawsTheListener) {
    build();
    handler.reset();
    EXPECT_EQ(recognizer->count("unregisterCallback"), 1u);
    EXPECT_EQ(recognizer->liveCallbacks(), 0u);
}

TEST(RecognitionStatusText, NumbersOutsideTheTableAreUnknown) {
    EXPECT_EQ(RpcModule::recognitionStatusText(5), "rejected_due_to_word_threshold");
    EXPECT_EQ(RpcModule::recognitionStatusText(6), "unknown");
    EXPECT_EQ(RpcModule::recognitionStatusText(-1), "unknown");
}

} // namespace
