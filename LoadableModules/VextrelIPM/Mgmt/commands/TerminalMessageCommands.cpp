// The terminal message (with the status text table), state, configuration and running-task
// commands.
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalMessageCommands.h"

#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "lib_vextrel/FILESYS/FILESYS.h"

#include <tinyxml2.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace Vextrel {

namespace {

constexpr uint32_t SHARE_READ = 0x1;

struct StatusText {
    int32_t code;
    const char* text;
};

constexpr StatusText STATUS_TEXTS[] = {
    {CODE_TERMINAL_STATE_ON, "Terminal State ON"},
    {CODE_TERMINAL_STATE_SLEEP, "Terminal State SLEEP"},
    {CODE_TERMINAL_STATE_CRADLED, "Terminal State CRADLED"},
    {CODE_LOADING_TASK, "Loading Task"},
    {CODE_TASK_LOAD_COMPLETE, "Task Load Complete"},
    {CODE_TASK_LOAD_FAILED, "Task Load Failed"},
    {CODE_RESERVED, ""},
    {CODE_LOADING_OPERATOR, "Loading Operator"},
    {CODE_OPERATOR_LOAD_COMPLETE, "Operator Load Complete"},
    {CODE_OPERATOR_LOAD_FAILED, "Operator Load Failed"},
    {CODE_SET_TIME_COMPLETE, "Set Time Complete"},
    {CODE_SET_TIME_FAILED, "Set Time Failed"},
    {CODE_NOTIFICATION_SETUP_COMPLETED, "Notification Setup Completed"},
    {CODE_NOTIFICATION_SETUP_FAILED, "Notification Setup Failed"},
    {CODE_ACTION_ITEM_FAILED, "Action Item Failed"},
    {CODE_SENDING_ACTION_STATUS, "Sending Action Status"},
    {CODE_ACTION_ITEM_CANCELED, "Action Item Canceled"},
    {CODE_TASK_LOAD_IN_PROGRESS, "Task Load In Progress"},
    {CODE_LOGGING_ENABLED, "Logging Enabled"},
    {CODE_LOGGING_DISABLED, "Logging Disabled"},
    {CODE_LOGGING_FAILED, "Logging Failed"},
    {CODE_REQUEST_PROPERTIES_COMPLETE, "Request Properties Complete"},
    {CODE_REQUEST_PROPERTIES_FAILED, "Request Properties Failed"},
    {CODE_REQUEST_PROPERTIES_IN_PROGRESS, "Reguest Properties In Progress"},
    {CODE_TASK_LOAD_PENDING, "Task Load Pending"},
    {CODE_OPERATOR_LOAD_PENDING, "Operator Load Pending"},
    {CODE_TERMINAL_PROPERTIES_COMPLETED, "Terminal Properties Completed"},
    {CODE_TERMINAL_PROPERTIES_FAILED, "Terminal Properties Failed"},
    {CODE_PAIRING_COMPLETED, "Bluetooth/Network Pairing Completed"},
    {CODE_PAIRING_FAILED, "Bluetooth/Network Pairing Failed"},
    {CODE_DEVICE_MESSAGE_COMPLETED, "Device Message Completed"},
    {CODE_DEVICE_MESSAGE_HOLDING, "Device Message Holding"},
    {CODE_DEVICE_MESSAGE_FAILED, "Device Message Failed"},
    {CODE_DEVICE_MESSAGE_FEATURE_DISABLED, "Device Message Failed, Feature Disabled"},
    {CODE_DEVICE_MESSAGE_NO_TASK_LOADED, "Device Message Failed, No Task Loaded"},
    {CODE_DEVICE_MESSAGE_WRONG_TASK_VERSION, "Device Message Failed, Wrong Task Version"},
    {CODE_DEVICE_MESSAGE_WRONG_OPERATOR, "Device Message Failed, Wrong Operator Loaded"},
    {CODE_DEVICE_MESSAGE_EXPIRED, "Device Message Failed, Message Expired"},
    {CODE_CHANGE_CREDENTIAL_COMPLETED, "Network Change Credential Completed"},
    {CODE_CHANGE_CREDENTIAL_FAILED, "Network Change Credential Failed"},
    {CODE_VOICE_LOAD_FAILED, "Load Voice Module Failed"},
    {CODE_VOICE_LOAD_PENDING, "Load Voice Module Pending"},
    {CODE_VOICE_LOAD_IN_PROGRESS, "Load Voice Module In Progress"},
    {CODE_VOICE_LOAD_COMPLETED, "Load Voice Module Completed"},
    {CODE_DISPLAY_DIALOG_ENABLED, "Display Dialog Enabled"},
    {CODE_DISPLAY_DIALOG_DISABLED, "Display Dialog Disabled"},
    {CODE_DISPLAY_DIALOG_FAILED, "Display Dialog Failed"},
    {CODE_PROFILE_LOAD_STARTING, "Profile Load Starting"},
    {CODE_PROFILE_LOAD_PENDING, "Profile Load Pending"},
    {CODE_PROFILE_LOADING, "Profile Loading"},
    {CODE_PROFILE_LOAD_ERASING_FLASH, "Profile Load Erasing Flash"},
    {CODE_PROFILE_LOAD_WRITING_FLASH, "Profile Load Writing Flash"},
    {CODE_PROFILE_LOAD_COMPLETE, "Profile Load Complete"},
    {CODE_PROFILE_LOAD_FAILED, "Profile Load Failed"},
    {CODE_PROFILE_LOAD_ABORTED, "Profile Load Aborted"},
    {CODE_PROFILE_LOAD_MD5_ERROR, "Profile Load Failed, MD5 Error"},
    {CODE_PROFILE_LOAD_BAD_HEADER, "Profile Load Failed, Bad Header"},
    {CODE_PROFILE_LOAD_REBOOTING, "Profile Load Rebooting Terminal"},
    {CODE_PROFILE_NOT_CHANGED, "Profile Not Changed, Versions Match"},
    {CODE_PROFILE_LOAD_RECEIVING_BBI, "Profile Load Receiving BBI"},
    {CODE_PROFILE_LOAD_RECEIVING_FFI, "Profile Load Receiving FFI"},
    {CODE_PROFILE_LOAD_RECEIVING_CCI, "Profile Load Receiving CCI"},
    {CODE_PROFILE_LOAD_RECEIVING_RRI, "Profile Load Receiving RRI"},
    {CODE_PROFILE_LOAD_UNSUPPORTED, "Profile Load Failed, Unsupported"},
    {CODE_TASK_LOAD_INVALID_VERSION, "Task Load Failed. Invalid version"},
    {CODE_TASK_LOAD_UNKNOWN_TASK_TYPE, "Task Load Failed. Unknown task type"},
    {CODE_SET_TIME_HOLDING, "Set Time Holding"},
};

} // namespace

