// The dialogue test fixture: the real state machine, states and records with recording fakes of
// every service around them. Messages go in on the test's thread (as on the engine's), a stepped
// clock drives the state timer and message 3007, the runner calls back on its own thread and the
// management service completes at once or when the test says.
//
//     dialoguetest::DialogueFixture f;           // services handed over, not started
//     f.start();                                  // the Startup state
//     f.post(6000);                               // one PMS message through the machine
//     f.advance(20000);                           // 3007 each time the state's wait runs out
//     f.mgmt->complete("getTaskList", dialoguetest::FakeMgmt::listReply(0, {{L"k", L"n", L""}}));
//     f.runner->finishLoad(true);                 // parse success from the runner's thread
//     EXPECT_EQ(f.currentStateName(), L"Idle");
//     EXPECT_TRUE(f.said(13));                    // "#13" was spoken
//     EXPECT_EQ(f.enteredStates(), (std::vector<std::wstring>{L"Startup", L"Idle"}));
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/WaitForEventTimer.h"
#include "LoadableModules/VextrelIPM/include/VoiceClientStateServiceV1.h"
#include "testing/dialogue/FakeMgmt.h"
#include "testing/dialogue/FakeRecognizer.h"
#include "testing/dialogue/FakeRunner.h"
#include "testing/dialogue/FakeServices.h"
#include "testing/dialogue/FakeSpeak.h"
#include "testing/support/CapturingLogger.h"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VoiceClientState;

namespace dialoguetest {

class FakeUtilities;
class FakeTemplateUtilities;

// A clock that moves only when told; sleepMs advances it at once (the sleep is recorded).
class ManualClock : public DialogueClock {
public:
    explicit ManualClock(uint64_t startMs = 1000) : m_now(startMs) {}
    uint64_t nowMs() override;
    void sleepMs(uint32_t ms) override;
    void advance(uint64_t ms);
    void set(uint64_t ms);
    std::vector<uint32_t> sleeps() const;

private:
    mutable std::mutex m_mutex;
    uint64_t m_now;
    std::vector<uint32_t> m_sleeps;
};

// Records what the state service tells its listeners.
class StateRecorder : public DidaruzuDovodoro::VoiceClientStateChangeListener {
public:
    void stateChanged(const DidaruzuDovodoro::VoiceClientStateInfo info) override;
    void operatorChanged(bool flag, const std::wstring operatorId, const std::wstring name) override;
    void taskPackageLoaded(bool flag, const std::wstring taskName, const std::wstring spokenName) override;
    void voiceModuleLoaded(bool flag, const std::wstring fileName) override;

    // Names of the entered states, in order.
    std::vector<std::wstring> names() const;
    std::vector<DidaruzuDovodoro::VoiceClientStateInfo> infos() const;
    // "operatorChanged <0|1> <id> <name>", "taskPackageLoaded ...", "voiceModuleLoaded ..." in order.
    std::vector<std::wstring> events() const;
    void clear();
    // True once a state of that name has been entered since the last clear, within the bound.
    bool waitFor(const std::wstring& name, uint32_t boundMs);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<DidaruzuDovodoro::VoiceClientStateInfo> m_infos;
    std::vector<std::wstring> m_events;
};

// Which services the machine is given; each false leaves that one out.
struct DialogueFixtureOptions {
    bool bluetooth = true;
    bool voiceModuleManager = true;
    bool recognizer = true;
    bool registry = true;
    bool onAirPermission = true;
    bool environment = true;
    // False: the test calls setUpMachine itself (for example after changing a fake).
    bool setUp = true;
};

class DialogueFixture {
public:
    explicit DialogueFixture(DialogueFixtureOptions options = {});
    ~DialogueFixture();
    DialogueFixture(const DialogueFixture&) = delete;
    DialogueFixture& operator=(const DialogueFixture&) = delete;

    std::shared_ptr<testsupport::CapturingLogger> logger;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<FakeSpeak> speak;
    std::shared_ptr<FakeSystring> systring;
    std::shared_ptr<FakeRunner> runner;
    std::shared_ptr<FakeMgmt> mgmt;
    std::shared_ptr<FakeRecognizer> recognizer;
    std::shared_ptr<FakeTts> tts;
    std::shared_ptr<FakeVoiceModuleManager> voiceModules;
    std::shared_ptr<FakeBluetooth> bluetooth;
    std::shared_ptr<FakeMethodRegistry> registry;
    std::shared_ptr<FakeOnAirPermission> onAir;
    std::shared_ptr<FakeEnvironment> environment;
    std::shared_ptr<FakeUtilities> utilities;
    std::shared_ptr<FakeTemplateUtilities> templateUtilities;
    std::shared_ptr<VoiceClientStateMachine> machine;
    // Registered with the machine from the start.
    std::shared_ptr<StateRecorder> states;

    // setServices with the fakes (as the options say) and the machine as the management
    // service's callback.
    void setUpMachine();
    // The machine's start: the Startup state.
    void start();
    // Enters the state under the machine's lock, as a state change would, to begin a test there.
    void enter(VoiceClientState* state);

    // One PMS message through processMessage on this thread.
    void post(uint16_t type);
    void post(uint16_t type, const void* body, uint16_t length);
    template <typename Record> void postRecord(uint16_t type, const Record& body) {
        post(type, &body, static_cast<uint16_t>(sizeof(Record)));
    }
    // Processes the messages the dialogue posted to itself (utilities postMessage), in order, as
    // the engine would after the current one; post and advance do it themselves.
    void processPosted();
    // Steps the clock by ms; each time the current state's wait runs out on the way, message
    // 3007 is processed at that moment, as the engine does. Returns how many 3007 were made.
    int advance(uint32_t ms);

    std::wstring currentStateName() const;
    std::vector<std::wstring> enteredStates() const { return states->names(); }
    std::vector<std::wstring> spoken() const { return speak->spoken(); }
    // Whether systring id was spoken ("#<id>").
    bool said(uint32_t id) const;
    // Forgets entered states, spoken texts and the fakes' calls (not their settings).
    void clearRecords();
    // For changes made on another thread: true once the state was entered, within the bound.
    bool waitForState(const std::wstring& name, uint32_t boundMs = 5000) {
        return states->waitFor(name, boundMs);
    }

private:
    void process(uint16_t type, const void* body, uint16_t length);

    DialogueFixtureOptions m_options;
    std::mutex m_postedMutex;
    std::vector<uint16_t> m_posted;
};

} // namespace dialoguetest
