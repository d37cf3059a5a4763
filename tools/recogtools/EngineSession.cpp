/*
 * Sets up one isolated engine run: the environment is pointed at a private folder, the module host
 * is started on it, and the audio input and event counter are built and handed to an engine host.
 * Creating the instance is a separate call, which leaves room to set parameters before it. The
 * free functions turn an unusable operator folder or clip into an InputError before the engine is
 * involved.
 */
#include "tools/recogtools/EngineSession.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace recogtools {

namespace {

// Every log line to standard error, prefixed with the logger's name.
class StderrLogger : public DidaruzuDovodoro::Logger {
public:
    explicit StderrLogger(std::wstring name) : m_name(std::move(name)) {}
    std::wstring getName() const override { return m_name; }
    void fatal(const wchar_t* text) override { put(text); }
    void fatal(const std::wstring& text) override { put(text.c_str()); }
    void error(const wchar_t* text) override { put(text); }
    void error(const std::wstring& text) override { put(text.c_str()); }
    void perf(const wchar_t* text) override { put(text); }
    void perf(const std::wstring& text) override { put(text.c_str()); }
    void warn(const wchar_t* text) override { put(text); }
    void warn(const std::wstring& text) override { put(text.c_str()); }
    void info(const wchar_t* text) override { put(text); }
    void info(const std::wstring& text) override { put(text.c_str()); }
    void debug(const wchar_t* text) override { put(text); }
    void debug(const std::wstring& text) override { put(text.c_str()); }
    // The names nest with dots: the suffix "Audio" under "VextrelIPM" logs as "VextrelIPM.Audio".
    std::shared_ptr<Logger> getSubLogger(const std::wstring& suffix) override {
        return std::make_shared<StderrLogger>(m_name + L"." + suffix);
    }
    bool isLoggingEnabled() override { return true; }

private:
    void put(const wchar_t* text) { fprintf(stderr, "[%ls] %ls\n", m_name.c_str(), text ? text : L""); }
    std::wstring m_name;
};

} // namespace

PrivateDataRoot::PrivateDataRoot() {
    // Named after the program: the next run of it removes the folder of one that was killed.
    const std::string program = program_invocation_short_name;
    try {
        m_temp = std::make_unique<DidaruzuDovodoro::OSIL::PrivateTempFolder>(program);
    } catch (const std::runtime_error& e) {
        throw InputError(std::string("cannot make a working folder: ") + e.what());
    }
    // The slash is part of the value because callers append names to it directly, as in folder() +
    // "ram".
    m_folder = m_temp->path() + "/";
    // The process id keeps simultaneous runs of one program apart: "tool" as process 4321 gets
    // "tool-4321".
    m_namespace = program + "-" + std::to_string(::getpid());
    ::setenv("BRONTHEIM_HOME", m_folder.c_str(), 1);
    ::setenv("BRONTHEIM_REGISTRY", (m_folder + "registry.db").c_str(), 1);
    ::setenv("BRONTHEIM_IPC_NS", m_namespace.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
}

// The named events live in its "run" folder ($XDG_RUNTIME_DIR is unset): they go with it.
PrivateDataRoot::~PrivateDataRoot() = default;

void checkOperatorFolder(const std::string& folder, bool mustBeWritable) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        throw InputError("operator folder " + folder + " does not exist");
    if (!S_ISDIR(info.st_mode))
        throw InputError("operator folder " + folder + " is not a folder");
    // Reading a folder lists its names, but reaching the files in it also takes execute
    // permission.
    if (::access(folder.c_str(), R_OK | X_OK) != 0)
        throw InputError("operator folder " + folder + " is not readable");
    if (mustBeWritable && ::access(folder.c_str(), W_OK) != 0)
        throw InputError("operator folder " + folder + " is not writable");
}

Audio loadClip(const std::string& path) {
    Audio audio = readWavFile(path, WavChannels::MonoOnly);
    if (audio.samples.empty())
        throw InputError(path + ": no audio (the data chunk is empty)");
    try {
        // The resampler knows no file name, so its message gets the path here. The messages of
        // readWavFile start with the path already, which is why that call stays outside the try
        // block.
        return resampleTo11025(audio);
    } catch (const InputError& e) {
        throw InputError(path + ": " + e.what());
    }
}

// m_root is the first member, so the environment already points at the private folder when this
// body runs, and the folder is removed only after all the other members are gone.
EngineSession::EngineSession(Options options) {
    m_ram = options.ramFolder.empty() ? m_root.folder() + "ram" : options.ramFolder;
    // A RAM folder named by the caller is made too if it is missing; an operator folder is taken
    // as it is.
    std::filesystem::create_directories(m_ram);
    m_flash = options.operatorFolder;
    if (m_flash.empty()) {
        m_flash = m_root.folder() + "flash";
        std::filesystem::create_directories(m_flash);
    }
    std::shared_ptr<DidaruzuDovodoro::Logger> log;
    if (options.verbose)
        log = std::make_shared<StderrLogger>(L"VextrelIPM");
    m_host = std::make_unique<VextrelApplication::ModuleProcessHost>(
        DidaruzuDovodoro::OSIL::widen(m_root.folder()), log);
    m_host->startup.startUpTo(VextrelApplication::ModuleStartup::Phase::RegisterServices);
    m_audio = std::make_shared<WavAudioInput>(options.audio);
    m_events = std::make_shared<CountingEventInterface>(options.verbose);
    m_engine = std::make_unique<EngineHost>(m_flash, m_ram, m_audio, m_events);
}

EngineSession::~EngineSession() {
    // The instance goes before the audio input and the module.
    m_engine.reset();
    // This drops only the session's own reference. The engine host shares the input, so it has to
    // be gone first for the input to end before the module does.
    m_audio.reset();
    m_host.reset();
}

void EngineSession::setParameter(const std::string& name, const std::string& value) {
    const uint32_t status = SYSPARAM_setByName(name.c_str(), value.c_str());
    if (status != SYSPARAM_SUCCESS && status != SYSPARAM_UPDATED && status != SYSPARAM_ADDED)
        throw InputError("cannot set the parameter " + name);
}

RECOG_HANDLE EngineSession::createInstance() {
    const RECOG_STATUS status = m_engine->createInstance();
    if (status != RECOG_SUCCESS)
        throw InputError("the recognizer did not start (status " + std::to_string(status) + ")");
    // The engine host keeps the handle and destroys the instance with itself, so the caller only
    // borrows it.
    return m_engine->recog;
}

} // namespace recogtools
