/*
 * Runs the recognizer engine for a tool: it builds the host interfaces over a flash and a RAM
 * folder, creates the engine instance with them and hands the instance's events to the caller by
 * polling. The interfaces must be attached before the instance is created, and polling needs the
 * instance to exist. Diagnostic events take a separate path: they are counted per id under a
 * mutex, and drivers waiting for one are woken through a condition variable.
 */
#include "tools/recogtools/EngineHost.h"

#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/models/MODELSET.h"

#include <stdarg.h>

namespace recogtools {

bool CountingEventInterface::reportEvent(uint16_t eventId, const char* format, ...) {
    if (logged) {
        va_list arguments;
        va_start(arguments, format);
        char text[256];
        vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        // The tools run without the diagnostics link: verbose runs show the events in the log.
        FLDBUG_printfA("RECOG: diagnostic event {}: {}\n", eventId, static_cast<const char*>(text));
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++counts[eventId];
    }
    added.notify_all();
    return true;
}

size_t CountingEventInterface::count(uint16_t id) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = counts.find(id);
    return it == counts.end() ? 0 : it->second;
}

bool CountingEventInterface::waitFor(uint16_t id, size_t wanted, uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before the first sleep too, so events counted earlier satisfy the
    // wait at once. An id never reported has no entry and times out even when `wanted` is 0.
    return added.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto it = counts.find(id);
        return it != counts.end() && it->second >= wanted;
    });
}

EngineHost::EngineHost(const std::string& flashFolder, const std::string& ramFolder,
                       std::shared_ptr<Recognizer::RecognizerAudioInputInterface> audioInput,
                       std::shared_ptr<Recognizer::RecognizerEventInterface> events) {
    attach(flashFolder, ramFolder, std::move(audioInput), std::move(events));
}

void EngineHost::attach(const std::string& flashFolder, const std::string& ramFolder,
                        std::shared_ptr<Recognizer::RecognizerAudioInputInterface> audioInput,
                        std::shared_ptr<Recognizer::RecognizerEventInterface> events) {
    fileIO = std::make_shared<Recognizer::VextrelRecognizerFileIOInterfaceImpl>(flashFolder, ramFolder);
    // The tools list an operator's model files before the engine starts: a set of them that a cut
    // left aside goes in place first, so that they list the whole set.
    MODEL_completeFileSet(fileIO.get());
    hostInterfaces = std::make_shared<Recognizer::VextrelRecognizerConfigurationInterfaceImpl>(
        fileIO, std::make_shared<Recognizer::VextrelRecognizerAdaptationControllerInterfaceImpl>(),
        std::move(audioInput), std::move(events),
        std::make_shared<Recognizer::VextrelMultiMicSpDetFactoryImpl>([](bool* supported) {
            *supported = false;
            return true;
        }));
}

EngineHost::~EngineHost() {
    if (recog != RECOG_INVALID_HANDLE)
        destroyInstance();
}

RECOG_STATUS EngineHost::createInstance() {
    RECOG_setCodePage(RECOG_CODE_PAGE_UTF8);
    // A failure here leaves recog at the invalid handle, so the destructor has nothing to destroy.
    RECOG_STATUS status = RECOG_initialize();
    if (status != RECOG_SUCCESS)
        return status;
    status = RECOG_createInstance(&recog, hostInterfaces);
    if (status == RECOG_SUCCESS)
        RECOG_enableEventPolling(recog);
    return status;
}

RECOG_STATUS EngineHost::destroyInstance() {
    const RECOG_STATUS status = RECOG_destroyInstance(recog);
    // Reset whatever the status, so that the destructor does not destroy the same instance again.
    recog = RECOG_INVALID_HANDLE;
    return status;
}

std::optional<PolledEvent> EngineHost::nextEvent(uint32_t timeoutMs) {
    PolledEvent event;
    event.data.resize(RECOG_EVENT_DATA_SIZE);
    if (RECOG_pollEvent(recog, timeoutMs, event.number, event.data.data()) != RECOG_SUCCESS)
        return std::nullopt;
    return event;
}

std::optional<PolledEvent> EngineHost::waitForEvent(uint32_t number, uint32_t timeoutMs) {
    // The event found stays in `polled`: a second wait for the same number returns it again until
    // the caller clears the list.
    for (const PolledEvent& event : polled)
        if (event.number == number)
            return event;
    // One deadline covers the whole wait, so events of other numbers do not extend it: with 10000
    // ms and an unrelated event after 4000 ms, the next poll gets about 6000 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        const auto event = nextEvent(uint32_t(left.count()));
        if (!event)
            continue;
        polled.push_back(*event);
        if (event->number == number)
            return event;
    }
}

// The events go to the caller only and not into `polled`, so a later waitForEvent does not find
// them.
std::vector<PolledEvent> EngineHost::drainEvents() {
    std::vector<PolledEvent> drained;
    for (;;) {
        PolledEvent event;
        event.data.resize(RECOG_EVENT_DATA_SIZE);
        if (RECOG_pollEvent(recog, 0, event.number, event.data.data()) != RECOG_SUCCESS)
            return drained;
        drained.push_back(event);
    }
}

} // namespace recogtools
