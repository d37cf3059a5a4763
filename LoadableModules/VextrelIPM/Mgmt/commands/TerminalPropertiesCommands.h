// The terminal-properties report (a tree of named groups of name/value properties) and the
// request for the server's terminal properties.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vextrel {

class TerminalPropertiesGroup {
public:
    explicit TerminalPropertiesGroup(std::string name = {}) : m_name(std::move(name)) {}
    TerminalPropertiesGroup(const TerminalPropertiesGroup&) = default;
    TerminalPropertiesGroup& operator=(const TerminalPropertiesGroup&) = default;
    virtual ~TerminalPropertiesGroup() = default;

    void setProperty(const std::string& name, const std::string& value) { m_properties[name] = value; }
    void setProperty(const std::string& name, const std::wstring& value);
    void addGroup(const TerminalPropertiesGroup& group) { m_groups.push_back(group); }
    // Properties in byte order of the names ("value" only when not empty), then the groups in
    // the order added.
    void writeXml(tinyxml2::XMLElement& parent) const;

    const std::string& getName() const { return m_name; }
    const std::map<std::string, std::string>& getProperties() const { return m_properties; }
    const std::vector<TerminalPropertiesGroup>& getGroups() const { return m_groups; }

private:
    std::string m_name;
    std::map<std::string, std::string> m_properties;
    std::vector<TerminalPropertiesGroup> m_groups;
};

class SendTerminalPropertiesCommand : public TerminalCommand {
public:
    // Carries the "Bluetooth" and "Network" groups and "multipleResidentTtsEnabled".
    static std::shared_ptr<SendTerminalPropertiesCommand>
    create(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    SendTerminalPropertiesCommand(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);

    void addBody(tinyxml2::XMLDocument& document) override;
    void onFinished() override;
    std::string getCommandName() const override { return "sendTerminalProperties"; }

    void addProperties(const std::map<std::string, std::string>& properties);
    void addAllGroups();
    void addDeviceProperties();
    void addBatteryGroup();
    void addDcPowerGroup();
    void addOperatorProperties();
    void addTaskPackageProperties();
    void addMultipleResidentTtsProperty();
    void addBluetoothGroup();
    void addNetworkGroup();
    void addPairingGroup(TerminalPropertiesGroup& parent, const std::string& kind);
    void addNetworkPairingGroup(TerminalPropertiesGroup& parent, const std::string& kind);
    void addVoiceModuleGroup();
    void addTaskVersioningGroups();
    void addInstalledModulesGroup();

    // " GMT+hh:mm" of the zone at the first call, kept for the process.
    static std::string timeZoneSuffix();
    // Replaces text by the string parameter's value when the parameter exists.
    static void readConfigOverride(const std::string& parameterName, std::string& text);

    TerminalPropertiesGroup& getRootGroup() { return m_root; }
    const TerminalPropertiesGroup& getRootGroup() const { return m_root; }

private:
    TerminalPropertiesGroup m_root;
};

class GetTerminalPropertiesCommand : public TerminalCommand {
public:
    static std::shared_ptr<GetTerminalPropertiesCommand>
    create(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    GetTerminalPropertiesCommand(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "getTerminalProperties"; }
};

} // namespace Vextrel
