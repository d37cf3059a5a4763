// The operator configuration requests (by operator key, by headset id), the configuration reply
// body, and the stores of an operator's configuration and templates.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vextrel {

// "configParams" with its later siblings "taskPackage", "associatedVoice" (also read as
// "VoiceModule") and "recentHeadsetOperatorList". Children without "name" and "value", and
// recent operators without "pk" and "spoken", are skipped.
class GetOperatorConfigurationResponse : public TerminalCommandResponse {
public:
    using RecentOperators = std::vector<std::pair<std::string, std::string>>;

    explicit GetOperatorConfigurationResponse(const tinyxml2::XMLElement* element);
    static std::shared_ptr<TerminalCommandResponse> create(const tinyxml2::XMLElement& element);

    // 1004 with priority 0; true when the send succeeded.
    bool deliver(const std::shared_ptr<TerminalCommand>& command, uint16_t requester) override;
    void parseAdditionalElement(const tinyxml2::XMLElement& element) override;

    const std::string& getOperatorPK() const { return m_operatorPK; }
    const std::string& getOperatorSpokenName() const { return m_operatorSpokenName; }
    const std::string& getOperatorId() const { return m_operatorId; }
    const std::string& getVoiceModuleUrl() const { return m_voiceModuleUrl; }
    const std::string& getVoiceModuleMd5() const { return m_voiceModuleMd5; }
    const std::string& getVoiceModuleFileName() const { return m_voiceModuleFileName; }
    const std::string& getVoiceModuleSize() const { return m_voiceModuleSize; }
    const std::string& getTaskPackageId() const { return m_taskPackageId; }
    const std::string& getTaskPackageSpokenName() const { return m_taskPackageSpokenName; }
    const std::string& getTaskPackageUrl() const { return m_taskPackageUrl; }
    const std::string& getTaskPackageMd5() const { return m_taskPackageMd5; }
    const std::string& getTaskPackageSize() const { return m_taskPackageSize; }
    // Built on first use from the parameters in reply order (a later name wins), so the host
    // link's thread only reads them off the document.
    const std::map<std::string, std::string>& getConfigParams() const;
    std::shared_ptr<RecentOperators> getRecentHeadsetOperators() const { return m_recentOperators; }
    // Empty when absent.
    std::string getParam(const std::string& name) const;

private:
    std::string m_operatorPK;
    std::string m_operatorSpokenName;
    std::string m_operatorId;
    std::string m_voiceModuleUrl;
    std::string m_voiceModuleMd5;
    std::string m_voiceModuleFileName;
    std::string m_voiceModuleSize;
    std::string m_taskPackageId;
    std::string m_taskPackageSpokenName;
    std::string m_taskPackageUrl;
    std::string m_taskPackageMd5;
    std::string m_taskPackageSize;
    mutable std::vector<std::pair<std::string, std::string>> m_paramsInOrder;
    mutable std::map<std::string, std::string> m_configParams;
    std::shared_ptr<RecentOperators> m_recentOperators = std::make_shared<RecentOperators>();
};

class GetOperatorConfigurationCommand : public TerminalCommand {
public:
    static std::shared_ptr<GetOperatorConfigurationCommand>
    create(int32_t operatorPK, int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    GetOperatorConfigurationCommand(int32_t operatorPK, int32_t terminalState,
                                    std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void onResult(int32_t status, uint16_t requester) override;
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "getOperatorConfiguration"; }
    int32_t getOperatorPK() const { return m_operatorPK; }

private:
    int32_t m_operatorPK;
};

class GetOperatorConfigByHeadsetIDCommand : public TerminalCommand {
public:
    static std::shared_ptr<GetOperatorConfigByHeadsetIDCommand>
    create(const std::string& headsetId, const std::string& headbandId, int32_t terminalState,
           std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    GetOperatorConfigByHeadsetIDCommand(std::string headsetId, std::string headbandId, int32_t terminalState,
                                        std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void onResult(int32_t status, uint16_t requester) override;
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "getOperatorConfigByHeadsetID"; }
    const std::string& getHeadsetId() const { return m_headsetId; }
    const std::string& getHeadbandId() const { return m_headbandId; }

private:
    std::string m_headsetId;
    std::string m_headbandId;
};

// Reports its status to the requester as 1008.
class SendTemplateCommand : public TerminalCommand {
public:
    using Templates = std::vector<std::pair<std::string, std::string>>;

    static std::shared_ptr<SendTemplateCommand> create(int32_t operatorPK, const std::string& version,
                                                       int32_t terminalState,
                                                       std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    SendTemplateCommand(int32_t operatorPK, std::string version, int32_t terminalState,
                        std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // Template data goes out as CDATA.
    void addTemplate(const std::string& word, const std::string& templateData);
    void onResult(int32_t status, uint16_t requester) override;
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "sendTemplates"; }
    int32_t getOperatorPK() const { return m_operatorPK; }
    const std::string& getVersion() const { return m_version; }
    Templates getTemplates() const { return m_templates; }

private:
    int32_t m_operatorPK;
    std::string m_version;
    Templates m_templates;
};

// Reports its status to the requester as 1007.
class SendOperatorConfigurationCommand : public TerminalCommand {
public:
    static std::shared_ptr<SendOperatorConfigurationCommand>
    create(const std::string& operatorPK, int32_t terminalState,
           std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    SendOperatorConfigurationCommand(std::string operatorPK, int32_t terminalState,
                                     std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // A name set twice keeps the later value; written in byte order of the names.
    void setProperty(const std::string& name, const std::string& value) { m_properties[name] = value; }
    void onResult(int32_t status, uint16_t requester) override;
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "sendOperatorConfiguration"; }
    const std::string& getOperatorPK() const { return m_operatorPK; }
    std::map<std::string, std::string> getProperties() const { return m_properties; }

private:
    std::string m_operatorPK;
    std::map<std::string, std::string> m_properties;
};

} // namespace Vextrel
