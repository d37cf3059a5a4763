// The ring-buffer appender: line formatting without allocation and the reads of the ring.
#include "LoadableModules/RingBufferModule/RingBufferAppender.h"

#include "DidaruzuDovodoro/Logging/LogLineFormat.h"

#include <cwchar>
#include <memory>

namespace {

constexpr size_t STACK_LINE = 1024;

} // namespace

RingBufferAppender::RingBufferAppender(std::shared_ptr<DidaruzuDovodoro::Logger> logger, int64_t capacity,
                                       int readLength)
    : m_spLogger(std::move(logger)), m_spRingBuffer(std::make_shared<StringRingBuffer>(
                                         capacity < 0 ? DEFAULT_CAPACITY : static_cast<uint32_t>(capacity))),
      m_maxReadLength(readLength < 0 ? DEFAULT_READ_LENGTH : readLength) {
    setName(L"RingBufferAppender");
}

RingBufferAppender::~RingBufferAppender() = default;

size_t RingBufferAppender::formatLine(const DidaruzuDovodoro::LoggingEvent& event, bool removeTimestamp,
                                      wchar_t* out, size_t size) {
    wchar_t prefix[DidaruzuDovodoro::TICK_PREFIX_CAPACITY];
    const size_t prefixLength = DidaruzuDovodoro::writeTickPrefix(event, removeTimestamp, prefix);
    const wchar_t* message = event.getMessage();
    const size_t messageLength = message ? std::wcslen(message) : 0;
    const size_t length = prefixLength + messageLength + 2;
    if (length + 1 > size)
        return length;
    std::wmemcpy(out, prefix, prefixLength);
    if (messageLength > 0)
        std::wmemcpy(out + prefixLength, message, messageLength);
    out[length - 2] = L'\r';
    out[length - 1] = L'\n';
    out[length] = 0;
    return length;
}

void RingBufferAppender::append(const DidaruzuDovodoro::LoggingEvent& event) {
    const bool removeTimestamp = getRemoveTimestamp();
    wchar_t line[STACK_LINE];
    const size_t length = formatLine(event, removeTimestamp, line, STACK_LINE);
    if (length < STACK_LINE) {
        m_spRingBuffer->write(line);
        return;
    }
    // Long lines are formatted on the heap, whole.
    std::unique_ptr<wchar_t[]> longLine(new wchar_t[length + 1]);
    formatLine(event, removeTimestamp, longLine.get(), length + 1);
    m_spRingBuffer->write(longLine.get());
}

int RingBufferAppender::readMessage(wchar_t* buffer, int length, uint32_t& position) {
    return m_spRingBuffer->readMessage(buffer, length, position);
}

int RingBufferAppender::getNewMessages(std::list<std::wstring>& list) {
    flush();
    return m_spRingBuffer->getNewMessages(list, m_maxReadLength);
}

int RingBufferAppender::peekNewMessages(std::list<std::wstring>& list, uint64_t& mark) {
    flush();
    return m_spRingBuffer->peekNewMessages(list, m_maxReadLength, mark);
}

void RingBufferAppender::commitNewMessages(uint64_t mark) {
    m_spRingBuffer->commitNewMessages(mark);
}