std::string terminalStatusText(int32_t code) {
    if (code >= CODE_PROFILE_PROGRESS_FIRST && code <= CODE_PROFILE_PROGRESS_LAST)
        return "Profile Loading = " + std::to_string(code - CODE_PROFILE_PROGRESS_FIRST) + "%";
    for (const StatusText& entry : STATUS_TEXTS)
        if (entry.code == code)
            return entry.text;
    return {};
}

// ---- Terminal message ----------------------------------------------------------------------

std::shared_ptr<SendTerminalMessageCommand>
SendTerminalMessageCommand::create(std::shared_ptr<ActionItem> item, int32_t terminalState,
                                   std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<SendTerminalMessageCommand>(std::move(item), terminalState, std::move(logger));
}

std::shared_ptr<SendTerminalMessageCommand>
SendTerminalMessageCommand::create(int32_t terminalState, int32_t code, const std::string& text,
                                   std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<SendTerminalMessageCommand>(terminalState, code, text, std::move(logger));
}

std::shared_ptr<SendTerminalMessageCommand>
SendTerminalMessageCommand::create(int32_t terminalState, int32_t code,
                                   std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<SendTerminalMessageCommand>(terminalState, code, std::move(logger));
}

SendTerminalMessageCommand::SendTerminalMessageCommand(std::shared_ptr<ActionItem> item,
                                                       int32_t terminalState,
                                                       std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)),
      m_code(item ? item->getCode() : ActionItem::DEFAULT_CODE), m_actionId(item ? item->getId() : 0),
      m_actionStatus(item ? item->getStatus() : 0), m_item(std::move(item)) {}

SendTerminalMessageCommand::SendTerminalMessageCommand(int32_t terminalState, int32_t code, std::string text,
                                                       std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)), m_code(code), m_text(std::move(text)) {}

SendTerminalMessageCommand::SendTerminalMessageCommand(int32_t terminalState, int32_t code,
                                                       std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)), m_code(code) {}

