// The method table of the RPC server.
#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"

namespace RpcModule {

void RpcMethodTable::registerMethod(const std::string& fullName, RpcMethod method) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_methods[fullName] = std::move(method);
}

bool RpcMethodTable::findMethod(const std::string& fullName, RpcMethod& method) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_methods.find(fullName);
    if (it == m_methods.end())
        return false;
    method = it->second;
    return true;
}

void RpcMethodTable::getMethodNames(std::vector<std::string>& names) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& entry : m_methods)
        names.push_back(entry.first);
}

} // namespace RpcModule
