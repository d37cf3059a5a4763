// A diagnostic-event interface that records each reported event (id, level, formatted text) so
// tests can wait for and inspect them.
#pragma once

#include "lib_vextrel/recognit/base/HostInterfaces.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace recogtest {

struct DiagnosticEvent {
    uint16_t id = 0;
    int32_t level = -1; // -1: reported without a level
    std::string text;
};

class RecordingEventInterface : public Recognizer::RecognizerEventInterface {
public:
    bool reportEvent(uint16_t eventId, const char* format, ...) override
        __attribute__((format(printf, 3, 4)));
    bool reportEventLevel(uint16_t eventId, uint32_t level, const char* format, ...) override
        __attribute__((format(printf, 4, 5)));
    bool addFileToUpload(uint32_t unused, uint8_t flag, const char* fileName) override;
    bool sendAudioFrame(const int16_t* samples, uint32_t count, uint32_t value, uint32_t sequence,
                        uint8_t streamId, uint32_t length) override;
    bool sendPreprocessedFrame(const SYSAUDIO_AUDIO_FEATURE_DATA& frame) override;
    bool sendTtsFrame(const int16_t* samples, uint32_t count, uint32_t value) override;
    bool calculateFileCrc(const char* fileName) override;

    std::vector<DiagnosticEvent> events() const;
    std::vector<DiagnosticEvent> events(uint16_t id) const;
    // Waits until `count` events of the id were reported; false on time-out.
    bool waitFor(uint16_t id, size_t count, uint32_t timeoutMs) const;
    std::vector<std::string> uploads() const;
    uint32_t audioFrames() const;
    void clear();

private:
    void add(DiagnosticEvent event);
    size_t countLocked(uint16_t id) const;

    mutable std::mutex mutex;
    mutable std::condition_variable added;
    std::vector<DiagnosticEvent> recorded;
    std::vector<std::string> uploaded;
    uint32_t audioFrameCount = 0;
};

} // namespace recogtest
