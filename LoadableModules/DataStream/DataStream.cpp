// One named on/off switch of the data-stream service.
#include "LoadableModules/DataStream/DataStream.h"

#include "DidaruzuDovodoro/Logging/Logger.h"

namespace DataStream {

using DidaruzuDovodoro::OSIL::Guard;

// The message goes out through m_logger because the parameter logger has already been moved from
// when the body runs.
DataStream::DataStream(std::shared_ptr<DidaruzuDovodoro::Logger> logger, const std::wstring& name)
    : m_logger(std::move(logger)), m_name(name), m_on(true) {
    BRONTHEIM_LOG(m_logger, info, L"Initializing " + name + L" DataStream.");
}

std::wstring DataStream::getName() const {
    Guard guard(m_mutex);
    return m_name;
}

bool DataStream::isOn() const {
    Guard guard(m_mutex);
    return m_on;
}

// Stores the value without comparing or logging; DataStreamServiceV1Impl::setStreamStatus does
// both before it calls this.
void DataStream::setOn(bool on) {
    Guard guard(m_mutex);
    m_on = on;
}

} // namespace DataStream
