// The dialogue's message path: (1) a button message through processMessage to the speak call, with
// the machine's logger writing to a rolling log file, beside one PMS send and receive of the same
// message; (2) one digit of the operator-number menu over 5,000 operators whose numbers none begin
// with it, beside a bare starts_with scan of the same numbers. The states run on the dialogue
// fixture's recording fakes: their records (emptied every few hundred messages) are part of the
// time measured, and the run with the logger switched off shows what the log lines cost.
#include "DidaruzuDovodoro/Logging/AsyncRollingFileAppender.h"
#include "DidaruzuDovodoro/Logging/LoggingServicesImpl.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientLoadOperatorByNumberMenuState.h"
#include "LoadableModules/VextrelIPM/pms/Pms.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "bench/BenchRatioReporter.h"
#include "testing/dialogue/DialogueFixture.h"
#include "testing/dialogue/FakeTemplateUtilities.h"
#include "testing/dialogue/FakeUtilities.h"
#include "testing/support/Files.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace DidaruzuDovodoro;

namespace {

constexpr uint16_t UP = 6001;
constexpr uint16_t OPERATOR = 6003;
constexpr uint16_t MAX_MESSAGE = 1496;
constexpr int OPERATORS = 5000;
constexpr int CLEAR_EVERY = 256;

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
        f.machine->setServices(f.speak, f.bluetooth, f.systring, f.runner, f.mgmt, f.tts, f.voiceModules,
                               f.recognizer, f.registry, f.onAir, f.environment,
                               loggingOn ? logging.getLogger(L"VoiceClient")
                                         : std::make_shared<testsupport::CapturingLogger>(false),
                               f.utilities, f.templateUtilities);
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
    const size_t spokenBefore = dialogue.f.speak->spoken().size();
    dialogue.process(UP, iteration++);
    if (dialogue.f.speak->spoken().size() == spokenBefore) {
        state.SkipWithError("the button was not spoken about");
        return;
    }
    for (auto _ : state)
        dialogue.process(UP, iteration++);
    state.counters["log_lines"] = logLinesPerMessage(UP, 3);
}

// (1) The same with the machine's logger switched off.
void BM_ButtonToSpeakLogOff(benchmark::State& state) {
    Dialogue dialogue(operatorsNumbered(3), false);
    int64_t iteration = 0;
    for (auto _ : state)
        dialogue.process(UP, iteration++);
}

// (1) The reference: the same message sent to the dialogue's node and received there.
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
    dialogue.process(OPERATOR, iteration++);
    if (dialogue.f.currentStateName() != L"Load operator by number menu" ||
        dialogue.f.speak->spoken().empty()) {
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
BENCHMARK(BM_PmsSendReceive);
BENCHMARK(BM_NumberMenuDigit);
BENCHMARK(BM_StartsWithScan);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setPmsService(std::make_shared<PmsServiceImpl>(nullptr));
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("button message to speech / PMS send and receive", "BM_ButtonToSpeak",
                        "BM_PmsSendReceive", 1);
    reporter.printRatio("the same with logging off / PMS send and receive", "BM_ButtonToSpeakLogOff",
                        "BM_PmsSendReceive", 1);
    reporter.printRatio("number-menu digit over 5000 operators / bare starts_with scan", "BM_NumberMenuDigit",
                        "BM_StartsWithScan", 2);
    PMS_shutdown();
    benchmark::Shutdown();
    return 0;
}
