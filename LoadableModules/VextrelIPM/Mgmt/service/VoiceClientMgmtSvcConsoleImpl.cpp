// The server-backed management service: frame, reports, queries and transfers.
#include "LoadableModules/VextrelIPM/Mgmt/service/VoiceClientMgmtSvcConsoleImpl.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Clock.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/OperatorLoadActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/ListingCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/OperatorConfigCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/SendHeadsetInfoCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalMessageCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalPropertiesCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCMainThread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkProtocol.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpResourceMgr.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpTransfer.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/CallbackFanOut.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/OperatorKey.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/Retry.h"
#include "LoadableModules/VextrelIPM/include/PmsServiceV1.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/COMMutils/COMMUTILS.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/STARTUP/STARTUP.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"

#include <algorithm>
#include <any>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;
namespace OSIL = DidaruzuDovodoro::OSIL;
using Callback = VoiceClientMgmtServiceCallbackV1;

namespace {

// Serves both to build "OperPath" from the operator's key and to check a path received in the
// configuration. With key 42 the path is "vextrel\oper\42".
constexpr const char* OPERATOR_FOLDER_PREFIX = "vextrel\\oper\\";

// Why the server's operator identity is refused (its texts escaped), or nothing: its key
// ("_OperatorPk", and the last part of "OperPath") names the operator's folder, so it must be an
// operator key.
std::optional<std::wstring> refusedOperatorIdentity(const std::map<std::string, std::string>& config) {
    // A name the configuration lacks reads as empty text. Empty text is no operator key, so an
    // absent entry is refused like a malformed one.
    const auto text = [&](const char* name) {
        const auto found = config.find(name);
        return found == config.end() ? std::string() : found->second;
    };
    const std::string key = text("_OperatorPk");
    if (!Vextrel::isOperatorKey(key))
        return L"the server's operator key \"" + DidaruzuDovodoro::loggablePeerText(key) +
               L"\" is not one to ten digits";
    const std::string path = text("OperPath");
    // rfind with position 0 matches only at the start, so this is a starts-with test. It must come
    // first because substr throws when the path is shorter than the prefix. "vextrel\oper\42"
    // leaves "42" and passes; "vextrel\oper\..\x" leaves "..\x" and is refused.
    if (path.rfind(OPERATOR_FOLDER_PREFIX, 0) != 0 ||
        !Vextrel::isOperatorKey(std::string_view(path).substr(std::strlen(OPERATOR_FOLDER_PREFIX))))
        return L"the server's operator path \"" + DidaruzuDovodoro::loggablePeerText(path) +
               L"\" is not \"vextrel\\oper\\\" and an operator key";
    return std::nullopt;
}

constexpr const wchar_t* OWN_NODE = L"VClMgmtSvc";
// The node's id is looked up by this name for each message and not kept between messages, so the
// host link may register after the service has started.
constexpr const wchar_t* HOST_LINK_NODE = L"Harborstaple";
// Bounds one receive. Without a message the loop comes round after this time and tests the stop
// flag again, even if nothing wakes the receive.
constexpr uint32_t RECEIVE_WAIT_MS = 5000;
constexpr size_t RECEIVE_BUFFER_BYTES = 5000;
constexpr uint32_t ERROR_PAUSE_MS = 1000;
// Limit for one join of the receiving thread. Teardown goes on when it runs out, so a thread held
// up in a callback delays shutdown but does not block it for good.
constexpr uint32_t STOP_WAIT_MS = 1000;
constexpr int STARTUP_LOOKUP_RETRIES = 20;
// With 20 retries the startup message waits up to 20 * 100 = 2000 ms for the host link's node,
// plus the time of the lookups themselves.
constexpr uint32_t STARTUP_LOOKUP_PAUSE_MS = 100;

// Reads the number under which an object was parked with PMS; the message carries this number and
// not the object. The length is checked before the copy so that bytes left in the buffer by an
// earlier message are not taken for a token. memcpy is used because the data pointer need not be
// aligned for an int32_t.
int32_t tokenOf(const PMS_MSG_HEADER& header, const void* data) {
    if (header.dataLen < sizeof(int32_t))
        throw std::invalid_argument("no park token in the message");
    int32_t token = 0;
    std::memcpy(&token, data, sizeof token);
    return token;
}

// The folder part of a path up to and including its last separator; empty without one.
std::wstring folderOf(const std::wstring& path) {
    // The separator stays in the result: "d\pkg\1.zip" gives "d\pkg\", while "1.zip" gives an
    // empty text. Both kinds of slash count, whichever comes last.
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

// Turns the 16-byte MD5 digest of the file into hexadecimal text. The download check lowers the
// case of the expected text before comparing it with this one.
std::string md5HexOfFile(const std::wstring& path) {
    unsigned char digest[16] = {};
    OSIL::md5FileDigest(path, digest);
    return OSIL::md5Hex(digest);
}

} // namespace

// The receiving thread: runs the service's receive loop.
class VoiceClientMgmtSvcConsoleImpl::ProcessingThread : public OSIL::Thread {
public:
    // Only prepares the thread. The service calls start() itself once m_processingThread is set,
    // because receiveLoop reaches stopEvent through that member.
    ProcessingThread(VoiceClientMgmtSvcConsoleImpl* service, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
        : Thread(std::move(logger), "HConsole Comm Mgmt Service", NORMAL), m_service(service) {}
    ~ProcessingThread() override { join(STOP_WAIT_MS); }

    // Cuts short the pause that receiveLoop takes after a receive error. It does not end the loop
    // by itself: m_stopRequested does, so the flag has to be set before this event.
    OSIL::Event stopEvent{true, false};

protected:
    uint32_t run() override {
        m_service->receiveLoop();
        return 0;
    }

private:
    // Not owned. The service owns this thread object and joins it while its own members still
    // exist.
    VoiceClientMgmtSvcConsoleImpl* m_service;
};

// One voice-module download into memory on the thread "HTTP Resource Mgr".
class VoiceClientMgmtSvcConsoleImpl::AsyncVoiceModuleRequest : public Vextrel::Listener {
public:
    // Members are initialised in the order of their declaration, so m_url already holds the
    // address when m_request reads it. The parameter url has been moved from by then, which is why
    // m_request is given m_url.
    AsyncVoiceModuleRequest(VoiceClientMgmtSvcConsoleImpl* service, std::wstring url, uint32_t expectedSize,
                            std::shared_ptr<DidaruzuDovodoro::Logger> logger)
        : m_service(service), m_url(std::move(url)),
          m_writer(std::make_shared<Vextrel::MemoryMappedFileWriter>(expectedSize, logger)), m_retry(logger),
          m_request(narrow(m_url), logger) {
        // The start comes last in the constructor because the download's thread may call
        // onComplete at once, and that uses the service pointer, the address and the writer.
        m_request.start(m_retry, *m_writer, *this);
    }
    // Stops the download and waits for its thread, so onComplete never outlives the request.
    ~AsyncVoiceModuleRequest() override {
        // Cancelling first ends a pause between attempts at once and makes the next retry decision
        // false. Stopping first could mean waiting through a pause of several seconds.
        m_retry.cancelRetries();
        m_request.stop();
    }

