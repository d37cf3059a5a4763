// Support of the interpreter's tests: a private data root, a small voice package of the tests' own
// put on the search path through "PLOX_PYTHONHOME" before the first start, a context that answers
// with fixed texts, and what is pending in the interpreter.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/RexContext.h"

#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace interptest {

// The classes the engine raises or builds by name.
const char* const VOICE_PACKAGE = R"PY(
class ConfigNotFound(Exception): pass
class CannotRunDialogError(Exception): pass
class Dialog(object):
    def __init__(self, name):
        self.name = name
        self.result = None
)PY";

// The folder "PLOX_PYTHONHOME" names; set before the first start of the process.
inline const std::string& scriptFolder() {
    static const std::string folder = [] {
        testsupport::processDataRoot();
        static testsupport::TempDir dir("interp-scripts");
        std::filesystem::create_directories(dir.path() / "voice");
        std::ofstream(dir.path() / "voice" / "__init__.py") << VOICE_PACKAGE;
        ::setenv("PLOX_PYTHONHOME", dir.str().c_str(), 1);
        return dir.str();
    }();
    return folder;
}

// Answers getLastPrompt with its text; everything else does nothing.
class FixedContext : public Tonewright::RexContext {
public:
    explicit FixedContext(std::wstring lastPrompt = L"") : m_lastPrompt(std::move(lastPrompt)) {}
    std::wstring makeHelpPrompt() override { return {}; }
    void logMessage(const std::wstring&) override {}
    void increaseVolume() override {}
    void decreaseVolume() override {}
    std::map<std::wstring, int32_t> getTtsProperties() override { return {}; }
    bool setTtsSpeed(int32_t) override { return true; }
    bool setTtsPitch(int32_t) override { return true; }
    void resetTtsProperties() override {}
    float getControlWordTimeout() override { return 0; }
    void pauseProcessing() override {}
    void startNoiseSample() override {}
    void powerStatusProcessing() override {}
    void reportProblemProcessing() override {}
    std::wstring getLastPrompt() override {
        if (whileReleased)
            whileReleased();
        return m_lastPrompt;
    }
    void setLastPrompt(const wchar_t*) override {}
    std::wstring getVoiceApplicationProperty(const std::wstring&) override { return {}; }
    std::map<std::wstring, std::wstring> getAllVoiceApplicationProperties() override { return {}; }
    bool getEnvironmentValue(const std::wstring&, std::wstring&) override { return false; }
    std::vector<std::wstring> getEnvironmentKeys() override { return {}; }
    std::set<std::wstring> getAllVocabulary() override { return {}; }
    std::wstring getConfigValue(const std::wstring&) override { return {}; }
    void setConfigValue(const std::wstring&, const std::wstring&) override {}
    Tonewright::ConfigValueInfo queryConfigValueInfo(const std::wstring&) override { return {}; }
    std::wstring getPersistentStorePath() override { return {}; }
    std::wstring getVadPath() override { return {}; }
    Tonewright::VoiceApplication* getVoiceApplication() override { return nullptr; }
    void launchDialog(Tonewright::DialogInstance*) override {}
    void beep(int32_t, double) override {}
    void setScanCallback(PyObject*) override {}
    void triggerScanner(int32_t) override {}
    void setLocaleChangedCallback(PyObject*) override {}
    void setEventCallback(PyObject*, int32_t) override {}
    std::wstring getTaskConfiguration() override { return {}; }
    void setPrintCompleteCallback(PyObject*) override {}
    void printData(const std::string&, uint32_t) override {}
    void setButtonsCallback(PyObject*) override {}
    void registerAtUnload(PyObject*) override {}
    void unregisterAtUnload(PyObject*) override {}
    void flagGrammarForRecompilation() override {}
    void flagGlobalGrammarForRecompilation() override {}
    void speakEntryPrompt() override {}
    void speakMessage() override {}
    void ackMessage() override {}
    void speakTimeoutPrompt() override {}
    void speakMoreMessagesPrompt() override {}
    void speakNoMoreMessagesPrompt() override {}
    bool checkForMoreMessages() override { return false; }
    void increaseEntryTimeout() override {}
    float getEntryTimeout() override { return 0; }
    float getConfirmationTimeout() override { return 0; }
    void notifyTaskCanBeUnloaded() override {}
    void play(const std::wstring&) override {}
    void stopPlaying() override {}
    void startRecording(const std::wstring&, uint32_t) override {}
    void stopRecording() override {}
    void setSuppressRecognition(bool) override {}
    bool isRecognitionSuppressed() override { return false; }
    void setTrainingDoneCallback(PyObject*) override {}
    uint32_t getNumberOfUntrainedTemplates() override { return 0; }

    // Runs inside getLastPrompt, while the calling thread has released the interpreter lock.
    std::function<void()> whileReleased;

private:
    std::wstring m_lastPrompt;
};

// A started interpreter over its own context.
struct Interpreter {
    explicit Interpreter(std::wstring lastPrompt = L"")
        : context((scriptFolder(), std::move(lastPrompt))),
          rex(std::make_unique<Tonewright::PyRex>(&context)) {}
    FixedContext context;
    std::unique_ptr<Tonewright::PyRex> rex;
};

// The last prompt as a script would read it: through s_rexContext, with the lock held.
inline std::wstring lastPromptThroughContext() {
    Tonewright::GilStateGuard lock;
    return Tonewright::PyRex::s_rexContext->getLastPrompt();
}

// The name of the pending error's class ("" when none), the error left pending.
inline std::string pendingErrorName() {
    Tonewright::GilStateGuard lock;
    PyObject* type = PyErr_Occurred();
    return type == nullptr ? std::string() : std::string(reinterpret_cast<PyTypeObject*>(type)->tp_name);
}

inline void clearPendingError() {
    Tonewright::GilStateGuard lock;
    PyErr_Clear();
}

// The first line of what the body throws (a PythonException's traceback follows its message).
inline std::string errorText(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        const std::string text = error.what();
        return text.substr(0, text.find('\n'));
    }
    return "no exception";
}

} // namespace interptest
