// The operator configuration reply: "configParams" and the siblings that follow it.
#include "LoadableModules/VextrelIPM/Mgmt/commands/OperatorConfigCommands.h"

#include <tinyxml2.h>

namespace Vextrel {

namespace {

// Anything in front of "VoiceModule" (a folder, for example) is dropped.
std::string voiceModuleFileName(const std::string& text) {
    const std::size_t at = text.find("VoiceModule");
    return at == std::string::npos ? text : text.substr(at);
}

void setWhenPresent(const tinyxml2::XMLElement& element, const char* name, std::string& field) {
    if (const char* value = element.Attribute(name))
        field = value;
}

} // namespace

GetOperatorConfigurationResponse::GetOperatorConfigurationResponse(const tinyxml2::XMLElement* element) {
    if (!element)
        return;
    setWhenPresent(*element, "operatorId", m_operatorId);
    setWhenPresent(*element, "operatorSpokenName", m_operatorSpokenName);
    setWhenPresent(*element, "operatorPK", m_operatorPK);
    setWhenPresent(*element, "url", m_voiceModuleUrl);
    if (const char* fileName = element->Attribute("fileName"))
        m_voiceModuleFileName = voiceModuleFileName(fileName);
    setWhenPresent(*element, "size", m_voiceModuleSize);
    setWhenPresent(*element, "md5", m_voiceModuleMd5);
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const char* name = child->Attribute("name");
        const char* value = child->Attribute("value");
        if (name && value)
            m_paramsInOrder.emplace_back(name, value);
    }
}

std::shared_ptr<TerminalCommandResponse>
GetOperatorConfigurationResponse::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<GetOperatorConfigurationResponse>(&element);
}

bool GetOperatorConfigurationResponse::deliver(const std::shared_ptr<TerminalCommand>& command,
                                               uint16_t requester) {
    markResponseDelivered(command.get());
    return sendParkedResponse(shared_from_this(), requester, PMS_MSG_HC_COMMAND_RESPONSE, 0) == 0;
}

void GetOperatorConfigurationResponse::parseAdditionalElement(const tinyxml2::XMLElement& element) {
    const std::string_view name = element.Name();
    if (name == "taskPackage") {
        setWhenPresent(element, "id", m_taskPackageId);
        setWhenPresent(element, "spokenName", m_taskPackageSpokenName);
        setWhenPresent(element, "url", m_taskPackageUrl);
        setWhenPresent(element, "MD5", m_taskPackageMd5);
        setWhenPresent(element, "size", m_taskPackageSize);
    } else if (name == "associatedVoice" || name == "VoiceModule") {
        if (const char* fileName = element.Attribute("fileName")) {
            m_voiceModuleFileName = voiceModuleFileName(fileName);
        } else {
            const char* ttsId = element.Attribute("ttsid");
            const char* locale = element.Attribute("locale");
            if (ttsId && locale)
                m_voiceModuleFileName = std::string("VoiceModule_") + locale + "_" + ttsId + ".module";
        }
        setWhenPresent(element, "url", m_voiceModuleUrl);
        setWhenPresent(element, "size", m_voiceModuleSize);
        setWhenPresent(element, "MD5", m_voiceModuleMd5);
    } else if (name == "recentHeadsetOperatorList") {
        for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
             child = child->NextSiblingElement()) {
            const char* key = child->Attribute("pk");
            const char* spoken = child->Attribute("spoken");
            if (key && spoken)
                m_recentOperators->emplace_back(key, spoken);
        }
    }
}

const std::map<std::string, std::string>& GetOperatorConfigurationResponse::getConfigParams() const {
    for (auto& [name, value] : m_paramsInOrder)
        m_configParams.insert_or_assign(std::move(name), std::move(value));
    m_paramsInOrder.clear();
    return m_configParams;
}

std::string GetOperatorConfigurationResponse::getParam(const std::string& name) const {
    const auto& params = getConfigParams();
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

} // namespace Vextrel
