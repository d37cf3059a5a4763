// The "nfc" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcNfcMgmt.h"

#include <utility>

namespace RpcModule {

RpcNfcMgmt::RpcNfcMgmt(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
             std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcNfcMgmt::registerMethods(RpcMethodTable&) {}

} // namespace RpcModule
