// The NFC pairing manager over a fake reader that delivers tags to its registered listeners, the
// recording pairing service and a clock the test moves: when it listens, what a headband tag and
// an electronic-module tag hand on, the ignoring period and the failures.
#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/NfcOmbraPairingMgr.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/testsupport/RecordingPlatform.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using DidaruzuDovodoro::VoiceClientStateInfo;

// Ticks and a one-shot timer that fire only when the test advances the clock, on its thread.
class ManualNfcClock : public NfcOmbraPairingMgr::Clock {
public:
    // Starts 4096 ms before the 32-bit counter wraps, so ages and deadlines in these tests run
    // across the wrap.
    uint32_t tickCount() override { return now; }
    void startOneShot(std::function<void()> callback, uint32_t delayMs) override {
        // A new start replaces a pending one. The count in starts is not reset by stop, so a test
        // can tell that no period was ever begun.
        pending = std::move(callback);
        deadline = now + delayMs;
        ++starts;
    }
    void stop() override { pending = nullptr; }
    bool isRunning() override { return static_cast<bool>(pending); }
    void advance(uint32_t ms) {
        now += ms;
        // The signed difference keeps the comparison right across the wrap. With now 0xFFFFF000
        // and a delay of 0x2000 the deadline is 0x1000; a plain now >= deadline would fire at
        // once, while the difference is -8192 and waits.
        if (pending && static_cast<int32_t>(now - deadline) >= 0) {
            // Running until the call has returned, as the real timer is.
            const auto callback = pending;
            // The call goes through the copy, so the function stays alive even if it calls stop,
            // which clears pending.
            callback();
            pending = nullptr;
        }
    }

    uint32_t now = 0xFFFFF000u; // close to wrapping
    uint32_t deadline = 0;
    int starts = 0;
    std::function<void()> pending;
};

class FakeReader : public NfcReaderServiceV1 {
public:
    void registerListener(std::shared_ptr<NfcReaderListener> listener) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The call is recorded before the duplicate check, so a needless second registration shows
        // in calls although the list of listeners stays the same.
        calls.push_back("register");
        if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back(listener);
    }
    void unregisterListener(std::shared_ptr<NfcReaderListener> listener) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls.push_back("unregister");
        std::erase(listeners, listener);
    }
    bool isReading() override { return listening(); }
    void simulateTagRead(const NfcTag& tag) override { read(tag); }
    bool listening() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !listeners.empty();
    }
    // Hands the tag to every registered listener without holding the lock, as the interface asks;
    // the answer of the last one, nothing when none listens.
    std::optional<bool> read(NfcTag tag) {
        std::vector<std::shared_ptr<NfcReaderListener>> current;
        {
            // A listener may unregister from inside onTagRead, as the manager does after a module
            // tag. That takes this same mutex and changes the list, so the call is made on a copy
            // with the lock released; otherwise it would deadlock.
            std::lock_guard<std::mutex> lock(m_mutex);
            current = listeners;
        }
        // Empty when nobody listened, which compares unequal to both true and false, so a test
        // expecting an answer also proves that the tag was delivered.
        std::optional<bool> answer;
        for (const auto& listener : current)
            answer = listener->onTagRead(tag, counter);
        return answer;
    }

    std::vector<std::string> calls;
    std::vector<std::shared_ptr<NfcReaderListener>> listeners;
    // Handed to the listeners with each tag; the tests read it to see how many tags were really
    // processed.
    std::shared_ptr<int32_t> counter = std::make_shared<int32_t>(0);

private:
    std::mutex m_mutex;
};

class Pairing : public VextrelTest::FakeOmbraPairingService {
public:
    Pairing() : FakeOmbraPairingService(std::make_shared<VextrelTest::Journal>()) {}
    void setHeadbandId(const std::string& id) override {
        // Written to the same journal as the calls that the base class records, so the order
        // between the address and the headband ID can be checked.
        record(L"setHeadbandId(" + DidaruzuDovodoro::OSIL::widen(id) + L")");
    }
    std::vector<std::wstring> calls() const { return journal->entries(); }
};

