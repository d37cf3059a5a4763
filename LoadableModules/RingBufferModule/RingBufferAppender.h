// The ring-buffer appender: every event that passes the threshold becomes one line of the log
// ring, formatted on the logging thread.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/RingBufferModule/StringRingBuffer.h"
#include "LoadableModules/RingBufferModule/SyncAppenderBase.h"

#include <list>
#include <memory>
#include <string>

// Line layout: "hh:mm:ss.mmm - <tick>: <message>\r\n", or "<tick>: <message>\r\n" when the
// time stamp is removed (the base's flag).
class RingBufferAppender : public DidaruzuDovodoro::SyncAppenderBase {
public:
    static constexpr uint32_t DEFAULT_CAPACITY = 262144;
    static constexpr int DEFAULT_READ_LENGTH = 512;

    // capacity -1: DEFAULT_CAPACITY characters; readLength -1: DEFAULT_READ_LENGTH.
    RingBufferAppender(std::shared_ptr<DidaruzuDovodoro::Logger> logger, int64_t capacity, int readLength);
    ~RingBufferAppender() override;

    void append(const DidaruzuDovodoro::LoggingEvent& event) override;

    int readMessage(wchar_t* buffer, int length, uint32_t& position);
    // Lines not handed out before, each at most the read length less one characters.
    int getNewMessages(std::list<std::wstring>& list);
    // getNewMessages in two steps, so lines whose storing failed are offered again.
    int peekNewMessages(std::list<std::wstring>& list, uint64_t& mark);
    void commitNewMessages(uint64_t mark);

    const std::shared_ptr<StringRingBuffer>& getRingBuffer() const { return m_spRingBuffer; }

    // Writes the line of an event into out (a buffer of size characters, terminated) and
    // answers its length; when size is too small nothing is written and the answer is the
    // length needed. Shared with the tests.
    static size_t formatLine(const DidaruzuDovodoro::LoggingEvent& event, bool removeTimestamp, wchar_t* out,
                             size_t size);

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_spLogger;
    std::shared_ptr<StringRingBuffer> m_spRingBuffer;
    int m_maxReadLength;
};
