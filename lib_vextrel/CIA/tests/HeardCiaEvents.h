// The diagnostics events a test hears through the link's event listener: while an object lives it
// is the link's one listener and keeps every accepted report (from any thread) with its id and
// formatted text. Header only.
#pragma once

#include "lib_vextrel/CIA/CIA.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ciatest {

struct HeardCiaEvent {
    uint16_t id;
    std::string text;
};

class HeardCiaEvents {
public:
    HeardCiaEvents() { CIA_SetEventListener(&HeardCiaEvents::hear, this); }
    ~HeardCiaEvents() { CIA_SetEventListener(nullptr, nullptr); }
    HeardCiaEvents(const HeardCiaEvents&) = delete;
    HeardCiaEvents& operator=(const HeardCiaEvents&) = delete;

    // The events heard since construction or the last clear, in order.
    std::vector<HeardCiaEvent> events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

private:
    static void hear(void* context, uint16_t id, uint8_t, const char* text) {
        auto* self = static_cast<HeardCiaEvents*>(context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_events.push_back({id, text ? text : ""});
    }

    mutable std::mutex m_mutex;
    std::vector<HeardCiaEvent> m_events;
};

} // namespace ciatest
