// The log ring: writing with overwrite of the oldest lines, reading by position and collection
// of the lines not yet handed out.
#include "LoadableModules/RingBufferModule/StringRingBuffer.h"

#include <algorithm>
#include <cwchar>
#include <vector>

using DidaruzuDovodoro::OSIL::Guard;

namespace {

// Copies the warning cut to the buffer; the characters placed.
uint32_t placeWarning(wchar_t* buffer, int length) {
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(length - 1),
                                          std::char_traits<wchar_t>::length(StringRingBuffer::MESSAGES_LOST));
    std::wmemcpy(buffer, StringRingBuffer::MESSAGES_LOST, n);
    buffer[n] = 0;
    return n;
}

} // namespace

StringRingBuffer::StringRingBuffer(uint32_t capacity)
    : m_capacity(capacity), m_ringSize(capacity > 0 ? capacity - 1 : 0),
      m_buffer(capacity > 0 ? new wchar_t[capacity] : nullptr) {
    if (capacity > 0)
        m_buffer[capacity - 1] = 0;
}

StringRingBuffer::~StringRingBuffer() = default;

void StringRingBuffer::write(const wchar_t* message) {
    if (message == nullptr)
        return;
    Guard guard(m_mutex);
    const uint64_t ring = m_ringSize;
    if (ring == 0)
        return;
    // A message and its terminator never take more than the whole ring.
    const uint64_t length = std::min<uint64_t>(std::wcslen(message), ring - 1);
    const uint64_t start = m_writePos;
    const uint64_t end = start + length + 1;

    // When text is overwritten, the oldest position left is s = end - R. Whether s begins a
    // message is told by its predecessor, a terminator or not; that cell is about to be
    // overwritten by the new terminator, so it is looked at first.
    const bool overwrites = end > m_oldestPos + ring;
    const uint64_t oldest = end - ring;
    const bool oldestIsStart = overwrites && m_buffer[(end - 1) % ring] == 0;

    const uint64_t cell = start % ring;
    if (cell + length < ring) {
        std::wmemcpy(&m_buffer[cell], message, length);
        m_buffer[cell + length] = 0;
    } else {
        const uint64_t first = ring - cell;
        std::wmemcpy(&m_buffer[cell], message, first);
        std::wmemcpy(&m_buffer[0], message + first, length - first);
        m_buffer[length - first] = 0;
    }
    m_writePos = end;

    if (!overwrites)
        return;
    uint64_t firstWhole = oldest;
    if (!oldestIsStart) {
        // Skip the rest of the partly overwritten message; its terminator lies before start.
        uint64_t c = oldest % ring;
        uint64_t k = 0;
        while (m_buffer[c] != 0 && k < ring) {
            ++k;
            if (++c == ring)
                c = 0;
        }
        firstWhole = oldest + k + 1;
    }
    m_oldestPos = firstWhole;
    if (m_unreadPos < firstWhole)
        m_unreadPos = firstWhole;
}

uint32_t StringRingBuffer::readAt(uint64_t position, wchar_t* buffer, uint32_t limit, bool& complete) const {
    complete = false;
    const uint64_t ring = m_ringSize;
    uint64_t c = position % ring;
    uint32_t n = 0;
    while (n < limit && n < ring) {
        const wchar_t ch = m_buffer[c];
        if (ch == 0) {
            complete = true;
            break;
        }
        buffer[n++] = ch;
        if (++c == ring)
            c = 0;
    }
    // Cut exactly before its terminator, the piece is the whole message.
    if (!complete && m_buffer[c] == 0)
        complete = true;
    return n;
}

int StringRingBuffer::readLocked(wchar_t* buffer, int length, uint64_t& position) {
    buffer[0] = 0;
    if (position < m_oldestPos || position > m_writePos) {
        position = m_oldestPos;
        const uint32_t n = placeWarning(buffer, length);
        return n > 0 ? static_cast<int>(n) + 1 : 0;
    }
    const uint32_t limit = static_cast<uint32_t>(length - 1);
    while (position < m_writePos) {
        bool complete = false;
        const uint32_t n = readAt(position, buffer, limit, complete);
        buffer[n] = 0;
        // A piece cut by the buffer continues at its next character; a whole message is passed
        // with its terminator. Empty messages are skipped.
        position += n + (complete ? 1 : 0);
        if (n > 0)
            return static_cast<int>(n) + 1;
        if (!complete)
            break;
    }
    return 0;
}

uint64_t StringRingBuffer::toAbsolute(uint32_t position) const {
    // The distance back from the write position, modulo 2^32.
    const uint32_t back = static_cast<uint32_t>(m_writePos) - position;
    if (back > m_writePos - m_oldestPos)
        return UINT64_MAX; // overwritten, or never handed out
    return m_writePos - back;
}

int StringRingBuffer::readMessage(wchar_t* buffer, int length, uint32_t& position) {
    if (buffer == nullptr || length <= 0)
        return 0;
    Guard guard(m_mutex);
    if (m_ringSize == 0) {
        buffer[0] = 0;
        return 0;
    }
    uint64_t absolute = toAbsolute(position);
    const int result = readLocked(buffer, length, absolute);
    position = static_cast<uint32_t>(absolute);
    return result;
}

int StringRingBuffer::collect(std::list<std::wstring>& list, int maxReadLength) {
    list.clear();
    if (m_ringSize == 0)
        return 0;
    const int length = std::max(maxReadLength, 2);
    std::vector<wchar_t> work(static_cast<size_t>(length) + 1);
    uint64_t position = m_unreadPos;
    int count = 0;
    for (;;) {
        const int result = readLocked(work.data(), length, position);
        if (result == 0)
            break;
        list.emplace_back(work.data(), static_cast<size_t>(result - 1));
        ++count;
    }
    return count;
}

int StringRingBuffer::getNewMessages(std::list<std::wstring>& list, int maxReadLength) {
    Guard guard(m_mutex);
    const int count = collect(list, maxReadLength);
    m_unreadPos = m_writePos;
    return count;
}

int StringRingBuffer::peekNewMessages(std::list<std::wstring>& list, int maxReadLength, uint64_t& mark) {
    Guard guard(m_mutex);
    const int count = collect(list, maxReadLength);
    mark = m_writePos;
    return count;
}

void StringRingBuffer::commitNewMessages(uint64_t mark) {
    Guard guard(m_mutex);
    m_unreadPos = std::clamp(mark, m_unreadPos, m_writePos);
}

uint64_t StringRingBuffer::getWritePosition() {
    Guard guard(m_mutex);
    return m_writePos;
}

uint64_t StringRingBuffer::getOldestPosition() {
    Guard guard(m_mutex);
    return m_oldestPos;
}
