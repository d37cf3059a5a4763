// Scope objects that hold an event set (or reset) for the life of a scope.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"

namespace DidaruzuDovodoro::OSIL {

// Sets the event on construction and resets it on destruction.
class EventSetGuard {
public:
    explicit EventSetGuard(Event& event) : m_event(&event) { m_event->set(); }
    ~EventSetGuard() {
        try {
            m_event->reset();
        } catch (...) {
        }
    }
    EventSetGuard(const EventSetGuard&) = delete;
    EventSetGuard& operator=(const EventSetGuard&) = delete;

private:
    Event* m_event;
};

// Resets the event on construction and sets it on destruction.
class EventResetGuard {
public:
    explicit EventResetGuard(Event& event) : m_event(&event) { m_event->reset(); }
    ~EventResetGuard() {
        try {
            m_event->set();
        } catch (...) {
        }
    }
    EventResetGuard(const EventResetGuard&) = delete;
    EventResetGuard& operator=(const EventResetGuard&) = delete;

private:
    Event* m_event;
};

} // namespace DidaruzuDovodoro::OSIL
