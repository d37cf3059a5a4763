// The host-link main thread: start-up, the PMS message loop, one terminal command at a time
// through the communicator, the reply delivered or handed to the master queue, failed commands
// resent through the retry queue, and the orderly shutdown of the link's threads.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCMainThread.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/MasterQueue.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalMessageCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalPropertiesCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TimeCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/Communicator.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCNotificationThread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogData.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogFile.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkClock.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/SendLogMessagesCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/TerminalCommandRetryQueue.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/XmlTrace.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Properties.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/platform/Pms.h"

#include <any>
#include <exception>
#include <optional>

namespace Vextrel {

using DidaruzuDovodoro::OSIL::narrow;
using HostLink::Level;
using HostLink::log;

namespace {

constexpr uint16_t MAX_MESSAGE_LENGTH = 4;
constexpr int STARTUP_WAITS = 150;
constexpr uint32_t STARTUP_WAIT_MS = 100;
constexpr uint32_t RECONNECT_PAUSE_MS = 1000;
constexpr uint32_t JOIN_MS = 5000;

std::atomic<HCMainThread*> g_instance{nullptr};

bool configFlag(const char* name) {
    int value = 0;
    CONFIG_getIntParam(name, &value, 0);
    return value == 1;
}

int debugFlag() {
    static const int flag = [] {
        int value = 0;
        CONFIG_getIntParam("HC_DebugFlag", &value, 0);
        return value;
    }();
    return flag;
}

// Parks the command and sends its token; the token is taken back when the send fails.
PMS_STATUS sendParked(const std::shared_ptr<TerminalCommand>& command, uint16_t source, uint16_t destination,
                      uint16_t priority) {
    const int32_t token = PMS_Park(std::any(command));
    const PMS_STATUS status =
        PMS_send(source, destination, PMS_MSG_HC_TERMINAL_COMMAND, &token, sizeof token, priority);
    if (status != PMS_SUCCESS) {
        try {
            PMS_Unpark(token, false);
        } catch (const std::exception&) {
            // Already taken by its receiver.
        }
    }
    return status;
}

// The parked object of the token as T; a token of another type is dropped (and logged).
template <class T>
std::optional<T> unparkAs(int32_t token, const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) {
    try {
        return PMS_UnparkAs<T>(token);
    } catch (const std::bad_any_cast& error) {
        log(logger, Level::Error, "[HCMainThread] Unexpected type received: ", error.what());
        try {
            PMS_Unpark(token, false);
        } catch (const std::exception&) {
        }
    } catch (const std::exception& error) {
        log(logger, Level::Error, "[HCMainThread] Unexpected type received: ", error.what());
    }
    return std::nullopt;
}

} // namespace

void TerminalCommandResendHelper::resend(std::shared_ptr<TerminalCommand> command) {
    if (HCMainThread* instance = HCMainThread::getInstance())
        instance->sendMessage(std::move(command), PMS_PRIORITY_LOW);
}

HCMainThread::HCMainThread(Communicator* communicator, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : Thread(logger, "HC Communicator Main", NORMAL), m_communicator(communicator),
      m_logger(std::move(logger)), m_masterQueue(std::make_unique<MasterQueue>()) {
    log(m_logger, Level::Info, "[HCMainThread] entered constructor");
    m_fileMode = configFlag("DevelopmentMode") || configFlag("VoiceClientMgmtServiceFileMode");
    resume();
}

HCMainThread::~HCMainThread() {
    log(m_logger, Level::Info, "[HCMainThread] Harbor Staple Main Thread Destructor Called");
    prepForShutdown();
    if (!join(JOIN_MS)) {
        // Leaving PMS wakes a receive that the shutdown message did not reach.
        PMS_disconnect(m_pmsId.exchange(PMS_INVALID_ID_NUM));
        join(DidaruzuDovodoro::OSIL::INFINITE_WAIT);
    }
    HCMainThread* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    const uint16_t id = m_pmsId.exchange(PMS_INVALID_ID_NUM);
    if (id != PMS_INVALID_ID_NUM)
        PMS_disconnect(id);
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_tcpListener.reset();
    m_udpListener.reset();
}

HCMainThread* HCMainThread::getInstance() {
    return g_instance.load();
}

void HCMainThread::startServerLinkThreads() {
    g_instance.store(this);
    auto queue = std::make_shared<TerminalCommandRetryQueue>(m_logger,
                                                             std::make_shared<TerminalCommandResendHelper>());
    log(m_logger, Level::Info, "[HCMainThread] Starting retry queue");
    queue->resume();
    {
        std::lock_guard<std::mutex> lock(m_retryMutex);
        m_retryQueue = std::move(queue);
    }
    log(m_logger, Level::Info, "[HCMainThread] Starting the thread that sends log data to Harborstaple");
    HCSendLogData::getInstance(m_logger);
    log(m_logger, Level::Info,
        "[HCMainThread] Starting the thread that sends snapshot or crashdump files to Harborstaple");
    HCSendLogFile::getInstance(m_logger);
}

void HCMainThread::connectToPms() {
    uint16_t id = PMS_INVALID_ID_NUM;
    const PMS_STATUS status = PMS_connect(HOST_LINK_NODE_NAME, MAX_MESSAGE_LENGTH, &id);
    if (status != PMS_SUCCESS) {
        log(m_logger, Level::Error, "[HCMainThread] Failed to connect to PMS with status: ", status);
        id = PMS_INVALID_ID_NUM;
    }
    m_pmsId.store(id);
}

uint32_t HCMainThread::run() {
    log(m_logger, Level::Info, "[HCMainThread] Started the thread");
    startServerLinkThreads();
    connectToPms();
    m_masterQueue->setLogger(m_logger);

    for (int wait = 0; wait < STARTUP_WAITS && !m_shuttingDown.load(); ++wait) {
        HostLink::pause(STARTUP_WAIT_MS);
        PMS_MSG_HEADER header{};
        if (PMS_peekMessage(m_pmsId.load(), &header) == PMS_SUCCESS && header.msgType == PMS_STARTUP_READY)
            break;
    }

    while (!m_stop.load()) {
        PMS_MSG_HEADER header{};
        int32_t token = 0;
        const uint16_t id = m_pmsId.load();
        const PMS_STATUS status = PMS_receiveRaw(id, &header, &token, PMS_WAIT_FOREVER);
        if (status == PMS_SOFTWARE_ERROR || (status == PMS_BAD_ID_ERR && id != PMS_INVALID_ID_NUM)) {
            log(m_logger, Level::Error,
                "[HCMainThread] PMS receive software error, Harbor Staple Thread exiting:");
            break;
        }
        if (status != PMS_SUCCESS) {
            // Not connected (the connect failed): try again after a pause, unless shutting down.
            if (m_shuttingDown.load())
                break;
            HostLink::pause(RECONNECT_PAUSE_MS);
            if (m_pmsId.load() == PMS_INVALID_ID_NUM)
                connectToPms();
            continue;
        }
        log(m_logger, Level::Info, "[HCMainThread] got PMS message of type: ", header.msgType);
        handleMessage(header, token);
    }
    m_stop.store(true);
    return static_cast<uint32_t>(-1);
}

void HCMainThread::handleMessage(const PMS_MSG_HEADER& header, int32_t token) {
    switch (header.msgType) {
    case PMS_STARTUP_READY: {
        log(m_logger, Level::Info,
            "[HCMainThread] received startup ready message ... sending startup messages");
        auto request = RequestTimeCommand::create(m_logger, COMM_getTerminalState());
        request->setRetryOnFailure(true);
        sendMessage(request, PMS_PRIORITY_MEDIUM);
        return;
    }
    case PMS_MSG_HC_SHUTDOWN:
        log(m_logger, Level::Info, "[HCMainThread] Preparing for shutdown - Harbor Staple Run Method");
        m_stop.store(true);
        return;
    default:
        break;
    }
    if (m_fileMode) {
        if (header.msgType == PMS_MSG_HC_TERMINAL_COMMAND || header.msgType == PMS_MSG_HC_TIME_RESPONSE ||
            header.msgType == PMS_MSG_HC_COMMAND_RESPONSE) {
            // The parked object is not delivered anywhere: take it back.
            try {
                PMS_Unpark(token, false);
            } catch (const std::exception&) {
            }
        }
        return;
    }
    switch (header.msgType) {
    case PMS_MSG_HC_CALL_HOME: {
        log(m_logger, Level::Info, "[HCMainThread] Got CALL HOME message from Harborstaple");
        PMS_MSG_HEADER next{};
        if (PMS_peekMessage(m_pmsId.load(), &next) == PMS_SUCCESS)
            return;
        sendMessage(SendTerminalStateCommand::create(COMM_getTerminalState(), m_logger), PMS_PRIORITY_LOW);
        return;
    }
    case PMS_MSG_HC_TERMINAL_COMMAND:
        processTerminalCommand(token, header.srcPmsId);
        return;
    case PMS_MSG_HC_PROPERTIES_REPORT:
    case PMS_MSG_HC_PROPERTIES_REPORT_ALT:
    case PMS_MSG_HC_NETWORK_REPORT:
    case PMS_MSG_HC_NETWORK_REPORT_ALT:
    case PMS_MSG_HC_BATTERY_REPORT:
    case PMS_MSG_HC_DC_POWER_REPORT:
        sendTerminalProperties(header.msgType);
        return;
    case PMS_MSG_ACTION_COMMAND:
        log(m_logger, Level::Info, "[HCMainThread] Got PMS_MSG_ACTION_COMMAND");
        // A content that throws ends this pass, as it does the pass after a reply, not the thread.
        try {
            m_masterQueue->execute();
        } catch (const std::exception& error) {
            log(m_logger, Level::Info, "[HCMainThread] Exception :", error.what());
        }
        return;
    case PMS_MSG_HC_COMMAND_RESPONSE:
        if (header.dataLen == sizeof(int32_t))
            unparkAs<std::shared_ptr<TerminalCommandResponse>>(token, m_logger);
        return;
    case PMS_MSG_HC_TIME_RESPONSE: {
        auto response = unparkAs<std::shared_ptr<TerminalCommandResponse>>(token, m_logger);
        if (!response)
            return;
        auto time = std::dynamic_pointer_cast<RequestTimeResponse>(*response);
        if (!time) {
            log(m_logger, Level::Error, "[HCMainThread] Unexpected type received: not a time response");
            return;
        }
        if (time->getStatus() == TRANSFER_SUCCESS)
            time->setDateAndTime();
        return;
    }
    default: {
        wchar_t name[PMS_MAX_NAME_LEN + 1] = {};
        PMS_getNameFromId(header.srcPmsId, name);
        log(m_logger, Level::Warn, "[HCMainThread] Received unknown message type :", header.msgType,
            " from Sender :", narrow(name));
        return;
    }
    }
}

void HCMainThread::processTerminalCommand(int32_t token, uint16_t requester) {
    auto unparked = unparkAs<std::shared_ptr<TerminalCommand>>(token, m_logger);
    if (!unparked || !*unparked)
        return;
    std::shared_ptr<TerminalCommand> command = std::move(*unparked);

    // A body that cannot be built completes its command (a waiting sender learns of the failure).
    std::optional<std::string> built = command->toXmlOrComplete(requester);
    if (!built) {
        finishFirstReply();
        return;
    }
    std::string document = std::move(*built);
    if (dynamic_cast<SendTerminalConfigCommand*>(command.get()))
        log(m_logger, Level::Info,
            "[HCMainThread] << Terminal Configuration (cci) was sent to Harbor Staple");
    else if (!dynamic_cast<SendLogMessagesCommand*>(command.get()))
        logXml(document, true);

    if (!m_communicator) {
        log(m_logger, Level::Info, "[HCMainThread] Lost the pointer to the communicator.");
        command->onResult(TRANSFER_FAILURE, requester);
        command->onFinished();
        m_stop.store(true);
        return;
    }
    std::string reply;
    int32_t status = m_communicator->sendCommand(std::move(document), reply);
    logXml(reply, false);

    if (command->hasCompletionEvents()) {
        command->signalCompletion(status == TRANSFER_SUCCESS);
        command->onFinished();
        finishFirstReply();
        return;
    }
    if (status == TRANSFER_SUCCESS) {
        deliverReply(command, reply, requester, status);
        command->onResult(status, requester);
        command->onFinished();
        finishFirstReply();
        return;
    }

    if (shouldRetry(command, status)) {
        std::shared_ptr<TerminalCommandRetryQueue> queue;
        {
            std::lock_guard<std::mutex> lock(m_retryMutex);
            queue = m_retryQueue;
        }
        if (queue) {
            queue->add(command);
            log(m_logger, Level::Info, "[HCMainThread] Adding retry message.  Current queue size is ",
                queue->getQueueSize());
            finishFirstReply();
            return;
        }
    }
    log(m_logger, Level::Info, "[HCMainThread] Cleaning up failed message");
    command->onResult(status, requester);
    command->onFinished();
    log(m_logger, Level::Info, "[HCMainThread] Done cleaning up failed message");
    finishFirstReply();
}

void HCMainThread::deliverReply(const std::shared_ptr<TerminalCommand>& command, const std::string& reply,
                                uint16_t requester, int32_t& status) {
    if (reply.empty()) {
        status = TRANSFER_FAILURE;
        return;
    }
    try {
        XMLResponseParser parser;
        parser.setLogger(m_logger);
        parser.parse(reply);
        const std::shared_ptr<XMLResponse> response = parser.getXMLResponse();
        const auto queue = response->getActionQueue();
        const auto commandResponse = response->getCommandResponse();
        if (!queue && !commandResponse) {
            log(m_logger, Level::Info, "[HCMainThread] Neither an Action Item or Command Response");
            status = TRANSFER_FAILURE;
            return;
        }
        if (queue) {
            m_masterQueue->mergeActionQueue(queue, command);
            m_masterQueue->execute();
        }
        if (commandResponse) {
            commandResponse->setStatus(TRANSFER_SUCCESS);
            commandResponse->deliver(command, requester);
        }
    } catch (const std::exception& error) {
        log(m_logger, Level::Info, "[HCMainThread] Exception :", error.what());
        status = TRANSFER_FAILURE;
    }
}

void HCMainThread::finishFirstReply() {
    if (!m_firstReplyPending)
        return;
    m_firstReplyPending = false;
    sendStartupMessages();
}

bool HCMainThread::shouldRetry(const std::shared_ptr<TerminalCommand>& command, int32_t status) {
    const bool timeRequest = dynamic_cast<RequestTimeCommand*>(command.get()) != nullptr;
    const bool retry =
        (status == TRANSFER_HOST_NOT_REACHABLE || status == TRANSFER_TIMEOUT_ERR || timeRequest) &&
        command->isRetryOnFailure();
    if (retry)
        log(m_logger, Level::Info, "[HCMainThread] Should retry message, status = ", status);
    return retry;
}

void HCMainThread::sendStartupMessages() {
    const int32_t state = COMM_getTerminalState();
    sendMessage(SendTerminalStateCommand::create(state, m_logger), PMS_PRIORITY_MEDIUM);
    auto properties = SendTerminalPropertiesCommand::create(state, m_logger);
    properties->addAllGroups();
    sendMessage(properties, PMS_PRIORITY_MEDIUM);
    sendMessage(SendTerminalConfigCommand::create(state, m_logger), PMS_PRIORITY_MEDIUM);
    auto request = GetTerminalPropertiesCommand::create(state, m_logger);
    request->setRetryOnFailure(true);
    sendMessage(request, PMS_PRIORITY_MEDIUM);
}

void HCMainThread::sendTerminalProperties(uint16_t type) {
    auto command = SendTerminalPropertiesCommand::create(COMM_getTerminalState(), m_logger);
    switch (type) {
    case PMS_MSG_HC_NETWORK_REPORT:
    case PMS_MSG_HC_NETWORK_REPORT_ALT: {
        const wchar_t* address = QXLD_GetIPAddress(0);
        command->getRootGroup().setProperty("TerminalIp", narrow(address ? address : L""));
        break;
    }
    case PMS_MSG_HC_BATTERY_REPORT:
        command->addBatteryGroup();
        break;
    case PMS_MSG_HC_DC_POWER_REPORT:
        command->addDcPowerGroup();
        break;
    default:
        break;
    }
    sendMessage(command, PMS_PRIORITY_LOW);
}

void HCMainThread::logXml(const std::string& document, bool outgoing) {
    if (debugFlag() <= 0 || !DidaruzuDovodoro::isLoggingOn(m_logger))
        return;
    for (const std::string& line : HostLink::xmlTraceLines(document, outgoing ? "<<" : ">>"))
        log(m_logger, Level::Info, line);
}

bool HCMainThread::prepForShutdown() {
    if (m_shuttingDown.exchange(true)) {
        log(m_logger, Level::Debug,
            "[HCMainThread] Returning from prepForShutdown() as it has already been invoked.");
        return true;
    }
    log(m_logger, Level::Info, "[HCMainThread] Preparing for shutdown - Harbor Staple Thread");
    if (HCSendLogData* sender = HCSendLogData::existingInstance()) {
        sender->shutdown();
        sender->join(JOIN_MS);
    }
    if (HCSendLogFile* sender = HCSendLogFile::existingInstance()) {
        sender->shutdown();
        sender->join(JOIN_MS);
    }
    if (m_communicator)
        m_communicator->abortTransfers();
    std::shared_ptr<TerminalCommandRetryQueue> queue;
    {
        std::lock_guard<std::mutex> lock(m_retryMutex);
        queue = std::move(m_retryQueue);
    }
    if (queue) {
        queue->stop();
        queue->join(JOIN_MS);
        queue.reset();
    }
    const uint16_t id = m_pmsId.load();
    if (PMS_send(id, id, PMS_MSG_HC_SHUTDOWN, nullptr, 0, PMS_PRIORITY_LOW) == PMS_SUCCESS) {
        log(m_logger, Level::Info, "[HCMainThread] sent PMS_MSG_HC_SHUTDOWN.");
        return true;
    }
    log(m_logger, Level::Error,
        "[HCMainThread] Couldn't send PMS_MSG_HC_SHUTDOWN. Possible shutdown issues may result");
    return false;
}

void HCMainThread::sendMessage(std::shared_ptr<TerminalCommand> command, uint16_t priority) {
    if (m_shuttingDown.load()) {
        log(m_logger, Level::Info, "[HCMainThread] - Shutting down. Not going to send Terminal Command.");
        return;
    }
    const uint16_t id = m_pmsId.load();
    if (sendParked(command, id, id, priority) != PMS_SUCCESS)
        log(m_logger, Level::Info, "[HCMainThread] PMS_Send failed in sendMessage");
}

void HCMainThread::startTcpNotificationListener(int32_t port) {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_tcpListener.reset(); // the old one closes its socket before the new one binds
    m_tcpListener =
        std::make_unique<HCNotificationThread>(HCNotificationThread::TCP, port, m_pmsId.load(), m_logger);
}

void HCMainThread::startUdpNotificationListener(int32_t port) {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_udpListener.reset(); // the old one closes its socket before the new one binds
    m_udpListener =
        std::make_unique<HCNotificationThread>(HCNotificationThread::UDP, port, m_pmsId.load(), m_logger);
}

bool HCMainThread::waitForNotificationListener(uint32_t kind, uint32_t timeoutMs) {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    HCNotificationThread* listener =
        (kind == HCNotificationThread::TCP ? m_tcpListener : m_udpListener).get();
    return listener && listener->waitUntilListening(timeoutMs) && listener->boundPort() != 0;
}

int32_t postTerminalCommand(std::shared_ptr<TerminalCommand> command, uint16_t sourceId) {
    uint16_t node = PMS_INVALID_ID_NUM;
    if (!command || PMS_getIdFromName(HOST_LINK_NODE_NAME, &node) != PMS_SUCCESS)
        return TRANSFER_FAILURE;
    return sendParked(command, sourceId, node, PMS_PRIORITY_LOW) == PMS_SUCCESS ? 0 : TRANSFER_FAILURE;
}

} // namespace Vextrel
