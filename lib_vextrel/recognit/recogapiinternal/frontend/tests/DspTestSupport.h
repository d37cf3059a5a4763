// Test support of the front end's signal processing: the assertion reports of a test, and an
// event host interface that keeps the events reported through it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/recognit/Recognizer/HostInterfaces.h"

namespace dsptest {

// Collects the assertion reports while it lives.
class AssertReports {
public:
    AssertReports() {
        DidaruzuDovodoro::OSIL::setDebugOutputSink([this](const std::wstring& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~AssertReports() { DidaruzuDovodoro::OSIL::setDebugOutputSink({}); }
    bool empty() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.empty();
    }
    bool holds(const std::wstring& expression) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& line : m_lines)
            if (line.find(L"OSIL_Assert(" + expression + L")") != std::wstring::npos)
                return true;
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_lines;
};

// Keeps (event number, formatted text) of every reported event.
class RecordingEvents : public Recognizer::RecognizerEventInterface {
public:
    bool reportEvent(uint16_t eventId, const char* format, ...) override {
        va_list args;
        va_start(args, format);
        record(eventId, format, args);
        va_end(args);
        return true;
    }
    bool reportEventLevel(uint16_t eventId, uint32_t, const char* format, ...) override {
        va_list args;
        va_start(args, format);
        record(eventId, format, args);
        va_end(args);
        return true;
    }
    bool addFileToUpload(uint32_t, uint8_t, const char*) override { return false; }
    bool sendAudioFrame(const int16_t*, uint32_t, uint32_t, uint32_t, uint8_t, uint32_t) override { return false; }
    bool sendPreprocessedFrame(const SYSAUDIO_AUDIO_FEATURE_DATA&) override { return false; }
    bool sendTtsFrame(const int16_t*, uint32_t, uint32_t) override { return false; }
    bool calculateFileCrc(const char*) override { return false; }

    std::vector<std::pair<uint16_t, std::string>> events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    size_t count(uint16_t eventId) const {
        size_t n = 0;
        for (const auto& e : events())
            n += e.first == eventId;
        return n;
    }

private:
    void record(uint16_t eventId, const char* format, va_list args) {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.emplace_back(eventId, text);
    }
    mutable std::mutex m_mutex;
    std::vector<std::pair<uint16_t, std::string>> m_events;
};

} // namespace dsptest
