// Placeholder until the content is written: the kind is not yet accepted.
#include "LoadableModules/VextrelIPM/Mgmt/actions/SetTimeActionItem.h"

namespace Vextrel {

std::shared_ptr<ActionItemContent> SetTimeActionItem::create(const tinyxml2::XMLElement&) {
    return nullptr;
}

void SetTimeActionItem::execute() {}

void SetTimeActionItem::determineTerminalStatus(int32_t&, int32_t&) {}

} // namespace Vextrel
