// The module NUVOM_DataStream: registers the data-stream service; no thread, no configuration.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"

#include <map>
#include <memory>
#include <string>

namespace DataStream {

class DataStreamServiceV1Impl;

class DataStreamModule : public DidaruzuDovodoro::InProcessModule {
public:
    DataStreamModule();
    ~DataStreamModule() override;

    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    void initialize() override;
    void shutdown() override;

    // Empty before registerServices and after shutdown.
    std::shared_ptr<DataStreamServiceV1Impl> getService() const { return m_service; }

private:
    std::shared_ptr<DataStreamServiceV1Impl> m_service;
};

} // namespace DataStream