std::string SendTerminalMessageCommand::getMessageText() {
    if (m_text.empty())
        m_text = terminalStatusText(m_code);
    return m_text;
}

void SendTerminalMessageCommand::addBody(tinyxml2::XMLDocument& document) {
    if (m_item)
        m_item->setReported(true);
    tinyxml2::XMLElement* body = appendCommandElement(document, "sendTerminalMessage");
    body->SetAttribute("number", m_code);
    tinyxml2::XMLElement* text = document.NewElement("text");
    text->SetText(getMessageText().c_str());
    body->InsertEndChild(text);
    if (!m_item)
        return;
    tinyxml2::XMLElement* status = document.NewElement("actionStatus");
    status->SetAttribute("id", m_actionId);
    status->SetAttribute("status", m_actionStatus);
    status->SetText(ActionItem::statusName(m_actionStatus).c_str());
    body->InsertEndChild(status);
}

// ---- Terminal state ------------------------------------------------------------------------

std::shared_ptr<SendTerminalStateCommand>
SendTerminalStateCommand::create(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<SendTerminalStateCommand>(terminalState, std::move(logger));
}

SendTerminalStateCommand::SendTerminalStateCommand(int32_t terminalState,
                                                   std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)) {}

void SendTerminalStateCommand::onResult(int32_t status, uint16_t requester) {
    TerminalCommand::onResult(status, requester);
    if (requester != PMS_ID_NO_REPLY)
        PMS_send(PMS_MY_ID_NUM, requester, PMS_MSG_HC_COMMAND_RESPONSE, nullptr, 0, PMS_PRIORITY_LOW);
}

void SendTerminalStateCommand::addBody(tinyxml2::XMLDocument& document) {
    appendCommandElement(document, nullptr);
}

// ---- Terminal configuration ----------------------------------------------------------------

std::shared_ptr<SendTerminalConfigCommand>
SendTerminalConfigCommand::create(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<SendTerminalConfigCommand>(terminalState, std::move(logger));
}

SendTerminalConfigCommand::SendTerminalConfigCommand(int32_t terminalState,
                                                     std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)) {}

void SendTerminalConfigCommand::readConfigFile() {
    m_configText.clear();
    HANDLE file = FILESYS_createFile(m_fileName.c_str(), GENERIC_READ, SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr, FILESYS_LOCATION_FLASH);
    if (file == INVALID_HANDLE_VALUE)
        return;
    uint64_t size = 0;
    if (FILESYS_getHandleSize(file, &size) && size != 0 && size < std::numeric_limits<uint32_t>::max()) {
        std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
        uint32_t total = 0;
        bool ok = true;
        while (ok && total < size) {
            uint32_t countRead = 0;
            ok = FILESYS_read(file, buffer.data() + total, static_cast<uint32_t>(size) - total, &countRead);
            if (countRead == 0)
                break;
            total += countRead;
        }
        if (ok)
            m_configText.assign(buffer.begin(), std::find(buffer.begin(), buffer.begin() + total, '\0'));
    }
    FILESYS_close(file);
}

void SendTerminalConfigCommand::addBody(tinyxml2::XMLDocument& document) {
    readConfigFile();
    tinyxml2::XMLElement* configData = document.NewElement("configData");
    appendCommandElement(document, "sendTerminalConfig")->InsertEndChild(configData);
    Xml::appendCData(*configData, m_configText);
}

// ---- Running task package ------------------------------------------------------------------

std::shared_ptr<SendOperatorRunningTaskPackageCommand>
SendOperatorRunningTaskPackageCommand::create(const std::string& operatorPK, const std::string& taskPackagePK,
                                              int32_t terminalState,
                                              std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<SendOperatorRunningTaskPackageCommand>(operatorPK, taskPackagePK, terminalState,
                                                                   std::move(logger));
}

SendOperatorRunningTaskPackageCommand::SendOperatorRunningTaskPackageCommand(
    std::string operatorPK, std::string taskPackagePK, int32_t terminalState,
    std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)), m_operatorPK(std::move(operatorPK)),
      m_taskPackagePK(std::move(taskPackagePK)) {}

void SendOperatorRunningTaskPackageCommand::addBody(tinyxml2::XMLDocument& document) {
    tinyxml2::XMLElement* body = appendCommandElement(document, "sendOperatorRunningTaskPackage");
    body->SetAttribute("operatorPK", m_operatorPK.c_str());
    body->SetAttribute("taskPackagePK", m_taskPackagePK.c_str());
}

} // namespace Vextrel
