// The "dcm" RPC namespace: a client's own lines in the log, and the data streams switched.
#include "LoadableModules/RpcModule/handlers/RpcDcmProcessing.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "LoadableModules/DataStream/include/DataStreamServiceV1.h"
#include "LoadableModules/RpcModule/RpcLogText.h"
#include "LoadableModules/RpcModule/RpcParams.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace RpcModule {

namespace {

const char* const NAMESPACE = "dcm";

unsigned elementCount(const Json::Value& params) {
    return params.isArray() ? params.size() : 0;
}

} // namespace

uint32_t rpcParamUInt(const Json::Value& value) {
    constexpr uint32_t MAX = std::numeric_limits<uint32_t>::max();
    switch (value.type()) {
    case Json::nullValue:
        return 0;
    case Json::booleanValue:
        return value.asBool() ? 1 : 0;
    case Json::intValue:
        if (value.asLargestInt() < 0)
            throw std::runtime_error("Negative integer can not be converted to unsigned integer");
        if (value.asLargestInt() > static_cast<Json::LargestInt>(MAX))
            throw std::runtime_error("integer out of unsigned integer range");
        return static_cast<uint32_t>(value.asLargestInt());
    case Json::uintValue:
        if (value.asLargestUInt() > MAX)
            throw std::runtime_error("integer out of unsigned integer range");
        return static_cast<uint32_t>(value.asLargestUInt());
    case Json::realValue: {
        const double real = value.asDouble();
        if (!(real >= 0.0 && real <= static_cast<double>(MAX)))
            throw std::runtime_error("Real out of unsigned integer range");
        return static_cast<uint32_t>(real);
    }
    default:
        throw std::runtime_error("Type is not convertible to uint");
    }
}

bool rpcParamTruth(const Json::Value& value) {
    switch (value.type()) {
    case Json::nullValue:
        return false;
    case Json::booleanValue:
        return value.asBool();
    case Json::intValue:
        return value.asLargestInt() != 0;
    case Json::uintValue:
        return value.asLargestUInt() != 0;
    case Json::realValue:
        return value.asDouble() != 0.0;
    case Json::stringValue:
        return !value.asString().empty();
    default:
        return !value.empty();
    }
}

RpcDcmProcessing::RpcDcmProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                                   std::shared_ptr<DidaruzuDovodoro::Logger> logger, RpcPublishFunction)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcDcmProcessing::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "dcm_log", this, &RpcDcmProcessing::dcmLog);
    addMethod(table, NAMESPACE, "ds_config", this, &RpcDcmProcessing::dsConfig);
}

void RpcDcmProcessing::dcmLog(const Json::Value& params, Json::Value& response) {
    if (elementCount(params) < 4) {
        response["error"] = "Invalid number of arguments.";
        return;
    }
    const std::wstring level = rpcParamWideText(params, 0);
    const std::wstring thread = rpcParamWideText(params, 1);
    const uint32_t number = rpcParamUInt(params[2]);
    const std::wstring message = rpcParamWideText(params, 3);

    using Write = void (DidaruzuDovodoro::Logger::*)(const std::wstring&);
    Write write = nullptr;
    if (level == L"DCM_DEBUG")
        write = &DidaruzuDovodoro::Logger::debug;
    else if (level == L"DCM_INFO")
        write = &DidaruzuDovodoro::Logger::info;
    else if (level == L"DCM_WARN")
        write = &DidaruzuDovodoro::Logger::warn;
    else if (level == L"DCM_ERROR")
        write = &DidaruzuDovodoro::Logger::error;
    if (write == nullptr) {
        response["error"] = "Invalid log threshold value.";
        return;
    }
    if (DidaruzuDovodoro::isLoggingOn(m_logger))
        ((*m_logger).*write)(L"DCM LOG: [tid " + DidaruzuDovodoro::loggablePeerText(thread) + L"] " +
                             std::to_wstring(number) + L": " +
                             DidaruzuDovodoro::loggablePeerText(message, RPC_LOG_TEXT_LIMIT));
}

void RpcDcmProcessing::dsConfig(const Json::Value& params, Json::Value& response) {
    if (elementCount(params) < 2) {
        response["error"] = "Invalid number of arguments.";
        return;
    }
    const std::wstring name = rpcParamWideText(params, 0);
    const bool on = rpcParamTruth(params[1]);
    using DidaruzuDovodoro::DataStream::DataStreamServiceV1;
    const auto streams = DidaruzuDovodoro::lookupService<DataStreamServiceV1>(
        m_directory.lock(), DataStreamServiceV1::REGISTRATION_NAME);
    if (!streams)
        throw std::runtime_error("Could not acquire data stream interface service");
    streams->setStreamStatus(name, on);
}

} // namespace RpcModule
