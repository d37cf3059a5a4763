// Pairing a Bluetooth device (headset, printer, bar-code scanner, display) on the server's order,
// through the bridge. The security key is never logged and is wiped when the content goes.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <memory>
#include <string>

namespace Vextrel {

class BluetoothPairingActionItem : public ActionItemContent {
public:
    // Reads "type", "mode", "address", "deviceName" and "securityKey"; a child without text is
    // skipped, a later child of a name replaces an earlier one.
    explicit BluetoothPairingActionItem(const tinyxml2::XMLElement& element);
    ~BluetoothPairingActionItem() override;
    // The content table's entry for "bluetoothPairing".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    // Hands the pairing to the bridge for a known device kind, saves the configuration and
    // reports completed or failed.
    void execute() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;

    const std::string& getDeviceType() const { return m_deviceType; }
    const std::string& getMode() const { return m_mode; }
    const std::string& getAddress() const { return m_address; }
    const std::string& getDeviceName() const { return m_deviceName; }
    const std::string& getSecurityKey() const { return m_securityKey; }

private:
    std::string m_deviceType;
    std::string m_mode;
    std::string m_address;
    std::string m_deviceName;
    std::string m_securityKey;
};

} // namespace Vextrel