NfcTag headbandTag(const std::string& id) {
    return {NfcTag::HEADBAND_ID_TAG, OperatorIdTagContents{id}};
}

NfcTag eModuleTag(const std::string& address) {
    return {NfcTag::EMODULE_TAG, DravoEModuleTagContents{"Headset", "SN1", address}};
}

// Idle is recognised by its name and a menu by the flag, whatever its name; the task state has
// neither and must stop the reader.
const VoiceClientStateInfo IDLE{L"Idle", false};
const VoiceClientStateInfo MENU{L"Change operator menu", true};
const VoiceClientStateInfo TASK{L"On air running task", false};

class NfcPairing : public ::testing::Test {
protected:
    // The manager starts from the pairing service's own setting, so this has to be in place before
    // make; a test that wants pairing disabled changes it between the two.
    void SetUp() override { pairing->pairingEnabled = true; }
    void make() { manager = std::make_unique<NfcOmbraPairingMgr>(logger, reader, pairing, clock); }
    // Made, idle and listening.
    void makeListening() {
        make();
        manager->stateChanged(IDLE);
        // ASSERT leaves this helper but not the test that called it. The log is cleared afterwards
        // so that the tests see their own lines and not those of the setup.
        ASSERT_TRUE(reader->listening());
        logger->clear();
    }
    // Reduces the journal to the two calls that pass on tag data, in the order they were made, so
    // other calls to the pairing service do not disturb the comparisons.
    std::vector<std::wstring> handedOn() const {
        std::vector<std::wstring> found;
        for (const std::wstring& call : pairing->calls())
            if (call.find(L"setPairedHeadset") != std::wstring::npos ||
                call.find(L"setHeadbandId") != std::wstring::npos)
                found.push_back(call);
        return found;
    }

    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>();
    std::shared_ptr<Pairing> pairing = std::make_shared<Pairing>();
    std::shared_ptr<ManualNfcClock> clock = std::make_shared<ManualNfcClock>();
    // Declared last and so destroyed first, while the reader, the pairing service and the clock
    // that it uses still exist.
    std::unique_ptr<NfcOmbraPairingMgr> manager;
};

TEST_F(NfcPairing, MissingServicesRefuseTheManager) {
    try {
        NfcOmbraPairingMgr(logger, reader, nullptr, clock);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("No Ombra Pairing service for the NFC Ombra Pairing Mgr", e.what());
    }
    try {
        NfcOmbraPairingMgr(logger, nullptr, pairing, clock);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        // The thrown text and the logged text differ by one word: the log line below says "for the
        // NFC" and the exception "for NFC".
        EXPECT_STREQ("No valid NFC reader service for NFC Ombra Pairing Mgr", e.what());
    }
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                            L"No Ombra Pairing service for the NFC Ombra Pairing Mgr"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                            L"No valid NFC reader service for the NFC Ombra Pairing Mgr"));
}

TEST_F(NfcPairing, ListensOnlyInIdleOrAMenuWhilePairingAllowsIt) {
    make();
    // Constructing the manager must not touch the reader; registration waits for a state that
    // allows it.
    EXPECT_TRUE(reader->calls.empty());
    struct Step {
        std::optional<VoiceClientStateInfo> state;
        std::optional<uint32_t> status;
        bool listening;
    };
    // The steps run on one manager and build on each other, so a state or status stays in force
    // until the next one of its kind. Status 103 arrives during the task and reads false because
    // of the task; the Idle after it shows that 103 itself permits listening.
    const std::vector<Step> steps = {
        {IDLE, std::nullopt, true},
        {MENU, std::nullopt, true},
        {VoiceClientStateInfo{L"idle", false}, std::nullopt, false}, // the name's case matters
        {VoiceClientStateInfo{L"Some menu", true}, std::nullopt, true},
        {std::nullopt, 104u, false}, // connected
        {std::nullopt, 102u, true},
        {std::nullopt, 100u, false}, // disabled
        {std::nullopt, 101u, true},
        {TASK, std::nullopt, false},
        {std::nullopt, 103u, false},
        {IDLE, std::nullopt, true},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        if (steps[i].state)
            manager->stateChanged(*steps[i].state);
        if (steps[i].status)
            manager->pairingStatusChanged(*steps[i].status);
        EXPECT_EQ(steps[i].listening, reader->listening());
    }
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"NfcOmbraPairingMgr got VClient state: Idle"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"NfcOmbraPairingMgr got ombra state: 104"));

    // A change that keeps the reader as it is calls nothing on it.
    const auto before = reader->calls.size();
    logger->clear();
    // Idle to a menu while the reader is already on: both states allow listening, so there is
    // nothing to register and the 1 in the log line is the unchanged reader status.
    manager->stateChanged(MENU);
    EXPECT_EQ(before, reader->calls.size());
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"State change req, but no change in reader status: 1"));
}

