/*
 * Runs the dialogue state machine against fake services, on the test's thread and on a clock that
 * moves only by explicit steps or recorded sleeps. The constructor connects the clock, the state
 * listener and a handler that queues messages the dialogue posts to itself; nothing is entered
 * until start or enter is called. Those two and post then replay the queue until it is empty, so a
 * test sees the settled state. advance turns the waits the machine asks for into clock steps and
 * 3007 messages. The clock, the recorder and the queue each have their own mutex, since fakes may
 * call in from other threads.
 */
#include "testing/dialogue/DialogueFixture.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"
#include "testing/dialogue/FakeTemplateUtilities.h"
#include "testing/dialogue/FakeUtilities.h"
#include "testing/support/TestDataRoot.h"

#include <chrono>
#include <stdexcept>

namespace {
// Configuration written by the dialogue stays inside this process's own data root.
const auto& g_root = testsupport::processDataRoot();
} // namespace

namespace dialoguetest {

uint64_t ManualClock::nowMs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_now;
}

// Returns at once: from 1000, a sleep of 200 leaves the clock at 1200 and 200 in the list. It
// produces no 3007 message, even if a state's wait ends within that time.
void ManualClock::sleepMs(uint32_t ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleeps.push_back(ms);
    m_now += ms;
}

// Moves time without an entry in sleeps, which therefore holds only what the dialogue itself
// slept.
void ManualClock::advance(uint64_t ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now += ms;
}

void ManualClock::set(uint64_t ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now = ms;
}

std::vector<uint32_t> ManualClock::sleeps() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleeps;
}

// Entered states alone wake waitFor; the other notifications go to the separate event list, which
// nobody waits on.
void StateRecorder::stateChanged(const DidaruzuDovodoro::VoiceClientStateInfo info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_infos.push_back(info);
    m_changed.notify_all();
}

// Fields are joined by single blanks without quoting, so an empty operator id leaves two blanks in
// a row, which an expected text has to repeat.
void StateRecorder::operatorChanged(bool flag, const std::wstring operatorId, const std::wstring name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(std::wstring(L"operatorChanged ") + (flag ? L"1 " : L"0 ") + operatorId + L" " + name);
}

void StateRecorder::taskPackageLoaded(bool flag, const std::wstring taskName, const std::wstring spokenName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(std::wstring(L"taskPackageLoaded ") + (flag ? L"1 " : L"0 ") + taskName + L" " +
                       spokenName);
}

void StateRecorder::voiceModuleLoaded(bool flag, const std::wstring fileName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(std::wstring(L"voiceModuleLoaded ") + (flag ? L"1 " : L"0 ") + fileName);
}

std::vector<std::wstring> StateRecorder::names() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::wstring> names;
    for (const auto& info : m_infos)
        names.push_back(info.name);
    return names;
}

std::vector<DidaruzuDovodoro::VoiceClientStateInfo> StateRecorder::infos() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_infos;
}

std::vector<std::wstring> StateRecorder::events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

// Also resets what waitFor can see: a state entered before the clear no longer counts, even if it
// is still the current one.
void StateRecorder::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_infos.clear();
    m_events.clear();
}

// Looks through all recorded entries before waiting, so a state that was entered earlier and
// already left gives true at once. The wait releases the mutex, which lets stateChanged add an
// entry from another thread. Gives false when the bound runs out.
bool StateRecorder::waitFor(const std::wstring& name, uint32_t boundMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] {
        for (const auto& info : m_infos)
            if (info.name == name)
                return true;
        return false;
    });
}

DialogueFixture::DialogueFixture(DialogueFixtureOptions options)
    : logger(std::make_shared<testsupport::CapturingLogger>()), clock(std::make_shared<ManualClock>()),
      speak(std::make_shared<FakeSpeak>()), systring(std::make_shared<FakeSystring>()),
      runner(std::make_shared<FakeRunner>()), mgmt(std::make_shared<FakeMgmt>()),
      recognizer(std::make_shared<FakeRecognizer>()), tts(std::make_shared<FakeTts>()),
      voiceModules(std::make_shared<FakeVoiceModuleManager>()), bluetooth(std::make_shared<FakeBluetooth>()),
      registry(std::make_shared<FakeMethodRegistry>()), onAir(std::make_shared<FakeOnAirPermission>()),
      environment(std::make_shared<FakeEnvironment>()), utilities(std::make_shared<FakeUtilities>()),
      templateUtilities(std::make_shared<FakeTemplateUtilities>()),
      machine(std::make_shared<VoiceClientStateMachine>()), states(std::make_shared<StateRecorder>()),
      m_options(options) {
    machine->setClock(clock);
    machine->registerListener(states);
    // Only queues the type and reports success. Processing it here would re-enter the machine
    // while it may still be handling the message that caused the post.
    utilities->setPostMessageHandler([this](uint16_t type) {
        std::lock_guard<std::mutex> lock(m_postedMutex);
        m_posted.push_back(type);
        return true;
    });
    // With setUp false the machine has no services yet, and the test must call setUpMachine before
    // start.
    if (m_options.setUp)
        setUpMachine();
}

