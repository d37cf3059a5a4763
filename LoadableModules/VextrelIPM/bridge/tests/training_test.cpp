// Training window, idle-timer hold and template storage: the failure modes of each function and
// the opening and closing of a recognizer operation.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Training.h"

#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_System.h"
#include "LoadableModules/VextrelIPM/bridge/tests/DisplayFakes.h"
#include "testing/support/ChildProcess.h"

#include <functional>

using namespace bridgetest;

namespace {

struct TrainingCall {
    const wchar_t* function;
    std::function<std::wstring()> call;
    std::wstring fallback;
    std::wstring normal;
};

std::wstring b(bool value) {
    return value ? L"true" : L"false";
}

const std::vector<TrainingCall> CALLS = {
    {L"QXLD_DisplayRecogOperationPrompt",
     [] { return QXLD_DisplayRecogOperationPrompt(L"Say"), std::wstring(); }, L"", L""},
    {L"QXLD_SetRecogOperationPercentage",
     [] { return QXLD_SetRecogOperationPercentage(L"Obtaining Samples", 40), std::wstring(); }, L"", L""},
    {L"QXLD_IsTrainingDisplayVisible", [] { return b(QXLD_IsTrainingDisplayVisible()); }, L"false", L"true"},
    {L"QXLD_StopIdleTimer", [] { return QXLD_StopIdleTimer(), std::wstring(); }, L"", L""},
    {L"QXLD_EnableIdleTimer", [] { return QXLD_EnableIdleTimer(), std::wstring(); }, L"", L""},
    {L"QXLD_StoreOperTemplate", [] { return b(QXLD_StoreOperTemplate("op1", "/t/op1.tpl", "7.2")); },
     L"false", L"true"},
};

class TrainingTest : public FamilyTest {
protected:
    void useServices(Mode mode) override {
        training->mode = trainingV2->mode = backlight->mode = mgmt->mode = mode;
        if (mode == Mode::NoRecord) {
            releaseRecord();
        } else if (mode != Mode::Missing) {
            record->trainingService = training;
            record->trainingServiceV2 = trainingV2;
            record->backlightService = backlight;
            record->mgmtService = mgmt;
        }
    }

    std::shared_ptr<FakeTraining> training = std::make_shared<FakeTraining>();
    std::shared_ptr<FakeTrainingV2> trainingV2 = std::make_shared<FakeTrainingV2>();
    std::shared_ptr<FakeBacklight> backlight = std::make_shared<FakeBacklight>();
    std::shared_ptr<FakeMgmt> mgmt = std::make_shared<FakeMgmt>();
};

TEST_F(TrainingTest, EveryCallAnswersItsDefaultUnlessTheServiceAnswers) {
    forEachCase(CALLS, [&](const TrainingCall& call, Mode mode) {
        EXPECT_EQ(mode == Mode::Normal ? call.normal : call.fallback, call.call());
        if (mode == Mode::Missing || mode == Mode::Normal || mode == Mode::NoRecord) {
            EXPECT_EQ(0u, logger->size()) << logger->dump();
        }
        expectFailureLines(mode, call.function);
    });
}

TEST_F(TrainingTest, CallsReachTheirServices) {
    useServices(Mode::Normal);
    QXLD_DisplayRecogOperationPrompt(L"Say the word");
    QXLD_SetRecogOperationPercentage(L"Creating Templates", 75);
    QXLD_StartTraining();
    QXLD_EndTraining();
    EXPECT_TRUE(QXLD_StoreOperTemplate("op1", "/t/op1.tpl", "7.2"));
    EXPECT_TRUE(QXLD_storeOperTemplate(L"op2", L"/t/op2.tpl", L"7.3"));
    EXPECT_EQ(std::vector<std::string>{"prompt Say the word"}, training->log.get());
    EXPECT_EQ(std::vector<std::string>{"percentage Creating Templates 75"}, trainingV2->log.get());
    EXPECT_EQ((std::vector<std::string>{"stop", "enable"}), backlight->log.get());
    EXPECT_EQ((std::vector<std::string>{"storeOperTemplate op1 /t/op1.tpl 7.2",
                                        "storeOperTemplate op2 /t/op2.tpl 7.3"}),
              mgmt->log.get());
}

TEST_F(TrainingTest, AnOperationIsOpenedOnceAndClosedOnce) {
    useServices(Mode::Normal);
    record->trainingServiceV2.reset();
    QXLD_Training_Reset(1);
    EXPECT_EQ(0u, logger->size()) << logger->dump();
    EXPECT_TRUE(training->log.get().empty());

    QXLD_Training_Intialize(nullptr);
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Starting Recog Operation"));
    EXPECT_TRUE(record->trainingStarted);
    QXLD_Training_Reset(1);
    QXLD_Training_Reset(1);
    EXPECT_EQ(1u, logger->count(DidaruzuDovodoro::LOG_LEVEL_INFO, L"QXLD_Training_Reset"));
    EXPECT_EQ((std::vector<std::string>{"reset", "show", "hide"}), training->log.get());
    EXPECT_FALSE(record->trainingStarted);

    QXLD_Training_Intialize(L"");
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Starting Recog Operation<>"));
    QXLD_Training_Intialize(L"Digits");
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Starting Recog Operation<Digits>"));
}

TEST_F(TrainingTest, TheSecondTrainingServiceDecidesOnCommPortAllocation) {
    useServices(Mode::Normal);
    trainingV2->requiresPorts = false;
    QXLD_Training_Intialize(nullptr);
    QXLD_Training_Reset(0);
    EXPECT_EQ((std::vector<std::string>{"reset", "show", "hide"}), training->log.get());
    EXPECT_EQ((std::vector<std::string>{"requiresPorts", "requiresPorts"}), trainingV2->log.get());

    record->trainingService.reset();
    QXLD_Training_Intialize(nullptr);
    EXPECT_TRUE(record->trainingStarted);
    QXLD_Training_Reset(0);
    EXPECT_FALSE(record->trainingStarted);
}

// The shutdown request stays for the process, so this runs in a forked copy of the test.
TEST_F(TrainingTest, AfterAShutdownRequestAResetHidesTheWindowButLeavesTheCommPorts) {
    auto child = testsupport::ChildProcess::fork([this] {
        useServices(Mode::Normal);
        QXLD_RequestPlatformShutdown();
        QXLD_Training_Intialize(nullptr);
        trainingV2->log.calls.clear();
        QXLD_Training_Reset(1);
        if (training->log.get() != std::vector<std::string>{"reset", "show", "hide"})
            return 1;
        return trainingV2->log.get().empty() ? 0 : 2;
    });
    ASSERT_TRUE(child);
    EXPECT_EQ(0, child.exitCode(std::chrono::seconds(30)));
}

} // namespace
