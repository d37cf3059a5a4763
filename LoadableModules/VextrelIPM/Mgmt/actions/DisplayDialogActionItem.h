// The server follows the dialogue: while the item is in progress every display message of the
// terminal is also sent to the server. Executing a new item switches sending on, its cancel
// switches it off; repeated items merge into the queued one.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <memory>

namespace Vextrel {

class DisplayDialogActionItem : public ActionItemContent {
public:
    // Terminal status codes of the item's states.
    static constexpr int32_t CODE_IN_PROGRESS = 86;
    static constexpr int32_t CODE_CANCELED = 87;
    static constexpr int32_t CODE_ENDED = 88;

    // The content table's entry for "displayDialog"; the element is not read.
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    void mergeItemWithMasterQueue(MasterQueue& queue,
                                  const std::shared_ptr<TerminalCommand>& command) override;
    void execute() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;
};

} // namespace Vextrel
