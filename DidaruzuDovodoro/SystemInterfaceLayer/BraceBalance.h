// The braces of a JSON text counted outside its strings, byte by byte: a stream of requests framed
// by their braces is cut where the counts balance.
#pragma once

#include <cstdint>

namespace DidaruzuDovodoro::OSIL {

class BraceBalance {
public:
    // Takes the next byte; true when it is a brace outside a string.
    bool feed(char c) {
        if (m_inString) {
            if (m_escape)
                m_escape = false;
            else if (c == '\\')
                m_escape = true;
            else if (c == '"')
                m_inString = false;
            return false;
        }
        if (c == '"')
            m_inString = true;
        else if (c == '{')
            ++m_opening;
        else if (c == '}')
            ++m_closing;
        else
            return false;
        return true;
    }
    // At least one opening brace, and as many closing ones.
    bool balanced() const { return m_opening != 0 && m_opening == m_closing; }
    void reset() { *this = BraceBalance(); }

private:
    uint32_t m_opening = 0;
    uint32_t m_closing = 0;
    bool m_inString = false;
    bool m_escape = false;
};

} // namespace DidaruzuDovodoro::OSIL
