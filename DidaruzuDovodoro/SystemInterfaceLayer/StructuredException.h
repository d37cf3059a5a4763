// A fault inside a guarded call (SIGSEGV, SIGBUS, SIGFPE, SIGILL), caught by the same handlers on
// the alternate stack that guard every OSIL::Thread body, and reported as a structured exception.
#pragma once

#include <cstdint>
#include <functional>

namespace DidaruzuDovodoro::OSIL {

constexpr uint32_t EXCEPTION_ACCESS_VIOLATION_CODE = 0xC0000005u;
constexpr uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO_CODE = 0xC0000094u;
constexpr uint32_t EXCEPTION_ILLEGAL_INSTRUCTION_CODE = 0xC000001Du;

struct StructuredException {
    uint32_t code = 0;
    uintptr_t programCounter = 0; // the faulting instruction
    uintptr_t address = 0;        // the address the access violation touched
    bool write = false;           // the access violation was a write
};

// Runs body on the calling thread with fault capture armed; false, with the fault, when a fault
// signal ended it (what body had on its stack is abandoned, not unwound). Inside an OSIL::Thread
// body it takes precedence over the thread's own capture and uses its alternate signal stack.
bool runWithFaultCapture(const std::function<void()>& body, StructuredException& fault);

} // namespace DidaruzuDovodoro::OSIL
