// The script's device, state and training callbacks over a built task: the setters with their
// references, scans, prints, state names, buttons with the device-message dialog, the training
// event, the operator and locale notices, and the scanner and printer power with their settings.
// Events come from the test's thread, as they come from the services' threads.
#include "LoadableModules/TaskRunner/tests/tonewright_task_speech_probe.h"

#include "LoadableModules/TaskRunner/Tonewright/Interpreter/TaskErrors.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using speechtest::object;
using speechtest::repr;
using Tonewright::SpeechTestProbe;
using tonewrighttask::Package;
using tonewrighttask::TaskHarness;

namespace {

constexpr uint32_t NEVER = std::numeric_limits<uint32_t>::max();

// Builds the default package's task and runs its (empty) start script to the end, so that the
// task is the scanner's and the state service's listener; defines seen/record in the interpreter.
std::shared_ptr<Tonewright::TonewrightTask> buildWoken(TaskHarness& harness) {
    auto task = speechtest::runToCompletion(harness, Package());
    speechtest::defineRecorder(SpeechTestProbe{*task}.interpreter());
    return task;
}

TEST(TaskCallbacks, EveryEventTypeKeepsOneReferenceAndAnUnknownTypeChangesNothing) {
    TaskHarness harness;
    Package package;
    package.scripts["Main.py"] = "import sys, _voice\n"
                                 "def f(*args):\n"
                                 "    return None\n"
                                 "results = []\n"
                                 "def main():\n"
                                 "    _voice.set_event_callback(None, 9)\n"
                                 "    base = sys.getrefcount(f)\n"
                                 "    for kind in range(1, 9):\n"
                                 "        _voice.set_event_callback(f, kind)\n"
                                 "        held = sys.getrefcount(f) - base\n"
                                 "        _voice.set_event_callback(None, kind)\n"
                                 "        results.append((kind, held, sys.getrefcount(f) - base))\n";
    const auto task = speechtest::runToCompletion(harness, package);

    EXPECT_TRUE(
        harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Invalid callback event type received : 9"));
    EXPECT_EQ(repr(SpeechTestProbe{*task}.interpreter(), "__import__('Main').results"),
              "[(1, 1, 0), (2, 1, 0), (3, 1, 0), (4, 1, 0), (5, 1, 0), (6, 1, 0), (7, 1, 0), (8, 1, 0)]");
    // Type 5 registered and unregistered the training callback with the recognizer.
    EXPECT_EQ(harness.recognizer->count("registerCallback"), 1u);
    EXPECT_EQ(harness.recognizer->count("unregisterCallback"), 1u);
}

TEST(TaskCallbacks, ScansReachTheDisplayAndTheCallbackWhichSwitchesTheScanner) {
    TaskHarness harness;
    const auto task = buildWoken(harness);
    SpeechTestProbe probe{*task};
    Tonewright::PyRex& python = probe.interpreter();
    harness.scanner->clearCalls();
    harness.displayDialog->clearCalls();

    // A scan without a callback is only shown.
    harness.scanner->scan(L"0001");
    EXPECT_EQ(harness.displayDialog->calls(), std::vector<std::string>{"showDialog 2 0001"});

    task->setScanCallback(object(python, "record"));
    task->setScanCallback(object(python, "record"));
    EXPECT_EQ(harness.scanner->calls(), (std::vector<std::string>{"enableScanners", "startScan"}));
    EXPECT_TRUE(probe.scannerOn());

    harness.scanner->scan(L"0042");
    EXPECT_EQ(repr(python, "seen"), "[('0042',)]");
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG,
                                    L"Received scan of length 4 and value >0042<"));

    // None switches the scanner off with the configured delay: armed, still powered.
    probe.scannerPowerOffDelay() = 30000;
    harness.scanner->clearCalls();
    task->setScanCallback(nullptr);
    EXPECT_EQ(harness.scanner->calls(), std::vector<std::string>{"stopScan"});
    EXPECT_FALSE(probe.scannerOn());
    EXPECT_TRUE(probe.scannerPowerOffArmed());
    harness.scanner->scan(L"0043");
    EXPECT_EQ(repr(python, "seen"), "[('0042',)]");

