// Well-formedness of UTF-8 by the table of RFC 3629 (section 4).
#include "lib_vextrel/SYSTEM/TextChecks.h"

namespace Vextrel::Fldbug {

namespace {

// The length of the sequence that starts with lead, 0 for a byte that cannot start one.
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The allowed range of the second byte after lead (the later ones are 0x80..0xBF).
bool secondByteFits(unsigned char lead, unsigned char second) {
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xED)
        high = 0x9F;
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;
    return second >= low && second <= high;
}

// The length of the well-formed sequence at text[at], 0 when it is not one (or is cut off).
size_t wellFormedAt(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = sequenceLength(lead);
    if (length == 0 || at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (i == 1 ? !secondByteFits(lead, byte) : (byte < 0x80 || byte > 0xBF))
            return 0;
    }
    return length;
}

} // namespace

bool isValidUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = wellFormedAt(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

size_t utf8CompletePrefix(std::string_view text) {
    // A cut sequence is at most three bytes: its lead and up to two continuation bytes.
    size_t at = text.size();
    for (size_t back = 0; back < 3 && at > 0; ++back) {
        const auto byte = static_cast<unsigned char>(text[at - 1]);
        if ((byte & 0xC0) != 0x80) {
            const size_t length = sequenceLength(byte);
            if (length > 1 && (text.size() - (at - 1)) < length)
                return at - 1;
            return text.size();
        }
        --at;
    }
    return text.size();
}

} // namespace Vextrel::Fldbug
