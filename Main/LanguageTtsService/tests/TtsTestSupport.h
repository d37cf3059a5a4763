// Shared pieces of the text-to-speech tests: a private data root per test process, the logger that
// keeps its lines, a listener that records what it is told, and a map-backed service directory.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "Main/LanguageTtsService/TtsEventHandler.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/Files.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ttstest {

// $BRONTHEIM_HOME of this test process, ending with '/'; the registry and event namespace are
// private to it as well.
const std::string& dataRoot();
// A fresh, empty folder below the data root, ending with '/'.
std::string makeFolder(const std::string& name);
using testsupport::readFile;
using testsupport::writeFile;

// Lines kept with their levels; has("LEVEL text") and lines() give them as "LEVEL text".
using CapturingLogger = testsupport::CapturingLogger;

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
    // Forgets the events, the audio and the count of buffers answered.
    void clear();
    std::vector<uint16_t> answers;
    std::function<void(const std::string&)> onEvent; // called after recording, outside the lock
    std::vector<unsigned char> audio;                // every byte received

private:
    void add(const std::string& event);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::size_t m_buffers = 0;
};

class MapServiceDirectory : public DidaruzuDovodoro::ServiceDirectoryV1 {
public:
    void registerService(const std::wstring& name,
                         std::shared_ptr<DidaruzuDovodoro::Service> service) override;
    unsigned long deregisterService(std::shared_ptr<DidaruzuDovodoro::Service> service) override;
    unsigned long deregisterServiceName(const std::wstring& name) override;
    std::weak_ptr<DidaruzuDovodoro::Service> lookupService(const std::wstring& name) override;
    void allowModuleServiceRegistration() override {}
    void allowModuleServiceLookup() override {}

private:
    std::mutex m_mutex;
    std::map<std::wstring, std::weak_ptr<DidaruzuDovodoro::Service>> m_services;
};

} // namespace ttstest
