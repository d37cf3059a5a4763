// Sending a terminal-properties report on the server's request.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <memory>

namespace Vextrel {

class RequestPropertiesActionItem : public ActionItemContent {
public:
    // The content table's entry for "requestProperties".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    void execute() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;
};

} // namespace Vextrel