    // Runs when the download ends, whether it succeeded or not. The writer is passed on as a
    // shared pointer and this object's reference is dropped afterwards, so the memory lives on
    // only as long as a receiver keeps its own reference.
    void onComplete(bool succeeded) override {
        m_service->voiceModuleLoadComplete(succeeded, m_url, m_writer);
        m_writer.reset();
    }
    // Does not wait for the download's thread, so it may be called from a completion running on
    // that very thread. A transfer in progress is left alone; only further attempts are prevented.
    void stopRetrying() { m_retry.cancelRetries(); }

private:
    VoiceClientMgmtSvcConsoleImpl* m_service;
    std::wstring m_url;
    std::shared_ptr<Vextrel::MemoryMappedFileWriter> m_writer;
    Vextrel::TaskOperLoadRetry m_retry;
    Vextrel::HttpResourceMgrAsyncRequest m_request; // last: destroyed first
};

// Registers a download's retry policy for the time of the download; one made while the service
// stops is cancelled at once.
class VoiceClientMgmtSvcConsoleImpl::ActiveRetry {
public:
    ActiveRetry(VoiceClientMgmtSvcConsoleImpl& service, Vextrel::Retry& retry)
        : m_service(service), m_retry(retry) {
        // Adding the policy and testing the stop flag happen under one lock, and the service's
        // destructor sets the flag and walks the list under the same lock. A policy is therefore
        // either in the list when the destructor cancels, or it sees the flag here. Separate locks
        // would leave a gap in which a download could go on retrying during shutdown.
        std::lock_guard<std::mutex> lock(m_service.m_retryMutex);
        m_service.m_activeRetries.push_back(&m_retry);
        if (m_service.m_stopRequested)
            m_retry.cancelRetries();
    }
    // Takes the address out of the list before the policy goes away. For that the ActiveRetry must
    // be declared after its policy, since locals are destroyed in reverse order; otherwise the
    // service's destructor could call a policy that no longer exists.
    ~ActiveRetry() {
        std::lock_guard<std::mutex> lock(m_service.m_retryMutex);
        auto& active = m_service.m_activeRetries;
        active.erase(std::remove(active.begin(), active.end(), &m_retry), active.end());
    }
    ActiveRetry(const ActiveRetry&) = delete;
    ActiveRetry& operator=(const ActiveRetry&) = delete;

private:
    VoiceClientMgmtSvcConsoleImpl& m_service;
    Vextrel::Retry& m_retry;
};

// Connects to PMS, starts the receiving thread and then the communicator named by the caller. A
// failed connection is only logged and leaves the own id at PMS_INVALID_ID_NUM; a failed thread or
// an unknown communicator name throws. Since the destructor does not run for an object whose
// constructor throws, each throwing path undoes the earlier steps itself.
VoiceClientMgmtSvcConsoleImpl::VoiceClientMgmtSvcConsoleImpl(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::shared_ptr<DidaruzuDovodoro::PmsServiceV1> pms,
    std::wstring communicatorName)
    : m_logger(std::move(logger)), m_pms(std::move(pms)), m_communicatorName(std::move(communicatorName)),
      m_ticks([] { return OSIL::getTickCount(); }), m_lookupPause([](uint32_t ms) { OSIL::sleepMs(ms); }) {
    BRONTHEIM_LOG(m_logger, info, L"VoiceClientMgmt Service (Console version) was created");
    uint16_t ownId = PMS_INVALID_ID_NUM;
    if (m_pms && m_pms->connect(OWN_NODE, 4, &ownId) == PMS_SUCCESS) {
        m_ownPmsId = ownId;
    } else {
        BRONTHEIM_LOG(m_logger, error, L"Failed to connect to PMS");
    }
    try {
        // The thread object is stored before it is started, because the loop uses
        // m_processingThread from its own thread.
        m_processingThread = std::make_unique<ProcessingThread>(this, m_logger);
    } catch (const std::exception&) {
        BRONTHEIM_LOG(m_logger, error, L"Harborstaple mgmt service failed to create a processing thread");
        if (m_ownPmsId != PMS_INVALID_ID_NUM)
            m_pms->disconnect(m_ownPmsId);
        throw std::runtime_error("VoiceClientMgmtSvcConsoleImpl::VoiceClientMgmtSvcConsoleImpl: failed to "
                                 "create a processing thread");
    }
    m_processingThread->start();

    // The communication family makes the communicator and the link's main thread through it.
    Vextrel::installServerLinkFactory(m_logger);
    // The name is compared in lower case, so "HTTP" and "http" choose the same communicator. Other
    // names, an empty one included, end in the exception below.
    const std::wstring name = OSIL::toLower(m_communicatorName);
    if (name == L"proxy") {
        BRONTHEIM_LOG(m_logger, info,
                      L"VoiceClientMgmt Service (Console version) created proxy communicator");
        COMM_startProxyCommunicator();
    } else if (name == L"http") {
        BRONTHEIM_LOG(m_logger, info, L"VoiceClientMgmt Service (Console version) created http communicator");
        COMM_startHttpCommunicator();
    } else {
        BRONTHEIM_LOG(m_logger, error, L"Harborstaple mgmt service got invalid communicator name");
        // The flag goes first, so that a loop woken by the event or by the disconnect finds it set
        // and leaves. Only then is the thread joined; it must be gone before the exception
        // destroys the members it uses.
        m_stopRequested = true;
        m_processingThread->stopEvent.set();
        if (m_ownPmsId != PMS_INVALID_ID_NUM)
            m_pms->disconnect(m_ownPmsId);
        m_processingThread->join(STOP_WAIT_MS);
        m_processingThread.reset();
        throw std::runtime_error(
            "VoiceClientMgmtSvcConsoleImpl::VoiceClientMgmtSvcConsoleImpl: invalid communicator name");
    }
}

// Teardown sends its signals first and waits afterwards: flag and retries, event, disconnect, then
// the join, the voice-module download and finally the thread object, whose destructor joins once
// more. A task-package or template download runs on the receiving thread, so its retries must be
// cancelled before that join or the join would run out its time.
VoiceClientMgmtSvcConsoleImpl::~VoiceClientMgmtSvcConsoleImpl() {
    // The loop tests the flag after every receive; the disconnect wakes a receive in progress,
    // and a download waiting between attempts ends with its retries cancelled.
    {
        // The same mutex guards registration in ActiveRetry, so no download can slip in between
        // the setting of the flag and the cancelling of the listed policies. It also keeps the
        // listed pointers valid during the loop.
        std::lock_guard<std::mutex> lock(m_retryMutex);
        m_stopRequested = true;
        for (Vextrel::Retry* retry : m_activeRetries)
            retry->cancelRetries();
    }
    if (m_processingThread)
        m_processingThread->stopEvent.set();
    if (m_ownPmsId != PMS_INVALID_ID_NUM) {
        // An exception that left a destructor would end the process, so it is caught and logged
        // and the remaining steps still run.
        try {
            m_pms->disconnect(m_ownPmsId);
        } catch (...) {
            BRONTHEIM_LOG(m_logger, warn, L"VClientConsoleMgmt PMS disconnect threw... Continuing");
        }
        m_ownPmsId = PMS_INVALID_ID_NUM;
    }
    if (m_processingThread && !m_processingThread->join(STOP_WAIT_MS))
        BRONTHEIM_LOG(m_logger, warn, L"Failed to exit VClientConsoleMgmtProcessing thread");
    // The request is moved out under the lock but destroyed after the lock is released. Its
    // destructor waits for the download's thread, whose completion may call
    // cancelVoiceModuleRetries and need the same mutex; waiting with the lock held would deadlock.
    std::unique_ptr<AsyncVoiceModuleRequest> voiceModuleRequest;
    {
        std::lock_guard<std::mutex> lock(m_voiceModuleMutex);
        voiceModuleRequest = std::move(m_currentVoiceModuleRequest);
    }
    voiceModuleRequest.reset();
    m_processingThread.reset();
}

// The clock is exchanged under m_mutex because the pending table calls it while holding that
// mutex. The function given must therefore not call back into anything that takes m_mutex.
void VoiceClientMgmtSvcConsoleImpl::setTickSource(std::function<uint32_t()> ticks) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ticks = std::move(ticks);
}

// Hands one completion to the registered callbacks, newest first, with the operation's name for
// the log. Callers release m_mutex and clear their pending entry beforehand, so a callback may
// start the next request of the same kind without being refused for the one just finished.
template <class Completion>
void VoiceClientMgmtSvcConsoleImpl::complete(const char* operation, Completion completion) {
    const std::string name = std::string("VoiceClientMgmtSvcConsoleImpl::") + operation;
    MgmtService::fanOut(callbacksNewestFirst(), m_logger, name.c_str(), completion);
}

// ---- receive loop and dispatch ----------------------------------------------------------------

void VoiceClientMgmtSvcConsoleImpl::receiveLoop() {
    // One buffer serves every receive of the loop, so process has to copy whatever it needs from
    // the data before it returns.
    std::vector<unsigned char> buffer(RECEIVE_BUFFER_BYTES);
    while (!m_stopRequested) {
        PMS_MSG_HEADER header{};
        // Without a PMS service the status is set to PMS_SOFTWARE_ERROR, which ends the loop in
        // the first round instead of calling through a null pointer.
        const PMS_STATUS status =
            m_pms ? m_pms->receive(m_ownPmsId, &header, buffer.data(), RECEIVE_WAIT_MS) : PMS_SOFTWARE_ERROR;
        // Tested again because the receive may have been woken by the shutdown. A message that
        // arrives while the service stops is dropped and no callback is run for it.
        if (m_stopRequested)
            break;
        // This status ends the thread for good. Later messages are no longer dispatched, so
        // requests handed over afterwards get no answer through this loop.
        if (status == PMS_SOFTWARE_ERROR) {
            BRONTHEIM_LOG(
                m_logger, info,
                L"VCMS Processing thread received PMS_SOFTWARE_ERROR.  Exiting VCMS Processing thread.");
            break;
        }
        if (status == PMS_NO_MESSAGE) {
            // The table is looked at under its lock and the line is logged outside it. Entries
            // older than the pending window count here too, since the test is only whether the
            // table is empty.
            bool pending = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                pending = !m_pendingRequests.empty();
            }
            if (pending)
                BRONTHEIM_LOG(m_logger, debug, L"Waiting for Harborstaple response...");
            continue;
        }
        if (status != PMS_SUCCESS) {
            BRONTHEIM_LOG(m_logger, error, L"PMS_receive error: " + std::to_wstring(status));
            // Without a node every receive fails at once: pause rather than spin.
            m_processingThread->stopEvent.waitForSingle(ERROR_PAUSE_MS);
            continue;
        }
        // The catch stands around a single message, so a bad message or a throwing step costs that
        // message and the loop goes on with the next one.
        try {
            process(&header, buffer.data());
        } catch (const std::exception& error) {
            // The completions run here: their exceptions may carry what the server sent.
            BRONTHEIM_LOG(m_logger, error,
                          L"VoiceClientMgmtSvcConsoleImpl::process: " +
                              DidaruzuDovodoro::loggablePeerText(std::string_view(error.what())));
        }
    }
}

