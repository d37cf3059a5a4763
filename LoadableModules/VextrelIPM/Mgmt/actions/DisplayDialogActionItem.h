// The server follows the dialogue: while the item is in progress every display message of the
// terminal is also sent to the server. Executing a new item switches sending on, its cancel
// switches it off; repeated items merge into the queued one.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <memory>

namespace Vextrel {

class DisplayDialogActionItem : public ActionItemContent {
public:
    // The content table's entry for "displayDialog"; the element is not read.
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    void mergeItemWithMasterQueue(MasterQueue& queue,
                                  const std::shared_ptr<TerminalCommand>& command) override;
    void execute() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;
};

} // namespace Vextrel