DialogueFixture::~DialogueFixture() {
    // The states outlive the machine: leave the current one so that none keeps this test's
    // guard or machine into the next test.
    try {
        if (machine) {
            // Takes the machine's lock for leaving, as enter does for changing state.
            DidaruzuDovodoro::OSIL::Guard guard(machine->getLock());
            if (VoiceClientState* state = machine->getCurrentState())
                state->leave();
        }
    } catch (const std::exception&) {
        // Leaving is best effort here; the test has made its checks.
    }
    // The handler captures this fixture, while the utilities fake is shared with the machine and
    // may live longer. It is removed only after the state was left, because leaving may still
    // post.
    utilities->setPostMessageHandler({});
}

// Services switched off in the options are passed as null; speak, systring, runner, mgmt and tts
// are handed over in every case.
void DialogueFixture::setUpMachine() {
    machine->setServices(speak, m_options.bluetooth ? bluetooth : nullptr, systring, runner, mgmt, tts,
                         m_options.voiceModuleManager ? voiceModules : nullptr,
                         m_options.recognizer ? recognizer : nullptr, m_options.registry ? registry : nullptr,
                         m_options.onAirPermission ? onAir : nullptr,
                         m_options.environment ? environment : nullptr, logger, utilities, templateUtilities);
    mgmt->registerCallback(machine);
}

void DialogueFixture::start() {
    machine->start();
    processPosted();
}

void DialogueFixture::enter(VoiceClientState* state) {
    {
        // The guard ends with this inner block, so the queued messages are replayed without the
        // lock held here, like those that follow a post.
        DidaruzuDovodoro::OSIL::Guard guard(machine->getLock());
        machine->changeState(state);
    }
    processPosted();
}

// Handles exactly one message and leaves the queue alone. Without a body the header's length is
// forced to 0, so it cannot announce bytes that are not there.
void DialogueFixture::process(uint16_t type, const void* body, uint16_t length) {
    PMS_MSG_HEADER header{};
    header.msgType = type;
    header.dataLen = body ? length : 0;
    machine->processMessage(&header, body);
}

void DialogueFixture::post(uint16_t type) {
    post(type, nullptr, 0);
}

void DialogueFixture::post(uint16_t type, const void* body, uint16_t length) {
    process(type, body, length);
    processPosted();
}

// Takes the oldest message each round, and messages posted meanwhile are handled in the same call.
// Up to 999 messages can be drained; processing a thousandth ends in the exception, which turns an
// endless exchange into a test failure.
void DialogueFixture::processPosted() {
    for (int round = 0; round < 1000; ++round) {
        uint16_t type = 0;
        {
            // Held only while the entry is taken out. The post handler locks the same
            // non-recursive mutex on this thread during process, so keeping it longer would
            // deadlock.
            std::lock_guard<std::mutex> lock(m_postedMutex);
            if (m_posted.empty())
                return;
            type = m_posted.front();
            m_posted.erase(m_posted.begin());
        }
        process(type, nullptr, 0);
    }
    throw std::runtime_error("the dialogue kept posting messages to itself");
}

// With a state that always waits 5000, advance(12000) makes a 3007 at 5000 and at 10000, then
// moves the last 2000 and returns 2. A wait that equals the remaining time still runs out.
int DialogueFixture::advance(uint32_t ms) {
    int timeouts = 0;
    uint64_t remaining = ms;
    bool lastWasZero = false;
    for (int round = 0; round < 100000; ++round) {
        processPosted();
        // Asked again each round, after the queue is empty, because any processed message may have
        // changed the state or its wait.
        int64_t wait = machine->getMsToWait();
        // As the engine: a second zero wait in a row becomes 1 ms.
        if (wait == 0 && lastWasZero)
            wait = 1;
        // A negative wait means no timeout is pending, so the rest of the time passes in one step.
        if (wait < 0 || static_cast<uint64_t>(wait) > remaining) {
            clock->advance(remaining);
            return timeouts;
        }
        // Uses the adjusted wait, so constant zero waits alternate between 0 and 1 ms. Time
        // therefore moves on: advance(0) makes one 3007 and stops, because the next wait of 1
        // exceeds the 0 left.
        lastWasZero = wait == 0;
        // The clock moves before the message goes in, so the state reads the moment its wait
        // ended.
        clock->advance(static_cast<uint64_t>(wait));
        remaining -= static_cast<uint64_t>(wait);
        post(3007);
        ++timeouts;
    }
    throw std::runtime_error("the state's wait kept running out");
}

std::wstring DialogueFixture::currentStateName() const {
    VoiceClientState* state = machine->getCurrentState();
    return state ? state->getName() : std::wstring();
}

// Compares whole texts, so said(1) is not satisfied by "#13". Looks at everything spoken since the
// last clearRecords.
bool DialogueFixture::said(uint32_t id) const {
    const std::wstring text = L"#" + std::to_wstring(id);
    for (const std::wstring& spokenText : speak->spoken())
        if (spokenText == text)
            return true;
    return false;
}

// The clock with its recorded sleeps, the logger and any messages still queued stay as they are,
// so the dialogue carries on from the same point.
void DialogueFixture::clearRecords() {
    states->clear();
    speak->clearSpoken();
    speak->clearCalls();
    runner->clearCalls();
    mgmt->clearCalls();
    recognizer->clearCalls();
    tts->clearCalls();
    voiceModules->clearCalls();
    bluetooth->clearCalls();
    registry->clearCalls();
    onAir->clearCalls();
    utilities->clearCalls();
    templateUtilities->clearCalls();
}

} // namespace dialoguetest
