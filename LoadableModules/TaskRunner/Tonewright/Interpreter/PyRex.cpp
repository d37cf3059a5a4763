// The embedded interpreter: start (PyConfig), the engine's operations into the scripts, the
// scripts' worker threads and the end of the interpreter.
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/ExtensionModules.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRexUtilSource.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/RexContextWrapper.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <sys/stat.h>

namespace Tonewright {

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

std::unique_ptr<RexContext> PyRex::s_rexContext;
PyRex* PyRex::s_current = nullptr;
std::atomic<unsigned> PyRex::s_abandonedThreads{0};

namespace {

// What the first start in the process settled; later starts use the same.
struct StartSettings {
    bool settled = false;
    std::wstring programName;
    std::wstring home;              // empty: the interpreter's own (Debian's) home
    std::vector<std::wstring> path; // put at the head of sys.path, in this order
};

StartSettings& startSettings() {
    static StartSettings settings;
    return settings;
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder of the library (or program) this code is linked into.
std::string ownFolder() {
    const std::string path =
        DidaruzuDovodoro::OSIL::narrow(DidaruzuDovodoro::OSIL::DynamicLibrary::fileContaining(
            reinterpret_cast<const void*>(&startSettings)));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Python's own extension modules (lib-dynload) are not linked against libpython: they take its
// symbols from the global scope, where a module library loaded with local symbols (as the host
// loads modules) does not put them. Opening libpython again with global symbols puts them there.
void makeInterpreterSymbolsGlobal() {
    using DidaruzuDovodoro::OSIL::DynamicLibrary;
    const std::wstring file =
        DynamicLibrary::fileContaining(reinterpret_cast<const void*>(&Py_InitializeFromConfig));
    if (file.empty())
        return;
    DynamicLibrary library;
    if (library.open(file, DynamicLibrary::Symbols::GLOBAL))
        library.release(); // stays loaded for the life of the process
}

// "PLOX_PYTHONHOME" is the home when it holds this Python's standard library; otherwise it is
// the folder of the script packages, searched first. The voice package installed beside the
// module library (its folder "tonewright") comes next.
void settleStartSettings() {
    StartSettings& settings = startSettings();
    if (settings.settled)
        return;
    makeInterpreterSymbolsGlobal();
    settings.programName = DidaruzuDovodoro::OSIL::getExeDirectory() + DidaruzuDovodoro::OSIL::getExeName();
    if (const char* home = std::getenv("PLOX_PYTHONHOME"); home != nullptr && *home != '\0') {
        const std::string stdlib = std::string(home) + "/lib/python" + std::to_string(PY_MAJOR_VERSION) +
                                   "." + std::to_string(PY_MINOR_VERSION) + "/os.py";
        if (isFile(stdlib))
            settings.home = widen(home);
        else
            settings.path.push_back(widen(home));
    }
    const std::string packages = ownFolder() + "/tonewright";
    if (isFolder(packages))
        settings.path.push_back(widen(packages));
    settings.settled = true;
}

std::wstring pycachePrefix() {
    const std::string root = DidaruzuDovodoro::OSIL::getDataRootPath();
    if (root.empty())
        return {};
    return widen(root + "Cache/pycache");
}

void throwOnStatus(PyStatus status, PyConfig* config, const char* step) {
    if (!PyStatus_Exception(status))
        return;
    if (config != nullptr)
        PyConfig_Clear(config);
    std::string text = std::string("Tonewright::PyRex::PyRex: ") + step + " failed";
    if (status.func != nullptr)
        text += std::string(": ") + status.func;
    if (status.err_msg != nullptr)
        text += std::string(": ") + status.err_msg;
    if (PyStatus_IsExit(status))
        text += ": exit " + std::to_string(status.exitcode);
    throw std::runtime_error(text);
}

void setConfigString(PyConfig& config, wchar_t** field, const std::wstring& value, const char* step) {
    throwOnStatus(PyConfig_SetString(&config, field, value.c_str()), &config, step);
}

// Prints the pending error with its traceback and clears it. Unlike PyErr_Print this never ends
// the process for SystemExit.
void printAndClearError() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr)
        return;
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr && value != nullptr)
        PyException_SetTraceback(value, traceback);
    PyErr_Display(type, value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    PyErr_Clear();
}

PyObject* mainDictionary() {
    PyObject* mainModule = PyImport_AddModule("__main__");
    if (mainModule == nullptr)
        throw PythonException("Unable to get __main__ module from VM");
    PyObject* dictionary = PyModule_GetDict(mainModule);
    if (dictionary == nullptr)
        throw PythonException("Unable to get __main__ module dictionary from VM");
    return dictionary;
}

bool isExceptionClass(PyObject* object) {
    return PyType_Check(object) &&
           PyType_FastSubclass(reinterpret_cast<PyTypeObject*>(object), Py_TPFLAGS_BASE_EXC_SUBCLASS);
}

} // namespace

PyRex::PyRex(RexContext* context) {
    if (Py_IsInitialized())
        throw std::runtime_error("Tonewright::PyRex::PyRex: Python already initialized");

    settleStartSettings();
    registerExtensionModules();

    PyPreConfig preConfig;
    PyPreConfig_InitIsolatedConfig(&preConfig);
    preConfig.utf8_mode = 1;
    throwOnStatus(Py_PreInitialize(&preConfig), nullptr, "pre-initialization");

    const StartSettings& settings = startSettings();
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.use_environment = 0;
    config.optimization_level = 2;
    config.parse_argv = 0;
    config.install_signal_handlers = 0;
    config.user_site_directory = 0;
    setConfigString(config, &config.program_name, settings.programName, "program name");
    if (!settings.home.empty())
        setConfigString(config, &config.home, settings.home, "home");
    if (const std::wstring prefix = pycachePrefix(); !prefix.empty())
        setConfigString(config, &config.pycache_prefix, prefix, "bytecode cache");
    else
        config.write_bytecode = 0;
    const PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    throwOnStatus(status, nullptr, "initialization");

    // The constructing thread holds the lock through the main thread state until start() ends.
    // A failure ends the interpreter again; the exception that carries Python references is gone
    // by then.
    std::string pythonFailure;
    std::exception_ptr otherFailure;
    try {
        start();
    } catch (const PythonException& error) {
        error.clear();
        pythonFailure = "Python Exception: " + error.format();
    } catch (...) {
        otherFailure = std::current_exception();
    }
    if (!pythonFailure.empty() || otherFailure) {
        PyErr_Clear();
        Py_CLEAR(m_pyrexUtil);
        for (auto& record : m_importedModules)
            Py_CLEAR(record.second);
        m_importedModules.clear();
        VoiceExceptionClasses::release();
        Py_FinalizeEx();
        if (otherFailure)
            std::rethrow_exception(otherFailure);
        throw std::runtime_error(pythonFailure);
    }
    PyEval_SaveThread();
    setRexContext(context);
    s_current = this;
}

void PyRex::start() {
    PyObject* path = PySys_GetObject("path");
    const std::vector<std::wstring>& extra = startSettings().path;
    for (auto folder = extra.rbegin(); folder != extra.rend(); ++folder) {
        PyObject* entry = PyUnicode_FromWideChar(folder->c_str(), static_cast<Py_ssize_t>(folder->size()));
        if (entry == nullptr || path == nullptr || PyList_Insert(path, 0, entry) != 0) {
            Py_XDECREF(entry);
            throw PythonException(" failed to extend the module search path");
        }
        Py_DECREF(entry);
    }
    PyObject* voice = PyImport_ImportModule("voice");
    if (voice == nullptr)
        throw PythonException(" failed to import voice module");
    Py_DECREF(voice);
    compileModule("_pyrex_util", PYREX_UTIL_SOURCE);
    m_pyrexUtil = PyImport_ImportModule("_pyrex_util");
    if (m_pyrexUtil == nullptr)
        throw PythonException("Unable to import module _pyrex_util");
}

PyRex::~PyRex() {
    PyGILState_Ensure(); // not released: the interpreter ends below
    PyErr_Clear();
    try {
        terminateActiveWorkers();
    } catch (const PythonException& error) {
        error.clear();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Tonewright::PyRex::~PyRex: ending the worker threads: %s\n", error.what());
    }
    PyErr_Clear();
    if (PyObject* released = PyObject_CallMethod(m_pyrexUtil, "release_starting_thread", nullptr))
        Py_DECREF(released);
    PyErr_Clear();
    Py_CLEAR(m_pyrexUtil);
    for (auto& record : m_importedModules)
        Py_CLEAR(record.second);
    VoiceExceptionClasses::release();
    InterpreterGeneration::end();
    Py_FinalizeEx();
    setRexContext(nullptr);
    s_current = nullptr;
    m_moduleArchive.reset();
    m_importedModules.clear();
}

void PyRex::compileModule(const std::string& moduleName, const std::string& source) {
    GilStateGuard lock;
    if (PyMapping_HasKeyString(PyImport_GetModuleDict(), moduleName.c_str()))
        throw std::runtime_error("module " + moduleName + " exists.");
    PyObject* code = Py_CompileStringExFlags(source.c_str(), moduleName.c_str(), Py_file_input, nullptr, -1);
    if (code == nullptr)
        throw PythonException("Failed to compile module " + moduleName);
    PyObject* module = PyImport_ExecCodeModule(moduleName.c_str(), code);
    Py_DECREF(code);
    if (module == nullptr)
        throw PythonException("Failed to import module " + moduleName);
    Py_DECREF(module);
}

void PyRex::addGlobalModule(const std::string& moduleName) {
    GilStateGuard lock;
    PyObject* module = PyImport_ImportModule(moduleName.c_str());
    if (module == nullptr)
        throw PythonException("Unable to import module " + moduleName);
    PyObject* dictionary = nullptr;
    try {
        dictionary = mainDictionary();
    } catch (...) {
        Py_DECREF(module);
        throw;
    }
    if (PyDict_SetItemString(dictionary, moduleName.c_str(), module) != 0) {
        Py_DECREF(module);
        throw PythonException("Unable to add module " + moduleName + " to global modules");
    }
    m_importedModules.emplace_front(moduleName, module);
}

void PyRex::addGlobalModule(const std::wstring& moduleName) {
    addGlobalModule(narrow(moduleName));
}

void PyRex::getGlobalModuleNames(std::deque<std::string>& names) const {
    GilStateGuard lock;
    names.clear();
    for (const auto& record : m_importedModules)
        names.push_back(record.first);
}

bool PyRex::addImportPath(const std::string& path) {
    return addImportPath(widen(path));
}

bool PyRex::addImportPath(const std::wstring& path) {
    GilStateGuard lock;
    PyObject* searchPath = PySys_GetObject("path");
    PyObject* entry = PyUnicode_FromWideChar(path.c_str(), static_cast<Py_ssize_t>(path.size()));
    const bool inserted = searchPath != nullptr && entry != nullptr && PyList_Check(searchPath) &&
                          PyList_Insert(searchPath, 0, entry) == 0;
    Py_XDECREF(entry);
    if (!inserted)
        PyErr_Clear();
    return inserted;
}

void PyRex::setModuleArchive(std::shared_ptr<PythonModuleArchive> archive) {
    GilStateGuard lock;
    m_moduleArchive = std::move(archive);
}

std::shared_ptr<PythonModuleArchive> PyRex::getModuleArchive() const {
    GilStateGuard lock;
    return m_moduleArchive;
}

PyObject* PyRex::evaluate(const std::string& expression) {
    GilStateGuard lock;
    PyObject* dictionary = mainDictionary();
    PyObject* value = PyRun_StringFlags(expression.c_str(), Py_eval_input, dictionary, dictionary, nullptr);
    if (value == nullptr)
        throw PythonException("VM raised exception evaluating expression: <" + expression + ">");
    return value;
}

bool PyRex::evaluateAsBool(const std::string& expression) {
    if (expression.empty())
        return false;
    GilStateGuard lock;
    PyObject* value = evaluate(expression);
    const int truth = PyObject_IsTrue(value);
    Py_DECREF(value);
    if (truth < 0)
        throw PythonException("VM raised exception converting object to boolean");
    return truth == 1;
}

bool PyRex::evaluateAsBool(const std::wstring& expression) {
    return evaluateAsBool(narrow(expression));
}

std::string PyRex::evaluateAsString(const std::string& expression) {
    GilStateGuard lock;
    PyObject* value = evaluate(expression);
    PyObject* text = PyObject_Str(value);
    Py_DECREF(value);
    if (text == nullptr)
        throw PythonException("Tonewright::PyRex::evaluateAsString(): unable to convert result to string");
    Py_ssize_t length = 0;
    wchar_t* characters = PyUnicode_AsWideCharString(text, &length);
    Py_DECREF(text);
    if (characters == nullptr)
        throw PythonException("Tonewright::PyRex::evaluateAsString(): unable to convert result to string");
    const std::wstring wide(characters, static_cast<size_t>(length));
    PyMem_Free(characters);
    return narrow(wide);
}

std::wstring PyRex::evaluateAsString(const std::wstring& expression) {
    return widen(evaluateAsString(narrow(expression)));
}

void PyRex::execute(const std::string& statements) {
    GilStateGuard lock;
    PyObject* dictionary = mainDictionary();
    PyObject* result = PyRun_StringFlags(statements.c_str(), Py_file_input, dictionary, dictionary, nullptr);
    if (result == nullptr)
        printAndClearError();
    Py_XDECREF(result);
}

void PyRex::execute(const std::wstring& statements) {
    execute(narrow(statements));
}

void PyRex::callFunction(const std::string& qualifiedName) {
    const size_t dot = qualifiedName.find('.');
    if (dot == std::string::npos)
        callFunction(qualifiedName, std::string());
    else
        callFunction(qualifiedName.substr(dot + 1), qualifiedName.substr(0, dot));
}

void PyRex::callFunction(const std::string& function, const std::string& module) {
    GilStateGuard lock;
    PyObject* modules = PyImport_GetModuleDict();
    if (modules == nullptr)
        throw PythonException("unable to obtain Python modules dictionary");
    PyObject* moduleObject = PyDict_GetItemString(modules, module.c_str());
    if (moduleObject == nullptr) {
        const std::string text = "module " + module + " not imported";
        PyErr_SetString(PyExc_NameError, text.c_str());
        throw PythonException(text);
    }
    PyObject* functionObject = PyObject_GetAttrString(moduleObject, function.c_str());
    if (functionObject == nullptr)
        throw PythonException("function " + function + " not found in module " + module);
    if (!PyCallable_Check(functionObject)) {
        Py_DECREF(functionObject);
        const std::string text = function + " not a callable function";
        PyErr_SetString(PyExc_TypeError, text.c_str());
        throw PythonException(text);
    }
    PyObject* result = PyObject_CallNoArgs(functionObject);
    Py_DECREF(functionObject);
    if (result == nullptr)
        throw PythonException("failed to call " + function);
    Py_DECREF(result);
}

void PyRex::raiseException(const std::string& expression, const std::string& message) {
    GilStateGuard lock;
    PyObject* value = nullptr;
    try {
        value = evaluate(expression);
    } catch (const PythonException& error) {
        error.clear();
        throw std::invalid_argument("unknown Python exception");
    }
    if (isExceptionClass(value)) {
        PyErr_SetString(value, message.c_str());
        Py_DECREF(value);
        throw PythonException(message);
    }
    Py_DECREF(value);
    throw std::invalid_argument("not a Python exception");
}

void PyRex::raiseVoiceError(const std::string& className, const std::string& message) {
    GilStateGuard lock;
    PyObject* voice = PyImport_AddModule("voice");
    PyObject* dictionary = voice != nullptr ? PyModule_GetDict(voice) : nullptr;
    PyObject* exceptionClass =
        dictionary != nullptr ? PyDict_GetItemString(dictionary, className.c_str()) : nullptr;
    if (exceptionClass == nullptr) {
        PyErr_Clear();
        throw std::invalid_argument("unknown exception type");
    }
    if (!isExceptionClass(exceptionClass))
        throw std::invalid_argument("not an exception");
    throw PythonException(exceptionClass, message);
}

void PyRex::releaseObject(PyObject* object) {
    if (object == nullptr)
        return;
    GilStateGuard lock;
    Py_DECREF(object);
}

void PyRex::invokeCallback(PyObject* callback, const wchar_t* text) {
    if (callback == nullptr)
        return;
    GilStateGuard lock;
    if (!PyCallable_Check(callback))
        return;
    PyObject* result = nullptr;
    if (text != nullptr) {
        PyObject* argument = PyUnicode_FromWideChar(text, -1);
        if (argument != nullptr) {
            result = PyObject_CallOneArg(callback, argument);
            Py_DECREF(argument);
        }
    } else {
        result = PyObject_CallNoArgs(callback);
    }
    if (result == nullptr)
        printAndClearError();
    Py_XDECREF(result);
}

void PyRex::invokeLocaleChangedCallback(PyObject* callback, const std::wstring& locale) {
    invokeCallback(callback, locale.c_str());
}
void PyRex::invokeOperatorLoadCallback(PyObject* callback) {
    invokeCallback(callback, nullptr);
}
void PyRex::invokePrintCompleteCallback(PyObject* callback, const std::wstring& result) {
    invokeCallback(callback, result.c_str());
}
void PyRex::invokeScanCallback(PyObject* callback, const std::wstring& data) {
    invokeCallback(callback, data.c_str());
}
void PyRex::invokeTrainingDoneCallback(PyObject* callback) {
    invokeCallback(callback, nullptr);
}
void PyRex::invokeSleepCallback(PyObject* callback) {
    invokeCallback(callback, nullptr);
}
void PyRex::invokeWakeupCallback(PyObject* callback) {
    invokeCallback(callback, nullptr);
}

bool PyRex::invokeButtonsCallback(PyObject* callback, int button) {
    if (callback == nullptr)
        return false;
    GilStateGuard lock;
    if (!PyCallable_Check(callback))
        return false;
    PyObject* const argument = PyLong_FromLong(button);
    PyObject* const result = argument != nullptr ? PyObject_CallOneArg(callback, argument) : nullptr;
    Py_XDECREF(argument);
    const int truth = result != nullptr ? PyObject_IsTrue(result) : -1;
    Py_XDECREF(result);
    if (truth < 0)
        printAndClearError();
    return truth > 0;
}

std::vector<unsigned long> PyRex::getActiveWorkerThreadIds() {
    GilStateGuard lock;
    PyObject* list = PyObject_CallMethod(m_pyrexUtil, "get_worker_thread_ids", nullptr);
    if (list == nullptr)
        throw PythonException("Tonewright::PyRex::getActiveWorkerThreadIds: failed to call "
                              "_pyrex_util.get_worker_thread_ids()");
    std::vector<unsigned long> ids;
    const Py_ssize_t count = PyList_Check(list) ? PyList_Size(list) : 0;
    for (Py_ssize_t i = 0; i < count; ++i) {
        const unsigned long id = PyLong_AsUnsignedLong(PyList_GetItem(list, i));
        if (id == static_cast<unsigned long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            continue;
        }
        ids.push_back(id);
    }
    Py_DECREF(list);
    return ids;
}

void PyRex::joinActiveWorkers(double timeoutSeconds) {
    if (timeoutSeconds < 0.0)
        throw std::invalid_argument("Negative timeout for join active workers");
    GilStateGuard lock;
    PyObject* result = PyObject_CallMethod(m_pyrexUtil, "join_active_workers", "d", timeoutSeconds);
    if (result == nullptr)
        throw PythonException("Failed to join active worker threads");
    Py_DECREF(result);
}

void PyRex::terminateActiveWorkers() {
    GilStateGuard lock;
    joinActiveWorkers(0.5);
    std::vector<unsigned long> ids = getActiveWorkerThreadIds();
    if (ids.empty())
        return;
    for (const unsigned long id : ids)
        PyThreadState_SetAsyncExc(id, PyExc_SystemExit);
    joinActiveWorkers(1.0);
    ids = getActiveWorkerThreadIds();
    for (const unsigned long id : ids) {
        std::fprintf(
            stderr,
            "Tonewright::PyRex: the script thread %lu did not end on SystemExit; it is abandoned and "
            "the interpreter ends without it\n",
            id);
        PyObject* result = PyObject_CallMethod(m_pyrexUtil, "abandon_thread", "k", id);
        if (result == nullptr)
            PyErr_Clear();
        Py_XDECREF(result);
        ++s_abandonedThreads;
    }
}

bool PyRex::interruptThread(unsigned long threadId) {
    GilStateGuard lock;
    // More than one thread state may carry the id: those that GilStateGuard keeps for threads that
    // have ended, whose ids the system hands out again. Nothing runs on them, so the exception
    // left pending there is never raised; reverting would take it from the live thread too.
    return PyThreadState_SetAsyncExc(threadId, PyExc_SystemExit) > 0;
}

void PyRex::abandonScriptThread(unsigned long threadId) {
    AbandonedThreads::add(threadId);
    // The host unloads the module library after its shutdown; the thread still runs the
    // library's extension functions and its own frames, so the library is opened once more and
    // never closed. (Where this code is linked into the program, the program stays anyway.)
    using DidaruzuDovodoro::OSIL::DynamicLibrary;
    const std::wstring file = DynamicLibrary::fileContaining(reinterpret_cast<const void*>(&startSettings));
    DynamicLibrary library;
    if (!file.empty() && library.open(file))
        library.release();
    ++s_abandonedThreads;
}

void PyRex::setRexContext(RexContext* context) {
    if (context == nullptr) {
        s_rexContext.reset();
        return;
    }
    if (s_rexContext != nullptr) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("0 == PyRex::s_rexContext", "PyRex", __LINE__);
        s_rexContext.reset();
    }
    s_rexContext = std::make_unique<RexContextWrapper>(context);
}

} // namespace Tonewright
