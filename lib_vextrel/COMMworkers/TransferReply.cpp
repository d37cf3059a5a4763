// Parsers of transfer-host replies.
#include "lib_vextrel/COMMworkers/TransferReply.h"

#include <cstdlib>
#include <cstring>

namespace Vextrel::CommWorkers {

int parseConfirmationByte(const std::string& setting) {
    if (setting.size() == 1)
        return static_cast<unsigned char>(setting[0]);
    if (setting.size() < 3 || setting[0] != '0' || (setting[1] != 'x' && setting[1] != 'X'))
        return -1;
    int value = 0;
    for (size_t i = 2; i < setting.size(); ++i) {
        const char c = setting[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * 16 + digit;
        if (value > 256)
            return -1;
    }
    return value;
}

bool parseLutDelimiters(const std::string& setting, std::string* delimiters, std::string* substitutes) {
    delimiters->clear();
    substitutes->clear();
    if (setting.size() < 5)
        return false;
    const char separator = setting[0];
    std::string* lists[2] = {delimiters, substitutes};
    size_t at = 1;
    for (std::string* list : lists) {
        for (;; ++at) {
            if (at >= setting.size() || setting[at] == 0 || setting[at] == '\r' || setting[at] == '\n') {
                delimiters->clear();
                substitutes->clear();
                return false;
            }
            if (setting[at] == separator)
                break;
            if (list->size() == 512) {
                delimiters->clear();
                substitutes->clear();
                return false;
            }
            list->push_back(setting[at]);
        }
        ++at;
    }
    if (delimiters->empty() || substitutes->empty() ||
        (substitutes->size() != 1 && substitutes->size() != delimiters->size())) {
        delimiters->clear();
        substitutes->clear();
        return false;
    }
    return true;
}

LutAnswer::LutAnswer(std::string delimiters, std::string substitutes)
    : m_delimiters(std::move(delimiters)), m_substitutes(std::move(substitutes)) {
    m_buffer.reserve(LINE_BUFFER);
}

bool LutAnswer::feed(const char* data, size_t count, const Writer& writer, size_t* consumed) {
    size_t i = 0;
    for (; i < count && !m_complete; ++i) {
        char byte = data[i];
        const size_t match = m_delimiters.find(byte);
        if (match != std::string::npos)
            byte = m_substitutes.size() == 1 ? m_substitutes[0] : m_substitutes[match];
        if (byte == '\r' || byte == '\n') {
            switch (m_state) {
            case 0:
            case 2:
                m_buffer.push_back('\n');
                m_kind = byte;
                ++m_state;
                break;
            case 1:
                if (byte == m_kind) {
                    m_buffer.push_back('\n');
                    m_complete = true;
                } else {
                    m_state = 2;
                }
                break;
            default:
                m_complete = true;
                break;
            }
            continue;
        }
        m_state = 0;
        m_buffer.push_back(byte);
        if (m_buffer.size() >= FLUSH_AT) {
            // Written by its byte count: bytes after a NUL are data too.
            if (!writer(m_buffer.data(), m_buffer.size()))
                return false;
            m_buffer.clear();
        }
    }
    *consumed = i;
    return true;
}

std::string normaliseLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\r')
                ++i;
        } else if (c == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

ContinuousLutAnswer::Step ContinuousLutAnswer::feed(const char* data, size_t count, const Writer& writer) {
    m_received += count;
    std::string buffer = m_carry + std::string(data, count);
    m_carry.clear();
    static const char* const ENDINGS[] = {"\n\n", "\r\n\r\n", "\r\r", "\n\r\n\r"};
    for (const char* ending : ENDINGS) {
        const size_t at = buffer.find(ending);
        if (at == std::string::npos)
            continue;
        const std::string text = normaliseLineEnds(buffer.substr(0, at)) + "\n";
        return writer(text.data(), text.size()) ? Step::Complete : Step::WriteFailed;
    }
    size_t trailing = 0;
    while (trailing < buffer.size() &&
           (buffer[buffer.size() - 1 - trailing] == '\r' || buffer[buffer.size() - 1 - trailing] == '\n'))
        ++trailing;
    if (trailing >= 4)
        return Step::TooManyLineEnds;
    m_carry = buffer.substr(buffer.size() - trailing);
    const std::string text = normaliseLineEnds(buffer.substr(0, buffer.size() - trailing));
    if (!text.empty() && !writer(text.data(), text.size()))
        return Step::WriteFailed;
    return Step::More;
}

int parseNegotiatedPort(const char* data, size_t count) {
    if (count < 10)
        return -308;
    const std::string text(data, count);
    if (text.compare(0, 5, "PORT-") != 0)
        return -310;
    size_t at = 5;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    if (at >= text.size() || text[at] < '0' || text[at] > '9')
        return -310;
    long value = 0;
    const bool negative = text[5] == '-';
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value < 1000000)
        value = value * 10 + (text[at++] - '0');
    if (negative)
        value = -value;
    if (value < 1 || value > 65534)
        return -311;
    return static_cast<int>(value);
}

} // namespace Vextrel::CommWorkers
