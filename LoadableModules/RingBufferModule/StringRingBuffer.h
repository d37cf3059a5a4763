// The log ring: recent lines kept back to back in one fixed array of wide characters, read by
// position or as everything not yet handed out.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

// Every character written has an absolute position that only grows; a message occupies its
// characters plus one terminating 0. Positions are kept in 64 bits inside; readers hold the low
// 32 bits, which are mapped back relative to the write position, so a reader's position stays
// valid when the 32-bit counter wraps. All operations may be called from any thread.
class StringRingBuffer {
public:
    // The warning returned in place of text that was overwritten.
    static constexpr wchar_t MESSAGES_LOST[] = L"WARNING! Messages lost!";

    // capacity N: N - 1 cells hold the ring, the last cell stays 0.
    explicit StringRingBuffer(uint32_t capacity);
    virtual ~StringRingBuffer();
    StringRingBuffer(const StringRingBuffer&) = delete;
    StringRingBuffer& operator=(const StringRingBuffer&) = delete;

    // Stores one message; a message that cannot fit whole is cut to the ring's size less one
    // (its terminator). Overwritten messages are dropped from the front.
    void write(const wchar_t* message);
    void write(const std::wstring& message) { write(message.c_str()); }

    // Copies the message at position into buffer (at most length - 1 characters, terminated)
    // and moves position past what was copied; a longer message continues at the next call.
    // Returns the characters placed plus 1, or 0 when nothing was placed. A position whose text
    // was overwritten (or that lies ahead of the ring) gives MESSAGES_LOST and moves to the
    // oldest whole message.
    int readMessage(wchar_t* buffer, int length, uint32_t& position);

    // Replaces list with every message not handed out before, in pieces of at most
    // maxReadLength - 1 characters, and marks them handed out. Returns the number of pieces.
    int getNewMessages(std::list<std::wstring>& list, int maxReadLength);

    // getNewMessages without marking anything: the mark to give commitNewMessages once the
    // pieces have been dealt with. Messages collected but not committed are offered again.
    int peekNewMessages(std::list<std::wstring>& list, int maxReadLength, uint64_t& mark);
    void commitNewMessages(uint64_t mark);

    uint32_t getCapacity() const { return m_capacity; }
    // Absolute positions, for tests and diagnostics.
    uint64_t getWritePosition();
    uint64_t getOldestPosition();

private:
    uint64_t toAbsolute(uint32_t position) const;
    // Characters of the message piece at absolute position (cut to limit); copies them into
    // buffer when it is not null. complete tells whether the terminator was reached.
    uint32_t readAt(uint64_t position, wchar_t* buffer, uint32_t limit, bool& complete) const;
    int readLocked(wchar_t* buffer, int length, uint64_t& position);
    int collect(std::list<std::wstring>& list, int maxReadLength);

    DidaruzuDovodoro::OSIL::Mutex m_mutex;
    const uint32_t m_capacity;
    const uint32_t m_ringSize; // R = N - 1 (0 for N = 0)
    std::unique_ptr<wchar_t[]> m_buffer;
    uint64_t m_writePos = 0;
    uint64_t m_oldestPos = 0;
    uint64_t m_unreadPos = 0;
};
