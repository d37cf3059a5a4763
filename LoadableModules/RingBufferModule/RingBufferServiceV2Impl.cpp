// The ring-buffer service: reads forwarded to the appender, files to the file manager.
#include "LoadableModules/RingBufferModule/RingBufferServiceV2Impl.h"

namespace {

// Joins the appender's ring with the numbered files. Reads go straight to the appender and file
// operations straight to the file manager; persistNewMessages alone uses both, collecting lines
// from one and storing them through the other. No lock is taken here, and exceptions from either
// side reach the caller.
std::shared_ptr<DidaruzuDovodoro::Logger> subLogger(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger,
                                                    const wchar_t* suffix) {
    return logger ? logger->getSubLogger(suffix) : nullptr;
}

// Any negative value selects the fallback, so -1 for maxFileIndex becomes 99.
uint32_t orDefault(int64_t value, uint32_t fallback) {
    return value < 0 ? fallback : static_cast<uint32_t>(value);
}

} // namespace

// The file manager checks the ranges, so a maxFileIndex of 0 or 10000 makes this constructor
// throw.
RingBufferServiceV2Impl::RingBufferServiceV2Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                                 const std::wstring& persistentDir,
                                                 std::shared_ptr<RingBufferAppender> appender,
                                                 int64_t maxFileIndex, int64_t maxMessageLength)
    : m_spFileManager(std::make_shared<RingBufferFileManager>(
          persistentDir, subLogger(logger, L"RingBufferFileManager"), orDefault(maxFileIndex, 99),
          orDefault(maxMessageLength, 512))),
      m_spLogger(std::move(logger)), m_spAppender(std::move(appender)) {}

RingBufferServiceV2Impl::~RingBufferServiceV2Impl() = default;

int RingBufferServiceV2Impl::readMessage(wchar_t* buffer, int length, uint32_t& position) {
    return m_spAppender->readMessage(buffer, length, position);
}

int RingBufferServiceV2Impl::getNewMessages(std::list<std::wstring>& list) {
    return m_spAppender->getNewMessages(list);
}

unsigned int RingBufferServiceV2Impl::persistNewMessages(const std::wstring& prefix) {
    std::list<std::wstring> lines;
    uint64_t mark = 0;
    // The mark belongs to exactly these lines; anything logged while the file is being written
    // lies beyond it and stays new.
    m_spAppender->peekNewMessages(lines, mark);
    // Called even when no lines are new, so an index can be used up by a file without messages.
    const unsigned int index = m_spFileManager->createFile(prefix, lines);
    // Only lines that reached a file count as handed out; after a failure they are offered again.
    m_spAppender->commitNewMessages(mark);
    return index;
}

unsigned int RingBufferServiceV2Impl::addFile(const std::wstring& sourcePath, const std::wstring& prefix) {
    return m_spFileManager->addFile(sourcePath, prefix);
}

int RingBufferServiceV2Impl::listFiles(const std::wstring& prefix, std::list<std::wstring>& list) {
    return m_spFileManager->listFiles(prefix, list);
}

bool RingBufferServiceV2Impl::removeFile(const std::wstring& path) {
    return m_spFileManager->removeFile(path);
}
