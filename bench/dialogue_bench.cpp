// The dialogue's message path: (1) a button message through processMessage to the speak call, with
// the machine's logger writing to a rolling log file, beside one PMS send and receive of the same
// message as the dialogue gets it: sent on another thread and received on the dialogue's (half a
// round trip between two threads); the same-thread send and receive is shown beside it. (2) One
// digit of the operator-number menu over 5,000 operators whose numbers none begin with it, beside a
// bare starts_with scan of the same numbers.
//
// The states run on the dialogue fixture's fakes; on the button's path the speech service and the
// utilities are lean doubles that only count, so the fakes' call records are not what is measured.
// The run with the logger switched off shows what the log lines cost.
#include "DidaruzuDovodoro/Logging/AsyncRollingFileAppender.h"
#include "DidaruzuDovodoro/Logging/LoggingServicesImpl.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientLoadOperatorByNumberMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "bench/BenchRatioReporter.h"
#include "lib_vextrel/platform/Pms.h"
#include "testing/dialogue/DialogueFixture.h"
#include "testing/dialogue/FakeTemplateUtilities.h"
#include "testing/dialogue/FakeUtilities.h"
#include "testing/support/Files.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace DidaruzuDovodoro;

namespace {

constexpr uint16_t UP = 6001;
constexpr uint16_t OPERATOR = 6003;
constexpr uint16_t MAX_MESSAGE = 1496;
constexpr int OPERATORS = 5000;
constexpr int CLEAR_EVERY = 256;

// The speech service on the button's path: counts what it is asked to say and to stop.
class LeanSpeak : public dialoguetest::FakeSpeak {
public:
    void VSpeakTxt(std::wstring, uint32_t, const DidaruzuDovodoro::Language::TTS_VOICE_PARAMS*) override {
        ++said;
    }
    bool VKillSpeech(int32_t) override { return true; }
    uint64_t said = 0;
};

// The utilities on the button's path: the message hooks keep nothing and the display is not drawn.
class LeanUtilities : public dialoguetest::FakeUtilities {
public:
    void cancelLoadMsgInfo(const PMS_MSG_HEADER*, const void*) override {}
    void storeLoadMsgInfo(const PMS_MSG_HEADER*, const void*) override {}
    bool storeDeviceMessage(const PMS_MSG_HEADER*, const void*) override { return false; }
    void clearStaleDialogProcessingFlag(const PMS_MSG_HEADER*, const void*) override {}
    void displayTextType8(const std::wstring&) override {}
};

// The dialogue on the fixture's fakes with a real logger, in the operator-number menu over the
// given operators, its wheel at "0".
struct Dialogue {
    // loggingOn false: a logger that is switched off, to show what the log lines cost.
    explicit Dialogue(std::vector<dialoguetest::FakeMgmt::ResponseData> operators, bool loggingOn = true)
        : f(dialoguetest::DialogueFixtureOptions{.setUp = false}) {
        appender = std::make_shared<AsyncRollingFileAppender>(
            OSIL::widen((logFolder.path() / "BrontheimVoice.log").string()), 64u * 1024u * 1024u, 2, false);
        appender->setThreshold(LOG_LEVEL_DEBUG);
        logging.addAppender(appender);
        logging.setLoggingLevel(LOG_LEVEL_DEBUG);
        f.machine->setServices(speak, f.bluetooth, f.systring, f.runner, f.mgmt, f.tts, f.voiceModules,
                               f.recognizer, f.registry, f.onAir, f.environment,
                               loggingOn ? logging.getLogger(L"VoiceClient")
                                         : std::make_shared<testsupport::CapturingLogger>(false),
                               utilities, f.templateUtilities);
        f.mgmt->registerCallback(f.machine);
        f.mgmt->mode = dialoguetest::FakeMgmt::Mode::Synchronous;
        f.mgmt->setReply("getOperList", dialoguetest::FakeMgmt::listReply(0, std::move(operators)));
        f.runner->setResult("hasTaskPackage", 1);
        f.enter(VoiceClientIdleState::instance());
        f.enter(VoiceClientLoadOperatorByNumberMenuState::instance());
        f.clearRecords();
    }
    ~Dialogue() {
        appender->flush();
        logging.removeAppender(appender);
    }

