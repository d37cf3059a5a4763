// The "app_running" namespace over the dialogue's state service and a recording recognizer.
#include "LoadableModules/RpcModule/handlers/RpcTaskRunnerProcessing.h"
#include "LoadableModules/RpcModule/tests/events/EventsTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace rpceventstest;
using DidaruzuDovodoro::VoiceClientStateChangeListener;
using DidaruzuDovodoro::VoiceClientStateServiceV1;
using RpcModule::RpcTaskRunnerProcessing;

// Drives the app_running handler through its method table while a fake state service and a
// recording recognizer call it back, and checks what it publishes and which listeners it leaves
// registered. The services are provided before the handler is built, because construction already
// registers a state listener. From there two counts matter: the state count starts at 1, the
// recognizer count at 0, and a successful register raises both. A listener is withdrawn when its
// own count falls to 0.
constexpr const char* NO_STATE = "Could not acquire valid Task run state service";
constexpr const char* NO_RECOGNIZER = "Could not acquire valid recog service";
// Comes back in the error member of the response and is read through call; the two texts above are
// thrown and need callError.
constexpr const char* NO_LISTENER = "No listener to unregister";

RecognitionEvent ofType(int32_t type) {
    RecognitionEvent event;
    event.type = type;
    return event;
}

class AppRunningTest : public EventsFixture {
protected:
    void SetUp() override {
        // Must run as well, since it registers the data streams; without that service the handler
        // publishes nothing.
        EventsFixture::SetUp();
        provide(VoiceClientStateServiceV1::REGISTRATION_NAME, state);
        provide(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
    }
    // Separate from SetUp, so that a test can withdraw a service before the handler is
    // constructed.
    void build() {
        handler = std::make_unique<RpcTaskRunnerProcessing>(directory, logger, publisher());
        handler->registerMethods(table);
    }
    // What the dialogue tells its listeners, one of each kind.
    void tellEverything() {
        state->enter(L"Caf\u00e9State");
        state->notifyListeners(&VoiceClientStateChangeListener::operatorChanged, true, std::wstring(L"42"),
                               std::wstring(L"Ann"));
        state->notifyListeners(&VoiceClientStateChangeListener::taskPackageLoaded, false,
                               std::wstring(L"pick"), std::wstring(L"picking"));
        state->notifyListeners(&VoiceClientStateChangeListener::voiceModuleLoaded, true,
                               std::wstring(L"en_US_6"));
    }
    // Empties the published list, so the next check sees only what was sent after this call.
    std::vector<Json::Value> takeBodies() {
        std::vector<Json::Value> result;
        for (const auto& wire : takePublished())
            result.push_back(body(wire, "app_running"));
        return result;
    }
    // Appends the state only where the member exists: entering Picking gives
    // "state_change:Picking", while an operator load stays "operator_load".
    std::vector<std::string> takeSubtypes() {
        std::vector<std::string> result;
        for (const auto& b : takeBodies())
            result.push_back(b["subtype"].asString() +
                             (b.isMember("state") ? ":" + b["state"].asString() : ""));
        return result;
    }
    std::size_t stateListeners() { return state->getListeners().size(); }

    std::shared_ptr<FakeStateService> state = std::make_shared<FakeStateService>();
    std::shared_ptr<RecordingRecognizer> recognizer = std::make_shared<RecordingRecognizer>();
    // Declared last, so it is destroyed before the two services and before the base fixture whose
    // list its publisher writes to.
    std::unique_ptr<RpcTaskRunnerProcessing> handler;
};

TEST_F(AppRunningTest, StateChangesAndLoadsArePublishedFromConstructionButRecognizerActivitiesAreNot) {
    build();
    EXPECT_EQ(stateListeners(), 1u);
    EXPECT_EQ(recognizer->liveCallbacks(), 0u);
    tellEverything();
    const auto sent = takeBodies();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0]["subtype"], "state_change");
    // The wide character U+00E9 must arrive as its two UTF-8 bytes, C3 A9.
    EXPECT_EQ(sent[0]["state"], "Caf\xc3\xa9State");
    EXPECT_EQ(sent[1]["subtype"], "operator_load");
    EXPECT_EQ(sent[1]["status"], true);
    EXPECT_EQ(sent[1]["operator_id"], "42");
    EXPECT_EQ(sent[1]["operator_name"], "Ann");
    EXPECT_EQ(sent[2]["subtype"], "task_load");
    EXPECT_EQ(sent[2]["status"], false);
    EXPECT_EQ(sent[2]["task_name"], "pick");
    EXPECT_EQ(sent[2]["task_spoken_name"], "picking");
    EXPECT_EQ(sent[3]["subtype"], "voice_load");
    EXPECT_EQ(sent[3]["module"], "en_US_6");
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Got new VoiceClient state: Caf\u00e9State"));
    // No client has registered yet, so the recognizer holds no callback and this event reaches
    // nobody.
    recognizer->deliver(ofType(RECOG_EVENT_NOISE_SAMPLE_STARTED));
    EXPECT_TRUE(published().empty());
}

