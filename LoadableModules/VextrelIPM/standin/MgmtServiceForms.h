// Stand-in for the server form of the management service the module registers, until that form
// is ported. It posts its notices to the PMS node "Harborstaple" when one exists; it cannot answer
// a request, so every request completes with the form's failure status. Every call is recorded.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/VoiceClientMgmtServiceV1.h"

#include <memory>
#include <string>
#include <utility>

namespace DidaruzuDovodoro {
class Logger;
class PmsServiceV1;
} // namespace DidaruzuDovodoro
class VoiceClientUtilities;

class MgmtServiceFormStandin : public VoiceClientMgmtServiceV1 {
public:
    // The notices and their host-link message types: 8000 (value 1, priority 1), 1026, 1020, 1025,
    // 1022 when the address is known else 1023, 1021.
    bool notifyStartupReady() override;
    bool sendActionCommand() override;
    bool notifyBluetoothChange() override;
    bool notifyDcPowerChange() override;
    bool notifyIpAddressChange(bool known) override;
    bool notifyPrinterStatusChange() override;
    bool sendActionItemMessage(std::shared_ptr<Vextrel::ActionItem> item) override;
    bool sendTerminalMessage(int32_t messageNumber) override;
    bool sendTerminalCommand(std::shared_ptr<Vextrel::TerminalCommand> command,
                             int32_t requesterPmsId) override;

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
    int32_t process(const PMS_MSG_HEADER* header, const void* data) override;

protected:
    // className: "VoiceClientMgmtSvcFileImpl" or "VoiceClientMgmtSvcConsoleImpl"; failureStatus: what
    // a request that cannot be answered completes with; listStatus: the same for the list queries.
    MgmtServiceFormStandin(std::shared_ptr<DidaruzuDovodoro::Logger> logger, const char* className,
                           int32_t failureStatus, int32_t listStatus);
    // Throws when no callback object is registered, and for an empty text.
    void verifyRequest(const char* operation, std::initializer_list<const std::wstring*> texts);
    template <class Completion> void complete(const char* operation, Completion completion);
    // Hands one notice over; true when it was.
    virtual bool notice(uint16_t messageType, const void* data, uint16_t length, uint16_t priority) = 0;

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    const char* m_className;
    const int32_t m_failureStatus;
    const int32_t m_listStatus;
};

// Talks to the management server through the host-link thread, the PMS node "Harborstaple".
class VoiceClientMgmtSvcConsoleImpl : public MgmtServiceFormStandin {
public:
    VoiceClientMgmtSvcConsoleImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                  std::shared_ptr<DidaruzuDovodoro::PmsServiceV1> pms,
                                  std::shared_ptr<VoiceClientUtilities> utilities,
                                  std::wstring communicatorName);

    bool sendTerminalState(int32_t state, uint16_t requesterPmsId) override;
    // Not queued: 2.
    int32_t postMessage(uint16_t messageType, const void* data, uint16_t length) override;

    const std::wstring& communicatorName() const { return m_communicatorName; }

private:
    // True when the message was sent to "Harborstaple".
    bool notice(uint16_t messageType, const void* data, uint16_t length, uint16_t priority) override;

    std::wstring m_communicatorName;
};

// The management-server client's log-file sender: its trigger wakes the thread that sends the log
// file to the server; the stand-in has no server link, so a trigger is only logged and recorded.
class LogFileSender {
public:
    explicit LogFileSender(std::shared_ptr<DidaruzuDovodoro::Logger> logger) : m_logger(std::move(logger)) {}
    void triggerLogFileUpload();

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

// The single sender, created with the logger on first use.
std::shared_ptr<LogFileSender> getLogFileSender(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
