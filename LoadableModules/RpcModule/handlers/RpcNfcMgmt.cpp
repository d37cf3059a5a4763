// The "nfc" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcNfcMgmt.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/RpcModule/RpcParams.h"
#include "LoadableModules/VextrelIPM/include/NfcReaderServiceV1.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace RpcModule {

namespace {

constexpr const char* NAMESPACE = "nfc";
constexpr const char* NO_TYPE = "Failed to provide a NFC tag type";

// A member's text; "" when it is absent, null or an empty container.
std::string memberText(const Json::Value& description, const char* name) {
    if (!description.isMember(name))
        return {};
    const Json::Value& value = description[name];
    return isEmptyParam(value) ? std::string() : rpcParamText(value);
}

} // namespace

RpcNfcMgmt::RpcNfcMgmt(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                       std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcNfcMgmt::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "is_reading", this, &RpcNfcMgmt::isReading);
    addMethod(table, NAMESPACE, "simulate_nfc_read", this, &RpcNfcMgmt::simulateNfcRead);
}

std::shared_ptr<NfcReaderServiceV1> RpcNfcMgmt::acquireReader() const {
    auto reader = DidaruzuDovodoro::lookupService<NfcReaderServiceV1>(m_directory.lock(),
                                                                      NfcReaderServiceV1::REGISTRATION_NAME);
    if (!reader)
        throw std::runtime_error("Could not acquire NFC service");
    return reader;
}

void RpcNfcMgmt::isReading(const Json::Value&, Json::Value& response) {
    response["result"] = acquireReader()->isReading();
}

void RpcNfcMgmt::simulateNfcRead(const Json::Value& params, Json::Value& response) {
    const auto reader = acquireReader();
    if (!params.isArray() || params.empty()) {
        response["error"] = "No NFC tag information provided; required to simulate tag read";
        return;
    }
    const NfcTag tag = makeTag(params[0]);
    reader->simulateTagRead(tag);
}

NfcTag RpcNfcMgmt::makeTag(const Json::Value& description) const {
    const bool logging = DidaruzuDovodoro::isLoggingOn(m_logger);
    // A description that is not an object has no type.
    const bool hasType =
        description.isObject() && description.isMember("type") && !isEmptyParam(description["type"]);
    if (!hasType) {
        if (logging)
            m_logger->error(DidaruzuDovodoro::OSIL::widen(NO_TYPE));
        throw std::runtime_error(NO_TYPE);
    }
    const std::string type = rpcParamText(description["type"]);
    NfcTag tag;
    if (type == "headset_emodule") {
        DravoEModuleTagContents contents;
        contents.description = memberText(description, "description");
        contents.serialNumber = memberText(description, "serial_number");
        contents.btAddress = memberText(description, "bt_address");
        if (logging)
            m_logger->info(DidaruzuDovodoro::OSIL::widen(
                "Received Emodule tag. Description: " + contents.description +
                " serial #: " + contents.serialNumber + " bt addr: " + contents.btAddress));
        tag.type = NfcTag::EMODULE_TAG;
        tag.contents = std::move(contents);
    } else if (type == "headband_id") {
        OperatorIdTagContents contents;
        contents.text = memberText(description, "operator_id");
        if (logging)
            m_logger->info(L"Received operator ID tag. Operator ID: " +
                           DidaruzuDovodoro::loggablePeerText(contents.text));
        tag.type = NfcTag::HEADBAND_ID_TAG;
        tag.contents = std::move(contents);
    } else {
        if (logging)
            m_logger->error(DidaruzuDovodoro::OSIL::widen("Unknown tag type: " + type));
        throw std::runtime_error("Unknown tag type provided");
    }
    tag.readTime = DidaruzuDovodoro::OSIL::getTickCount();
    return tag;
}

} // namespace RpcModule