TEST_F(AppRunningTest, AfterARegisterTheRecognizersOperatorActivitiesAreStates) {
    build();
    EXPECT_FALSE(call("app_running.register_for_task_change_events").isMember("error"));
    EXPECT_EQ(recognizer->liveCallbacks(), 1u);
    // The state count went from 1 to 2, but it is still the one listener from construction.
    EXPECT_EQ(stateListeners(), 1u);
    // Delivers 17 types in ascending order; four become state changes and the other 13 must
    // publish nothing.
    for (int32_t type = 0; type <= 16; ++type)
        recognizer->deliver(ofType(type));
    EXPECT_EQ(takeSubtypes(),
              (std::vector<std::string>{"state_change:Noise Sample", "state_change:Operator Prep",
                                        "state_change:Enrollment Training", "state_change:Update Training"}));
}

TEST_F(AppRunningTest, RegistrationsAndUnregistrationsOfBothListeners) {
    build();
    // Register, unregister: the recognizer listener goes, the state listener stays.
    call("app_running.register_for_task_change_events");
    // The state count falls from 2 to 1 and the recognizer count from 1 to 0, so only the
    // recognizer's callback goes.
    EXPECT_FALSE(call("app_running.unregister_for_task_change_events").isMember("error"));
    EXPECT_EQ(recognizer->liveCallbacks(), 0u);
    EXPECT_EQ(stateListeners(), 1u);

    // Two registers, then unregisters one at a time.
    call("app_running.register_for_task_change_events");
    // The counts are now 3 and 2. Only the rise from 0 registers a callback, so the total of 2
    // below is one from the first round and one from this.
    call("app_running.register_for_task_change_events");
    EXPECT_EQ(recognizer->count("registerCallback"), 2u); // a fresh listener per rise from 0
    // Leaves the counts at 2 and 1; neither reached 0, so both listeners stay.
    call("app_running.unregister_for_task_change_events");
    EXPECT_EQ(recognizer->liveCallbacks(), 1u);
    EXPECT_EQ(stateListeners(), 1u);
    call("app_running.unregister_for_task_change_events");
    EXPECT_EQ(recognizer->liveCallbacks(), 0u);
    EXPECT_EQ(stateListeners(), 1u);

    // Unregistering without registering withdraws the construction's state listener and answers
    // the recognizer part's error; a second answers it again and changes nothing.
    EXPECT_EQ(call("app_running.unregister_for_task_change_events")["error"], NO_LISTENER);
    EXPECT_EQ(stateListeners(), 0u);
    EXPECT_EQ(call("app_running.unregister_for_task_change_events")["error"], NO_LISTENER);
    tellEverything();
    EXPECT_TRUE(published().empty());

    // A register brings both back; the state it finds is only logged.
    state->enter(L"Idle");
    // Both counts rise from 0 to 1. Idle was entered while no listener was there, so it is not
    // published afterwards either.
    call("app_running.register_for_task_change_events");
    EXPECT_TRUE(published().empty());
    EXPECT_EQ(stateListeners(), 1u);
    state->enter(L"Picking");
    EXPECT_EQ(takeSubtypes(), std::vector<std::string>{"state_change:Picking"});
}

TEST_F(AppRunningTest, EachKindFollowsItsOwnStream) {
    build();
    struct Case {
        const wchar_t* stream;
        const char* silenced;
    } cases[] = {{L"DS_STATE_MACHINE", "state_change"},
                 {L"DS_OPERATOR_LOAD", "operator_load"},
                 {L"DS_TASK_LOAD", "task_load"},
                 {L"DS_VOICE_LOAD", "voice_load"}};
    // Each pass turns one stream off, raises all four kinds, expects the other three, and turns
    // the stream on again for the next pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silenced);
        streams->setStreamStatus(c.stream, false);
        tellEverything();
        std::vector<std::string> subtypes;
        for (const auto& b : takeBodies())
            subtypes.push_back(b["subtype"].asString());
        EXPECT_EQ(subtypes.size(), 3u);
        EXPECT_EQ(std::count(subtypes.begin(), subtypes.end(), c.silenced), 0);
        EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG,
                                std::wstring(c.stream) + L" is currently turned-off"));
        streams->setStreamStatus(c.stream, true);
    }
    // Without the data-stream service nothing is published and nothing fails.
    withdraw(DidaruzuDovodoro::DataStream::DataStreamServiceV1::REGISTRATION_NAME);
    tellEverything();
    EXPECT_TRUE(published().empty());
}

