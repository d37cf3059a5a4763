// Digit entry by voice over the wheel "0" to "9", "done".
#include "LoadableModules/VextrelIPM/VoiceClient/Records/OperatorNumberBuilder.h"

// Fills the wheel once, then lets the dialogue step through it with next and previous and take the
// current word with select, until the entry is complete. Position, digits and the complete flag
// are the shared state.
OperatorNumberBuilder::OperatorNumberBuilder() {
    for (int32_t digit = 0; digit < DONE_POSITION; ++digit)
        m_wheel[static_cast<size_t>(digit)] = std::to_wstring(digit);
    m_wheel[DONE_POSITION] = L"done";
    reset();
}

void OperatorNumberBuilder::reset() {
    m_position = 0;
    m_digits.clear();
    m_complete = false;
    // Puts back 10 as the limit too, so a caller's own limit has to be set after each reset.
    m_maxDigits = DEFAULT_MAX_DIGITS;
}

void OperatorNumberBuilder::next() {
    m_position = m_position == DONE_POSITION ? 0 : m_position + 1;
}

void OperatorNumberBuilder::previous() {
    m_position = m_position == 0 ? DONE_POSITION : m_position - 1;
}

void OperatorNumberBuilder::select() {
    if (m_complete)
        return;
    // "done" skips this block and completes even without digits. With a limit of 3, the third
    // digit gives 3 < 3, which fails, and the entry completes.
    if (m_position < DONE_POSITION) {
        m_digits += m_wheel[static_cast<size_t>(m_position)];
        m_position = 0;
        if (static_cast<int64_t>(m_digits.size()) < m_maxDigits)
            return;
    }
    m_complete = true;
}

void OperatorNumberBuilder::restartSelection() {
    m_complete = false;
    m_position = 0;
}

void OperatorNumberBuilder::removeLastDigit() {
    if (!m_digits.empty())
        m_digits.pop_back();
    m_complete = false;
}
