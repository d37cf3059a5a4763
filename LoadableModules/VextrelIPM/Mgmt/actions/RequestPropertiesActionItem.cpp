// Placeholder until the content is written: the kind is not yet accepted.
#include "LoadableModules/VextrelIPM/Mgmt/actions/RequestPropertiesActionItem.h"

namespace Vextrel {

std::shared_ptr<ActionItemContent> RequestPropertiesActionItem::create(const tinyxml2::XMLElement&) {
    return nullptr;
}

void RequestPropertiesActionItem::execute() {}

void RequestPropertiesActionItem::determineTerminalStatus(int32_t&, int32_t&) {}

} // namespace Vextrel
