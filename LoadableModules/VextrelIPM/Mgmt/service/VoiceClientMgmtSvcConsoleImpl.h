// The management service backed by the management server: every request becomes a terminal
// command handed to the host-link node "Harborstaple" through PMS; answers come back to the
// service's own node "VClMgmtSvc", where the thread "HConsole Comm Mgmt Service" turns them into
// completions.
#pragma once

#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace DidaruzuDovodoro {
class Logger;
class PmsServiceV1;
} // namespace DidaruzuDovodoro
namespace Vextrel {
class LoadTaskActionItem;
class Retry;
class TerminalCommandResponse;
} // namespace Vextrel

class VoiceClientMgmtSvcConsoleImpl : public VoiceClientMgmtServiceV1 {
public:
    // Request kinds of the pending table.
    enum RequestKind : int32_t {
        TASK_LIST = 0,
        TEAMS = 1,
        OPERATORS = 2,
        TEMPLATES = 3,
        TASK_PACKAGE = 4,
        OPERATOR_CONFIG = 5,
        STORE_CONFIG = 6,
        STORE_TEMPLATE = 7,
        VOICE_MODULE = 8,
    };
    static constexpr uint32_t PENDING_WINDOW_MS = 30000;

    // communicatorName: "http" or "proxy" (any case); anything else throws std::runtime_error
    // "VoiceClientMgmtSvcConsoleImpl::VoiceClientMgmtSvcConsoleImpl: invalid communicator name".
    VoiceClientMgmtSvcConsoleImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                  std::shared_ptr<DidaruzuDovodoro::PmsServiceV1> pms,
                                  std::wstring communicatorName);
    ~VoiceClientMgmtSvcConsoleImpl() override;

    bool notifyStartupReady() override;
    bool sendActionCommand() override;
    bool notifyBluetoothChange() override;
    bool notifyDcPowerChange() override;
    bool notifyIpAddressChange(bool known) override;
    bool notifyPrinterStatusChange() override;
    bool sendActionItemMessage(std::shared_ptr<Vextrel::ActionItem> item) override;
    bool sendTerminalState(int32_t state, uint16_t requesterPmsId) override;
    bool sendTerminalMessage(int32_t messageNumber) override;
    bool sendTerminalCommand(std::shared_ptr<Vextrel::TerminalCommand> command,
                             int32_t requesterPmsId) override;

    // Statuses: 0 success; list queries 2 when not handed over; 3 a failure answer or a command
    // not handed over; 8 an operator configuration answered -103; task package 4 when the
    // downloaded file is missing or its MD5 differs, 9 when no folder or item; voice module 7 when
    // the server's 200 reply gave no module, 3 otherwise; templates 10 without a file location;
    // stored configuration and template 9 when the server did not confirm them.
    void getTaskList() override;
    void getTaskPackage(const std::wstring& taskKey, const std::wstring& destinationPath) override;
    void getOperTeamsList() override;
    void getOperList(const std::wstring& teamKey) override;
    void getOperConfig(const std::wstring& operatorKey) override;
    void getOperConfigByHeadsetId(const std::string& headsetId, const std::string& headbandId) override;
    void storeOperConfig(const std::wstring& operatorKey,
                         const std::map<std::string, std::string>& config) override;
    void getOperTemplatePackage(const std::wstring& operatorKey, const std::set<std::wstring>& words,
                                const std::wstring& destinationFile,
                                const std::string& templateVersion) override;
    void getAllOperTemplates(const std::wstring& operatorKey, const std::wstring& destinationFile,
                             const std::string& templateVersion) override;
    void storeOperTemplate(const std::wstring& operatorKey, const std::wstring& templateFilePath,
                           const std::string& templateVersion) override;
    void getVoiceModule(const std::wstring& url, uint32_t expectedSize) override;

    void sendTerminalProperties(int32_t state, const std::map<std::string, std::string>& properties) override;
    void sendVoiceModuleProperties(int32_t state) override;
    void sendHeadsetInfo(const HeadsetInfo& info) override;
    // Queued on the service's own node for the processing thread: 0, or 2 when not queued.
    int32_t postMessage(uint16_t messageType, const void* data, uint16_t length) override;
    void cancelVoiceModuleRetries() override;
    int32_t process(const PMS_MSG_HEADER* header, const void* data) override;

    // The frame's operations.
    void handleTerminalCommandResponse(const void* data);
    // 0 when handed to the host link, else the PMS status.
    int32_t forwardTerminalCommand(std::shared_ptr<Vextrel::TerminalCommand> command);
    bool sendServerLinkMessage(uint16_t messageType, uint16_t priority);
    void verifyCallback();
    void verifyNoPendingRequest(int32_t kind);
    bool sameRequestIsPending(int32_t kind);
    void markPending(int32_t kind);
    // Marks the kind unless it is pending, in one step under the lock: done right before a
    // hand-over (undone when it fails), so an answer arriving at once finds the entry to clear and
    // two callers never both hand over. When pending: the pending error, or false.
    bool reservePending(int32_t kind, bool throwWhenPending = true);
    void clearPending(int32_t kind);
    static void verifyStringParam(const std::wstring& text);
    static void verifyStringParam(const std::string& text);
    // The leading decimal number of the key; a key giving 0 that is not "0" throws
    // std::invalid_argument "PKtoInt: Bad operator PK: " and the key.
    static int32_t PKtoInt(const std::wstring& key);
    void voiceModuleLoadComplete(bool succeeded, const std::wstring& url,
                                 std::shared_ptr<Vextrel::MemoryMappedFileWriter> writer);

    const std::wstring& communicatorName() const { return m_communicatorName; }
    uint16_t getPmsId() const { return m_ownPmsId; }
    // Test support: the tick count the pending table uses, and the pause of the host-link lookup.
    void setTickSource(std::function<uint32_t()> ticks);
    void setLookupPause(std::function<void(uint32_t)> pause) { m_lookupPause = std::move(pause); }

