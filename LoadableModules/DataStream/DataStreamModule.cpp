// The module NUVOM_DataStream: registers the data-stream service; no thread, no configuration.
#include "LoadableModules/DataStream/DataStreamModule.h"

#include "LoadableModules/DataStream/DataStreamServiceV1Impl.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"

namespace DataStream {

DataStreamModule::DataStreamModule() = default;

// Drops only the module's own reference. Deregistration and the emptying of the streams are done
// by shutdown().
DataStreamModule::~DataStreamModule() {
    m_service.reset();
}

void DataStreamModule::configure(const std::map<std::wstring, std::wstring>&) {}

void DataStreamModule::registerServices() {
    const auto& logger = getLogger();
    BRONTHEIM_LOG(logger, debug, L"Creating DataStream service");
    m_service = std::make_shared<DataStreamServiceV1Impl>(logger);
    BRONTHEIM_LOG(logger, debug, L"Registering DataStream service with service directory");
    // Without a directory the service still exists and getService() returns it, but nothing can
    // look it up by name.
    if (const auto& directory = getServiceDirectory())
        directory->registerService(DidaruzuDovodoro::DataStream::DataStreamServiceV1::REGISTRATION_NAME,
                                   m_service);
}

void DataStreamModule::initialize() {}

void DataStreamModule::shutdown() {
    // Covers a repeated shutdown and one that comes before registerServices.
    if (!m_service)
        return;
    const auto& logger = getLogger();
    if (const auto& directory = getServiceDirectory())
        directory->deregisterService(m_service);
    else
        BRONTHEIM_LOG(logger, warn, L"Unable to de-register as No service directory available");
    // Dropping m_service alone would not be enough: a client may still hold the service, and
    // emptying it makes every later isStreamOn of that client answer false.
    m_service->shutdownStreams();
    m_service.reset();
}

} // namespace DataStream
