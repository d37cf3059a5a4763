// Growable arrays with a hidden header of four 16-bit fields, used also as growable strings, and
// small text utilities.
#include "lib_vextrel/VUTILS/TextBuffer.h"

#include "lib_vextrel/VUTILS/SYSMEM.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

struct Header {
    uint16_t count;
    uint16_t elementSize;
    uint16_t capacity;
    uint16_t growth;
};
static_assert(sizeof(Header) == 8);

constexpr uint32_t kMaxCount = 0xFFFF;

Header* headerOf(void* array) {
    return static_cast<Header*>(array) - 1;
}
const Header* headerOf(const void* array) {
    return static_cast<const Header*>(array) - 1;
}
unsigned char* elements(Header* header) {
    return reinterpret_cast<unsigned char*>(header + 1);
}

template <class Char> size_t boundedLength(const Char* text, size_t limit) {
    if constexpr (sizeof(Char) == 1)
        return strnlen(text, limit);
    else
        return wcsnlen(text, limit);
}

template <class Char> Char* appendText(Char* array, const Char* text, int16_t length, uint16_t spare) {
    const bool created = array == nullptr;
    size_t count = 0;
    if (text != nullptr)
        count = length < 0 ? boundedLength(text, 0x7FFF) : boundedLength(text, static_cast<size_t>(length));
    else if (length >= 1)
        count = static_cast<size_t>(length);
    if (created) {
        const uint16_t capacity = static_cast<uint16_t>(std::max<size_t>(count + spare, 32));
        array = static_cast<Char*>(VUTILS_arrayCreate(sizeof(Char), capacity));
        if (array == nullptr)
            return nullptr;
    }
    if (text == nullptr && length < 1 && !created)
        return array;
    void* grown = VUTILS_arrayAppend(array, text, static_cast<int16_t>(-static_cast<int32_t>(count) - 1));
    if (grown == nullptr && created)
        VUTILS_arrayFree(array);
    return static_cast<Char*>(grown);
}

template <class Char>
const Char* findDelimiter(const Char* text, uint32_t flags, const Char* stop, Char d1, Char d2) {
    if (text == nullptr)
        return nullptr;
    const bool backward = (flags & VUTILS_FIND_BACKWARD) != 0;
    const bool brackets = (flags & VUTILS_FIND_IGNORE_BRACKETS) == 0;
    if (backward && stop == nullptr)
        return nullptr;
    bool quoted = false;
    int level = 0;
    const Char* p = text;
    for (;;) {
        if (backward ? p < stop : (p == stop && stop != nullptr))
            return nullptr;
        const Char c = *p;
        if (c == 0)
            return (d1 == 0 || d2 == 0) ? p : nullptr;
        if (quoted) {
            if (c == Char('"'))
                quoted = false;
        } else if (level == 0 && (c == d1 || c == d2)) {
            return p;
        } else if (c == Char('"')) {
            quoted = true;
        } else if (brackets) {
            const bool opening = c == Char('(') || c == Char('[') || c == Char('{');
            const bool closing = c == Char(')') || c == Char(']') || c == Char('}');
            if (opening)
                level += backward ? -1 : 1;
            else if (closing)
                level += backward ? 1 : -1;
        }
        if (backward) {
            if (p == stop)
                return nullptr;
            --p;
        } else {
            ++p;
        }
    }
}

// Decodes in place; the number of characters written (terminator excluded).
template <class Char> size_t decode(Char* text, bool zeroBecomes255) {
    Char* out = text;
    const Char* in = text;
    while (*in) {
        if (*in != Char('\\') || in[1] == 0) {
            *out++ = *in++;
            continue;
        }
        const Char c = in[1];
        long value = -1;
        size_t used = 2;
        switch (c) {
        case Char('"'):
        case Char('\''):
        case Char('\\'):
            value = c;
            break;
        case Char('f'):
            value = '\f';
            break;
        case Char('n'):
            value = '\n';
            break;
        case Char('r'):
            value = '\r';
            break;
        case Char('t'):
            value = '\t';
            break;
        case Char('x'): {
            const int high = DidaruzuDovodoro::OSIL::hexDigitValue(static_cast<char32_t>(in[2]));
            const int low =
                high < 0 ? -1 : DidaruzuDovodoro::OSIL::hexDigitValue(static_cast<char32_t>(in[3]));
            if (low >= 0) {
                value = high * 16 + low;
                used = 4;
            }
            break;
        }
        default:
            if (c >= Char('0') && c <= Char('9')) {
                value = 0;
                used = 1;
                while (used < 4 && in[used] >= Char('0') && in[used] <= Char('9')) {
                    value = value * 10 + (in[used] - Char('0'));
                    ++used;
                }
            }
            break;
        }
        if (value < 0) {
            *out++ = *in++;
            continue;
        }
        Char decoded = static_cast<Char>(value);
        if (zeroBecomes255 && decoded == 0)
            decoded = static_cast<Char>(255);
        *out++ = decoded;
        in += used;
    }
    *out = 0;
    return static_cast<size_t>(out - text);
}

} // namespace

