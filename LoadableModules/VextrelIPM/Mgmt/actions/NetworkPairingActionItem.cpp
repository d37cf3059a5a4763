// Placeholder until the content is written: the kind is not yet accepted.
#include "LoadableModules/VextrelIPM/Mgmt/actions/NetworkPairingActionItem.h"

namespace Vextrel {

std::shared_ptr<ActionItemContent> NetworkPairingActionItem::create(const tinyxml2::XMLElement&) {
    return nullptr;
}

void NetworkPairingActionItem::execute() {}

void NetworkPairingActionItem::determineTerminalStatus(int32_t&, int32_t&) {}

} // namespace Vextrel
