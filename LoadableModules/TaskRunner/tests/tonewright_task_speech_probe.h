// Access to the task's speech and callback operations and fields for their tests, and small ways
// to make Python objects in the task's interpreter.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/DeviceMessageDialog.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/TonewrightTask.h"
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Tonewright {

struct SpeechTestProbe {
    TonewrightTask& task;

    PyRex& interpreter() { return *task.m_interpreter; }
    VoiceApplication& runtime() { return *task.m_voiceApplication; }
    RexEventQueue& queue() { return task.m_rexEventQueue; }
    DeviceMessageDialog& deviceMessages() { return *task.m_deviceMessageDialog; }

    void requestEndOfSpeech() { task.requestEndOfSpeechNotification(); }
    void cancelEndOfSpeech() { task.cancelEndOfSpeechNotification(); }
    bool holdsSpeakCallback() {
        std::lock_guard<std::mutex> lock(task.m_speakCallbackMutex);
        return task.m_speakCallback != nullptr;
    }

    uint32_t readScannerPowerOffDelay() { return task.getScannerPowerOffDelay(); }
    uint32_t& scannerPowerOffDelay() { return task.m_scannerPowerOffDelay; }
    bool scannerOn() const { return task.m_scannerOn; }
    bool scannerPowerOffArmed() const { return task.m_scannerPowerOffArmed; }
    bool printerPowered() const { return task.m_printerPowered; }
    void powerOffPrinter(bool force) { task.powerOffPrinter(force); }

    void onLocaleChanged(const std::wstring& locale) { task.onLocaleChanged(locale); }
    void releaseScriptCallbacks() { task.releaseScriptCallbacks(); }
    bool trainingCallbackRegistered() const { return task.m_templateTrainingCallback != nullptr; }
};

} // namespace Tonewright

namespace speechtest {

// Runs the statements in the interpreter's __main__.
inline void run(Tonewright::PyRex& interpreter, const std::string& statements) {
    interpreter.execute(statements);
}

// A new reference to the expression's value in __main__ (what a setter takes over).
inline PyObject* object(Tonewright::PyRex& interpreter, const std::string& expression) {
    return interpreter.evaluate(expression);
}

// repr() of the expression's value in __main__.
inline std::string repr(Tonewright::PyRex& interpreter, const std::string& expression) {
    return interpreter.evaluateAsString("repr(" + expression + ")");
}

// Writes the package, builds its task and runs the start script to its end (the task is then the
// scanner's and the state service's listener).
inline std::shared_ptr<Tonewright::TonewrightTask> runToCompletion(tonewrighttask::TaskHarness& harness,
                                                                   const tonewrighttask::Package& package) {
    harness.writePackage(package);
    auto task = harness.build();
    harness.wake();
    EXPECT_TRUE(harness.waitForRunState(Tonewright::Completed));
    return task;
}

// Defines seen = [] and record(*args), which appends its arguments to seen.
inline void defineRecorder(Tonewright::PyRex& interpreter) {
    run(interpreter, "seen = []\ndef record(*args):\n    seen.append(args)\n");
}

} // namespace speechtest
