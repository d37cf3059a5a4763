// Pairing a Bluetooth device on the server's order.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <memory>

namespace Vextrel {

class BluetoothPairingActionItem : public ActionItemContent {
public:
    // The content table's entry for "bluetoothPairing".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    void execute() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;
};

} // namespace Vextrel
