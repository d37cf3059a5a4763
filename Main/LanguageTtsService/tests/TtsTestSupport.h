// Shared pieces of the text-to-speech tests: a private data root per test process, a logger that
// keeps its lines, a listener that records what it is told, and a map-backed service directory.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "Main/LanguageTtsService/TtsEventHandler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace TtsTest {

// $BRONTHEIM_HOME of this test process, ending with '/'; the registry and event namespace are
// private to it as well.
const std::string& dataRoot();
// A fresh, empty folder below the data root, ending with '/'.
std::string makeFolder(const std::string& name);
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);

class CapturingLogger : public DidaruzuDovodoro::Logger {
public:
    std::wstring getName() const override { return L"Tts"; }
    void fatal(const std::wstring& t) override { add(L"FATAL ", t); }
    void error(const std::wstring& t) override { add(L"ERROR ", t); }
    void warn(const std::wstring& t) override { add(L"WARN ", t); }
    void info(const std::wstring& t) override { add(L"INFO ", t); }
    void debug(const std::wstring& t) override { add(L"DEBUG ", t); }
    void fatal(const wchar_t* t) override { add(L"FATAL ", t); }
    void error(const wchar_t* t) override { add(L"ERROR ", t); }
    void warn(const wchar_t* t) override { add(L"WARN ", t); }
    void info(const wchar_t* t) override { add(L"INFO ", t); }
    void debug(const wchar_t* t) override { add(L"DEBUG ", t); }
    std::shared_ptr<Logger> getSubLogger(const std::wstring&) override { return nullptr; }
    bool isLoggingEnabled() override { return true; }

    // Whether a line "LEVEL text" was logged (text compared whole).
    bool has(const std::wstring& levelAndText) const;
    // Lines containing the fragment.
    std::size_t count(const std::wstring& fragment) const;
    std::vector<std::wstring> lines() const;

private:
    void add(const wchar_t* level, const std::wstring& text);
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_lines;
};

// Records "started:<text>:<flags>", "first", "buffer:<bytes>:<rate>", "end", "aborted",
// "completed"; answers each audio buffer from answers (0 once they run out).
class RecordingListener : public DidaruzuDovodoro::Language::TtsEventHandler {
public:
    void speechStarted(const std::wstring& text, unsigned int flags) override;
    void firstAudioBuffer() override { add("first"); }
    void speechAborted() override { add("aborted"); }
    void speechCompleted() override { add("completed"); }
    uint16_t receiveAudioBuffer(const unsigned char* data, int byteCount, int samplingFrequency) override;

    std::vector<std::string> events() const;
    std::vector<uint16_t> answers;
    std::function<void(const std::string&)> onEvent; // called after recording, outside the lock
    std::vector<unsigned char> audio;                 // every byte received

private:
    void add(const std::string& event);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::size_t m_buffers = 0;
};

class MapServiceDirectory : public DidaruzuDovodoro::ServiceDirectoryV1 {
public:
    void registerService(const std::wstring& name, std::shared_ptr<DidaruzuDovodoro::Service> service) override;
    unsigned long deregisterService(std::shared_ptr<DidaruzuDovodoro::Service> service) override;
    unsigned long deregisterServiceName(const std::wstring& name) override;
    std::weak_ptr<DidaruzuDovodoro::Service> lookupService(const std::wstring& name) override;
    void allowModuleServiceRegistration() override {}
    void allowModuleServiceLookup() override {}

private:
    std::mutex m_mutex;
    std::map<std::wstring, std::weak_ptr<DidaruzuDovodoro::Service>> m_services;
};

} // namespace TtsTest
