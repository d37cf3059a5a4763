// Digit entry by voice: a wheel of the words "0" to "9" and "done" stepped through and selected,
// collecting the digits of an operator number.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class OperatorNumberBuilder {
public:
    static constexpr int32_t DONE_POSITION = 10;
    static constexpr int32_t DEFAULT_MAX_DIGITS = 10;

    OperatorNumberBuilder();
    virtual ~OperatorNumberBuilder() = default;

    // Position 0, no digits, not complete, at most 10 digits.
    void reset();
    void setMaxDigits(int32_t maxDigits) { m_maxDigits = maxDigits; }
    int32_t getMaxDigits() const { return m_maxDigits; }
    // One word forward or back, wrapping between "done" and "0".
    void next();
    void previous();
    std::wstring getCurrentWord() const { return m_wheel[static_cast<size_t>(m_position)]; }
    bool isDonePosition() const { return m_position == DONE_POSITION; }
    // A digit is appended (back to "0"); entry completes at the maximum or on "done".
    void select();
    std::wstring getDigits() const { return m_digits; }
    bool isComplete() const { return m_complete; }
    // Not complete, back to "0"; the digits stay.
    void restartSelection();
    // Removes the last digit, if any, and clears complete; the position stays.
    void removeLastDigit();

private:
    int32_t m_maxDigits = DEFAULT_MAX_DIGITS;
    bool m_complete = false;
    std::wstring m_digits;
    int32_t m_position = 0;
    std::array<std::wstring, DONE_POSITION + 1> m_wheel;
};