// Dispatches one message on the receiving thread. Most bodies are a park token or a result code,
// and the objects themselves are fetched with unpark. Downloads and callbacks run inside this
// call, so the next message waits until they are done. The loop ignores the returned status; it
// matters only to a direct caller.
int32_t VoiceClientMgmtSvcConsoleImpl::process(const PMS_MSG_HEADER* header, const void* data) {
    if (header == nullptr || data == nullptr)
        throw std::invalid_argument("PMS message header and body cannot be NULL!");
    switch (header->msgType) {
    case Vextrel::OperatorLoadActionItem::PMS_MSG_OPERATOR_LOAD_COMMAND:
        BRONTHEIM_LOG(m_logger, warn, L"TBD: populate handler block for OperatorLoadActionItem");
        // Operator loads are the dialogue's; a parked item sent here is only released, so it does
        // not stay parked for the life of the process.
        if (header->dataLen >= sizeof(int32_t)) {
            // Called with true, unpark leaves the item in place so that its type can be tested
            // first; the pointer form of any_cast gives null for another type instead of throwing.
            // Only an operator load is then taken out by the second call. A short message or an
            // unknown token has nothing to release, so the exception is swallowed.
            try {
                std::any parked = m_pms->unpark(tokenOf(*header, data), true);
                if (std::any_cast<std::shared_ptr<Vextrel::OperatorLoadActionItem>>(&parked))
                    m_pms->unpark(tokenOf(*header, data), false);
            } catch (const std::exception&) {
            }
        }
        return 0;
    case Vextrel::LoadTaskActionItem::PMS_MSG_HARBORSTAPLE_TASK_LOAD_COMMAND: {
        std::shared_ptr<Vextrel::LoadTaskActionItem> item;
        // The item is taken out of the parking place for good. A message without a token, or an
        // object of another type, throws inside this block and ends with status 2. In that case no
        // callback runs and the pending entry stays until its window has passed.
        try {
            const std::any parked = m_pms->unpark(tokenOf(*header, data), false);
            item = std::any_cast<std::shared_ptr<Vextrel::LoadTaskActionItem>>(parked);
        } catch (const std::exception& error) {
            BRONTHEIM_LOG(m_logger, error, L"Unexpected type received: " + widen(error.what()));
            return 2;
        }
        // The download blocks this thread, retry pauses included. An empty item is not filtered
        // out here: the download function turns it into MGMT_STATUS_NOT_COMPLETED, so the
        // callbacks still hear of it.
        const int32_t status = downloadTaskPackageFile(item);
        clearPending(TASK_PACKAGE);
        complete("process", [status](Callback& c) { c.taskPackageComplete(status); });
        return status;
    }
    case Vextrel::PMS_MSG_HC_COMMAND_RESPONSE:
        // A message too short for a token is passed on as null, so the handler logs it and does
        // not read bytes that belong to an earlier message.
        handleTerminalCommandResponse(header->dataLen >= sizeof(int32_t) ? data : nullptr);
        return 0;
    case Vextrel::PMS_MSG_HC_OPER_CONFIG_STORED:
    case Vextrel::PMS_MSG_HC_TEMPLATES_STORED: {
        // The result stays 0 when the message is too short to hold one and is then judged like a
        // received 0.
        int32_t result = 0;
        if (header->dataLen >= sizeof result)
            std::memcpy(&result, data, sizeof result);
        const int32_t status =
            result == Vextrel::TRANSFER_SUCCESS ? MGMT_STATUS_OK : MGMT_STATUS_NOT_COMPLETED;
        // Both stored messages carry the same kind of result. The message type decides which
        // pending entry is released and which callback hears of it.
        if (header->msgType == Vextrel::PMS_MSG_HC_OPER_CONFIG_STORED) {
            clearPending(STORE_CONFIG);
            complete("process", [status](Callback& c) { c.storeOperConfigComplete(status); });
        } else {
            clearPending(STORE_TEMPLATE);
            complete("process", [status](Callback& c) { c.storeOperTemplateComplete(status); });
        }
        return status;
    }
    case Vextrel::PMS_MSG_HC_TERMINAL_COMMAND: {
        // Starts as the invalid id and is tested below, so a failed lookup does not let a sender
        // pass for the host link.
        uint16_t hostLink = PMS_INVALID_ID_NUM;
        m_pms->getIdFromName(HOST_LINK_NODE, &hostLink);
        // A command from another node is passed on with its original sender and priority, so the
        // host link sees who asked and not this service. Only the token travels; the command
        // object stays parked for the receiver to take out.
        if (header->srcPmsId != hostLink || hostLink == PMS_INVALID_ID_NUM) {
            m_pms->send(header->srcPmsId, hostLink, header->msgType, data, header->dataLen, header->priority);
            return 0;
        }
        try {
            // A command coming from the host link itself has no handler here. It is still taken
            // out so that it does not stay parked, and the cast serves only to choose between the
            // two log lines: it throws for another type.
            const std::any parked = m_pms->unpark(tokenOf(*header, data), false);
            std::any_cast<std::shared_ptr<Vextrel::TerminalCommand>>(parked);
            BRONTHEIM_LOG(m_logger, error, L"Unknown message from Harborstaple.");
        } catch (const std::exception& error) {
            BRONTHEIM_LOG(m_logger, error, L"Unexpected type received: " + widen(error.what()));
        }
        return 0;
    }
    default:
        BRONTHEIM_LOG(m_logger, debug,
                      L"VoiceClientMgmtSvcConsoleImpl::process: rcvd. unk. PMS msg.  type=" +
                          std::to_wstring(header->msgType) + L" from id=" +
                          std::to_wstring(header->srcPmsId));
        return 0;
    }
}

