// The "nfc" RPC namespace: whether the NFC reader reads, and tags described in JSON handed to it
// as if read.
#pragma once

#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"

#include <memory>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

class NfcReaderServiceV1;
struct NfcTag;

namespace RpcModule {

class RpcNfcMgmt : public RpcJsonCmdNamespaceHandler {
public:
    RpcNfcMgmt(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
               std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void registerMethods(RpcMethodTable& table) override;

    void isReading(const Json::Value& params, Json::Value& response);
    void simulateNfcRead(const Json::Value& params, Json::Value& response);

private:
    std::shared_ptr<NfcReaderServiceV1> acquireReader() const;
    // Throws for a missing or unknown type and for members that are not texts.
    NfcTag makeTag(const Json::Value& description) const;

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace RpcModule
