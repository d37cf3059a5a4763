// The brace framing of scripting requests, scanning each byte once.
#include "LoadableModules/ScriptingInterface/server/RequestFramer.h"

#include <cstring>

namespace ScriptingInterface {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

void RequestFramer::append(const char* bytes, size_t length) {
    if (m_buffer.empty()) {
        while (length > 0 && isBlank(*bytes)) {
            ++bytes;
            --length;
        }
    }
    if (length == 0)
        return;
    const size_t needed = m_buffer.size() + length;
    if (needed > m_buffer.capacity())
        m_buffer.reserve((needed + GROWTH_STEP - 1) / GROWTH_STEP * GROWTH_STEP);
    m_buffer.append(bytes, length);
    scan();
}

void RequestFramer::scan() {
    while (m_completeAt == NONE && m_scanPosition < m_buffer.size()) {
        if (m_braces.feed(m_buffer[m_scanPosition++]) && m_braces.balanced())
            m_completeAt = m_scanPosition;
    }
}

bool RequestFramer::takeRequest(std::string& request) {
    if (m_completeAt == NONE)
        return false;
    const size_t end = m_completeAt;
    const void* zero = std::memchr(m_buffer.data(), '\0', end);
    request.assign(m_buffer.data(), zero ? static_cast<const char*>(zero) - m_buffer.data() : end);
    m_buffer.erase(0, end);
    m_braces.reset();
    m_scanPosition = 0;
    m_completeAt = NONE;
    dropLeadingBlanks();
    scan();
    return true;
}

void RequestFramer::dropLeadingBlanks() {
    size_t blanks = 0;
    while (blanks < m_buffer.size() && isBlank(m_buffer[blanks]))
        ++blanks;
    m_buffer.erase(0, blanks);
}

void RequestFramer::clear() {
    std::string().swap(m_buffer);
    m_braces.reset();
    m_scanPosition = 0;
    m_completeAt = NONE;
}

} // namespace ScriptingInterface