// Takes the parked response and finds out by its dynamic type which request it answers. The
// branches share one order: build the result, release the pending entry, then tell the callbacks.
// This runs on the receiving thread, and the template branch also downloads a file before it
// completes.
void VoiceClientMgmtSvcConsoleImpl::handleTerminalCommandResponse(const void* data) {
    std::shared_ptr<Vextrel::TerminalCommandResponse> response;
    try {
        if (data == nullptr)
            throw std::invalid_argument("no park token in the message");
        int32_t token = 0;
        std::memcpy(&token, data, sizeof token);
        response =
            std::any_cast<std::shared_ptr<Vextrel::TerminalCommandResponse>>(m_pms->unpark(token, false));
        // A parked shared pointer may be of the right type and still be null, which the cast does
        // not notice, so it is tested separately.
        if (!response)
            throw std::invalid_argument("empty response");
    } catch (const std::exception& error) {
        // Without a usable response the kind of request is unknown, so no pending entry is
        // released and no callback runs. The request concerned can be repeated once its window has
        // passed.
        BRONTHEIM_LOG(m_logger, error, L"Unexpected type received: " + widen(error.what()));
        return;
    }
    const char* const operation = "handleTerminalCommandResponse";
    const int32_t result = response->getStatus();
    // Builds the list the callbacks receive. After a failed transfer the list is empty but not
    // null; null is what callbacks get when the request could not be handed over at all, so they
    // must cope with both.
    auto listOf = [result](const Vextrel::ResponseItemList& items) {
        auto list = std::make_shared<std::vector<Callback::ResponseData>>();
        if (result == Vextrel::TRANSFER_SUCCESS)
            for (const auto& item : items)
                list->push_back({widen(item.key), widen(item.spokenName), widen(item.pin)});
        return list;
    };
    const int32_t listStatus = result == Vextrel::TRANSFER_SUCCESS ? MGMT_STATUS_OK : MGMT_STATUS_FAILED;
    // The first type that fits wins. A new response class derived from one of those tested here
    // has to be tested before its base, or the base's branch would take it.
    if (const auto tasks = std::dynamic_pointer_cast<Vextrel::GetTaskPackageListingResponse>(response)) {
        const auto list = listOf(tasks->getTaskPackages());
        clearPending(TASK_LIST);
        complete(operation, [&](Callback& c) { c.taskListComplete(listStatus, list); });
    } else if (const auto teams = std::dynamic_pointer_cast<Vextrel::GetTeamListResponse>(response)) {
        const auto list = listOf(teams->getTeams());
        clearPending(TEAMS);
        complete(operation, [&](Callback& c) { c.operTeamsComplete(listStatus, list); });
    } else if (const auto operators = std::dynamic_pointer_cast<Vextrel::GetOperatorTeamResponse>(response)) {
        const auto list = listOf(operators->getOperators());
        clearPending(OPERATORS);
        complete(operation, [&](Callback& c) { c.operListComplete(listStatus, list); });
    } else if (const auto templates =
                   std::dynamic_pointer_cast<Vextrel::GetVoiceTemplateResponse>(response)) {
        // The response names no local file. The destination was stored when the request was sent,
        // under the operator's key and the template version, and stays empty if none is found.
        std::wstring destination;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // An exact match is tried first. Failing that, a single waiting destination is taken,
            // since the answer can then belong only to it; with two waiting and no match, neither
            // is chosen and the request ends as failed.
            auto found = m_templateDestinations.find({templates->getOperatorKey(), templates->getVersion()});
            if (found == m_templateDestinations.end() && m_templateDestinations.size() == 1)
                found = m_templateDestinations.begin(); // an answer that names its request otherwise
            if (found != m_templateDestinations.end()) {
                destination = found->second;
                // Each stored destination serves one answer. Left in the table, it could make the
                // single-entry rule above pick the wrong file or stop applying.
                m_templateDestinations.erase(found);
            }
        }
        // The download runs after m_mutex has been released, because it can block through many
        // retries and other threads need the pending table meanwhile. A failed answer or an
        // unknown destination skips it and keeps MGMT_STATUS_FAILED.
        int32_t status = MGMT_STATUS_FAILED;
        if (result == Vextrel::TRANSFER_SUCCESS && !destination.empty())
            status = downloadOperatorTemplateFile(templates->getUrl(), destination);
        clearPending(TEMPLATES);
        complete(operation, [status](Callback& c) { c.templatePackageComplete(status); });
    } else if (const auto config =
                   std::dynamic_pointer_cast<Vextrel::GetOperatorConfigurationResponse>(response)) {
        // Created in every case, so after a failed answer the callbacks get an empty map and not a
        // null one. Only a request that could not be handed over completes with null.
        auto map = std::make_shared<std::map<std::string, std::string>>();
        Callback::RecentOperators recent;
        int32_t status = MGMT_STATUS_FAILED;
        if (result == Vextrel::TRANSFER_SUCCESS) {
            *map = config->getConfigParams();
            // Values the response offers through its own accessors, put under the names the
            // configuration map uses. They supplement the parameters already copied into the map.
            const std::pair<const char*, std::string> added[] = {
                {"OperatorId", config->getOperatorId()},
                {"OperName", config->getOperatorSpokenName()},
                {"OperPath", OPERATOR_FOLDER_PREFIX + config->getOperatorPK()},
                {"_OperatorPk", config->getOperatorPK()},
                {"_OperatorHeadsetId", config->getParam("headsetid")},
                {"AtboTaskPackagePk", config->getTaskPackageId()},
                {"AtboTaskPackageSpokenName", config->getTaskPackageSpokenName()},
                {"AtboTaskPackageUrl", config->getTaskPackageUrl()},
                {"AtboTaskPackageMd5", config->getTaskPackageMd5()},
                {"AtboTaskPackageSizeBytes", config->getTaskPackageSize()},
                {"AvboLoadVoiceModuleUrl", config->getVoiceModuleUrl()},
                {"AvboLoadVoiceModuleMd5", config->getVoiceModuleMd5()},
                {"AvboLoadVoiceModuleFilename", config->getVoiceModuleFileName()},
                {"AvboLoadVoiceModuleSize", config->getVoiceModuleSize()},
            };
            // emplace leaves an existing entry alone, so a parameter the server sent under one of
            // these names wins. If the parameters hold "OperName", the spoken name from the
            // accessor is not used. "_OperatorPk" and "OperPath" can therefore come from either
            // source.
            for (const auto& [key, value] : added)
                map->emplace(key, value);
            recent = config->getRecentHeadsetOperators();
            status = MGMT_STATUS_OK;
            // Tested on the finished map because the identity may come from the parameters as well
            // as from the accessors. A refusal empties both the map and the recent operators, so
            // the callbacks get no part of the configuration along with the failed status.
            if (const std::optional<std::wstring> refused = refusedOperatorIdentity(*map)) {
                BRONTHEIM_LOG(m_logger, error, L"Operator configuration refused: " + *refused);
                map->clear();
                recent.reset();
                status = MGMT_STATUS_FAILED;
            }
        } else if (result == Vextrel::TRANSFER_FILE_NOT_FOUND_ERR) {
            // A configuration the server does not have gets its own status, so a callback can tell
            // it from a failed transfer.
            status = MGMT_STATUS_CONFIG_NOT_FOUND;
        }
        clearPending(OPERATOR_CONFIG);
        complete(operation, [&](Callback& c) { c.getOperConfigComplete(status, map, recent); });
    } else if (std::dynamic_pointer_cast<Vextrel::GetTaskPackageResponse>(response)) {
        // The package itself is downloaded when process receives the task-load message. A
        // successful response is therefore logged as unexpected, yet it still releases the request
        // and completes it.
        clearPending(TASK_PACKAGE);
        if (result == Vextrel::TRANSFER_SUCCESS)
            BRONTHEIM_LOG(m_logger, warn,
                          L"Got a successful GetTaskPackageResponse in VCMgmtSvc - unexpected");
        const int32_t status = result == Vextrel::TRANSFER_SUCCESS ? MGMT_STATUS_OK : MGMT_STATUS_FAILED;
        complete(operation, [status](Callback& c) { c.taskPackageComplete(status); });
    } else
        BRONTHEIM_LOG(m_logger, warn, L"unknown terminal command response");
}

// ---- hand-over to the host link ---------------------------------------------------------------

bool VoiceClientMgmtSvcConsoleImpl::sendServerLinkMessage(uint16_t messageType, uint16_t priority) {
    uint16_t hostLink = PMS_INVALID_ID_NUM;
    PMS_STATUS status = m_pms->getIdFromName(HOST_LINK_NODE, &hostLink);
    // Only the startup message waits for the host link, whose main thread notifyStartupReady has
    // started just before. The other messages fail at the first unsuccessful lookup, so their
    // callers are not held up. With the first lookup there are at most 1 + 20 = 21.
    if (status != PMS_SUCCESS && messageType == PMS_STARTUP_READY) {
        for (int attempt = 0; attempt < STARTUP_LOOKUP_RETRIES && status != PMS_SUCCESS; ++attempt) {
            m_lookupPause(STARTUP_LOOKUP_PAUSE_MS);
            status = m_pms->getIdFromName(HOST_LINK_NODE, &hostLink);
        }
        if (status != PMS_SUCCESS) {
            BRONTHEIM_LOG(m_logger, error,
                          L"Failed to get Harborstaple pmsid, status: " + std::to_wstring(status) +
                              L"  retry count: " + std::to_wstring(STARTUP_LOOKUP_RETRIES));
            return false;
        }
    }
    if (status != PMS_SUCCESS) {
        BRONTHEIM_LOG(m_logger, error,
                      L"Failed to get Harborstaple pmsid, status: " + std::to_wstring(status));
        return false;
    }
    // These messages have no body; the type alone tells the host link what has changed.
    status = m_pms->send(m_ownPmsId, hostLink, messageType, nullptr, 0, priority);
    if (status != PMS_SUCCESS) {
        BRONTHEIM_LOG(m_logger, error,
                      L"Failed to send Harborstaple message, status: " + std::to_wstring(status));
        return false;
    }
    return true;
}

