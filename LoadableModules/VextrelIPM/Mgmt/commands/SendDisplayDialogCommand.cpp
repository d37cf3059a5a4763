// The display message sent to the server while it follows the dialogue.
#include "LoadableModules/VextrelIPM/Mgmt/commands/SendDisplayDialogCommand.h"

#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"

#include <tinyxml2.h>

#include <atomic>

namespace Vextrel {

namespace {
std::atomic<int32_t> g_displayMessageCount{0};
} // namespace

std::shared_ptr<SendDisplayDialogCommand>
SendDisplayDialogCommand::create(const std::string& type, const std::string& data, int32_t terminalState,
                                 std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<SendDisplayDialogCommand>(type, data, terminalState, std::move(logger));
}

SendDisplayDialogCommand::SendDisplayDialogCommand(const std::string& type, const std::string& data,
                                                   int32_t terminalState,
                                                   std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)) {
    setDisplayMessageType(type);
    setDisplayMessageData(data);
}

int32_t SendDisplayDialogCommand::nextDisplayMessageCount() {
    return g_displayMessageCount.fetch_add(1) + 1;
}

void SendDisplayDialogCommand::setDisplayMessageCount(int32_t value) {
    g_displayMessageCount = value;
}

void SendDisplayDialogCommand::addBody(tinyxml2::XMLDocument& document) {
    tinyxml2::XMLElement* body = appendCommandElement(document, "sendDeviceDisplayMessage");
    body->SetAttribute("displayMessageType", m_type.c_str());
    body->SetAttribute("displayMessageCount", nextDisplayMessageCount());
    tinyxml2::XMLElement* data = document.NewElement("displayMessageData");
    body->InsertEndChild(data);
    Xml::appendCData(*data, m_data);
}

} // namespace Vextrel
