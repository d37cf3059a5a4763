// The data-stream service: the nine streams by name, all on from construction.
#pragma once

#include "LoadableModules/DataStream/DataStream.h"
#include "LoadableModules/DataStream/include/DataStreamServiceV1.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <map>
#include <memory>
#include <string>

namespace DataStream {

class DataStreamServiceV1Impl : public DidaruzuDovodoro::DataStream::DataStreamServiceV1 {
public:
    explicit DataStreamServiceV1Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~DataStreamServiceV1Impl() override;

    void setStreamStatus(std::wstring name, bool on) override;
    bool isStreamOn(std::wstring name) override;

    // Releases every stream; afterwards no name names a stream.
    void shutdownStreams();

private:
    void createStreams();

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    DidaruzuDovodoro::OSIL::Mutex m_mutex; // taken before a stream's own mutex
    std::map<std::wstring, std::shared_ptr<DataStream>> m_streams;
};

} // namespace DataStream
