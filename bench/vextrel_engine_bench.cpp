// The engine's message path: a message sent to "V_DIALOG" is received by the listener thread,
// handed to the state machine's handler (here one that only answers the sender) and the wait is
// asked for again; each iteration is that round trip. The reference is the bare round trip of the
// same message between two threads over the same PMS. Goal: at most 1.2 times the reference.
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientEngine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "bench/BenchRatioReporter.h"
#include "testing/dialogue/FakeMgmt.h"
#include "testing/dialogue/FakeRunner.h"
#include "testing/dialogue/FakeServices.h"
#include "testing/dialogue/FakeSpeak.h"
#include "testing/support/TestDataRoot.h"
#include "testing/support/TestThread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

using namespace DidaruzuDovodoro;

namespace {

// Builds a VoiceClientEngine with fake services on an in-process PMS and swaps its state machine
// for one that replies at once, so the time measured is transport and dispatch. The benchmark
// thread sends one message and blocks until the reply arrives, so a single message is in flight
// while the engine's listener thread works. The reference runs the same roundTrip against an echo
// thread on a PMS of its own. main then compares the two results by their reported names.
constexpr uint16_t BUTTON = 6001;
constexpr uint16_t ANSWER = 6002;
// Ends the echo loop of the reference run, so it must differ from BUTTON and ANSWER. The engine is
// stopped through stopWaiters instead.
constexpr uint16_t STOP = 0xFFF0;
// Serves both as the size given to connect and as the length of the receive buffers. receive is
// not told how long the buffer is, so the two must stay equal.
constexpr uint16_t MAX_MESSAGE = 1496;
// Ten seconds, for one answer and for the listener thread's end, so that a broken run reports an
// error instead of hanging.
constexpr uint32_t BOUND_MS = 10000;

// A state machine whose handler answers each message to the sender's node; it waits for ever.
class AnsweringMachine : public VoiceClientStateMachine {
public:
    explicit AnsweringMachine(std::shared_ptr<PmsServiceImpl> pms) : m_pms(std::move(pms)) {}
    void start() override {}
    void processMessage(const PMS_MSG_HEADER* header, const void*) override {
        // The reply goes to the source node in the header, so a sender must pass its own node as
        // roundTrip does. The reply itself names no source, because nothing answers it.
        m_pms->send(PMS_INVALID_ID_NUM, header->srcPmsId, ANSWER, nullptr, 0, PMS_PRIORITY_MEDIUM);
    }
    int32_t getMsToWait() override { return -1; }

private:
    std::shared_ptr<PmsServiceImpl> m_pms;
};

// The engine with its services over one PMS, its listener thread running.
struct Engine {
    Engine() {
        directory->registerService(PmsServiceV1::REGISTRATION_NAME, pms);
        directory->registerService(VSpeakServiceV1::REGISTRATION_NAME, speak);
        directory->registerService(LanguageSystringServiceV2::REGISTRATION_NAME, systring);
        directory->registerService(TaskRunnerServiceV1::REGISTRATION_NAME, runner);
        directory->registerService(VoiceClientMgmtServiceV1::REGISTRATION_NAME, mgmt);
        directory->registerService(Language::TtsServiceV2::REGISTRATION_NAME, tts);
        // The lambda captures this and hands out the one shared machine, so the Engine object must
        // not be copied or moved while the factory may still be called. It is set, and the
        // directory filled, before createStateMachine.
        engine->setStateMachineFactory([this] { return machine; });
        engine->createStateMachine(directory);
        engine->initialize();
        started = engine->startListenerThread();
    }
    // The machine asks for an endless wait, so the waiters are released first; otherwise the wait
    // for the thread would use up its whole bound. This happens while all the members still exist.
    ~Engine() {
        pms->stopWaiters();
        engine->waitForListenerThreadEnd(BOUND_MS);
    }

