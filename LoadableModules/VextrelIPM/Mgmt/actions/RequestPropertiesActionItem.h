// Sending a terminal-properties report on the server's request.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <memory>

namespace Vextrel {

class RequestPropertiesActionItem : public ActionItemContent {
public:
    // The content table's entry for "requestProperties"; the element carries nothing.
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    // Queues a full properties report on the host-link main thread and completes the item
    // without waiting for its delivery; without the main thread the item fails.
    void execute() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;
};

} // namespace Vextrel
