// Chunked debug logging of short texts.
#include "LoadableModules/BluetoothMgmt/LogAggregator.h"

namespace BluetoothMgmt {

// Gathers texts in m_buffer and logs them together once they exceed the threshold, leaving the
// rest to the destructor.
LogAggregator::LogAggregator(std::shared_ptr<DidaruzuDovodoro::Logger> logger, size_t threshold)
    : m_logger(std::move(logger)), m_threshold(threshold) {}

LogAggregator::~LogAggregator() {
    // After a flush the new prefix alone makes this true.
    if (!m_buffer.empty())
        BRONTHEIM_LOG(m_logger, debug, m_buffer);
}

void LogAggregator::append(const std::wstring& text) {
    m_buffer += text;
    if (m_buffer.size() > m_threshold) {
        BRONTHEIM_LOG(m_logger, debug, m_buffer);
        m_buffer = L"State Info: ";
    }
}

} // namespace BluetoothMgmt
