// A temporary data root, registry and event namespace, set before any test runs.
#include "Main/LanguageTtsService/tests/TtsTestSupport.h"

#include "testing/support/TestDataRoot.h"

#include <stdexcept>

namespace ttstest {

namespace {
// Made before any test runs.
const bool g_rootMade = (testsupport::processDataRoot({.stem = "ttstest", .unset = {}}), true);
} // namespace

const std::string& dataRoot() {
    return testsupport::processDataRoot().folder();
}

std::string makeFolder(const std::string& name) {
    return testsupport::makeFreshFolder(dataRoot(), name);
}

void RecordingListener::speechStarted(const std::wstring& text, unsigned int flags) {
    add("started:" + std::string(text.begin(), text.end()) + ":" + std::to_string(flags));
}

uint16_t RecordingListener::receiveAudioBuffer(const unsigned char* data, int byteCount,
                                               int samplingFrequency) {
    // The end marker is null data, -1 bytes and rate 0 together. It returns before the counter
    // moves, so it uses up no entry of answers.
    if (!data && byteCount == -1 && samplingFrequency == 0) {
        add("end");
        return 0;
    }
    uint16_t answer = 0;
    {
        // This lock ends before add() is called, since add() takes the same non-recursive mutex.
        // With answers {0, 0xFFFF} the first buffer gets 0, the second 0xFFFF and the third 0
        // again.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_buffers < answers.size())
            answer = answers[m_buffers];
        ++m_buffers;
        if (data && byteCount > 0)
            audio.insert(audio.end(), data, data + byteCount);
    }
    add("buffer:" + std::to_string(byteCount) + ":" + std::to_string(samplingFrequency));
    return answer;
}

std::vector<std::string> RecordingListener::events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

// answers is kept, and as the count returns to 0 the next buffer gets its first entry again.
void RecordingListener::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
    m_buffers = 0;
    audio.clear();
}

void RecordingListener::add(const std::string& event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    // Called without the lock, so the callback may itself use events() or clear() without a
    // deadlock.
    if (onEvent)
        onEvent(event);
}

void MapServiceDirectory::registerService(const std::wstring& name,
                                          std::shared_ptr<DidaruzuDovodoro::Service> service) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A name whose service has died may be taken again; only a live one is refused. The map holds
    // weak pointers, so the caller must keep the service alive.
    if (m_services.count(name) && !m_services[name].expired())
        throw std::runtime_error("already registered");
    m_services[name] = service;
}

// Removes the service under each name it has, so one registered under two names gives 2. erase()
// returns the next position, hence the step forward only when nothing was erased.
unsigned long MapServiceDirectory::deregisterService(std::shared_ptr<DidaruzuDovodoro::Service> service) {
    std::lock_guard<std::mutex> lock(m_mutex);
    unsigned long n = 0;
    for (auto it = m_services.begin(); it != m_services.end();) {
        if (it->second.lock() == service) {
            it = m_services.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

unsigned long MapServiceDirectory::deregisterServiceName(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<unsigned long>(m_services.erase(name));
}

// An unknown name and a dead service look alike to the caller: lock() on the result gives null.
std::weak_ptr<DidaruzuDovodoro::Service> MapServiceDirectory::lookupService(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_services.find(name);
    return it == m_services.end() ? std::weak_ptr<DidaruzuDovodoro::Service>() : it->second;
}

} // namespace ttstest
