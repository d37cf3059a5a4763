// Placeholder until the content is written: the kind is not yet accepted.
#include "LoadableModules/VextrelIPM/Mgmt/actions/TerminalPropertiesActionItem.h"

namespace Vextrel {

std::shared_ptr<ActionItemContent> TerminalPropertiesActionItem::create(const tinyxml2::XMLElement&) {
    return nullptr;
}

void TerminalPropertiesActionItem::execute() {}

void TerminalPropertiesActionItem::determineTerminalStatus(int32_t&, int32_t&) {}

} // namespace Vextrel
