// Placeholder until the content is written: the kind is not yet accepted.
#include "LoadableModules/VextrelIPM/Mgmt/actions/DisplayDialogActionItem.h"

namespace Vextrel {

std::shared_ptr<ActionItemContent> DisplayDialogActionItem::create(const tinyxml2::XMLElement&) {
    return nullptr;
}

void DisplayDialogActionItem::execute() {}

void DisplayDialogActionItem::determineTerminalStatus(int32_t&, int32_t&) {}

} // namespace Vextrel
