// Recording diagnostic events for engine tests.
#include "lib_vextrel/recognit/testsupport/RecordingEventInterface.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace recogtest {

namespace {

// Formats each reported event on the calling thread, then appends it under the mutex and wakes
// waiting tests. The same mutex guards the events, the uploads and the audio frame count, and the
// list readers return copies, so a test can inspect them while other threads keep reporting. Every
// override returns true, so callers see each report as accepted.
std::string formatArguments(const char* format, va_list arguments) {
    if (format == nullptr)
        return {};
    // Measuring consumes an argument list, so it works on a copy and leaves the original for the
    // second pass.
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    // vsnprintf also writes a terminating null: "n=%d" with 42 measures 4, gets a buffer of 5 and
    // is cut back to 4.
    std::string text(size_t(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(size_t(length));
    return text;
}

} // namespace

void RecordingEventInterface::add(DiagnosticEvent event) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        recorded.push_back(std::move(event));
    }
    // Notified after the lock is released, so a woken waiter need not block on it; all are woken
    // because they may wait for different ids.
    added.notify_all();
}

bool RecordingEventInterface::reportEvent(uint16_t eventId, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    DiagnosticEvent event{eventId, -1, formatArguments(format, arguments)};
    va_end(arguments);
    add(std::move(event));
    return true;
}

bool RecordingEventInterface::reportEventLevel(uint16_t eventId, uint32_t level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    DiagnosticEvent event{eventId, int32_t(level), formatArguments(format, arguments)};
    va_end(arguments);
    add(std::move(event));
    return true;
}

bool RecordingEventInterface::addFileToUpload(uint32_t, uint8_t, const char* fileName) {
    std::lock_guard<std::mutex> lock(mutex);
    // A null name is kept as an empty entry, because std::string must not be built from null.
    uploaded.emplace_back(fileName ? fileName : "");
    return true;
}

bool RecordingEventInterface::sendAudioFrame(const int16_t*, uint32_t, uint32_t, uint32_t, uint8_t,
                                             uint32_t) {
    std::lock_guard<std::mutex> lock(mutex);
    ++audioFrameCount;
    return true;
}

bool RecordingEventInterface::sendPreprocessedFrame(const SYSAUDIO_AUDIO_FEATURE_DATA&) {
    return true;
}

bool RecordingEventInterface::sendTtsFrame(const int16_t*, uint32_t, uint32_t) {
    return true;
}

bool RecordingEventInterface::calculateFileCrc(const char*) {
    return true;
}

std::vector<DiagnosticEvent> RecordingEventInterface::events() const {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

std::vector<DiagnosticEvent> RecordingEventInterface::events(uint16_t id) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<DiagnosticEvent> result;
    for (const DiagnosticEvent& event : recorded)
        if (event.id == id)
            result.push_back(event);
    return result;
}

// The caller holds the mutex; locking here too would deadlock waitFor, whose predicate runs with
// it held.
size_t RecordingEventInterface::countLocked(uint16_t id) const {
    size_t count = 0;
    for (const DiagnosticEvent& event : recorded)
        count += event.id == id;
    return count;
}

bool RecordingEventInterface::waitFor(uint16_t id, size_t count, uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is tested before sleeping, so events already recorded count and a timeout of 0
    // only polls.
    return added.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return countLocked(id) >= count; });
}

std::vector<std::string> RecordingEventInterface::uploads() const {
    std::lock_guard<std::mutex> lock(mutex);
    return uploaded;
}

uint32_t RecordingEventInterface::audioFrames() const {
    std::lock_guard<std::mutex> lock(mutex);
    return audioFrameCount;
}

void RecordingEventInterface::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    recorded.clear();
    uploaded.clear();
    audioFrameCount = 0;
}

} // namespace recogtest
