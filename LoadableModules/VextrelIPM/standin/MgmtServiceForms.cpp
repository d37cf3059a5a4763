// Stand-in for the server form of the management service.
#include "LoadableModules/VextrelIPM/standin/MgmtServiceForms.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/CallbackFanOut.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include <stdexcept>
#include <utility>

using VextrelApplication::standin::record;

namespace {

constexpr int32_t FILE_FORM_FAILURE = 9;
constexpr int32_t SERVER_FORM_FAILURE = 3;
constexpr int32_t SERVER_FORM_LIST_FAILURE = 2;

std::string qualified(const char* className, const char* operation) {
    return std::string(className) + "::" + operation;
}

} // namespace

MgmtServiceFormStandin::MgmtServiceFormStandin(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                               const char* className, int32_t failureStatus,
                                               int32_t listStatus)
    : m_logger(std::move(logger)), m_className(className), m_failureStatus(failureStatus),
      m_listStatus(listStatus) {}

void MgmtServiceFormStandin::verifyRequest(const char* operation,
                                           std::initializer_list<const std::wstring*> texts) {
    record(qualified(m_className, operation));
    if (!hasCallbacks())
        throw std::runtime_error(qualified(m_className, "verifyCallback: No callback objects registered"));
    for (const std::wstring* text : texts)
        if (text->empty())
            throw std::invalid_argument("string parameter is empty");
}

template <class Completion>
void MgmtServiceFormStandin::complete(const char* operation, Completion completion) {
    MgmtService::fanOut(callbacksNewestFirst(), m_logger, qualified(m_className, operation).c_str(),
                        completion);
}

bool MgmtServiceFormStandin::notifyStartupReady() {
    const uint32_t value = 1;
    return notice(8000, &value, sizeof value, 1);
}

bool MgmtServiceFormStandin::sendActionCommand() {
    return notice(1026, nullptr, 0, 0);
}

bool MgmtServiceFormStandin::notifyBluetoothChange() {
    return notice(1020, nullptr, 0, 0);
}

bool MgmtServiceFormStandin::notifyDcPowerChange() {
    return notice(1025, nullptr, 0, 0);
}

bool MgmtServiceFormStandin::notifyIpAddressChange(bool known) {
    return notice(known ? 1022 : 1023, nullptr, 0, 0);
}

bool MgmtServiceFormStandin::notifyPrinterStatusChange() {
    return notice(1021, nullptr, 0, 0);
}

bool MgmtServiceFormStandin::sendActionItemMessage(std::shared_ptr<Vextrel::ActionItem>) {
    record(qualified(m_className, "sendActionItemMessage"));
    return m_failureStatus == FILE_FORM_FAILURE;
}

bool MgmtServiceFormStandin::sendTerminalMessage(int32_t messageNumber) {
    record(qualified(m_className, "sendTerminalMessage"), std::to_wstring(messageNumber));
    return m_failureStatus == FILE_FORM_FAILURE;
}

bool MgmtServiceFormStandin::sendTerminalCommand(std::shared_ptr<Vextrel::TerminalCommand>, int32_t) {
    record(qualified(m_className, "sendTerminalCommand"));
    return m_failureStatus == FILE_FORM_FAILURE;
}

void MgmtServiceFormStandin::getTaskList() {
    verifyRequest("getTaskList", {});
    const int32_t status = m_listStatus;
    complete("getTaskList",
             [&](VoiceClientMgmtServiceCallbackV1& c) { c.taskListComplete(status, nullptr); });
}

void MgmtServiceFormStandin::getTaskPackage(const std::wstring& taskKey,
                                            const std::wstring& destinationPath) {
    verifyRequest("getTaskPackage", {&taskKey, &destinationPath});
    complete("getTaskPackage",
             [&](VoiceClientMgmtServiceCallbackV1& c) { c.taskPackageComplete(m_failureStatus); });
}

void MgmtServiceFormStandin::getOperTeamsList() {
    verifyRequest("getOperTeamsList", {});
    complete("getOperTeamsList",
             [&](VoiceClientMgmtServiceCallbackV1& c) { c.operTeamsComplete(m_listStatus, nullptr); });
}

void MgmtServiceFormStandin::getOperList(const std::wstring& teamKey) {
    verifyRequest("getOperList", {&teamKey});
    complete("getOperList",
             [&](VoiceClientMgmtServiceCallbackV1& c) { c.operListComplete(m_listStatus, nullptr); });
}

void MgmtServiceFormStandin::getOperConfig(const std::wstring& operatorKey) {
    verifyRequest("getOperConfig", {&operatorKey});
    complete("getOperConfig", [&](VoiceClientMgmtServiceCallbackV1& c) {
        c.getOperConfigComplete(m_failureStatus, std::make_shared<std::map<std::string, std::string>>(),
                                nullptr);
    });
}

void MgmtServiceFormStandin::getOperConfigByHeadsetId(const std::string& headsetId,
                                                      const std::string& headbandId) {
    verifyRequest("getOperConfigByHeadsetId", {});
    if (headsetId.empty() || headbandId.empty())
        throw std::invalid_argument("string parameter is empty");
    complete("getOperConfigByHeadsetId", [&](VoiceClientMgmtServiceCallbackV1& c) {
        c.getOperConfigComplete(m_failureStatus, std::make_shared<std::map<std::string, std::string>>(),
                                nullptr);
    });
}

