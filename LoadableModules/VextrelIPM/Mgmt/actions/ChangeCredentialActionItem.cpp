// Placeholder until the content is written: the kind is not yet accepted.
#include "LoadableModules/VextrelIPM/Mgmt/actions/ChangeCredentialActionItem.h"

namespace Vextrel {

std::shared_ptr<ActionItemContent> ChangeCredentialActionItem::create(const tinyxml2::XMLElement&) {
    return nullptr;
}

void ChangeCredentialActionItem::execute() {}

void ChangeCredentialActionItem::determineTerminalStatus(int32_t&, int32_t&) {}

} // namespace Vextrel
