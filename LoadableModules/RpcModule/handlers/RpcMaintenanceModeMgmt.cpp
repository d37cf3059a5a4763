// The "maintenance_mode" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcMaintenanceModeMgmt.h"

#include <utility>

namespace RpcModule {

RpcMaintenanceModeMgmt::RpcMaintenanceModeMgmt(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
             std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcMaintenanceModeMgmt::registerMethods(RpcMethodTable&) {}

} // namespace RpcModule
