// Sending a terminal-properties report on the server's request.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <memory>

namespace Vextrel {

class RequestPropertiesActionItem : public ActionItemContent {
public:
    // Terminal status codes of the item.
    static constexpr int32_t CODE_IN_PROGRESS = 63;
    static constexpr int32_t CODE_CANCELED = 56;
    static constexpr int32_t CODE_COMPLETED = 61;
    static constexpr int32_t CODE_FAILED = 62;

    // The content table's entry for "requestProperties"; the element carries nothing.
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    // Queues a full properties report on the host-link main thread and completes the item
    // without waiting for its delivery; without the main thread the item fails.
    void execute() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;
};

} // namespace Vextrel
