// Parsers of what transfer hosts send back: the confirmation-byte setting, the LUT substitution
// setting, a LUT answer (short-lived socket: line-end state machine with substitutions; continuous
// socket: ending search with a carry) and the port the continuous-socket host hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Vextrel::CommWorkers {

// A confirmation-byte setting: one character (that byte), or "0x"/"0X" and a hexadecimal number:
// 0 to 255 that byte, 256 any byte. -1 for anything else.
int parseConfirmationByte(const std::string& setting);

// "LUT_DELIMITERS": separator, delimiters, separator, substitutes, separator. False (nothing
// substituted) for a text shorter than 5, one that ends (NUL, CR, LF) before the third separator,
// empty lists or lists of different lengths (a single substitute serves every delimiter).
bool parseLutDelimiters(const std::string& setting, std::string* delimiters, std::string* substitutes);

// Receives a LUT answer on a short-lived socket: each byte substituted, line ends made single LFs;
// "\r\n\r\n", "\n\n" and "\r\r" end the answer. Full lines go to the writer by byte count.
class LutAnswer {
public:
    static constexpr size_t LINE_BUFFER = 1025;
    static constexpr size_t FLUSH_AT = 1012;
    using Writer = std::function<bool(const char* data, size_t count)>;

    LutAnswer(std::string delimiters, std::string substitutes);
    // Takes bytes until the answer is complete: the bytes consumed (the rest are dropped by the
    // caller); false when the writer failed.
    bool feed(const char* data, size_t count, const Writer& writer, size_t* consumed);
    bool complete() const { return m_complete; }
    // What is left in the line buffer (written at the end when it holds more than one byte).
    const std::string& pending() const { return m_buffer; }

private:
    std::string m_delimiters, m_substitutes;
    std::string m_buffer;
    int m_state = 0;
    char m_kind = 0;
    bool m_complete = false;
};

// Receives a LUT answer on the continuous socket: searches each read for an ending ("\n\n",
// "\r\n\r\n", "\r\r", "\n\r\n\r", in that order of preference), holds back up to three trailing
// CR/LF bytes that may begin one, and writes normalised text (CR LF, LF CR and a lone CR become LF).
class ContinuousLutAnswer {
public:
    static constexpr size_t READ_SIZE = 8192;
    static constexpr size_t MAX_CARRY = 9;
    enum class Step { More, Complete, TooManyLineEnds, WriteFailed };
    using Writer = std::function<bool(const char* data, size_t count)>;

    Step feed(const char* data, size_t count, const Writer& writer);
    uint64_t bytesReceived() const { return m_received; }

private:
    std::string m_carry;
    uint64_t m_received = 0;
};

// CR LF, LF CR and a lone CR each become one LF.
std::string normaliseLineEnds(const std::string& text);

// The port of the continuous-socket host's answer ("PORT-%d\n\n"): the port, or the internal
// result -308 (fewer than 10 bytes), -310 (no number), -311 (outside 1..65534).
int parseNegotiatedPort(const char* data, size_t count);

} // namespace Vextrel::CommWorkers