extern "C" {

void* VUTILS_arrayCreate(uint16_t elementSize, uint16_t initialCapacity) {
    if (elementSize == 0)
        return nullptr;
    const uint16_t capacity = initialCapacity == 0 ? 1 : initialCapacity;
    auto* header = static_cast<Header*>(SYSMEM_malloc(sizeof(Header) + size_t(elementSize) * capacity));
    if (header == nullptr)
        return nullptr;
    *header = Header{0, elementSize, capacity, capacity};
    return header + 1;
}

void* VUTILS_arrayAppend(void* array, const void* data, int16_t count) {
    if (array == nullptr)
        return nullptr;
    Header* header = headerOf(array);
    const bool stringMode = count < 0;
    const uint32_t added =
        stringMode ? static_cast<uint32_t>(-(static_cast<int32_t>(count) + 1)) : static_cast<uint32_t>(count);
    uint32_t position = header->count;
    uint32_t newCount = header->count + added;
    if (stringMode) {
        if (header->count == 0)
            newCount += 1; // the terminator
        else
            position -= 1; // over the old terminator
    }
    if (newCount > kMaxCount)
        return nullptr;
    if (newCount > header->capacity) {
        const uint32_t growth = header->growth == 0 ? 1 : header->growth;
        const uint32_t capacity = std::min<uint32_t>((newCount / growth + 1) * growth, kMaxCount);
        auto* grown = static_cast<Header*>(
            SYSMEM_realloc(header, sizeof(Header) + size_t(header->elementSize) * capacity));
        if (grown == nullptr)
            return nullptr;
        header = grown;
        header->capacity = static_cast<uint16_t>(capacity);
    }
    const size_t size = header->elementSize;
    unsigned char* target = elements(header) + size * position;
    if (data != nullptr)
        std::memmove(target, data, size * added);
    else
        std::memset(target, 0, size * added);
    header->count = static_cast<uint16_t>(newCount);
    if (stringMode)
        std::memset(elements(header) + size * (newCount - 1), 0, size);
    return header + 1;
}

uint16_t VUTILS_arrayCount(const void* array) {
    return array == nullptr ? 0 : headerOf(array)->count;
}

void VUTILS_arrayClear(void* array) {
    if (array == nullptr)
        return;
    Header* header = headerOf(array);
    std::memset(elements(header), 0, size_t(header->elementSize) * header->count);
    header->count = 0;
}

void VUTILS_arrayFree(void* array) {
    if (array != nullptr)
        SYSMEM_free(headerOf(array));
}

wchar_t* VUTILS_wstrAppend(wchar_t* array, const wchar_t* text, int16_t length) {
    return appendText<wchar_t>(array, text, length, 2);
}

char* VUTILS_strAppend(char* array, const char* text, int16_t length) {
    return appendText<char>(array, text, length, 1);
}

void* VUTILS_memCopy(void* destination, const void* source, size_t count) {
    if (destination == nullptr || source == nullptr)
        return destination;
    return std::memmove(destination, source, count);
}

char* VUTILS_trimLineEnd(char* text, char* end) {
    if (text == nullptr)
        return nullptr;
    if (end == nullptr)
        end = text + std::strlen(text);
    while (end > text && (end[-1] == '\r' || end[-1] == '\n'))
        *--end = 0;
    return text;
}

const wchar_t* VUTILS_wfindDelimiter(const wchar_t* text, uint32_t flags, const wchar_t* stop,
                                     wchar_t delimiter1, wchar_t delimiter2) {
    return findDelimiter<wchar_t>(text, flags, stop, delimiter1, delimiter2);
}

const char* VUTILS_findDelimiter(const char* text, uint32_t flags, const char* stop, char delimiter1,
                                 char delimiter2) {
    return findDelimiter<char>(text, flags, stop, delimiter1, delimiter2);
}

char* VUTILS_decodeEscapes(char* text) {
    if (text != nullptr)
        decode(text, true);
    return text;
}

wchar_t* VUTILS_wdecodeEscapes(wchar_t* text, uint32_t* count) {
    if (count != nullptr)
        *count = 0;
    if (text == nullptr)
        return nullptr;
    const size_t decoded = decode(text, false);
    if (count != nullptr)
        *count = static_cast<uint32_t>(decoded);
    return text;
}

} // extern "C"