TEST_F(NfcPairing, PairingDisabledAtConstructionKeepsTheReaderOffInIdle) {
    pairing->pairingEnabled = false;
    make();
    manager->stateChanged(IDLE);
    EXPECT_FALSE(reader->listening());
    // The Idle state was remembered while pairing was off, so the status change alone is enough to
    // start the reader.
    manager->pairingStatusChanged(101);
    EXPECT_TRUE(reader->listening());
}

// The tag's text reaches the log escaped on one line.
TEST_F(NfcPairing, AHeadbandIdIsLoggedEscapedOnOneLine) {
    makeListening();
    // Written out raw, the CR and LF would split the entry in two, with the second half looking
    // like a log line of its own, and the escape character would reach the terminal.
    reader->read(headbandTag("HB-8\r\n12:00:00.000 -- FATAL forged\x1b[2J"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO,
                            L"Storing Headband ID of: HB-8\\r\\n12:00:00.000 -- FATAL forged\\x1B[2J"))
        << logger->dump();
}

TEST_F(NfcPairing, HeadbandThenEModuleHandsOnBothAndListensAgainAfterTheIgnoringPeriod) {
    makeListening();
    // The answer is true while listening goes on and false once a tag has ended it, as the module
    // tag does below.
    EXPECT_EQ(true, reader->read(headbandTag("HB-7")));
    EXPECT_EQ(1, *reader->counter);
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Storing Headband ID of: HB-7"));
    // The tick counter wraps during this step: 0xFFFFF000 plus 30000 gives 25904, and the age must
    // still come out as 30000, which is within the limit.
    clock->advance(NfcOmbraPairingMgr::HEADBAND_ID_MAX_AGE_MS); // the oldest age still handed on

    EXPECT_EQ(false, reader->read(eModuleTag("00:11:22:AA:BB:CC")));
    EXPECT_EQ(2, *reader->counter);
    EXPECT_EQ((std::vector<std::wstring>{L"pairing.setPairedHeadset(00:11:22:AA:BB:CC,4,unknown)",
                                         L"pairing.setHeadbandId(HB-7)"}),
              handedOn());
    EXPECT_FALSE(reader->listening());
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"Completed callbacks for tag type: 1"));

    // The ignoring period: status changes only update the flag.
    manager->pairingStatusChanged(104);
    manager->pairingStatusChanged(102);
    EXPECT_EQ(2u, logger->count(LOG_LEVEL_INFO, L"Ignoring ombra status change, in ignoring state period"));
    // One millisecond short of the deadline nothing may happen; the single millisecond after it
    // fires the timer.
    clock->advance(NfcOmbraPairingMgr::IGNORE_PERIOD_MS - 1);
    EXPECT_FALSE(reader->listening());
    clock->advance(1);
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO, L"Ignoring ombra state restriction lifted, checking current state"));
    EXPECT_TRUE(reader->listening());

    // The headband ID was dropped when listening stopped: a second module tag hands on the
    // address alone.
    reader->read(eModuleTag("001122AABBCD"));
    EXPECT_EQ(L"pairing.setPairedHeadset(001122AABBCD,4,unknown)", handedOn().back());
    // Two calls from the first pair of tags and one from this tag. The address is accepted without
    // separators too and is passed on as it was read.
    EXPECT_EQ(3u, handedOn().size());
}

