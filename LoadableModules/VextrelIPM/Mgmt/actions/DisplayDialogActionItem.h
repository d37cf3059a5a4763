// Sending every display message to the server while the item is in progress.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <memory>

namespace Vextrel {

class DisplayDialogActionItem : public ActionItemContent {
public:
    // The content table's entry for "displayDialog".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    void execute() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;
};

} // namespace Vextrel
