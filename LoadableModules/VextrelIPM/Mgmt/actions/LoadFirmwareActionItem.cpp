// Placeholder until the content is written: the kind is not yet accepted.
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadFirmwareActionItem.h"

namespace Vextrel {

std::shared_ptr<ActionItemContent> LoadFirmwareActionItem::create(const tinyxml2::XMLElement&) {
    return nullptr;
}

void LoadFirmwareActionItem::execute() {}

void LoadFirmwareActionItem::determineTerminalStatus(int32_t&, int32_t&) {}

} // namespace Vextrel
