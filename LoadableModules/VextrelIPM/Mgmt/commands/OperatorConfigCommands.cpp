// The operator configuration requests and the stores of configuration and templates.
#include "LoadableModules/VextrelIPM/Mgmt/commands/OperatorConfigCommands.h"

#include "LoadableModules/VextrelIPM/Mgmt/commands/ListingCommands.h"

#include <tinyxml2.h>

namespace Vextrel {

namespace {

// A configuration request whose exchange succeeded without a configuration body (an action
// queue alone, say) is answered as a failure: the requester waits for a configuration.
void completeConfigurationRequest(TerminalCommand& command, int32_t status, uint16_t requester) {
    if (status == TRANSFER_SUCCESS && !command.wasResponseDelivered())
        status = TRANSFER_FAILURE;
    command.TerminalCommand::onResult(status, requester);
    sendFailureResponse<GetOperatorConfigurationResponse>(status, requester);
}

void sendStatus(uint16_t messageType, int32_t status, uint16_t requester) {
    PMS_send(PMS_MY_ID_NUM, requester, messageType, &status, sizeof status, PMS_PRIORITY_LOW);
}

} // namespace

std::shared_ptr<GetOperatorConfigurationCommand>
GetOperatorConfigurationCommand::create(int32_t operatorPK, int32_t terminalState,
                                        std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<GetOperatorConfigurationCommand>(operatorPK, terminalState, std::move(logger));
}

GetOperatorConfigurationCommand::GetOperatorConfigurationCommand(
    int32_t operatorPK, int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)), m_operatorPK(operatorPK) {}

void GetOperatorConfigurationCommand::onResult(int32_t status, uint16_t requester) {
    completeConfigurationRequest(*this, status, requester);
}

void GetOperatorConfigurationCommand::addBody(tinyxml2::XMLDocument& document) {
    appendCommandElement(document, "getOperatorConfiguration")->SetAttribute("operatorPK", m_operatorPK);
}

std::shared_ptr<GetOperatorConfigByHeadsetIDCommand>
GetOperatorConfigByHeadsetIDCommand::create(const std::string& headsetId, const std::string& headbandId,
                                            int32_t terminalState,
                                            std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<GetOperatorConfigByHeadsetIDCommand>(headsetId, headbandId, terminalState,
                                                                 std::move(logger));
}

GetOperatorConfigByHeadsetIDCommand::GetOperatorConfigByHeadsetIDCommand(
    std::string headsetId, std::string headbandId, int32_t terminalState,
    std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)), m_headsetId(std::move(headsetId)),
      m_headbandId(std::move(headbandId)) {}

void GetOperatorConfigByHeadsetIDCommand::onResult(int32_t status, uint16_t requester) {
    completeConfigurationRequest(*this, status, requester);
}

void GetOperatorConfigByHeadsetIDCommand::addBody(tinyxml2::XMLDocument& document) {
    tinyxml2::XMLElement* body = appendCommandElement(document, "getOperatorConfigByHeadsetID");
    body->SetAttribute("headsetID", m_headsetId.c_str());
    if (!m_headbandId.empty())
        body->SetAttribute("headbandID", m_headbandId.c_str());
}

std::shared_ptr<SendTemplateCommand>
SendTemplateCommand::create(int32_t operatorPK, const std::string& version, int32_t terminalState,
                            std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<SendTemplateCommand>(operatorPK, version, terminalState, std::move(logger));
}

SendTemplateCommand::SendTemplateCommand(int32_t operatorPK, std::string version, int32_t terminalState,
                                         std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)), m_operatorPK(operatorPK),
      m_version(std::move(version)) {}

void SendTemplateCommand::addTemplate(const std::string& word, const std::string& templateData) {
    m_templates.emplace_back(word, templateData);
}

void SendTemplateCommand::onResult(int32_t status, uint16_t requester) {
    TerminalCommand::onResult(status, requester);
    sendStatus(PMS_MSG_HC_TEMPLATES_STORED, status, requester);
}

void SendTemplateCommand::addBody(tinyxml2::XMLDocument& document) {
    tinyxml2::XMLElement* body = appendCommandElement(document, "sendTemplates");
    body->SetAttribute("operatorPK", m_operatorPK);
    body->SetAttribute("version", m_version.c_str());
    for (const auto& [word, data] : m_templates) {
        tinyxml2::XMLElement* entry = document.NewElement("template");
        entry->SetAttribute("word", word.c_str());
        body->InsertEndChild(entry);
        tinyxml2::XMLElement* templateData = document.NewElement("templateData");
        entry->InsertEndChild(templateData);
        Xml::appendCData(*templateData, data);
    }
}

std::shared_ptr<SendOperatorConfigurationCommand>
SendOperatorConfigurationCommand::create(const std::string& operatorPK, int32_t terminalState,
                                         std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<SendOperatorConfigurationCommand>(operatorPK, terminalState, std::move(logger));
}

SendOperatorConfigurationCommand::SendOperatorConfigurationCommand(
    std::string operatorPK, int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)), m_operatorPK(std::move(operatorPK)) {}

void SendOperatorConfigurationCommand::onResult(int32_t status, uint16_t requester) {
    TerminalCommand::onResult(status, requester);
    sendStatus(PMS_MSG_HC_OPER_CONFIG_STORED, status, requester);
}

void SendOperatorConfigurationCommand::addBody(tinyxml2::XMLDocument& document) {
    tinyxml2::XMLElement* body = appendCommandElement(document, "sendOperatorConfiguration");
    body->SetAttribute("operatorPK", m_operatorPK.c_str());
    for (const auto& [name, value] : m_properties) {
        tinyxml2::XMLElement* property = document.NewElement("property");
        property->SetAttribute("name", name.c_str());
        property->SetAttribute("value", value.c_str());
        body->InsertEndChild(property);
    }
}

} // namespace Vextrel
