// Tonewright::PyRex: the embedded Python interpreter of one voice-application task. It starts and
// ends the interpreter, registers the scripts' extension modules, carries the helper module
// _pyrex_util and offers the engine's ways into the scripts.
#pragma once

#include "LoadableModules/TaskRunner/Archive/PythonModuleArchive.h"
#include "LoadableModules/TaskRunner/Archive/ScriptInterpreter.h"

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct _object PyObject;

namespace Tonewright {

class RexContext;

// At most one runs in the process; it may be started again after the previous one has ended.
// Every operation enters the interpreter with a GilStateGuard, so any thread may call it.
class PyRex : public ScriptInterpreter {
public:
    // Starts the interpreter; std::runtime_error when one already runs or the start fails (a
    // failed start leaves no interpreter behind).
    explicit PyRex(RexContext* context);
    // Ends the worker threads and finalizes the interpreter. Runs after every Python handle of
    // this interpreter has gone, on a thread that holds no GilReleaseGuard.
    ~PyRex() override;
    PyRex(const PyRex&) = delete;
    PyRex& operator=(const PyRex&) = delete;

    // Compiles the source under the name (the name tracebacks show) and imports it;
    // std::runtime_error "module <name> exists." when sys.modules has the name.
    void compileModule(const std::string& moduleName, const std::string& source);
    // Imports the module and binds it in __main__ under its name.
    void addGlobalModule(const std::string& moduleName) override;
    void addGlobalModule(const std::wstring& moduleName);
    // The names addGlobalModule bound, newest first.
    void getGlobalModuleNames(std::deque<std::string>& names) const;
    // Puts the path at the head of sys.path; false when that failed.
    bool addImportPath(const std::string& path);
    bool addImportPath(const std::wstring& path) override;
    void setModuleArchive(std::shared_ptr<PythonModuleArchive> archive) override;
    std::shared_ptr<PythonModuleArchive> getModuleArchive() const;

    // The value of the expression in __main__, a new reference.
    PyObject* evaluate(const std::string& expression);
    // An empty expression is false without touching the interpreter.
    bool evaluateAsBool(const std::string& expression);
    bool evaluateAsBool(const std::wstring& expression);
    std::string evaluateAsString(const std::string& expression);
    std::wstring evaluateAsString(const std::wstring& expression);
    // Runs the statements in __main__; an exception is printed and cleared (SystemExit included:
    // it never ends the process).
    void execute(const std::string& statements);
    void execute(const std::wstring& statements);
    // "module.function": split at the first dot.
    void callFunction(const std::string& qualifiedName);
    void callFunction(const std::string& function, const std::string& module);
    // Raises the exception class the expression names with the message in the script and throws
    // PythonException; std::invalid_argument when the expression names no exception class.
    [[noreturn]] void raiseException(const std::string& expression, const std::string& message);
    // Raises the class of the voice package with the name; always throws.
    [[noreturn]] static void raiseVoiceError(const std::string& className, const std::string& message);
    void releaseObject(PyObject* object);

    // Script callbacks; a callback that is not callable (None) is skipped, a failing one printed.
    // They never throw.
    void invokeLocaleChangedCallback(PyObject* callback, const std::wstring& locale);
    void invokeOperatorLoadCallback(PyObject* callback);
    void invokePrintCompleteCallback(PyObject* callback, const std::wstring& result);
    void invokeScanCallback(PyObject* callback, const std::wstring& data);
    void invokeTrainingDoneCallback(PyObject* callback);
    void invokeSleepCallback(PyObject* callback);
    void invokeWakeupCallback(PyObject* callback);
    // Calls the buttons callback with the button number and answers the truth value of its
    // result; false when it is not callable or fails (the failure printed).
    bool invokeButtonsCallback(PyObject* callback, int button);

    // The scripts' worker threads: every thread the threading module started except the caller.
    std::vector<unsigned long> getActiveWorkerThreadIds();
    // Joins each live worker in turn with the timeout; std::invalid_argument "Negative timeout
    // for join active workers" below 0.
    void joinActiveWorkers(double timeoutSeconds);
    // Joins for 0.5 s, raises SystemExit in the survivors, joins for 1 s more; a thread still
    // alive then is abandoned: reported on standard error and dropped from the threading module's
    // bookkeeping, so finalization does not wait for it. A thread coming back from the task into
    // an ended interpreter is parked for good.
    void terminateActiveWorkers();
    // Threads abandoned in this process so far.
    static unsigned abandonedThreadCount() { return s_abandonedThreads.load(); }

    // Raises SystemExit in the thread (an interpreter thread id) once it runs Python code again;
    // false when no thread of this interpreter has that id. A thread blocked in C code (a long
    // sleep, a lock) sees it only when that call returns.
    bool interruptThread(unsigned long threadId);
    // Gives up a script thread that did not end on SystemExit (no thread is killed): it counts as
    // an abandoned thread, it is parked for good when it next calls into the task or comes back
    // from its script (AbandonedThreads), and the library holding this code stays loaded for it.
    // The thread still runs Python: this interpreter must never be finalized from then on.
    static void abandonScriptThread(unsigned long threadId);

    // Installs a RexContextWrapper around context in s_rexContext, or clears it with null.
    static void setRexContext(RexContext* context);

    static std::unique_ptr<RexContext> s_rexContext;
    static PyRex* s_current;

private:
    void start();
    void invokeCallback(PyObject* callback, const wchar_t* text);

    std::deque<std::pair<std::string, PyObject*>> m_importedModules;
    PyObject* m_pyrexUtil = nullptr;
    std::shared_ptr<PythonModuleArchive> m_moduleArchive;

    static std::atomic<unsigned> s_abandonedThreads;
};

} // namespace Tonewright
