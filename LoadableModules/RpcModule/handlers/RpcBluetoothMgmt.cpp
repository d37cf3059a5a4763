// The "bluetooth" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcBluetoothMgmt.h"

#include <utility>

namespace RpcModule {

RpcBluetoothMgmt::RpcBluetoothMgmt(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
             std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcBluetoothMgmt::registerMethods(RpcMethodTable&) {}

} // namespace RpcModule