    // Without a delay it is powered off at once; "never" leaves it powered and unarmed.
    const struct {
        uint32_t delay;
        std::vector<std::string> calls;
        bool armed;
    } offs[] = {{0, {"enableScanners", "startScan", "stopScan", "disableScanners"}, false},
                {NEVER, {"enableScanners", "startScan", "stopScan"}, false}};
    for (const auto& off : offs) {
        probe.scannerPowerOffDelay() = off.delay;
        harness.scanner->clearCalls();
        task->setScanCallback(object(python, "record"));
        task->setScanCallback(nullptr);
        EXPECT_EQ(harness.scanner->calls(), off.calls) << off.delay;
        EXPECT_EQ(probe.scannerPowerOffArmed(), off.armed) << off.delay;
    }
}

TEST(TaskCallbacks, ScannerPowerOffDelayFollowsTheConfiguration) {
    TaskHarness harness;
    harness.writePackage(Package());
    const auto task = harness.build();
    SpeechTestProbe probe{*task};

    const struct {
        std::optional<std::wstring> delay;
        std::optional<std::wstring> powerOnTaskNode;
        uint32_t milliseconds;
    } cases[] = {
        {L"36000", std::nullopt, 36000000u},
        {L"36001", std::nullopt, NEVER},
        {L"1", L"0", 1000u},
        {L"0", std::nullopt, 0u},
        // A negative delay counts as 0 rather than as a huge unsigned one.
        {L"-5", std::nullopt, 0u},
        {std::nullopt, L"0", NEVER},
        {std::nullopt, L"1", 0u},
        {std::nullopt, std::nullopt, 0u},
    };
    for (const auto& entry : cases) {
        harness.config->params.erase(L"BarcodePowerOffDelay");
        harness.config->params.erase(L"BarcodePowerOnTaskNode");
        if (entry.delay)
            harness.config->params[L"BarcodePowerOffDelay"] = *entry.delay;
        if (entry.powerOnTaskNode)
            harness.config->params[L"BarcodePowerOnTaskNode"] = *entry.powerOnTaskNode;
        EXPECT_EQ(probe.readScannerPowerOffDelay(), entry.milliseconds)
            << (entry.delay ? *entry.delay : L"-") << " "
            << (entry.powerOnTaskNode ? *entry.powerOnTaskNode : L"-");
    }
}

TEST(TaskCallbacks, TriggerNeedsAScanCallbackAndATriggerableScanner) {
    TaskHarness harness;
    Package package;
    package.scripts["Main.py"] = "import _voice\n"
                                 "steps = []\n"
                                 "def on_scan(data):\n"
                                 "    pass\n"
                                 "def main():\n"
                                 "    _voice.trigger_scanner(3)\n"
                                 "    steps.append('returned')\n"
                                 "    _voice.set_scan_callback(on_scan)\n"
                                 "    _voice.trigger_scanner(3)\n"
                                 "    steps.append('triggered')\n";
    const auto task = speechtest::runToCompletion(harness, package);

    EXPECT_EQ(repr(SpeechTestProbe{*task}.interpreter(), "__import__('Main').steps"),
              "['returned', 'triggered']");
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                    L"Scanner not initialized, ignoring call to triggerScanner()"));
    EXPECT_EQ(harness.scanner->count("triggerScanner 3000"), 1u);

    harness.scanner->setResult("isTriggerScannerSupported", 0);
    EXPECT_THROW(task->triggerScanner(3), Tonewright::not_supported_error);
}

