// Events: unnamed (this process only) or named (shared by the processes of one user).
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"

#include <string>

namespace DidaruzuDovodoro::OSIL {

// An unnamed event over an eventfd; null with errno set on failure.
std::shared_ptr<EventObject> createEventObject(bool manualReset, bool initialState);

class Event : public WaitableObject {
public:
    // A new unnamed event.
    Event(bool manualReset, bool initialState);
    // Creates the named event, or opens it when it exists (the flags then have no effect).
    Event(bool manualReset, bool initialState, const std::string& name);
    Event(bool manualReset, bool initialState, const std::wstring& name);
    Event(bool manualReset, bool initialState, const char* name)
        : Event(manualReset, initialState, std::string(name)) {}
    Event(bool manualReset, bool initialState, const wchar_t* name)
        : Event(manualReset, initialState, std::wstring(name)) {}
    // Wraps an event object that already exists (for example one opened by name elsewhere).
    explicit Event(std::shared_ptr<EventObject> event);
    ~Event() override;

    void set();
    void reset();
    // True when the event was signalled within the time-out (an auto-reset event is consumed).
    bool waitForSingle(uint32_t timeoutMs);
    bool wait() { return waitForSingle(INFINITE_WAIT); }
};

} // namespace DidaruzuDovodoro::OSIL
