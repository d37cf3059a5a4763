// Placeholder until the content is written: the kind is not yet accepted.
#include "LoadableModules/VextrelIPM/Mgmt/actions/BluetoothPairingActionItem.h"

namespace Vextrel {

std::shared_ptr<ActionItemContent> BluetoothPairingActionItem::create(const tinyxml2::XMLElement&) {
    return nullptr;
}

void BluetoothPairingActionItem::execute() {}

void BluetoothPairingActionItem::determineTerminalStatus(int32_t&, int32_t&) {}

} // namespace Vextrel
