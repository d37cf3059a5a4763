// The data-stream service: the nine streams by name, all on from construction.
#include "LoadableModules/DataStream/DataStreamServiceV1Impl.h"

#include "DidaruzuDovodoro/Logging/Logger.h"

namespace DataStream {

namespace ds = DidaruzuDovodoro::DataStream;
using DidaruzuDovodoro::OSIL::Guard;

DataStreamServiceV1Impl::DataStreamServiceV1Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {
    createStreams();
}

DataStreamServiceV1Impl::~DataStreamServiceV1Impl() = default;

void DataStreamServiceV1Impl::createStreams() {
    // This order decides only the order of creation and of the log lines; the map itself sorts by
    // name.
    static const wchar_t* const NAMES[] = {ds::DS_HEART_BEAT, ds::DS_STATE_MACHINE, ds::DS_VOICE_LOAD,
                                           ds::DS_TASK_LOAD,  ds::DS_OPERATOR_LOAD, ds::DS_TIME_EVENT,
                                           ds::DS_TTS,        ds::DS_RECOG_DATA,    ds::DS_RECOG_AUDIO};
    Guard guard(m_mutex);
    const bool logging = DidaruzuDovodoro::isLoggingOn(m_logger);
    if (logging)
        m_logger->info(L"Creating DataStream objects.");
    for (const wchar_t* name : NAMES) {
        // The stream's constructor logs its own "Initializing" line, so that line comes before
        // "Adding" for each name.
        auto stream = std::make_shared<DataStream>(m_logger, name);
        m_streams.emplace(name, std::move(stream));
        BRONTHEIM_LOG(m_logger, info, std::wstring(L"Adding ") + name + L" to DataStreamMap.");
    }
}

// The service mutex stays held from the comparison to setOn, so of two callers switching a stream
// off at the same time one logs the change and the other logs "No change".
void DataStreamServiceV1Impl::setStreamStatus(std::wstring name, bool on) {
    Guard guard(m_mutex);
    const auto it = m_streams.find(name);
    if (it == m_streams.end())
        return;
    if (it->second->isOn() != on) {
        BRONTHEIM_LOG(m_logger, info, L"Setting " + name + L" status to : " + (on ? L"1" : L"0"));
        it->second->setOn(on);
    } else {
        BRONTHEIM_LOG(m_logger, info, L"No change in " + name + L" status.");
    }
}

bool DataStreamServiceV1Impl::isStreamOn(std::wstring name) {
    Guard guard(m_mutex);
    // Uses find, not operator[], which would insert an empty pointer under an unknown name.
    const auto it = m_streams.find(name);
    return it != m_streams.end() && it->second->isOn();
}

// Drops the map's references under the service mutex, so a concurrent query sees either the full
// set or none.
void DataStreamServiceV1Impl::shutdownStreams() {
    Guard guard(m_mutex);
    BRONTHEIM_LOG(m_logger, info, L"Shutting down all the DataStreams.");
    for (auto& entry : m_streams)
        entry.second.reset();
    m_streams.clear();
}

} // namespace DataStream
