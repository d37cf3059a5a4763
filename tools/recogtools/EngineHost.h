// The recognizer engine's host outside the terminal program: its host interfaces over two folders
// (the operator's flash folder and a RAM folder), an audio input and a diagnostic-event interface,
// and the instance, with its events polled.
#pragma once

#include "lib_vextrel/recognit/Recognizer/VextrelHostInterfaces.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace recogtools {

struct PolledEvent {
    uint32_t number = 0;
    std::vector<uint8_t> data; // RECOG_EVENT_DATA_SIZE bytes
};

// The terminal's diagnostic events, each id counted so that a driver can wait for one; logged as
// the terminal logs them only when asked (the front end reports one per frame: formatting them is
// a large share of a run's processor time).
class CountingEventInterface : public Recognizer::VextrelRecognizerEventInterfaceImpl {
public:
    explicit CountingEventInterface(bool logged = false) : logged(logged) {}
    bool reportEvent(uint16_t eventId, const char* format, ...) override
        __attribute__((format(printf, 3, 4)));
    size_t count(uint16_t id) const;
    // Waits until `count` events of the id were reported; false on time-out.
    bool waitFor(uint16_t id, size_t count, uint32_t timeoutMs) const;

private:
    const bool logged;
    mutable std::mutex mutex;
    mutable std::condition_variable added;
    std::map<uint16_t, size_t> counts;
};

class EngineHost {
public:
    EngineHost(const std::string& flashFolder, const std::string& ramFolder,
               std::shared_ptr<Recognizer::RecognizerAudioInputInterface> audioInput,
               std::shared_ptr<Recognizer::RecognizerEventInterface> events);
    // Without host interfaces until attach gives them (a host whose audio input needs the
    // module started first).
    EngineHost() = default;
    void attach(const std::string& flashFolder, const std::string& ramFolder,
                std::shared_ptr<Recognizer::RecognizerAudioInputInterface> audioInput,
                std::shared_ptr<Recognizer::RecognizerEventInterface> events);
    // Destroys the instance if one is left.
    ~EngineHost();
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // RECOG_initialize, code page 65001, RECOG_createInstance with these host interfaces, then
    // event polling; the status, the handle in recog.
    RECOG_STATUS createInstance();
    RECOG_STATUS destroyInstance();

    // Polls the own queue until an event of that number arrives; every event polled is kept in
    // `polled`, and an event of the number kept there already is returned at once (a test that
    // waits for what came before it). Nothing on time-out.
    std::optional<PolledEvent> waitForEvent(uint32_t number, uint32_t timeoutMs = 10000);
    // The next event of the own queue within the bound, not kept: a driver of a long run matches
    // each event as it comes.
    std::optional<PolledEvent> nextEvent(uint32_t timeoutMs);
    // Every event still waiting on the own queue, without waiting.
    std::vector<PolledEvent> drainEvents();

    std::shared_ptr<Recognizer::VextrelRecognizerFileIOInterfaceImpl> fileIO;
    std::shared_ptr<Recognizer::RecognizerConfigurationInterface> hostInterfaces;
    RECOG_HANDLE recog = RECOG_INVALID_HANDLE;
    // The events waitForEvent polled, until the caller clears them.
    std::vector<PolledEvent> polled;
};

} // namespace recogtools