private:
    class ProcessingThread;
    class AsyncVoiceModuleRequest;

    void receiveLoop();
    int32_t downloadTaskPackageFile(const std::shared_ptr<Vextrel::LoadTaskActionItem>& item);
    int32_t downloadOperatorTemplateFile(const std::string& url, const std::wstring& destination);
    void initiateTemplateFileRetrievalFromConsole(const std::wstring& operatorKey,
                                                  const std::set<std::string>& words,
                                                  const std::wstring& destinationFile,
                                                  const std::string& templateVersion);
    int32_t postToHostLink(std::shared_ptr<Vextrel::TerminalCommand> command, uint16_t requester);
    int32_t terminalStatusState() const;
    bool isPendingLocked(int32_t kind) const;
    template <class Completion> void complete(const char* operation, Completion completion);

    std::mutex m_mutex; // the pending table and the template destinations
    std::map<int32_t, uint32_t> m_pendingRequests;
    // Where the answer for (operator key, version) of an accepted template request goes.
    std::map<std::pair<std::string, std::string>, std::wstring> m_templateDestinations;
    std::atomic<uint16_t> m_ownPmsId{0xFFFF};
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<DidaruzuDovodoro::PmsServiceV1> m_pms;
    std::wstring m_communicatorName;
    std::atomic<bool> m_stopRequested{false};
    std::function<uint32_t()> m_ticks;
    std::function<void(uint32_t)> m_lookupPause;
    std::unique_ptr<ProcessingThread> m_processingThread;
    std::mutex m_voiceModuleMutex;
    std::unique_ptr<AsyncVoiceModuleRequest> m_currentVoiceModuleRequest;
    // The retry policies of the downloads running on the processing thread: shutdown cancels them,
    // so that a download waiting between attempts ends at once.
    class ActiveRetry;
    std::mutex m_retryMutex;
    std::vector<Vextrel::Retry*> m_activeRetries;
};
