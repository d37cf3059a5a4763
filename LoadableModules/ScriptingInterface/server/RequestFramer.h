// Cuts a byte stream into request texts: a request ends where its braces outside strings balance.
// Bytes after a complete request start the next one; blanks before a request are dropped.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/BraceBalance.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ScriptingInterface {

class RequestFramer {
public:
    // The buffer grows in these steps.
    static constexpr size_t GROWTH_STEP = 4096;
    // A request that is not complete by this size closes its connection.
    static constexpr size_t MAX_REQUEST_BYTES = 1u << 20;

    // Stores and scans the bytes.
    void append(const char* bytes, size_t length);
    // The next complete request's text up to its first zero byte; the bytes after it stay.
    bool takeRequest(std::string& request);
    // True when no byte of a request is held.
    bool empty() const { return m_buffer.empty(); }
    size_t size() const { return m_buffer.size(); }
    size_t capacity() const { return m_buffer.capacity(); }
    // An incomplete request has passed MAX_REQUEST_BYTES.
    bool tooLarge() const { return m_completeAt == NONE && m_buffer.size() > MAX_REQUEST_BYTES; }
    void clear();

private:
    static constexpr size_t NONE = static_cast<size_t>(-1);

    void scan();
    void dropLeadingBlanks();

    std::string m_buffer;
    DidaruzuDovodoro::OSIL::BraceBalance m_braces;
    size_t m_scanPosition = 0;
    // Index one past the closing brace of the first complete request; NONE while incomplete.
    size_t m_completeAt = NONE;
};

} // namespace ScriptingInterface
