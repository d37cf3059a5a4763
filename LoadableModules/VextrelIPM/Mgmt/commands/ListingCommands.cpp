// The listing and download requests.
#include "LoadableModules/VextrelIPM/Mgmt/commands/ListingCommands.h"

#include <tinyxml2.h>

namespace Vextrel {

std::shared_ptr<GetTeamListCommand>
GetTeamListCommand::create(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<GetTeamListCommand>(terminalState, std::move(logger));
}

GetTeamListCommand::GetTeamListCommand(int32_t terminalState,
                                       std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : QueryCommand(terminalState, std::move(logger)) {}

void GetTeamListCommand::addBody(tinyxml2::XMLDocument& document) {
    appendCommandElement(document, "getTeamList");
}

std::shared_ptr<GetOperatorTeamCommand>
GetOperatorTeamCommand::create(int32_t teamKey, int32_t terminalState,
                               std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<GetOperatorTeamCommand>(teamKey, terminalState, std::move(logger));
}

GetOperatorTeamCommand::GetOperatorTeamCommand(int32_t teamKey, int32_t terminalState,
                                               std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : QueryCommand(terminalState, std::move(logger)), m_teamKey(teamKey) {}

void GetOperatorTeamCommand::addBody(tinyxml2::XMLDocument& document) {
    appendCommandElement(document, "getOperatorList")->SetAttribute("teamPK", m_teamKey);
}

std::shared_ptr<GetTaskPackageCommand>
GetTaskPackageCommand::create(int32_t taskPackageKey, int32_t terminalState,
                              std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<GetTaskPackageCommand>(taskPackageKey, terminalState, std::move(logger));
}

GetTaskPackageCommand::GetTaskPackageCommand(int32_t taskPackageKey, int32_t terminalState,
                                             std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : QueryCommand(terminalState, std::move(logger)), m_taskPackageKey(taskPackageKey) {}

void GetTaskPackageCommand::addBody(tinyxml2::XMLDocument& document) {
    appendCommandElement(document, "getTaskPackage")->SetAttribute("taskPackagePK", m_taskPackageKey);
}

std::shared_ptr<GetTaskPackageListingCommand>
GetTaskPackageListingCommand::create(int32_t terminalState,
                                     std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<GetTaskPackageListingCommand>(terminalState, std::move(logger));
}

GetTaskPackageListingCommand::GetTaskPackageListingCommand(int32_t terminalState,
                                                           std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : QueryCommand(terminalState, std::move(logger)) {}

void GetTaskPackageListingCommand::addBody(tinyxml2::XMLDocument& document) {
    appendCommandElement(document, "getTaskPackageList");
}

std::shared_ptr<GetVoiceTemplateCommand>
GetVoiceTemplateCommand::create(int32_t operatorKey, const std::string& templateVersion,
                                int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<GetVoiceTemplateCommand>(operatorKey, templateVersion, terminalState,
                                                     std::move(logger));
}

GetVoiceTemplateCommand::GetVoiceTemplateCommand(int32_t operatorKey, std::string templateVersion,
                                                 int32_t terminalState,
                                                 std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : QueryCommand(terminalState, std::move(logger)), m_operatorKey(operatorKey),
      m_templateVersion(std::move(templateVersion)) {}

void GetVoiceTemplateCommand::addBody(tinyxml2::XMLDocument& document) {
    tinyxml2::XMLElement* body = appendCommandElement(document, "getTemplates");
    body->SetAttribute("operatorPK", m_operatorKey);
    body->SetAttribute("version", m_templateVersion.c_str());
    for (const std::string& word : m_words) {
        tinyxml2::XMLElement* entry = document.NewElement("template");
        entry->SetAttribute("word", word.c_str());
        body->InsertEndChild(entry);
    }
}

} // namespace Vextrel
