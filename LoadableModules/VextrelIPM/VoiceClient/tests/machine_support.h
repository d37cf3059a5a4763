// Test states for the state machine's tests: each records what reaches it, and can be told to
// fail, to change state during its entry, or to hold the machine inside its message handler.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "testing/dialogue/DialogueFixture.h"
#include "testing/dialogue/FakeTemplateUtilities.h"
#include "testing/dialogue/FakeUtilities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace machinetest {

class RecordingState : public VoiceClientState {
public:
    explicit RecordingState(std::wstring name) : VoiceClientState(std::move(name)) {}

    // Where the state throws std::runtime_error("<name> failed").
    enum class Failure { None, Enter, Message, Completion, RunnerCallback };
    Failure failure = Failure::None;
    // Run at the end of doEnter (for example a further state change).
    std::function<void(VoiceClientStateMachine&)> onEnter;
    // Run inside handleMessage and taskListComplete, under the machine's lock.
    std::function<void()> onMessage;
    std::function<void()> onCompletion;

    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

    void doEnter() override {
        note("doEnter");
        failIf(Failure::Enter);
        if (onEnter)
            onEnter(*getStateMachine());
    }
    void doLeave() override { note("doLeave"); }
    void handleMessage(const PMS_MSG_HEADER* header, const void*) override {
        note("message " + std::to_string(header->msgType));
        failIf(Failure::Message);
        if (onMessage)
            onMessage();
    }
    void taskListComplete(int32_t status, ResponseList tasks) override {
        note("taskListComplete " + std::to_string(status) + " " + std::to_string(tasks ? tasks->size() : 0));
        failIf(Failure::Completion);
        if (onCompletion)
            onCompletion();
    }
    void runnerWakeup() override { runnerEvent("runnerWakeup"); }
    void runnerSleep() override { runnerEvent("runnerSleep"); }
    void runnerVolumeUp() override { runnerEvent("runnerVolumeUp"); }
    void runnerVolumeDown() override { runnerEvent("runnerVolumeDown"); }
    void runnerRestart() override { runnerEvent("runnerRestart"); }
    void runnerPowerStatus() override { runnerEvent("runnerPowerStatus"); }
    void runnerReportProblem() override { runnerEvent("runnerReportProblem"); }
    void runnerTaskPackageCanBeUnloaded() override { runnerEvent("runnerTaskPackageCanBeUnloaded"); }
    void runnerDoneParsingSuccessful() override { runnerEvent("runnerDoneParsingSuccessful"); }
    void runnerDoneParsingFailure(int32_t code) override {
        runnerEvent("runnerDoneParsingFailure " + std::to_string(code));
    }

    void note(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }

private:
    void runnerEvent(const std::string& event) {
        note(event);
        failIf(Failure::RunnerCallback);
    }
    void failIf(Failure where) {
        if (failure == where)
            throw std::runtime_error(DidaruzuDovodoro::OSIL::narrow(getName()) + " failed");
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// The fixture with a test state current. The states are declared first so that they outlive the
// fixture, which leaves the current state when it goes.
class MachineTest : public ::testing::Test {
protected:
    RecordingState first{L"First"};
    RecordingState second{L"Second"};
    RecordingState third{L"Third"};
    dialoguetest::DialogueFixture f;

    void SetUp() override { f.enter(&first); }
};

} // namespace machinetest