// Parks the command, sends its token to the host link and returns the PMS status. Callers take 0
// for success and complete the request themselves otherwise. Success means only that the message
// was handed over; the answer comes later through the receiving thread.
int32_t
VoiceClientMgmtSvcConsoleImpl::forwardTerminalCommand(std::shared_ptr<Vextrel::TerminalCommand> command) {
    uint16_t hostLink = PMS_INVALID_ID_NUM;
    // The lookup comes before the parking, so when the host link is absent there is nothing to
    // take back.
    PMS_STATUS status = m_pms->getIdFromName(HOST_LINK_NODE, &hostLink);
    if (status != PMS_SUCCESS) {
        BRONTHEIM_LOG(m_logger, error,
                      L"Failed to get Harborstaple pmsid, status: " + std::to_wstring(status));
        return static_cast<int32_t>(status);
    }
    // The message holds just the four bytes of the token; the command object waits in the parking
    // place until the receiver takes it. The local pointer is empty after the move and must not be
    // used below.
    const int32_t token = m_pms->park(std::any(std::move(command)));
    status = m_pms->send(m_ownPmsId, hostLink, Vextrel::PMS_MSG_HC_TERMINAL_COMMAND, &token, sizeof token, 0);
    if (status != PMS_SUCCESS) {
        m_pms->unpark(token, false); // nobody else will take it
        BRONTHEIM_LOG(m_logger, error,
                      L"Failed to send Harborstaple command, status: " + std::to_wstring(status));
    }
    return static_cast<int32_t>(status);
}

// The second way to the host link. It leaves parking and sending to postTerminalCommand and can
// name another node as the requester, while forwardTerminalCommand sends under the service's own
// id.
int32_t VoiceClientMgmtSvcConsoleImpl::postToHostLink(std::shared_ptr<Vextrel::TerminalCommand> command,
                                                      uint16_t requester) {
    return Vextrel::postTerminalCommand(std::move(command), requester);
}

// Sends a message to the service's own node, so that process handles it on the receiving thread
// and not on the caller's. A body holding a park token must belong to an object parked beforehand.
// Returns 0 once the message is sent and 2 otherwise.
int32_t VoiceClientMgmtSvcConsoleImpl::postMessage(uint16_t messageType, const void* data, uint16_t length) {
    return m_pms->send(PMS_INVALID_ID_NUM, m_ownPmsId, messageType, data, length, 0) == PMS_SUCCESS ? 0 : 2;
}

int32_t VoiceClientMgmtSvcConsoleImpl::terminalStatusState() const {
    return COMM_getTerminalState();
}

// ---- pending table and checks -----------------------------------------------------------------

bool VoiceClientMgmtSvcConsoleImpl::isPendingLocked(int32_t kind) const {
    // The caller must hold m_mutex. An entry counts as pending only while it is younger than
    // PENDING_WINDOW_MS, so an answer that never comes blocks its kind of request for that time
    // and not for good. An expired entry may still be in the table.
    const auto found = m_pendingRequests.find(kind);
    return found != m_pendingRequests.end() && m_ticks() - found->second < PENDING_WINDOW_MS;
}

// Sets the time without looking at an earlier entry, so a repeated request starts the window anew
// and is not refused. Use reservePending where two requests of one kind must exclude each other.
void VoiceClientMgmtSvcConsoleImpl::markPending(int32_t kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingRequests[kind] = m_ticks();
}

// Tests and enters the kind under one lock, so of two threads asking at the same time only one
// gets true. An expired entry is simply overwritten.
bool VoiceClientMgmtSvcConsoleImpl::reservePending(int32_t kind, bool throwWhenPending) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!isPendingLocked(kind)) {
            m_pendingRequests[kind] = m_ticks();
            return true;
        }
    }
    // Reached after the lock's block has closed, because verifyNoPendingRequest locks the same
    // mutex and std::mutex cannot be locked twice by one thread. It logs and throws. Should the
    // other request have finished in between, it returns and the result here is still false.
    if (throwWhenPending)
        verifyNoPendingRequest(kind);
    return false;
}

// Erasing an absent kind does nothing, so a late or repeated answer does no harm to the table.
void VoiceClientMgmtSvcConsoleImpl::clearPending(int32_t kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingRequests.erase(kind);
}

// Only tests and enters nothing; entries are made by reservePending and markPending. The lock
// covers just the lookup, so logging and the exception happen without it.
void VoiceClientMgmtSvcConsoleImpl::verifyNoPendingRequest(int32_t kind) {
    bool pending = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pending = isPendingLocked(kind);
    }
    if (!pending)
        return;
    BRONTHEIM_LOG(m_logger, error, L"Previous request still pending for request: " + std::to_wstring(kind));
    throw std::runtime_error(
        "VoiceClientMgmtSvcConsoleImpl::verifyNoPendingRequest: Previous request still pending");
}

// The quiet counterpart of verifyNoPendingRequest: it reports a pending request by its return
// value and a debug text, for a caller that drops a repeated request and does not treat it as an
// error.
bool VoiceClientMgmtSvcConsoleImpl::sameRequestIsPending(int32_t kind) {
    bool pending = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pending = isPendingLocked(kind);
    }
    if (pending)
        FLDBUG_sendString(
            L"VoiceClientMgmtSvcConsoleImpl::sameRequestIsPending: Previous request still pending");
    return pending;
}

void VoiceClientMgmtSvcConsoleImpl::verifyCallback() {
    MgmtService::verifyCallback(hasCallbacks(), "VoiceClientMgmtSvcConsoleImpl");
}

void VoiceClientMgmtSvcConsoleImpl::verifyStringParam(const std::wstring& text) {
    MgmtService::verifyStringParam(text);
}

void VoiceClientMgmtSvcConsoleImpl::verifyStringParam(const std::string& text) {
    MgmtService::verifyStringParam(text);
}

// Reads the leading digits and stops at the first other character: "42" gives 42 and "12ab" gives
// 12. Empty text and "abc" have no digits and throw. "0" is accepted as it stands, whereas "00"
// throws, because only the exact text "0" may yield zero.
int32_t VoiceClientMgmtSvcConsoleImpl::PKtoInt(const std::wstring& key) {
    // Held in 64 bits and capped at INT32_MAX after each digit, so the next step is at most
    // 2147483647 * 10 + 9 and cannot overflow. "99999999999" ends as 2147483647.
    int64_t value = 0;
    for (size_t i = 0; i < key.size() && key[i] >= L'0' && key[i] <= L'9'; ++i)
        value = std::min<int64_t>(value * 10 + (key[i] - L'0'), INT32_MAX);
    if (value == 0 && key != L"0")
        throw std::invalid_argument("PKtoInt: Bad operator PK: " + narrow(key));
    return static_cast<int32_t>(value);
}

// ---- reports ------------------------------------------------------------------------------------

bool VoiceClientMgmtSvcConsoleImpl::notifyStartupReady() {
    // The link's main thread is started first, since the message needs the host link's node. The
    // lookup with its retries gives the node time to register.
    COMM_startHcMainThread();
    return sendServerLinkMessage(PMS_STARTUP_READY, 1);
}

bool VoiceClientMgmtSvcConsoleImpl::sendActionCommand() {
    return sendServerLinkMessage(Vextrel::PMS_MSG_ACTION_COMMAND, 0);
}

bool VoiceClientMgmtSvcConsoleImpl::notifyBluetoothChange() {
    return sendServerLinkMessage(Vextrel::PMS_MSG_HC_PROPERTIES_REPORT, 0);
}

bool VoiceClientMgmtSvcConsoleImpl::notifyDcPowerChange() {
    return sendServerLinkMessage(Vextrel::PMS_MSG_HC_DC_POWER_REPORT, 0);
}

