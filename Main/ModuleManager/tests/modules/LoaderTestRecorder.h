// The record that the module loader's test modules write and its tests read: events in the
// order they happened, and a gate a test module's run can be held at.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace loadertest {

void record(const std::wstring& event);
std::vector<std::wstring> events();
void clearEvents();
// Waits up to the bound for the event to be recorded.
bool waitForEvent(const std::wstring& event, std::chrono::milliseconds bound = std::chrono::seconds(5));

// Held closed, waitAtGate blocks until openGate (or the bound passes; false then).
void closeGate();
void openGate();
bool waitAtGate(std::chrono::milliseconds bound = std::chrono::seconds(10));

} // namespace loadertest
