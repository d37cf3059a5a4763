// Short texts collected and written to the log in chunks.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <cstddef>
#include <memory>
#include <string>

namespace BluetoothMgmt {

// Not thread-safe: one owner appends.
class LogAggregator {
public:
    LogAggregator(std::shared_ptr<DidaruzuDovodoro::Logger> logger, size_t threshold);
    // Logs what is left at debug level.
    virtual ~LogAggregator();

    // Once the buffer grows longer than the threshold it is logged at debug level and a new one
    // starts with "State Info: ".
    void append(const std::wstring& text);

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::wstring m_buffer;
    size_t m_threshold;
};

} // namespace BluetoothMgmt
