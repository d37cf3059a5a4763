// Placeholder until the content is written: the kind is not yet accepted.
#include "LoadableModules/VextrelIPM/Mgmt/actions/DataLoggingSetupActionItem.h"

namespace Vextrel {

std::shared_ptr<ActionItemContent> DataLoggingSetupActionItem::create(const tinyxml2::XMLElement&) {
    return nullptr;
}

void DataLoggingSetupActionItem::execute() {}

void DataLoggingSetupActionItem::determineTerminalStatus(int32_t&, int32_t&) {}

} // namespace Vextrel
