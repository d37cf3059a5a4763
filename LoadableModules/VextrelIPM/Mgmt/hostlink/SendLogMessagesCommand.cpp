// The bodies of the two log commands.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/SendLogMessagesCommand.h"

#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"

#include <tinyxml2.h>

namespace Vextrel {

namespace {
constexpr const char* LOG_TYPE_NAMES[] = {"standard", "crashdump", "snapshot", "snapshot"};
}

std::shared_ptr<SendLogMessagesCommand>
SendLogMessagesCommand::create(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<SendLogMessagesCommand>(terminalState, std::move(logger));
}

SendLogMessagesCommand::SendLogMessagesCommand(int32_t terminalState,
                                               std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)) {}

SendLogMessagesCommand::~SendLogMessagesCommand() = default;

void SendLogMessagesCommand::addBody(tinyxml2::XMLDocument& document) {
    tinyxml2::XMLElement* body = appendCommandElement(document, "sendLogMessages");
    if (m_logType == Standard)
        body->SetAttribute("logPK", m_logPK.c_str());
    if (m_base64)
        body->SetAttribute("encoding", "base64");
    tinyxml2::XMLElement* type = body->InsertNewChildElement("logType");
    type->SetAttribute("code", m_logType);
    type->SetText(m_logType >= Standard && m_logType <= CapturedSnapshot ? LOG_TYPE_NAMES[m_logType] : "");
    tinyxml2::XMLElement* data = body->InsertNewChildElement("logData");
    Xml::appendCData(*data, m_logData);
}

std::shared_ptr<SendDataLoggingEnableRequestCommand>
SendDataLoggingEnableRequestCommand::create(int32_t terminalState,
                                            std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<SendDataLoggingEnableRequestCommand>(terminalState, std::move(logger));
}

SendDataLoggingEnableRequestCommand::SendDataLoggingEnableRequestCommand(
    int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)) {}

SendDataLoggingEnableRequestCommand::~SendDataLoggingEnableRequestCommand() = default;

void SendDataLoggingEnableRequestCommand::addBody(tinyxml2::XMLDocument& document) {
    appendCommandElement(document, "requestDataLoggingEnable");
}

} // namespace Vextrel
