// The host-link main thread "HC Communicator Main" (PMS node "Harborstaple"): every terminal
// command reaches the management server through it, one at a time; it also runs the retry
// queue, the log senders and the call-home listeners.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkProtocol.h"
#include "lib_vextrel/COMM/ServerLink.h"
#include "lib_vextrel/platform/Pms.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Vextrel {

class TerminalCommand;
class Communicator;
class TerminalCommandRetryQueue;
class HCNotificationThread;
class MasterQueue;

// What the retry queue calls for each command whose pause is over (on the queue's thread).
class TerminalCommandRetryListener {
public:
    virtual ~TerminalCommandRetryListener() = default;
    virtual void resend(std::shared_ptr<TerminalCommand> command) = 0;
};

// Hands a command back to the main thread (sendMessage, priority 0).
class TerminalCommandResendHelper : public TerminalCommandRetryListener {
public:
    void resend(std::shared_ptr<TerminalCommand> command) override;
};

class HCMainThread : public DidaruzuDovodoro::OSIL::Thread, public Vextrel::Comm::ServerLinkMainThread {
public:
    // The communicator is not owned and must outlive the thread. Starts the thread.
    HCMainThread(Communicator* communicator, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~HCMainThread() override;

    // The running instance, or null before it starts and after it is destroyed.
    static HCMainThread* getInstance();

    // Queues a command for this thread (any thread); priority 0 to 2.
    void sendMessage(std::shared_ptr<TerminalCommand> command, uint16_t priority);
    // One-time orderly stop (any thread, repeatable): true when the shutdown message was sent or
    // had been before.
    bool prepForShutdown() override;
    bool isShutdownComplete() override { return isStopRequested() && !isRunning(); }

    // Replace the call-home listener of that kind (ports 1..65535).
    void startTcpNotificationListener(int32_t port);
    void startUdpNotificationListener(int32_t port);
    // True once the listener of that kind (1 TCP, 2 UDP) is bound and listening, within the bound.
    bool waitForNotificationListener(uint32_t kind, uint32_t timeoutMs);

    uint16_t getPmsId() const { return m_pmsId.load(); }
    bool isStopRequested() const { return m_stop.load(); }

    // Logs a document ("<<" sent, ">>" received) when "HC_DebugFlag" > 0, with CDATA and
    // credentials removed.
    void logXml(const std::string& document, bool outgoing);

protected:
    uint32_t run() override;

private:
    void startServerLinkThreads();
    void connectToPms();
    void handleMessage(const PMS_MSG_HEADER& header, int32_t token);
    void processTerminalCommand(int32_t token, uint16_t requester);
    // Parses a successful reply and hands on its action queue or response; the status becomes
    // TRANSFER_FAILURE when the reply is empty, unreadable or carries neither.
    void deliverReply(const std::shared_ptr<TerminalCommand>& command, const std::string& reply,
                      uint16_t requester, int32_t& status);
    // After the first terminal command, whatever its outcome: the start-up messages, once.
    void finishFirstReply();
    bool shouldRetry(const std::shared_ptr<TerminalCommand>& command, int32_t status);
    void sendStartupMessages();
    void sendTerminalProperties(uint16_t type);

    Communicator* m_communicator;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    bool m_fileMode = false;
    std::atomic<uint16_t> m_pmsId{0xFFFF};
    std::unique_ptr<MasterQueue> m_masterQueue;
    std::mutex m_listenerMutex;
    std::unique_ptr<HCNotificationThread> m_tcpListener;
    std::unique_ptr<HCNotificationThread> m_udpListener;
    std::atomic<bool> m_stop{false};
    bool m_firstReplyPending = true;
    std::atomic<bool> m_shuttingDown{false};
    std::mutex m_retryMutex;
    std::shared_ptr<TerminalCommandRetryQueue> m_retryQueue;
};

// Hands a command to the node "Harborstaple" from the sender's node: 0 when sent,
// TRANSFER_FAILURE when the node is unknown or the send fails (the command is then taken back).
int32_t postTerminalCommand(std::shared_ptr<TerminalCommand> command, uint16_t sourceId);

// Installs the host link's factory into the COMM family (communicator and main thread).
void installServerLinkFactory(std::shared_ptr<DidaruzuDovodoro::Logger> logger);

} // namespace Vextrel