bool VoiceClientMgmtSvcConsoleImpl::notifyIpAddressChange(bool known) {
    // The message carries no address; its type alone says whether one is known.
    return sendServerLinkMessage(
        known ? Vextrel::PMS_MSG_HC_NETWORK_REPORT : Vextrel::PMS_MSG_HC_NETWORK_REPORT_ALT, 0);
}

bool VoiceClientMgmtSvcConsoleImpl::notifyPrinterStatusChange() {
    return sendServerLinkMessage(Vextrel::PMS_MSG_HC_PROPERTIES_REPORT_ALT, 0);
}

bool VoiceClientMgmtSvcConsoleImpl::sendActionItemMessage(std::shared_ptr<Vextrel::ActionItem> item) {
    // No node is named as the requester here, while sendTerminalMessage names PMS_MY_ID_NUM. True
    // means the command was handed over, not that the server has received it.
    return postToHostLink(Vextrel::SendTerminalMessageCommand::create(std::move(item),
                                                                      COMM_getTerminalState(), m_logger),
                          PMS_INVALID_ID_NUM) == 0;
}

bool VoiceClientMgmtSvcConsoleImpl::sendTerminalState(int32_t state, uint16_t requesterPmsId) {
    return postToHostLink(Vextrel::SendTerminalStateCommand::create(state, m_logger), requesterPmsId) == 0;
}

bool VoiceClientMgmtSvcConsoleImpl::sendTerminalMessage(int32_t messageNumber) {
    return postToHostLink(
               Vextrel::SendTerminalMessageCommand::create(COMM_getTerminalState(), messageNumber, m_logger),
               PMS_MY_ID_NUM) == 0;
}

bool VoiceClientMgmtSvcConsoleImpl::sendTerminalCommand(std::shared_ptr<Vextrel::TerminalCommand> command,
                                                        int32_t requesterPmsId) {
    // PMS ids have 16 bits, so the wider parameter must hold a value in that range or the cast
    // would name another node.
    return postToHostLink(std::move(command), static_cast<uint16_t>(requesterPmsId)) == 0;
}

void VoiceClientMgmtSvcConsoleImpl::sendTerminalProperties(
    int32_t state, const std::map<std::string, std::string>& properties) {
    // A report without a callback or a pending entry. The result of the hand-over is ignored, so a
    // failure shows only in the log lines written by forwardTerminalCommand.
    auto command = Vextrel::SendTerminalPropertiesCommand::create(state, m_logger);
    command->addProperties(properties);
    forwardTerminalCommand(std::move(command));
}

void VoiceClientMgmtSvcConsoleImpl::sendVoiceModuleProperties(int32_t state) {
    auto command = Vextrel::SendTerminalPropertiesCommand::create(state, m_logger);
    // Has the command add the group itself, where sendTerminalProperties adds properties supplied
    // by the caller. A failed hand-over is likewise only logged.
    command->addVoiceModuleGroup();
    forwardTerminalCommand(std::move(command));
}

void VoiceClientMgmtSvcConsoleImpl::sendHeadsetInfo(const HeadsetInfo& info) {
    reservePending(TASK_LIST);
    if (forwardTerminalCommand(
            Vextrel::SendHeadsetInfoCommand::create(terminalStatusState(), info, m_logger)) != 0)
        BRONTHEIM_LOG(m_logger, warn, L"Failed to send headset info message to mgmt service");
}

// ---- queries ------------------------------------------------------------------------------------

void VoiceClientMgmtSvcConsoleImpl::getTaskList() {
    // Without a callback nobody could receive the answer, so this is refused before anything is
    // sent. After a successful hand-over the function returns at once and the list arrives through
    // handleTerminalCommandResponse. After a failed one the callbacks are told here, on the
    // caller's thread, with a null list.
    verifyCallback();
    verifyNoPendingRequest(TASK_LIST);
    if (forwardTerminalCommand(
            Vextrel::GetTaskPackageListingCommand::create(terminalStatusState(), m_logger)) == 0)
        return;
    clearPending(TASK_LIST);
    complete("getTaskList", [](Callback& c) { c.taskListComplete(MGMT_STATUS_NOT_HANDED_OVER, nullptr); });
}

void VoiceClientMgmtSvcConsoleImpl::getOperTeamsList() {
    verifyCallback();
    verifyNoPendingRequest(TEAMS);
    // Entered before the command is sent, because the answer is handled on another thread and may
    // come before forwardTerminalCommand returns. An entry made afterwards would miss its release
    // and block this kind of request until the window had passed.
    reservePending(TEAMS);
    if (forwardTerminalCommand(Vextrel::GetTeamListCommand::create(terminalStatusState(), m_logger)) == 0)
        return;
    clearPending(TEAMS);
    complete("getOperTeamsList",
             [](Callback& c) { c.operTeamsComplete(MGMT_STATUS_NOT_HANDED_OVER, nullptr); });
}

void VoiceClientMgmtSvcConsoleImpl::getOperList(const std::wstring& teamKey) {
    verifyCallback();
    verifyStringParam(teamKey);
    // Converted before the reservation, so that a key that is no number throws without leaving a
    // pending entry behind.
    const int32_t team = PKtoInt(teamKey);
    verifyNoPendingRequest(OPERATORS);
    reservePending(OPERATORS);
    if (forwardTerminalCommand(
            Vextrel::GetOperatorTeamCommand::create(team, terminalStatusState(), m_logger)) == 0)
        return;
    clearPending(OPERATORS);
    complete("getOperList", [](Callback& c) { c.operListComplete(MGMT_STATUS_NOT_HANDED_OVER, nullptr); });
}

void VoiceClientMgmtSvcConsoleImpl::getOperConfig(const std::wstring& operatorKey) {
    verifyCallback();
    verifyNoPendingRequest(OPERATOR_CONFIG);
    verifyStringParam(operatorKey);
    // The key checks come before the reservation here too. The command takes the key as a number,
    // so leading zeros of the text are lost.
    const int32_t key = PKtoInt(operatorKey);
    reservePending(OPERATOR_CONFIG);
    if (forwardTerminalCommand(
            Vextrel::GetOperatorConfigurationCommand::create(key, terminalStatusState(), m_logger)) == 0)
        return;
    clearPending(OPERATOR_CONFIG);
    complete("getOperConfig",
             [](Callback& c) { c.getOperConfigComplete(MGMT_STATUS_FAILED, nullptr, nullptr); });
}

void VoiceClientMgmtSvcConsoleImpl::getOperConfigByHeadsetId(const std::string& headsetId,
                                                             const std::string& headbandId) {
    verifyCallback();
    // Both ways of asking for a configuration share this kind, because the same response type
    // answers them. While one is waiting for its answer, the other is refused.
    verifyNoPendingRequest(OPERATOR_CONFIG);
    // Only the headset id is checked; the headband id goes into the command as it is.
    verifyStringParam(headsetId);
    reservePending(OPERATOR_CONFIG);
    if (forwardTerminalCommand(Vextrel::GetOperatorConfigByHeadsetIDCommand::create(
            headsetId, headbandId, terminalStatusState(), m_logger)) == 0)
        return;
    clearPending(OPERATOR_CONFIG);
    complete("getOperConfigByHeadsetId",
             [](Callback& c) { c.getOperConfigComplete(MGMT_STATUS_FAILED, nullptr, nullptr); });
}

// ---- task packages and voice modules -------------------------------------------------------------

void VoiceClientMgmtSvcConsoleImpl::getTaskPackage(const std::wstring& taskKey,
                                                   const std::wstring& destinationPath) {
    verifyCallback();
    verifyStringParam(taskKey);
    verifyStringParam(destinationPath);
    verifyNoPendingRequest(TASK_PACKAGE);
    const std::wstring folder = folderOf(destinationPath);
    if (!OSIL::fileExists(folder)) {
        BRONTHEIM_LOG(m_logger, warn, L"dest folder does not exist, creating folder " + folder);
        bool made = false;
        // An exception from the creation counts the same as a false result, so both take the one
        // failure path below.
        try {
            made = OSIL::createDirectory(folder);
        } catch (const std::exception&) {
        }
        if (!made) {
            // This failure is reported twice, to the callbacks and to the caller through the
            // exception. Nothing has been reserved yet, so there is no pending entry to release.
            complete("getTaskPackage", [](Callback& c) { c.taskPackageComplete(MGMT_STATUS_NOT_COMPLETED); });
            throw std::invalid_argument("Unable to create destination directory at " +
                                        narrow(destinationPath));
        }
    }
    // A key that is no number is refused like every other key, not sent as package 0.
    const int32_t key = PKtoInt(taskKey);
    // Comes after the folder and key checks, so none of their exceptions leaves an entry behind.
    // The entry is released by process after the package download, or by the package response.
    reservePending(TASK_PACKAGE);
    if (forwardTerminalCommand(
            Vextrel::GetTaskPackageCommand::create(key, terminalStatusState(), m_logger)) == 0)
        return;
    clearPending(TASK_PACKAGE);
    complete("getTaskPackage", [](Callback& c) { c.taskPackageComplete(MGMT_STATUS_FAILED); });
}

