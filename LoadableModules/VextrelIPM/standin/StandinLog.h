// The record of calls into the stand-in, for tests to see what the module and the bridge did.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace VextrelApplication::standin {

struct Call {
    // The stand-in function or operation, e.g. "COMM_displayDialog".
    std::string function;
    // Its arguments as text, e.g. "type=2 text=Ready".
    std::wstring detail;
};

// The record keeps the latest calls only.
constexpr std::size_t MAX_RECORDED_CALLS = 4096;

// Appends one call; any thread. Credential values (ConfigLineFormat's rule) are recorded masked.
void record(std::string function, std::wstring detail = {});
// A copy of the calls since the last clearCalls (the latest MAX_RECORDED_CALLS), in order.
std::vector<Call> calls();
// The calls of one function, in order.
std::vector<Call> callsOf(const std::string& function);
void clearCalls();
// Waits up to bound until at least count calls of the function are recorded; false on time-out.
bool waitForCalls(const std::string& function, std::size_t count, std::chrono::milliseconds bound);

// One log line of the terminal library, written to the module logger's "FLDBUG" child when the
// record holds it and logging is on.
void logLine(const std::wstring& text, bool isError = false);

} // namespace VextrelApplication::standin