TEST_F(AppRunningTest, LoadsWhileUnregisteredStillLogThatTheirStreamIsOff) {
    build();
    // Takes the state count from 1 to 0; the error that the recognizer part answers does not undo
    // this.
    call("app_running.unregister_for_task_change_events");
    streams->setStreamStatus(L"DS_TASK_LOAD", false);
    // Called directly, because the state service no longer has a listener through which to reach
    // the handler.
    handler->publishTaskLoad(true, L"t", L"t");
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"DS_TASK_LOAD is currently turned-off"));
    // This stream is on, so the empty list below is due to the withdrawn registration and not to a
    // switch.
    handler->publishOperatorLoad(true, L"1", L"a");
    EXPECT_TRUE(published().empty());
}

TEST_F(AppRunningTest, TheCurrentStateIsAnsweredAndEmptyWithoutOne) {
    build();
    // The fake returns false until a state is entered, which is answered with an empty text; a
    // missing service, further down, throws.
    EXPECT_EQ(call("app_running.get_current_state")["result"], "");
    state->enter(L"Caf\u00e9");
    EXPECT_EQ(call("app_running.get_current_state")["result"], "Caf\xc3\xa9");
    withdraw(VoiceClientStateServiceV1::REGISTRATION_NAME);
    EXPECT_EQ(callError("app_running.get_current_state"), NO_STATE);
}

TEST_F(AppRunningTest, WithoutTheStateServiceTheHandlerIsBuiltAndRegistersAtTheFirstCallThatFindsIt) {
    withdraw(VoiceClientStateServiceV1::REGISTRATION_NAME);
    build();
    EXPECT_EQ(callError("app_running.register_for_task_change_events"), NO_STATE);
    provide(VoiceClientStateServiceV1::REGISTRATION_NAME, state);
    // Providing the service registers nothing by itself; the handler looks for it again at its
    // next call, even a plain query.
    EXPECT_EQ(stateListeners(), 0u);
    call("app_running.get_current_state");
    EXPECT_EQ(stateListeners(), 1u);
    state->enter(L"Ready");
    EXPECT_EQ(takeSubtypes(), std::vector<std::string>{"state_change:Ready"});
    // The refused register counted nothing: one unregister withdraws the listener.
    EXPECT_EQ(call("app_running.unregister_for_task_change_events")["error"], NO_LISTENER);
    EXPECT_EQ(stateListeners(), 0u);
}

TEST_F(AppRunningTest, AMissingRecognizerFailsTheRegisterAfterTheStatePartAndCountsOnlyThat) {
    build();
    withdraw(RecognizerServiceV1::REGISTRATION_NAME);
    // The state part runs first and takes its count from 1 to 2; the throw that follows does not
    // take it back.
    EXPECT_EQ(callError("app_running.register_for_task_change_events"), NO_RECOGNIZER);
    // State count 2, recognizer count 0.
    EXPECT_EQ(call("app_running.unregister_for_task_change_events")["error"], NO_LISTENER);
    EXPECT_EQ(stateListeners(), 1u);
    EXPECT_EQ(call("app_running.unregister_for_task_change_events")["error"], NO_LISTENER);
    EXPECT_EQ(stateListeners(), 0u);
}

TEST_F(AppRunningTest, AFailedUnregistrationKeepsItsCount) {
    build();
    call("app_running.register_for_task_change_events");
    withdraw(RecognizerServiceV1::REGISTRATION_NAME);
    EXPECT_EQ(callError("app_running.unregister_for_task_change_events"), NO_RECOGNIZER);
    // The recognizer keeps its callbacks weakly, so a live one shows that the handler still owns
    // its listener.
    EXPECT_EQ(recognizer->liveCallbacks(), 1u);
    provide(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
    // The state part went to 1 before the throw; the recognizer part is still 1.
    EXPECT_FALSE(call("app_running.unregister_for_task_change_events").isMember("error"));
    EXPECT_EQ(recognizer->liveCallbacks(), 0u);
    // The state count went 1, 2, then 1 in the failed call and 0 in the repeated one, so the
    // registration from construction is used up too.
    EXPECT_EQ(stateListeners(), 0u);
}

TEST_F(AppRunningTest, DestructionWithdrawsBothListeners) {
    build();
    call("app_running.register_for_task_change_events");
    // The counts stand at 2 and 1 here; destruction withdraws both listeners whatever the counts
    // are.
    handler.reset();
    EXPECT_EQ(stateListeners(), 0u);
    EXPECT_EQ(recognizer->liveCallbacks(), 0u);
}

} // namespace
