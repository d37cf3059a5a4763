// Test support for engine adapters: a temporary data root and voice module folder holding a
// stand-in engine, its settings file, a capturing logger and a recording listener.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "Main/LanguageTtsService/TtsEventHandler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace AdapterTest {

// Gives adapter tests a world of their own and records what an adapter does in it.
// VoiceModuleFolder makes the folders and points environment variables at them, the installed
// engine writes its calls to a log there, and the logger and the listener keep log lines and
// notifications as plain text for comparison. A folder object has to exist before the adapter is
// built and to outlive it, since its destructor removes the tree. Both recorders guard their lists
// with a mutex, and lines() and events() return copies, so a later notification does not disturb a
// comparison.
class CapturingLogger : public DidaruzuDovodoro::Logger {
public:
    std::wstring getName() const override { return L"Tts"; }
    bool isLoggingEnabled() override { return true; }
    std::shared_ptr<DidaruzuDovodoro::Logger> getSubLogger(const std::wstring&) override { return nullptr; }
    void fatal(const std::wstring& t) override { add(L"FATAL ", t); }
    void fatal(const wchar_t* t) override { add(L"FATAL ", t); }
    void error(const std::wstring& t) override { add(L"ERROR ", t); }
    void error(const wchar_t* t) override { add(L"ERROR ", t); }
    void warn(const std::wstring& t) override { add(L"WARN ", t); }
    void warn(const wchar_t* t) override { add(L"WARN ", t); }
    void info(const std::wstring& t) override { add(L"INFO ", t); }
    void info(const wchar_t* t) override { add(L"INFO ", t); }
    void debug(const std::wstring& t) override { add(L"DEBUG ", t); }
    void debug(const wchar_t* t) override { add(L"DEBUG ", t); }

    bool contains(const std::wstring& part) const {
        std::lock_guard lock(m_mutex);
        for (const auto& line : m_lines)
            if (line.find(part) != std::wstring::npos)
                return true;
        return false;
    }
    std::vector<std::wstring> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    void add(const wchar_t* level, const std::wstring& text) {
        std::lock_guard lock(m_mutex);
        // Level and text are joined, so one search such as "WARN Received" checks both at once.
        m_lines.push_back(level + text);
    }
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_lines;
};

// Records every notification as a short text: "started", "first", "buf <bytes>@<rate>", "end",
// "aborted", "completed". answerAt(n, code) answers code to the n-th buffer (1-based).
class RecordingListener : public DidaruzuDovodoro::Language::TtsEventHandler {
public:
    void speechStarted(const std::wstring& text, unsigned int) override {
        add("started");
        lastText = text;
    }
    void firstAudioBuffer() override { add("first"); }
    void speechAborted() override { add("aborted"); }
    void speechCompleted() override { add("completed"); }
    // The end marker is the triple null, -1 and 0; it is recorded as "end" and does not count as a
    // buffer. Other calls are counted, so answerAt() numbers audio buffers only.
    uint16_t receiveAudioBuffer(const unsigned char* data, int byteCount, int rate) override {
        std::lock_guard lock(m_mutex);
        if (!data && byteCount == -1 && rate == 0) {
            m_events.push_back("end");
            return 0;
        }
        m_events.push_back("buf " + std::to_string(byteCount) + "@" + std::to_string(rate));
        ++m_buffers;
        totalBytes += static_cast<size_t>(byteCount);
        // Bytes are taken as 16-bit samples: 10 bytes append 5 samples, and an odd last byte would
        // be left out.
        if (data && byteCount > 0)
            samples.insert(samples.end(), reinterpret_cast<const int16_t*>(data),
                           reinterpret_cast<const int16_t*>(data) + byteCount / 2);
        // The counter is already raised here, so the first buffer is 1 and the default m_answerAt
        // of 0 does not match it.
        return m_buffers == m_answerAt ? m_answer : 0;
    }

    void answerAt(unsigned n, uint16_t code) {
        m_answerAt = n;
        m_answer = code;
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    size_t count(const std::string& event) const {
        size_t n = 0;
        for (const auto& e : events())
            n += e == event;
        return n;
    }
    // The events without the buffers.
    std::vector<std::string> markers() const {
        std::vector<std::string> out;
        // A backward search from position 0 can only match at the start, so "buf 10@22050" is
        // dropped and "end" is kept.
        for (const auto& e : events())
            if (e.rfind("buf ", 0) != 0)
                out.push_back(e);
        return out;
    }
    // Numbering restarts at 1, but an answer set with answerAt() stays armed, and lastText is
    // kept.
    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
        m_buffers = 0;
        totalBytes = 0;
        samples.clear();
    }

    std::wstring lastText;
    size_t totalBytes = 0;
    std::vector<int16_t> samples;

private:
    void add(const char* e) {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(e);
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    unsigned m_buffers = 0;
    unsigned m_answerAt = 0;
    uint16_t m_answer = 0;
};

// A temporary data root and a voice module folder; the stand-in engine file is copied in.
class VoiceModuleFolder {
public:
    VoiceModuleFolder() {
        char pattern[] = "/tmp/tts-adapter-XXXXXX";
        // mkdtemp() creates the folder and writes its name over the X characters, so the pattern
        // has to be a writable array.
        root = mkdtemp(pattern);
        module = root / "module";
        std::filesystem::create_directories(module);
        ::chmod(module.c_str(), 0755);
        // The environment belongs to the whole process, so a second live folder object would
        // redirect the first one's adapter.
        setenv("BRONTHEIM_HOME", (root / "home/").c_str(), 1);
        setenv("BRONTHEIM_REGISTRY", (root / "registry.db").c_str(), 1);
        setenv("BRONTHEIM_IPC_NS", ("test" + std::to_string(getpid())).c_str(), 1);
        settingsPath = root / "standin.conf";
        callLogPath = root / "calls.log";
        setenv("BRONTHEIM_TTS_STANDIN", settingsPath.c_str(), 1);
        settings("");
    }
    ~VoiceModuleFolder() {
        unsetenv("BRONTHEIM_TTS_STANDIN");
        std::error_code ec;
        // The error code overload reports a failed removal instead of throwing out of the
        // destructor.
        std::filesystem::remove_all(root, ec);
    }
    // Copies the stand-in library into the module folder under its own name.
    void install(const std::string& builtLibrary) {
        const std::filesystem::path from(builtLibrary);
        std::filesystem::copy_file(from, module / from.filename(), std::filesystem::copy_options::overwrite_existing);
        ::chmod((module / from.filename()).c_str(), 0755);
    }
    // Writes the settings file; the call log is always on.
    void settings(const std::string& text) {
        // Each call replaces the file, so settings from an earlier call are gone unless repeated.
        // The temporary stream closes at the end of the statement, so the text is written out on
        // return.
        std::ofstream(settingsPath) << "call_log = " << callLogPath.string() << "\n" << text;
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        // A log that does not exist yet reads as no calls, because getline() fails at once.
        std::ifstream in(callLogPath);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    bool called(const std::string& prefix) const {
        for (const auto& c : calls())
            if (c.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    void clearCalls() const { std::ofstream(callLogPath, std::ios::trunc); }
    std::wstring dataDirectory() const {
        // File names are appended to this directly, so the slash is required. Widening byte by
        // byte is enough for a path of ASCII characters.
        const std::string s = module.string() + "/";
        return std::wstring(s.begin(), s.end());
    }

    std::filesystem::path root;
    std::filesystem::path module;
    std::filesystem::path settingsPath;
    std::filesystem::path callLogPath;
};

} // namespace AdapterTest