TEST_F(NfcPairing, TheIgnoringPeriodEndsInTheConditionsOfItsEnd) {
    makeListening();
    reader->read(eModuleTag("00-11-22-AA-BB-CC"));
    // Connected during the period: it takes effect when the period ends.
    manager->pairingStatusChanged(104);
    clock->advance(NfcOmbraPairingMgr::IGNORE_PERIOD_MS);
    EXPECT_FALSE(reader->listening());

    manager->pairingStatusChanged(102);
    ASSERT_TRUE(reader->listening());
    reader->read(eModuleTag("00:11:22:AA:BB:CC"));
    // The same rule for the client state: it changes during the period, and the check at the end
    // must use the task and not the Idle state in which the tag was read.
    manager->stateChanged(TASK);
    clock->advance(NfcOmbraPairingMgr::IGNORE_PERIOD_MS);
    EXPECT_FALSE(reader->listening());
}

TEST_F(NfcPairing, AnOldHeadbandIdIsDroppedAndANewOneReplacesIt) {
    makeListening();
    reader->read(headbandTag("OLD"));
    // One millisecond past the limit, so the address goes on without the ID and the log gives the
    // age as 30001 ms.
    clock->advance(NfcOmbraPairingMgr::HEADBAND_ID_MAX_AGE_MS + 1);
    reader->read(eModuleTag("00:11:22:AA:BB:CC"));
    EXPECT_EQ((std::vector<std::wstring>{L"pairing.setPairedHeadset(00:11:22:AA:BB:CC,4,unknown)"}),
              handedOn());
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"Headband ID has expired, was read: 30001 ms ago"));

    // A second headband tag replaces the first and restarts its age.
    clock->advance(NfcOmbraPairingMgr::IGNORE_PERIOD_MS);
    ASSERT_TRUE(reader->listening());
    reader->read(headbandTag("FIRST"));
    // FIRST would be 40000 ms old when the module tag comes and SECOND is 20000 ms old. With a
    // limit of 30000 ms, SECOND is handed on only if the second tag restarted the age.
    clock->advance(20000);
    reader->read(headbandTag("SECOND"));
    clock->advance(20000);
    reader->read(eModuleTag("00:11:22:AA:BB:CD"));
    EXPECT_EQ(L"pairing.setHeadbandId(SECOND)", handedOn().back());
}

TEST_F(NfcPairing, LeavingIdleDropsAPendingHeadbandId) {
    makeListening();
    reader->read(headbandTag("HB-1"));
    // The clock does not move in this test, so the ID cannot have expired; it is lost because
    // leaving Idle stops the listening.
    manager->stateChanged(TASK);
    manager->stateChanged(IDLE);
    reader->read(eModuleTag("00:11:22:AA:BB:CC"));
    EXPECT_EQ((std::vector<std::wstring>{L"pairing.setPairedHeadset(00:11:22:AA:BB:CC,4,unknown)"}),
              handedOn());
}

TEST_F(NfcPairing, TagsThatCannotBeUsedKeepTheReaderListening) {
    makeListening();
    struct Case {
        const char* name;
        NfcTag tag;
        std::wstring warning;
        bool completedLine;
    };
    // Three kinds of unusable tag: an unknown type, a type whose contents do not match it, and a
    // module tag with a malformed address. An unknown type still runs to the "Completed callbacks"
    // line; the others return before it.
    const std::vector<Case> cases = {
        {"unknown type", NfcTag{7, OperatorIdTagContents{"x"}}, L"Unknown tag type: 7", true},
        {"headband type, module contents", NfcTag{NfcTag::HEADBAND_ID_TAG, DravoEModuleTagContents{}},
         L"PairingMgr got tag type, but cast failed", false},
        {"module type, headband contents", NfcTag{NfcTag::EMODULE_TAG, OperatorIdTagContents{"x"}},
         L"PairingMgr got tag type, but cast failed", false},
        {"module type, no contents", NfcTag{NfcTag::EMODULE_TAG, {}},
         L"PairingMgr got tag type, but cast failed", false},
        {"address too short", eModuleTag("00:11:22:AA:BB"), L"", false},
        {"address with mixed separators", eModuleTag("00:11-22:AA:BB:CC"), L"", false},
        {"address with a path in it", eModuleTag("../../etc/passwd"), L"", false},
        {"address not hexadecimal", eModuleTag("00:11:22:AA:BB:CG"), L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logger->clear();
        EXPECT_EQ(true, reader->read(c.tag));
        EXPECT_TRUE(reader->listening());
        EXPECT_EQ(0, *reader->counter);
        // For the bad addresses the wording is left open, but there must be exactly one warning;
        // this relies on the log being cleared for each case.
        if (!c.warning.empty())
            EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, c.warning)) << logger->dump();
        else
            EXPECT_EQ(1u, logger->texts(LOG_LEVEL_WARN).size()) << logger->dump();
        EXPECT_EQ(c.completedLine, logger->countContaining(LOG_LEVEL_DEBUG, L"Completed callbacks") > 0);
    }
    EXPECT_TRUE(handedOn().empty());
    // A tag that was not used must not begin an ignoring period, or the next good tag would be
    // missed.
    EXPECT_EQ(0, clock->starts);
}