    // Members are initialised in the order of declaration, and machine takes a copy of this
    // pointer, so pms must stay above it.
    std::shared_ptr<PmsServiceImpl> pms = std::make_shared<PmsServiceImpl>(nullptr);
    std::shared_ptr<ServiceDirectoryV1Impl> directory = bridgetest::makeDirectory();
    std::shared_ptr<dialoguetest::FakeSpeak> speak = std::make_shared<dialoguetest::FakeSpeak>();
    std::shared_ptr<dialoguetest::FakeSystring> systring = std::make_shared<dialoguetest::FakeSystring>();
    std::shared_ptr<dialoguetest::FakeRunner> runner = std::make_shared<dialoguetest::FakeRunner>();
    std::shared_ptr<dialoguetest::FakeMgmt> mgmt = std::make_shared<dialoguetest::FakeMgmt>();
    std::shared_ptr<dialoguetest::FakeTts> tts = std::make_shared<dialoguetest::FakeTts>();
    std::shared_ptr<AnsweringMachine> machine = std::make_shared<AnsweringMachine>(pms);
    std::shared_ptr<VoiceClientEngine> engine = std::make_shared<VoiceClientEngine>(nullptr);
    bool started = false;
};

// One round trip: the message to the node, the answer back to this thread's node.
bool roundTrip(PmsServiceV1& pms, uint16_t self, uint16_t peer) {
    PMS_MSG_HEADER header{};
    unsigned char body[MAX_MESSAGE];
    // Gives false when the send fails, when nothing arrives within the bound, or when the message
    // received is not an ANSWER. The short circuit keeps a failed send from waiting ten seconds.
    return pms.send(self, peer, BUTTON, nullptr, 0, PMS_PRIORITY_MEDIUM) == PMS_SUCCESS &&
           pms.receive(self, &header, body, BOUND_MS) == PMS_SUCCESS && header.msgType == ANSWER;
}

void BM_MessageThroughTheEngine(benchmark::State& state) {
    Engine engine;
    uint16_t self = PMS_INVALID_ID_NUM;
    uint16_t dialog = PMS_INVALID_ID_NUM;
    // The tests run from left to right: the name V_DIALOG is looked up only after the listener
    // thread has started and this thread has a node for the replies.
    if (!engine.started || engine.pms->connect(L"BENCH_SENDER", MAX_MESSAGE, &self) != PMS_SUCCESS ||
        engine.pms->getIdFromName(L"V_DIALOG", &dialog) != PMS_SUCCESS) {
        state.SkipWithError("the engine's node did not start");
        return;
    }
    for (auto _ : state)
        if (!roundTrip(*engine.pms, self, dialog)) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("no answer from the state machine");
            break;
        }
    engine.pms->disconnect(self);
}
// The handler runs on another thread, so the CPU time of this one would leave out most of the
// round trip; real time covers both.
BENCHMARK(BM_MessageThroughTheEngine)->UseRealTime();

void BM_BarePmsRoundTrip(benchmark::State& state) {
    const auto pms = std::make_shared<PmsServiceImpl>(nullptr);
    // Carries the echo node's id across threads. The invalid id means that the echo thread has not
    // connected yet, and the loop below yields until that changes.
    std::atomic<uint16_t> peer{PMS_INVALID_ID_NUM};
    testsupport::TestThread echo("bench-echo", [&] {
        uint16_t id = PMS_INVALID_ID_NUM;
        pms->connect(L"BENCH_ECHO", MAX_MESSAGE, &id);
        peer = id;
        PMS_MSG_HEADER header{};
        unsigned char body[MAX_MESSAGE];
        while (pms->receive(id, &header, body, PMS_WAIT_FOREVER) == PMS_SUCCESS && header.msgType != STOP)
            pms->send(PMS_INVALID_ID_NUM, header.srcPmsId, ANSWER, nullptr, 0, PMS_PRIORITY_MEDIUM);
        pms->disconnect(id);
    });
    uint16_t self = PMS_INVALID_ID_NUM;
    pms->connect(L"BENCH_SENDER", MAX_MESSAGE, &self);
    while (peer.load() == PMS_INVALID_ID_NUM)
        std::this_thread::yield();
    for (auto _ : state)
        if (!roundTrip(*pms, self, peer.load())) {
            state.SkipWithError("no answer from the echo thread");
            break;
        }
    // Also reached after a failed round trip. The echo thread waits without a limit, so the join
    // would not return without this message.
    pms->send(self, peer.load(), STOP, nullptr, 0, PMS_PRIORITY_MEDIUM);
    echo.join();
    pms->disconnect(self);
}
BENCHMARK(BM_BarePmsRoundTrip)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    static const auto& root = testsupport::processDataRoot();
    (void)root;
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // UseRealTime adds "/real_time" to the reported names, so these strings must carry it. With a
    // limit of 1.2, a 10 µs reference allows 12 µs through the engine.
    reporter.printRatio("message through the engine to the state's handler / bare PMS round trip",
                        "BM_MessageThroughTheEngine/real_time", "BM_BarePmsRoundTrip/real_time", 1.2);
    benchmark::Shutdown();
    return 0;
}
