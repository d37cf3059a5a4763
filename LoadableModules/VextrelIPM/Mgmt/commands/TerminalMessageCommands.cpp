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
    {0, "Terminal State ON"},
    {1, "Terminal State SLEEP"},
    {2, "Terminal State CRADLED"},
    {3, "Loading Task"},
    {4, "Task Load Complete"},
    {5, "Task Load Failed"},
    {6, ""},
    {7, "Loading Operator"},
    {8, "Operator Load Complete"},
    {9, "Operator Load Failed"},
    {50, "Set Time Complete"},
    {51, "Set Time Failed"},
    {52, "Notification Setup Completed"},
    {53, "Notification Setup Failed"},
    {54, "Action Item Failed"},
    {55, "Sending Action Status"},
    {56, "Action Item Canceled"},
    {57, "Task Load In Progress"},
    {58, "Logging Enabled"},
    {59, "Logging Disabled"},
    {60, "Logging Failed"},
    {61, "Request Properties Complete"},
    {62, "Request Properties Failed"},
    {63, "Reguest Properties In Progress"},
    {64, "Task Load Pending"},
    {65, "Operator Load Pending"},
    {68, "Terminal Properties Completed"},
    {69, "Terminal Properties Failed"},
    {70, "Bluetooth/Network Pairing Completed"},
    {71, "Bluetooth/Network Pairing Failed"},
    {72, "Device Message Completed"},
    {73, "Device Message Holding"},
    {74, "Device Message Failed"},
    {75, "Device Message Failed, Feature Disabled"},
    {76, "Device Message Failed, No Task Loaded"},
    {77, "Device Message Failed, Wrong Task Version"},
    {78, "Device Message Failed, Wrong Operator Loaded"},
    {79, "Device Message Failed, Message Expired"},
    {80, "Network Change Credential Completed"},
    {81, "Network Change Credential Failed"},
    {82, "Load Voice Module Failed"},
    {83, "Load Voice Module Pending"},
    {84, "Load Voice Module In Progress"},
    {85, "Load Voice Module Completed"},
    {86, "Display Dialog Enabled"},
    {87, "Display Dialog Disabled"},
    {88, "Display Dialog Failed"},
    {100, "Profile Load Starting"},
    {101, "Profile Load Pending"},
    {102, "Profile Loading"},
    {103, "Profile Load Erasing Flash"},
    {104, "Profile Load Writing Flash"},
    {105, "Profile Load Complete"},
    {106, "Profile Load Failed"},
    {107, "Profile Load Aborted"},
    {108, "Profile Load Failed, MD5 Error"},
    {109, "Profile Load Failed, Bad Header"},
    {110, "Profile Load Rebooting Terminal"},
    {111, "Profile Not Changed, Versions Match"},
    {112, "Profile Load Receiving BBI"},
    {113, "Profile Load Receiving FFI"},
    {114, "Profile Load Receiving CCI"},
    {115, "Profile Load Receiving RRI"},
    {116, "Profile Load Failed, Unsupported"},
    {301, "Task Load Failed. Invalid version"},
    {302, "Task Load Failed. Unknown task type"},
    {303, "Set Time Holding"},
};

} // namespace

std::string terminalStatusText(int32_t code) {
    if (code >= 200 && code <= 300)
        return "Profile Loading = " + std::to_string(code - 200) + "%";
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