    // One message as the engine hands it over.
    void process(uint16_t type, int64_t iteration) {
        PMS_MSG_HEADER header{};
        header.msgType = type;
        f.machine->processMessage(&header, nullptr);
        if (iteration % CLEAR_EVERY == CLEAR_EVERY - 1)
            f.clearRecords();
    }

    testsupport::TempDir logFolder{"dialogue-bench"};
    LoggingServicesImpl logging;
    std::shared_ptr<AsyncRollingFileAppender> appender;
    std::shared_ptr<LeanSpeak> speak = std::make_shared<LeanSpeak>();
    std::shared_ptr<LeanUtilities> utilities = std::make_shared<LeanUtilities>();
    dialoguetest::DialogueFixture f;
};

std::vector<dialoguetest::FakeMgmt::ResponseData> operatorsNumbered(int count) {
    std::vector<dialoguetest::FakeMgmt::ResponseData> operators;
    for (int n = 1; n <= count; ++n)
        operators.push_back(
            {L"k" + std::to_wstring(n), L"Operator " + std::to_wstring(n), std::to_wstring(n)});
    return operators;
}

// Lines the dialogue logs for one message of that type in the number menu, over a capturing logger.
double logLinesPerMessage(uint16_t type, int operators) {
    constexpr int MESSAGES = 16;
    dialoguetest::DialogueFixture f;
    f.mgmt->mode = dialoguetest::FakeMgmt::Mode::Synchronous;
    f.mgmt->setReply("getOperList", dialoguetest::FakeMgmt::listReply(0, operatorsNumbered(operators)));
    f.runner->setResult("hasTaskPackage", 1);
    f.enter(VoiceClientIdleState::instance());
    f.enter(VoiceClientLoadOperatorByNumberMenuState::instance());
    f.logger->clear();
    for (int n = 0; n < MESSAGES; ++n)
        f.post(type);
    return static_cast<double>(f.logger->size()) / MESSAGES;
}

// (1) The up button in the number menu: the wheel moves and its entry is spoken.
void BM_ButtonToSpeak(benchmark::State& state) {
    Dialogue dialogue(operatorsNumbered(3));
    int64_t iteration = 0;
    const uint64_t saidBefore = dialogue.speak->said;
    dialogue.process(UP, iteration++);
    if (dialogue.speak->said == saidBefore) {
        state.SkipWithError("the button was not spoken about");
        return;
    }
    for (auto _ : state)
        dialogue.process(UP, iteration++);
    if (dialogue.speak->said < saidBefore + static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("a button went unspoken");
    state.counters["log_lines"] = logLinesPerMessage(UP, 3);
}

// (1) The same with the machine's logger switched off.
void BM_ButtonToSpeakLogOff(benchmark::State& state) {
    Dialogue dialogue(operatorsNumbered(3), false);
    int64_t iteration = 0;
    for (auto _ : state)
        dialogue.process(UP, iteration++);
}

// (1) The reference: the same message sent from another node's thread to the dialogue's node and
// received on the dialogue's thread, which answers it the same way; one send and receive is half of
// that round trip.
void BM_PmsSendReceiveAcrossThreads(benchmark::State& state) {
    uint16_t sender = 0;
    uint16_t node = 0;
    if (PMS_connect("BENCH_PEER", MAX_MESSAGE, &sender) != PMS_SUCCESS ||
        PMS_connect("V_DIALOG", MAX_MESSAGE, &node) != PMS_SUCCESS) {
        state.SkipWithError("connect failed");
        return;
    }
    constexpr uint16_t STOP = 1;
    std::thread dialogueThread([&] {
        PMS_MSG_HEADER header{};
        static char body[MAX_MESSAGE];
        while (PMS_receive(node, &header, body, PMS_WAIT_FOREVER) == PMS_SUCCESS && header.msgType != STOP)
            PMS_send(node, sender, header.msgType, nullptr, 0, PMS_PRIORITY_MEDIUM);
    });
    PMS_MSG_HEADER header{};
    static char body[MAX_MESSAGE];
    for (auto _ : state) {
        PMS_send(sender, node, UP, nullptr, 0, PMS_PRIORITY_MEDIUM);
        if (PMS_receive(sender, &header, body, PMS_WAIT_FOREVER) != PMS_SUCCESS || header.msgType != UP) {
            state.SkipWithError("receive failed");
            break;
        }
    }
    PMS_send(sender, node, STOP, nullptr, 0, PMS_PRIORITY_MEDIUM);
    dialogueThread.join();
    PMS_disconnect(node);
    PMS_disconnect(sender);
}

// (1) Shown beside it: the same message sent to the dialogue's node and received there on one
// thread, with no hand-over between threads.
void BM_PmsSendReceive(benchmark::State& state) {
    uint16_t sender = 0;
    uint16_t node = 0;
    if (PMS_connect("BENCH_SENDER", MAX_MESSAGE, &sender) != PMS_SUCCESS ||
        PMS_connect("V_DIALOG", MAX_MESSAGE, &node) != PMS_SUCCESS) {
        state.SkipWithError("connect failed");
        return;
    }
    PMS_MSG_HEADER header{};
    static char body[MAX_MESSAGE];
    for (auto _ : state) {
        PMS_send(sender, node, UP, nullptr, 0, PMS_PRIORITY_MEDIUM);
        if (PMS_receive(node, &header, body, PMS_WAIT_FOREVER) != PMS_SUCCESS || header.msgType != UP) {
            state.SkipWithError("receive failed");
            break;
        }
    }
    PMS_disconnect(node);
    PMS_disconnect(sender);
}

// (2) The operator button at "0": no number begins with it, so the whole list is looked through,
// the refusal spoken and the digit taken back.
void BM_NumberMenuDigit(benchmark::State& state) {
    Dialogue dialogue(operatorsNumbered(OPERATORS));
    int64_t iteration = 0;
    const uint64_t saidBefore = dialogue.speak->said;
    dialogue.process(OPERATOR, iteration++);
    if (dialogue.f.currentStateName() != L"Load operator by number menu" ||
        dialogue.speak->said == saidBefore) {
        state.SkipWithError("the digit was not refused in the number menu");
        return;
    }
    for (auto _ : state)
        dialogue.process(OPERATOR, iteration++);
    state.counters["log_lines"] = logLinesPerMessage(OPERATOR, OPERATORS);
}

// (2) The reference: whether any of the same numbers begins with "0".
void BM_StartsWithScan(benchmark::State& state) {
    std::vector<std::wstring> numbers;
    for (const auto& entry : operatorsNumbered(OPERATORS))
        numbers.push_back(entry.pin);
    std::wstring digits = L"0";
    for (auto _ : state) {
        benchmark::DoNotOptimize(digits);
        const bool found = std::any_of(numbers.begin(), numbers.end(), [&](const std::wstring& number) {
            return number.starts_with(digits);
        });
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(BM_ButtonToSpeak);
BENCHMARK(BM_ButtonToSpeakLogOff);
BENCHMARK(BM_PmsSendReceiveAcrossThreads)->UseRealTime();
BENCHMARK(BM_PmsSendReceive);
BENCHMARK(BM_NumberMenuDigit);
BENCHMARK(BM_StartsWithScan);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setPmsService(std::make_shared<PmsServiceImpl>(nullptr));
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each iteration of the reference is a round trip: two sends and receives.
    reporter.printRatio("button message to speech / PMS send and receive across threads", "BM_ButtonToSpeak",
                        "BM_PmsSendReceiveAcrossThreads/real_time", 1, 0.5);
    reporter.printRatio("the same with logging off / PMS send and receive across threads",
                        "BM_ButtonToSpeakLogOff", "BM_PmsSendReceiveAcrossThreads/real_time", 1, 0.5);
    reporter.printRatio("number-menu digit over 5000 operators / bare starts_with scan", "BM_NumberMenuDigit",
                        "BM_StartsWithScan", 2);
    PMS_shutdown();
    benchmark::Shutdown();
    return 0;
}
