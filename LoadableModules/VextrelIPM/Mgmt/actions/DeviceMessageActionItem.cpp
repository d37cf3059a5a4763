// Placeholder until the content is written: the kind is not yet accepted.
#include "LoadableModules/VextrelIPM/Mgmt/actions/DeviceMessageActionItem.h"

namespace Vextrel {

std::shared_ptr<ActionItemContent> DeviceMessageActionItem::create(const tinyxml2::XMLElement&) {
    return nullptr;
}

void DeviceMessageActionItem::execute() {}

void DeviceMessageActionItem::determineTerminalStatus(int32_t&, int32_t&) {}

} // namespace Vextrel
