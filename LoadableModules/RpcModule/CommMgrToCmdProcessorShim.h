// The publish path of the handlers' notifications to the communications manager; the operator
// variant numbers them and adds the operator's name.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace DidaruzuDovodoro {
class EnvironmentServiceV1;
class Logger;
} // namespace DidaruzuDovodoro

namespace RpcModule {

class JsonAsyncNotification;
class RpcCommunicationsMgr;

class CommMgrToCmdProcessorShim {
public:
    explicit CommMgrToCmdProcessorShim(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    virtual ~CommMgrToCmdProcessorShim() = default;

    void setCommMgr(std::shared_ptr<RpcCommunicationsMgr> commMgr);
    // Any thread. Dropped, with a warning, while no communications manager is set.
    virtual void publish(JsonAsyncNotification& notification);

protected:
    // On the publishing thread before the publish lock is taken: may ask services (their locks
    // may be held by a thread that is publishing too). That thread may be one a service tells its
    // listeners on (the speech thread inside a prompt): nothing asked here may wait for a thread
    // that waits for that service, as the voice client's engine waits for the end of speech.
    virtual void addOperatorInfo(JsonAsyncNotification&) {}
    // Under the communications manager's publish lock, just before the text is made, so the
    // numbers go out in send order: asks no service, takes no other lock.
    virtual void number(JsonAsyncNotification&) {}

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;

private:
    std::mutex m_lock;
    std::shared_ptr<RpcCommunicationsMgr> m_commMgr;
};

class OperBrisqueCommMgrToCmdProcessorShim : public CommMgrToCmdProcessorShim {
public:
    // The environment service may be empty: no operator name is added then.
    OperBrisqueCommMgrToCmdProcessorShim(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                         std::shared_ptr<DidaruzuDovodoro::EnvironmentServiceV1> environment);

protected:
    // "operator_name" unless "Operator.Name" is missing or "None".
    void addOperatorInfo(JsonAsyncNotification& notification) override;
    // "sequence_number", counting every notification handed on, wrapping at 2^32.
    void number(JsonAsyncNotification& notification) override;

private:
    std::shared_ptr<DidaruzuDovodoro::EnvironmentServiceV1> m_environment;
    uint32_t m_sequence = 0; // guarded by the publish lock
};

} // namespace RpcModule