// Fetches the package for process and turns the outcome into a status: no item gives
// NOT_COMPLETED, a refused file NO_FILE and a failed transfer FAILED. It blocks the receiving
// thread until the download has ended or its retries have been cancelled.
int32_t VoiceClientMgmtSvcConsoleImpl::downloadTaskPackageFile(
    const std::shared_ptr<Vextrel::LoadTaskActionItem>& item) {
    if (!item)
        return MGMT_STATUS_NOT_COMPLETED;
    const std::wstring path = item->getPackagePath();
    const std::string md5 = item->getMd5();
    bool downloaded = false;
    bool refused = false;
    int32_t httpStatus = Vextrel::HostLink::HTTP_STATUS_NONE;
    {
        // The request, the writer and the policy live only in this block, so they are gone before
        // the outcome is acted on and the file may be deleted. What is needed later is copied into
        // the variables declared outside.
        Vextrel::HttpResourceMgrRequest request(item->getUrl(), m_logger);
        Vextrel::FileWriter writer(path, m_logger);
        // Checked before it takes the package's name: a refused download leaves the earlier package.
        writer.setCheck([&](const std::wstring& received) {
            if (!OSIL::fileExists(received))
                return false;
            // The expected text is lowered before the comparison, so a server that writes
            // "AB12..." matches a file whose digest reads "ab12...".
            if (OSIL::isMd5Hex(md5))
                return OSIL::toLower(md5) == md5HexOfFile(received);
            BRONTHEIM_LOG(m_logger, warn,
                          L"TASKLOAD: No MD5 to verify the task package downloaded to " +
                              DidaruzuDovodoro::loggablePeerText(path));
            return true;
        });
        Vextrel::TaskOperLoadRetry retry(m_logger);
        // Declared after the policy so that it is destroyed before it. While it exists, the
        // service's destructor can end the pauses of this download.
        const ActiveRetry active(*this, retry);
        downloaded = request.Get(retry, writer);
        refused = writer.refused();
        httpStatus = writer.getHttpStatus();
    }
    // Tested before the general failure, because the two leave different files behind: a refused
    // package returns here and keeps the earlier one at this path, whereas the failure path below
    // deletes the file there.
    if (refused) {
        BRONTHEIM_LOG(m_logger, error,
                      L"TASKLOAD: Failed to verify taskpackage downloaded to " +
                          DidaruzuDovodoro::loggablePeerText(path));
        return MGMT_STATUS_NO_FILE;
    }
    if (!downloaded) {
        BRONTHEIM_LOG(m_logger, debug,
                      L"TASKLOAD: Unable to get task package File from Harborstaple, '" +
                          DidaruzuDovodoro::loggablePeerText(path) + L".' HTTP Error: " +
                          std::to_wstring(httpStatus));
        BRONTHEIM_LOG(m_logger, debug,
                      L"TASKLOAD: about to delete file: " + DidaruzuDovodoro::loggablePeerText(path));
        OSIL::deleteFile(path);
        return MGMT_STATUS_FAILED;
    }
    BRONTHEIM_LOG(m_logger, debug, L"TASKLOAD: Got " + DidaruzuDovodoro::loggablePeerText(path) + L" File");
    return MGMT_STATUS_OK;
}

void VoiceClientMgmtSvcConsoleImpl::getVoiceModule(const std::wstring& url, uint32_t expectedSize) {
    verifyCallback();
    verifyStringParam(url);
    verifyNoPendingRequest(VOICE_MODULE);
    // The previous download is stopped and its thread joined before the new one starts; outside
    // the lock, since its completion may call cancelVoiceModuleRetries.
    std::unique_ptr<AsyncVoiceModuleRequest> previous;
    {
        std::lock_guard<std::mutex> lock(m_voiceModuleMutex);
        previous = std::move(m_currentVoiceModuleRequest);
    }
    // Destroying the request cancels its retries and waits for its thread. On return the old
    // download can no longer call the completion, so its result does not mix with that of the new
    // one. An empty pointer is fine here.
    previous.reset();
    auto request = std::make_unique<AsyncVoiceModuleRequest>(this, url, expectedSize, m_logger);
    // The lock is declared after previous and so is released before previous is destroyed. A
    // displaced request thus waits for its thread without the mutex held, which its completion may
    // need.
    std::lock_guard<std::mutex> lock(m_voiceModuleMutex);
    previous = std::move(m_currentVoiceModuleRequest);
    m_currentVoiceModuleRequest = std::move(request);
    // previous: one a concurrent call installed meanwhile, destroyed when this returns
}

void VoiceClientMgmtSvcConsoleImpl::cancelVoiceModuleRetries() {
    // The lock keeps the request from being moved away and destroyed during the call. Only the
    // retries are cancelled and nothing is waited for, so a completion on the download's own
    // thread may call this.
    std::lock_guard<std::mutex> lock(m_voiceModuleMutex);
    if (m_currentVoiceModuleRequest)
        m_currentVoiceModuleRequest->stopRetrying();
}

// Called on the download's thread. It separates two failures: an answer with HTTP_STATUS_OK that
// still gave no module becomes MGMT_STATUS_NO_MODULE, while another HTTP status, or no writer at
// all, becomes MGMT_STATUS_FAILED.
void VoiceClientMgmtSvcConsoleImpl::voiceModuleLoadComplete(
    bool succeeded, const std::wstring& url, std::shared_ptr<Vextrel::MemoryMappedFileWriter> writer) {
    int32_t status = MGMT_STATUS_OK;
    if (!succeeded) {
        const int32_t httpStatus = writer ? writer->getHttpStatus() : Vextrel::HostLink::HTTP_STATUS_NONE;
        if (httpStatus == Vextrel::HostLink::HTTP_STATUS_OK) {
            status = MGMT_STATUS_NO_MODULE;
            BRONTHEIM_LOG(m_logger, debug,
                          L"VOICELOAD: VoiceModule URL didn't produce a VoiceModule: " +
                              DidaruzuDovodoro::loggablePeerText(url));
        } else {
            status = MGMT_STATUS_FAILED;
            BRONTHEIM_LOG(m_logger, debug, L"VOICELOAD: Unknown HTTP error: " + std::to_wstring(httpStatus));
        }
        // After a failure the callbacks get a null writer, so they cannot take partly received
        // bytes for a module.
        writer.reset();
    }
    complete("voiceModuleLoadComplete", [&](Callback& c) { c.voiceModuleComplete(status, writer); });
}

// ---- templates and operator configuration --------------------------------------------------------

void VoiceClientMgmtSvcConsoleImpl::getOperTemplatePackage(const std::wstring& operatorKey,
                                                           const std::set<std::wstring>& words,
                                                           const std::wstring& destinationFile,
                                                           const std::string& templateVersion) {
    // The words are sent in the escaped form used for file names. Being a set, it holds one entry
    // for words whose escaped forms are equal.
    std::set<std::string> encoded;
    for (const std::wstring& word : words)
        encoded.insert(narrow(FILESYS_escapedName(word)));
    initiateTemplateFileRetrievalFromConsole(operatorKey, encoded, destinationFile, templateVersion);
}

void VoiceClientMgmtSvcConsoleImpl::getAllOperTemplates(const std::wstring& operatorKey,
                                                        const std::wstring& destinationFile,
                                                        const std::string& templateVersion) {
    // The star is passed directly, without the escaping that getOperTemplatePackage applies to its
    // words, so it reaches the command as the literal "*".
    initiateTemplateFileRetrievalFromConsole(operatorKey, {"*"}, destinationFile, templateVersion);
}