TEST(TaskCallbacks, PrinterPowerFollowsItsModeAndCompletionsReachTheCallback) {
    TaskHarness harness;
    const auto task = buildWoken(harness);
    SpeechTestProbe probe{*task};
    Tonewright::PyRex& python = probe.interpreter();

    const struct {
        const wchar_t* mode; // "PrinterRequiresPower"; null for absent
        std::vector<std::string> printCalls;
        std::vector<std::string> pauseCalls; // powerOffPrinter without force
    } modes[] = {
        {nullptr, {"print 65001 label"}, {}},
        {L"3", {"print 65001 label"}, {}},
        {L"-1", {"print 65001 label"}, {}},
        {L"1", {"enablePrinter ", "print 65001 label"}, {"disablePrinter "}},
        {L"2", {"enablePrinter ", "print 65001 label"}, {}},
    };
    for (const auto& entry : modes) {
        harness.config->params.erase(L"PrinterRequiresPower");
        if (entry.mode)
            harness.config->params[L"PrinterRequiresPower"] = entry.mode;
        harness.printer->clearCalls();
        task->printData("label", 65001);
        EXPECT_EQ(harness.printer->calls(), entry.printCalls) << (entry.mode ? entry.mode : L"-");
        harness.printer->clearCalls();
        probe.powerOffPrinter(false);
        EXPECT_EQ(harness.printer->calls(), entry.pauseCalls) << (entry.mode ? entry.mode : L"-");
    }
    // Mode 2 kept the printer powered through the pause; a mode of 3 counts as 0 and switches it
    // off before the next print.
    EXPECT_TRUE(probe.printerPowered());
    harness.config->params[L"PrinterRequiresPower"] = L"3";
    harness.printer->clearCalls();
    task->printData("next", 1252);
    EXPECT_EQ(harness.printer->calls(), (std::vector<std::string>{"disablePrinter ", "print 1252 next"}));
    EXPECT_FALSE(probe.printerPowered());

    harness.printer->complete(0);
    task->setPrintCompleteCallback(object(python, "record"));
    harness.printer->complete(0);
    harness.printer->complete(1);
    harness.printer->complete(7);
    EXPECT_EQ(repr(python, "seen"), "[('success',), ('failure',), ('failure',)]");
}

