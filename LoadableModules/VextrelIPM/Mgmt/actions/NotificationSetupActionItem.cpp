// Placeholder until the content is written: the kind is not yet accepted.
#include "LoadableModules/VextrelIPM/Mgmt/actions/NotificationSetupActionItem.h"

namespace Vextrel {

std::shared_ptr<ActionItemContent> NotificationSetupActionItem::create(const tinyxml2::XMLElement&) {
    return nullptr;
}

void NotificationSetupActionItem::execute() {}

void NotificationSetupActionItem::determineTerminalStatus(int32_t&, int32_t&) {}

} // namespace Vextrel