TEST_F(NfcPairing, GoneServicesAreLoggedAndTheReaderIsTriedAgain) {
    makeListening();
    // The pairing service has gone when a module tag comes: no ignoring period, listening stops.
    pairing.reset();
    EXPECT_EQ(false, reader->read(eModuleTag("00:11:22:AA:BB:CC")));
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"No Ombra pairing svc to process the DRAVO E-module read"));
    EXPECT_EQ(1, *reader->counter);
    EXPECT_EQ(0, clock->starts);
    EXPECT_FALSE(reader->listening());

    // The reader has gone: the reader state is kept, so every later check tries again.
    pairing = std::make_shared<Pairing>();
    auto goneReader = std::make_shared<FakeReader>();
    // The constructor refuses a missing reader, so the reader is released after construction.
    // Assigning here also destroys the earlier manager while its own reader still exists.
    manager = std::make_unique<NfcOmbraPairingMgr>(logger, goneReader, pairing, clock);
    goneReader.reset();
    logger->clear();
    manager->stateChanged(IDLE);
    manager->stateChanged(MENU);
    EXPECT_EQ(2u, logger->count(LOG_LEVEL_WARN, L"No NFC service, cannot register listener"))
        << logger->dump();
}

TEST_F(NfcPairing, DestructionStopsTheTimerAndTheReader) {
    makeListening();
    reader->read(eModuleTag("00:11:22:AA:BB:CC"));
    // Runs a whole period first, so that destruction meets a manager that has registered a second
    // time and holds a headband ID not yet handed on.
    clock->advance(NfcOmbraPairingMgr::IGNORE_PERIOD_MS);
    ASSERT_TRUE(reader->listening());
    reader->read(headbandTag("HB"));
    manager.reset();
    EXPECT_FALSE(reader->listening());
    EXPECT_EQ("unregister", reader->calls.back());
}

TEST(NfcPairingSystemClock, TheIgnoringPeriodRunsOnTheFoundationTimer) {
    const auto clock = NfcOmbraPairingMgr::Clock::system(nullptr);
    std::mutex mutex;
    std::condition_variable fired;
    bool called = false;
    clock->startOneShot(
        [&] {
            // The callback comes from the timer and refers to locals of the test. Notifying under
            // the lock keeps the test from seeing called, and from going on, before notify_all has
            // returned.
            std::lock_guard<std::mutex> lock(mutex);
            called = true;
            fired.notify_all();
        },
        10);
    std::unique_lock<std::mutex> lock(mutex);
    // The five seconds are an upper bound for a slow machine and not a measurement; the predicate
    // also covers a callback that ran before the wait began.
    EXPECT_TRUE(fired.wait_for(lock, std::chrono::seconds(5), [&] { return called; }));
    lock.unlock();
    // A delay far longer than the test, so the timer is certainly still running at the check and
    // stop has something to cancel.
    clock->startOneShot([] {}, 100000);
    EXPECT_TRUE(clock->isRunning());
    clock->stop();
    EXPECT_FALSE(clock->isRunning());
}

} // namespace
