// Binding a network printer to the terminal's printer port on the server's order, through the
// bridge.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <memory>
#include <string>

namespace Vextrel {

class NetworkPairingActionItem : public ActionItemContent {
public:
    // Reads "type", "host", "port" and "deviceName"; a child without text is skipped, a later
    // child of a name replaces an earlier one.
    explicit NetworkPairingActionItem(const tinyxml2::XMLElement& element);
    // The content table's entry for "networkPairing".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    // Pairs a printer through the bridge and reports completed or failed; any other type fails.
    void execute() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;

    // 0 when the type is "printer", 1 otherwise.
    int32_t getPrinterFlag() const { return m_printerFlag; }
    const std::string& getType() const { return m_type; }
    const std::string& getHost() const { return m_host; }
    const std::string& getPort() const { return m_port; }
    const std::string& getDeviceName() const { return m_deviceName; }

private:
    int32_t m_printerFlag = 1;
    std::string m_type;
    std::string m_host;
    std::string m_port;
    std::string m_deviceName;
};

} // namespace Vextrel