TEST(TaskCallbacks, StateNamesCallOnlyTheirOwnCallback) {
    TaskHarness harness;
    const auto task = buildWoken(harness);
    Tonewright::PyRex& python = SpeechTestProbe{*task}.interpreter();
    speechtest::run(python, "def on_wake():\n    seen.append('wake')\n"
                            "def on_sleep():\n    seen.append('sleep')\n");

    harness.stateService->notify(L"On air running task");
    task->setEventCallback(object(python, "on_wake"), 6);
    harness.stateService->notify(L"Idle");
    harness.stateService->notify(L"On air running task");
    task->setEventCallback(object(python, "on_sleep"), 7);
    harness.stateService->notify(L"Idle");
    harness.stateService->notify(L"Sleeping");
    harness.stateService->notify(L"idle");

    EXPECT_EQ(repr(python, "seen"), "['wake', 'sleep']");
    EXPECT_TRUE(
        harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Invoking terminal wake up callback"));
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Invoking terminal sleep callback"));
}

TEST(TaskCallbacks, ButtonsAreConsumedByTheCallbacksAnswerOrByADeviceMessage) {
    TaskHarness harness;
    const auto task = buildWoken(harness);
    SpeechTestProbe probe{*task};
    Tonewright::PyRex& python = probe.interpreter();
    speechtest::run(python, "answers = {0: 'taken', 1: '', 2: None}\n"
                            "def on_button(n):\n"
                            "    seen.append(n)\n"
                            "    if n == 3:\n"
                            "        raise ValueError('button 3 fails')\n"
                            "    return answers[n]\n");

    EXPECT_FALSE(task->handleButton0());

    task->setButtonsCallback(object(python, "on_button"));
    const bool answers[] = {task->handleButton0(), task->handleButton1(), task->handleButton2(),
                            task->handleButton3()};
    EXPECT_EQ(std::vector<bool>(std::begin(answers), std::end(answers)),
              (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(repr(python, "seen"), "[0, 1, 2, 3]");

    // While a device message is in progress only button 2 reaches the callback.
    speechtest::run(python, "seen.clear()\nanswers = {0: '', 1: '', 2: 'taken'}\n");
    probe.deviceMessages().start();
    const bool duringMessage[] = {task->handleButton0(), task->handleButton1(), task->handleButton2(),
                                  task->handleButton3()};
    probe.deviceMessages().stop();
    EXPECT_EQ(std::vector<bool>(std::begin(duringMessage), std::end(duringMessage)),
              (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(repr(python, "seen"), "[2]");
    EXPECT_FALSE(task->isButtonTakenByDeviceMessage(0));
}

// Keeps the callbacks registered with it, so that the test can raise recognizer events.
class TrainingRecognizer : public tonewrighttask::TaskRecognizer {
public:
    void registerCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) override {
        TaskRecognizer::registerCallback(callback);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callback = std::move(callback);
    }
    std::shared_ptr<RecognizerServiceCallbackV1> registered() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_callback;
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<RecognizerServiceCallbackV1> m_callback;
};

TEST(TaskCallbacks, OnlyTheTrainingEventCallsTheTrainingDoneCallback) {
    TaskHarness harness;
    auto recognizer = std::make_shared<TrainingRecognizer>();
    harness.removeService(RecognizerServiceV1::REGISTRATION_NAME);
    harness.directory->registerService(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
    harness.recognizer = recognizer;
    const auto task = buildWoken(harness);
    SpeechTestProbe probe{*task};
    Tonewright::PyRex& python = probe.interpreter();
    speechtest::run(python, "def on_trained():\n    seen.append('trained')\n");

    task->setEventCallback(object(python, "on_trained"), 5);
    ASSERT_TRUE(probe.trainingCallbackRegistered());
    const auto callback = recognizer->registered();
    ASSERT_NE(callback, nullptr);
    for (const int32_t type : {1, 2, 3, 10, 2}) {
        RecognitionEvent event;
        event.type = type;
        callback->onRecognizerEvent(event);
    }
    EXPECT_EQ(repr(python, "seen"), "['trained', 'trained']");

    task->setEventCallback(nullptr, 5);
    EXPECT_FALSE(probe.trainingCallbackRegistered());
    EXPECT_EQ(recognizer->count("unregisterCallback"), 1u);
    RecognitionEvent event;
    event.type = 2;
    callback->onRecognizerEvent(event);
    EXPECT_EQ(repr(python, "seen"), "['trained', 'trained']");
}

TEST(TaskCallbacks, OperatorAndLocaleNoticesAndTheReleaseOfEveryCallback) {
    TaskHarness harness;
    const auto task = buildWoken(harness);
    SpeechTestProbe probe{*task};
    Tonewright::PyRex& python = probe.interpreter();
    speechtest::run(python, "import sys\nbase = sys.getrefcount(record)\n");

    task->notifyOperatorLoaded();
    probe.onLocaleChanged(L"fr_FR");
    task->setEventCallback(object(python, "record"), 8);
    task->setEventCallback(object(python, "record"), 4);
    task->notifyOperatorLoaded();
    probe.onLocaleChanged(L"de_DE");
    EXPECT_EQ(repr(python, "seen"), "[(), ('de_DE',)]");
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Received new locale value de_DE"));

    // The seven plain callbacks each hold one reference until they are released.
    for (const int32_t type : {1, 2, 3, 6, 7})
        task->setEventCallback(object(python, "record"), type);
    EXPECT_EQ(repr(python, "sys.getrefcount(record) - base"), "7");
    probe.releaseScriptCallbacks();
    EXPECT_EQ(repr(python, "sys.getrefcount(record) - base"), "0");
    task->notifyOperatorLoaded();
    EXPECT_EQ(repr(python, "len(seen)"), "2");
}

TEST(TaskCallbackThreads, ScansOnTheScannersThreadWhileTheCallbackIsReplaced) {
    TaskHarness harness;
    const auto task = buildWoken(harness);
    Tonewright::PyRex& python = SpeechTestProbe{*task}.interpreter();
    speechtest::run(python, "import sys\nbase = sys.getrefcount(record)\n");

    constexpr int SCANS = 300;
    std::atomic<int> delivered{0};
    {
        testsupport::TestThread scanner("Test Scanner", [&] {
            for (int i = 0; i < SCANS; ++i) {
                harness.scanner->scan(L"code" + std::to_wstring(i));
                delivered.fetch_add(1);
            }
        });
        // The setter swaps and releases while the scans take their own references.
        while (delivered.load() < SCANS) {
            task->setScanCallback(object(python, "record"));
            task->setScanCallback(nullptr);
        }
    }
    task->setScanCallback(object(python, "record"));
    harness.scanner->scan(L"last");

    EXPECT_EQ(repr(python, "seen[-1]"), "('last',)");
    EXPECT_EQ(repr(python, "all(len(entry) == 1 for entry in seen)"), "True");
    EXPECT_EQ(repr(python, "sys.getrefcount(record) - base"), "1");
    task->setScanCallback(nullptr);
    EXPECT_EQ(repr(python, "sys.getrefcount(record) - base"), "0");
}

} // namespace