void MgmtServiceFormStandin::storeOperConfig(const std::wstring& operatorKey,
                                             const std::map<std::string, std::string>&) {
    verifyRequest("storeOperConfig", {&operatorKey});
    complete("storeOperConfig",
             [&](VoiceClientMgmtServiceCallbackV1& c) { c.storeOperConfigComplete(m_failureStatus); });
}

void MgmtServiceFormStandin::getOperTemplatePackage(const std::wstring& operatorKey,
                                                    const std::set<std::wstring>& words,
                                                    const std::wstring& destinationFile,
                                                    const std::string& templateVersion) {
    verifyRequest("getOperTemplatePackage", {&operatorKey, &destinationFile});
    if (templateVersion.empty())
        throw std::invalid_argument("string parameter is empty");
    if (words.empty())
        throw std::invalid_argument("set of templates is empty");
    complete("getOperTemplatePackage",
             [&](VoiceClientMgmtServiceCallbackV1& c) { c.templatePackageComplete(m_failureStatus); });
}

void MgmtServiceFormStandin::getAllOperTemplates(const std::wstring& operatorKey,
                                                 const std::wstring& destinationFile,
                                                 const std::string& templateVersion) {
    verifyRequest("getAllOperTemplates", {&operatorKey, &destinationFile});
    if (templateVersion.empty())
        throw std::invalid_argument("string parameter is empty");
    complete("getAllOperTemplates",
             [&](VoiceClientMgmtServiceCallbackV1& c) { c.templatePackageComplete(m_failureStatus); });
}

void MgmtServiceFormStandin::storeOperTemplate(const std::wstring& operatorKey,
                                               const std::wstring& templateFilePath,
                                               const std::string& templateVersion) {
    verifyRequest("storeOperTemplate", {&operatorKey, &templateFilePath});
    if (templateVersion.empty())
        throw std::invalid_argument("string parameter is empty");
    complete("storeOperTemplate",
             [&](VoiceClientMgmtServiceCallbackV1& c) { c.storeOperTemplateComplete(m_failureStatus); });
}

void MgmtServiceFormStandin::getVoiceModule(const std::wstring& url, uint32_t) {
    verifyRequest("getVoiceModule", {&url});
    complete("getVoiceModule",
             [&](VoiceClientMgmtServiceCallbackV1& c) { c.voiceModuleComplete(m_failureStatus, nullptr); });
}

int32_t MgmtServiceFormStandin::process(const PMS_MSG_HEADER* header, const void*) {
    record(qualified(m_className, "process"), header ? std::to_wstring(header->msgType) : L"");
    return 0;
}

VoiceClientMgmtSvcConsoleImpl::VoiceClientMgmtSvcConsoleImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                                             std::shared_ptr<DidaruzuDovodoro::PmsServiceV1>,
                                                             std::shared_ptr<VoiceClientUtilities>,
                                                             std::wstring communicatorName)
    : MgmtServiceFormStandin(std::move(logger), "VoiceClientMgmtSvcConsoleImpl", SERVER_FORM_FAILURE,
                             SERVER_FORM_LIST_FAILURE),
      m_communicatorName(std::move(communicatorName)) {}

bool VoiceClientMgmtSvcConsoleImpl::notice(uint16_t messageType, const void* data, uint16_t length,
                                           uint16_t priority) {
    record("VoiceClientMgmtSvcConsoleImpl::notice", std::to_wstring(messageType));
    uint16_t hostLink = PMS_INVALID_ID_NUM;
    PMS_STATUS status = PMS_getIdFromName("Harborstaple", &hostLink);
    if (status != 0) {
        if (DidaruzuDovodoro::isLoggingOn(m_logger))
            m_logger->error(L"Failed to get Harborstaple pmsid, status: " + std::to_wstring(status));
        return false;
    }
    status = PMS_send(PMS_INVALID_ID_NUM, hostLink, messageType, data, length, priority);
    if (status != 0) {
        if (DidaruzuDovodoro::isLoggingOn(m_logger))
            m_logger->error(L"Failed to send Harborstaple message, status: " + std::to_wstring(status));
        return false;
    }
    return true;
}

bool VoiceClientMgmtSvcConsoleImpl::sendTerminalState(int32_t state, uint16_t requesterPmsId) {
    // The host link answers the requester; without the client there is no command to post.
    record("VoiceClientMgmtSvcConsoleImpl::sendTerminalState",
           std::to_wstring(state) + L" " + std::to_wstring(requesterPmsId));
    return false;
}

int32_t VoiceClientMgmtSvcConsoleImpl::postMessage(uint16_t messageType, const void*, uint16_t) {
    record("VoiceClientMgmtSvcConsoleImpl::postMessage", std::to_wstring(messageType));
    return 2;
}

void LogFileSender::triggerLogFileUpload() {
    record("LogFileSender::triggerLogFileUpload");
    if (DidaruzuDovodoro::isLoggingOn(m_logger))
        m_logger->info(L"Log file upload triggered");
}

std::shared_ptr<LogFileSender> getLogFileSender(std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    static const auto sender = std::make_shared<LogFileSender>(std::move(logger));
    return sender;
}