// Common path of both template requests. All checks that can throw come before the reservation.
// Then the pending entry and the destination file are stored, and only after that is the command
// sent, since the answer is handled on another thread that needs both.
void VoiceClientMgmtSvcConsoleImpl::initiateTemplateFileRetrievalFromConsole(
    const std::wstring& operatorKey, const std::set<std::string>& words, const std::wstring& destinationFile,
    const std::string& templateVersion) {
    verifyStringParam(operatorKey);
    verifyStringParam(destinationFile);
    verifyStringParam(templateVersion);
    verifyCallback();
    if (words.empty())
        throw std::invalid_argument("set of templates is empty");
    verifyNoPendingRequest(TEMPLATES);
    const int32_t key = PKtoInt(operatorKey);
    auto command =
        Vextrel::GetVoiceTemplateCommand::create(key, templateVersion, terminalStatusState(), m_logger);
    for (const std::string& word : words)
        command->addWord(word);
    // The key is written from the parsed number, so L"007" is stored as "7". The answer's operator
    // key is compared with this text.
    const std::pair<std::string, std::string> request{std::to_string(key), templateVersion};
    reservePending(TEMPLATES);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A repeated request for the same operator and version replaces the destination, so the
        // answer goes to the file named last.
        m_templateDestinations[request] = destinationFile;
    }
    if (forwardTerminalCommand(std::move(command)) == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Without this the destination of a request that was never sent would remain. As the only
        // entry it could then be taken for an answer that does not match it.
        m_templateDestinations.erase(request);
    }
    clearPending(TEMPLATES);
    complete("getOperTemplatePackage", [](Callback& c) { c.templatePackageComplete(MGMT_STATUS_FAILED); });
}

int32_t VoiceClientMgmtSvcConsoleImpl::downloadOperatorTemplateFile(const std::string& url,
                                                                    const std::wstring& destination) {
    // An answer without an address cannot be downloaded; it gets its own status before a file is
    // opened.
    if (url.empty())
        return MGMT_STATUS_NO_LOCATION;
    bool downloaded = false;
    {
        Vextrel::HttpResourceMgrRequest request(url, m_logger);
        Vextrel::FileWriter writer(destination, m_logger);
        Vextrel::TaskOperLoadRetry retry(m_logger);
        // Registered like the package download, so that a shutdown ends the waiting between
        // attempts. The receiving thread is blocked here meanwhile.
        const ActiveRetry active(*this, retry);
        downloaded = request.Get(retry, writer);
    }
    if (downloaded) {
        BRONTHEIM_LOG(m_logger, info, L"VCMS: Created Operator ZIP File");
        return MGMT_STATUS_OK;
    }
    BRONTHEIM_LOG(m_logger, warn, L"VCMS: Could not get operator ZIP file");
    // Removes what a failed transfer may have left, so that no incomplete archive stays under the
    // destination's name.
    if (OSIL::fileExists(destination))
        OSIL::deleteFile(destination);
    return MGMT_STATUS_FAILED;
}

void VoiceClientMgmtSvcConsoleImpl::storeOperTemplate(const std::wstring& operatorKey,
                                                      const std::wstring& templateFilePath,
                                                      const std::string& templateVersion) {
    verifyCallback();
    verifyStringParam(operatorKey);
    verifyStringParam(templateFilePath);
    verifyStringParam(templateVersion);
    // Unlike PKtoInt, a key that yields 0 does not throw here: the store is reported to the
    // callbacks as not completed and the caller gets no exception.
    const int32_t key = OSIL::parseLeadingInteger(operatorKey);
    if (key == 0) {
        BRONTHEIM_LOG(m_logger, error, L"Can't send/receive template file, Operator Pk = 0");
        complete("storeOperTemplate",
                 [](Callback& c) { c.storeOperTemplateComplete(MGMT_STATUS_NOT_COMPLETED); });
        return;
    }
    std::string bytes;
    // The file is read before the pending entry is made, so this failure has nothing to release.
    if (OSIL::readWholeFile(OSIL::nativePath(templateFilePath), bytes) != OSIL::FileReadResult::Ok) {
        BRONTHEIM_LOG(m_logger, error, L"Error Can't read model data");
        complete("storeOperTemplate",
                 [](Callback& c) { c.storeOperTemplateComplete(MGMT_STATUS_NOT_COMPLETED); });
        return;
    }
    // The word between "<key>_" and ".<version>" of the file name.
    std::string word = narrow(templateFilePath);
    // Two cuts, as the path may hold either separator. With key 42 and version 3, "a\b/42_hello.3"
    // becomes "b/42_hello.3", then "42_hello.3"; the prefix step leaves "hello.3" and the version
    // step "hello".
    word = word.substr(word.find_last_of('\\') == std::string::npos ? 0 : word.find_last_of('\\') + 1);
    word = word.substr(word.find_last_of('/') == std::string::npos ? 0 : word.find_last_of('/') + 1);
    const std::string prefix = narrow(operatorKey) + "_";
    if (const size_t at = word.find(prefix); at != std::string::npos)
        word = word.substr(at + prefix.size());
    // Searched from the end, so a version that also occurs inside the word stays there: "a.3b.3"
    // with version 3 gives "a.3b". A name without the version is left as it is.
    if (const size_t at = word.rfind("." + templateVersion); at != std::string::npos)
        word = word.substr(0, at);
    // Base64 writes four characters for each started group of three bytes: 5 bytes need 4 * ((5 +
    // 2) / 3) = 8. One more character is reserved during the encoding and cut off afterwards. An
    // empty file gives an empty text.
    std::string base64(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    COMM_base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<uint32_t>(bytes.size()), base64.data());
    base64.resize(base64.size() - 1);
    auto command =
        Vextrel::SendTemplateCommand::create(key, templateVersion, COMM_getTerminalState(), m_logger);
    command->addTemplate(word, base64);
    FLDBUG_sendString(L"VoiceClientMgmtSvcConsoleImpl::storeOperTemplate: Sending command to Harborstaple");
    // Set before sending, because the stored message may be handled before the call below returns.
    // A store that is still waiting does not stop this one; its window just starts again.
    markPending(STORE_TEMPLATE);
    if (forwardTerminalCommand(std::move(command)) == 0)
        return;
    clearPending(STORE_TEMPLATE);
    FLDBUG_sendString(
        L"VoiceClientMgmtSvcConsoleImpl::storeOperTemplate: Unable to send command to Harborstaple");
    complete("storeOperTemplate", [](Callback& c) { c.storeOperTemplateComplete(MGMT_STATUS_FAILED); });
}

void VoiceClientMgmtSvcConsoleImpl::storeOperConfig(const std::wstring& operatorKey,
                                                    const std::map<std::string, std::string>& config) {
    verifyStringParam(operatorKey);
    // A first look that saves building a command while a store is still waiting. The new
    // configuration is then dropped: the caller gets no exception and the callbacks get no
    // completion for it.
    if (sameRequestIsPending(STORE_CONFIG)) {
        FLDBUG_sendString(L"VoiceClientMgmtSvcConsoleImpl::storeOperConfig: There is already a pending store "
                          L"operator configuration command");
        return;
    }
    verifyCallback();
    FLDBUG_sendString(
        L"VoiceClientMgmtSvcConsoleImpl::storeOperConfig: Sending operator configuration to Harborstaple");
    auto command = Vextrel::SendOperatorConfigurationCommand::create(narrow(operatorKey),
                                                                     terminalStatusState(), m_logger);
    for (const auto& [name, value] : config)
        command->setProperty(name, value);
    FLDBUG_sendString(L"VoiceClientMgmtSvcConsoleImpl::storeOperConfig: Sending command to Harborstaple");
    // This test decides. Two threads can both pass the first look above, but only one can enter
    // the kind here; the other drops its command. Passing false makes that a return value and not
    // an exception.
    if (!reservePending(STORE_CONFIG, false)) {
        FLDBUG_sendString(L"VoiceClientMgmtSvcConsoleImpl::storeOperConfig: There is already a pending store "
                          L"operator configuration command");
        return;
    }
    if (forwardTerminalCommand(std::move(command)) == 0)
        return;
    // Released here because no stored message will come for a command that was not handed over.
    // After a successful hand-over, process releases the entry when that message arrives.
    clearPending(STORE_CONFIG);
    FLDBUG_sendString(
        L"VoiceClientMgmtSvcConsoleImpl::storeOperConfig: Unable to send command to Harborstaple");
    complete("storeOperConfig", [](Callback& c) { c.storeOperConfigComplete(MGMT_STATUS_FAILED); });
}
