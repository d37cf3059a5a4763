// The service's own recognizer callback: the end of an operator preparation wakes the runner or
// raises the sleep event, a failed one puts it to sleep, a failed update training speaks string 133.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/tests/service_test_support.h"
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"

#include <gtest/gtest.h>

#include <optional>

using servicetest::CountingRunnerCallback;
using servicetest::ServiceUnderTest;

namespace {

using Calls = std::vector<std::string>;

RecognitionEvent event(int32_t type, int32_t detail = 0) {
    RecognitionEvent e;
    e.type = type;
    e.detail = detail;
    return e;
}

struct PreparationCase {
    const char* name;
    int32_t type;
    int32_t detail;
    std::optional<std::wstring> sleepAfterTrainComplete;
    bool running;
    bool raisesSleep;
    Calls contextCalls;
};

TEST(TaskRunnerServiceRecognizer, OperatorPreparationEndsWakeTheRunnerOrRaiseTheSleepEvent) {
    const Calls woken{"isRecognizerReady", "wakeup"};
    const PreparationCase cases[] = {
        {"after training, parameter missing", 2, 3, std::nullopt, false, true, {}},
        {"after training, parameter 0", 2, 3, L"0", false, false, woken},
        {"after training, parameter 1", 2, 3, L"1", false, true, {}},
        {"after training, parameter not a number", 2, 3, L"soon", false, true, {}},
        {"nothing trained", 2, 0, L"1", false, false, woken},
        {"update training", 2, 4, std::nullopt, false, false, woken},
        {"preparation failed", 3, 0, std::nullopt, true, true, {"goInactive"}},
    };
    for (const PreparationCase& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceUnderTest s;
        auto sleepCallback = std::make_shared<CountingRunnerCallback>(TaskRunnerCallback::sleep);
        s.service->registerCallback(sleepCallback);
        if (c.sleepAfterTrainComplete)
            s.params->params[L"SleepAfterTrainComplete"] = *c.sleepAfterTrainComplete;
        if (c.running)
            s.makeRunning();
        else
            s.makeInactive();

        s.service->onRecognizerEvent(event(c.type, c.detail));
        EXPECT_EQ(s.context->calls(), c.contextCalls);
        EXPECT_TRUE(s.errors().empty());
        // A failed preparation raises the sleep event too: delivered in order after this case's.
        s.service->onRecognizerEvent(event(RECOG_EVENT_OPER_PREP_FAILED));
        const int expected = c.raisesSleep ? 2 : 1;
        ASSERT_TRUE(sleepCallback->waitForCalls(expected));
        EXPECT_EQ(sleepCallback->count(), expected);
    }
}

TEST(TaskRunnerServiceRecognizer, ARefusedWakeupIsLoggedNotThrownIntoTheRecognizer) {
    ServiceUnderTest s;
    s.makeRunning();
    EXPECT_NO_THROW(s.service->onRecognizerEvent(event(RECOG_EVENT_OPER_PREP_COMPLETE)));
    EXPECT_EQ(s.errors(), std::vector<std::wstring>{L"RunningState::wakeup"});
    s.context->throwFrom("goInactive", std::runtime_error("recognizer gone"));
    EXPECT_NO_THROW(s.service->onRecognizerEvent(event(RECOG_EVENT_OPER_PREP_FAILED)));
    EXPECT_EQ(s.errors().back(), L"recognizer gone");
}

TEST(TaskRunnerServiceRecognizer, AFailedUpdateTrainingSpeaksString133WhenBothServicesAreThere) {
    struct Case {
        const char* name;
        servicetest::Present present;
        std::vector<std::wstring> spoken;
        const wchar_t* assertion; // the expression reported, or none
    };
    const Case cases[] = {
        {"both", {}, {L"#133"}, nullptr},
        {"no speech output", {.speak = false}, {}, L"speak"},
        {"no language strings", {.systrings = false}, {}, L"systring"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recogtest::AssertionCatcher assertions;
        ServiceUnderTest s(c.present);
        s.service->onRecognizerEvent(event(RECOG_EVENT_UPDATE_TRAINING_FAILED));
        EXPECT_EQ(s.speak->spoken(), c.spoken);
        if (c.assertion) {
            EXPECT_EQ(assertions.count(), 1u) << DidaruzuDovodoro::OSIL::narrow(assertions.joined());
            EXPECT_TRUE(assertions.holds(c.assertion));
        } else {
            EXPECT_TRUE(assertions.empty());
            ASSERT_EQ(s.speak->utterances().size(), 1u);
            EXPECT_EQ(s.speak->utterances()[0].options, 4u);
            EXPECT_FALSE(s.speak->utterances()[0].withParams);
        }
        EXPECT_TRUE(s.context->calls().empty());
    }
}

TEST(TaskRunnerServiceRecognizer, OtherEventsDoNothingAndUnknownOnesAreLogged) {
    ServiceUnderTest s;
    auto sleepCallback = std::make_shared<CountingRunnerCallback>(TaskRunnerCallback::sleep);
    s.service->registerCallback(sleepCallback);
    s.makeRunning();
    for (int32_t type : {0, 1, 4, 5, 6, 8, 9, 10})
        s.service->onRecognizerEvent(event(type, 3));
    EXPECT_TRUE(s.context->calls().empty());
    EXPECT_TRUE(s.speak->spoken().empty());
    EXPECT_TRUE(s.errors().empty());

    for (int32_t type : {11, 14, -1})
        s.service->onRecognizerEvent(event(type));
    EXPECT_EQ(s.errors(), (std::vector<std::wstring>{L"unexpected recognition event 11",
                                                     L"unexpected recognition event 14",
                                                     L"unexpected recognition event -1"}));
    EXPECT_TRUE(s.context->calls().empty());
    // Nothing above raised the sleep event: the failed preparation's is the first delivered.
    s.service->onRecognizerEvent(event(RECOG_EVENT_OPER_PREP_FAILED));
    ASSERT_TRUE(sleepCallback->waitForCalls(1));
    EXPECT_EQ(sleepCallback->count(), 1);
}

} // namespace
