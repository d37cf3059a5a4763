// The notification shims.
#include "LoadableModules/RpcModule/CommMgrToCmdProcessorShim.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/RpcModule/JsonAsyncNotification.h"
#include "LoadableModules/RpcModule/RpcCommunicationsMgr.h"
#include "Main/Environment/EnvironmentServiceV1.h"

namespace RpcModule {

CommMgrToCmdProcessorShim::CommMgrToCmdProcessorShim(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {}

void CommMgrToCmdProcessorShim::setCommMgr(std::shared_ptr<RpcCommunicationsMgr> commMgr) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_commMgr = std::move(commMgr);
}

void CommMgrToCmdProcessorShim::publish(JsonAsyncNotification& notification) {
    std::shared_ptr<RpcCommunicationsMgr> commMgr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        commMgr = m_commMgr;
    }
    if (!commMgr) {
        BRONTHEIM_LOG(m_logger, warn, L"No command processor to publish msg, ignoring");
        return;
    }
    addOperatorInfo(notification);
    commMgr->publish([&] {
        number(notification);
        return notification.toString();
    });
}

OperBrisqueCommMgrToCmdProcessorShim::OperBrisqueCommMgrToCmdProcessorShim(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger,
    std::shared_ptr<DidaruzuDovodoro::EnvironmentServiceV1> environment)
    : CommMgrToCmdProcessorShim(std::move(logger)), m_environment(std::move(environment)) {}

void OperBrisqueCommMgrToCmdProcessorShim::number(JsonAsyncNotification& notification) {
    notification.addMember("sequence_number", m_sequence++);
}

void OperBrisqueCommMgrToCmdProcessorShim::addOperatorInfo(JsonAsyncNotification& notification) {
    if (!m_environment)
        return;
    std::wstring name;
    if (m_environment->getValue(L"Operator.Name", name) && name != L"None")
        notification.addMember("operator_name", DidaruzuDovodoro::OSIL::narrow(name));
}

} // namespace RpcModule
