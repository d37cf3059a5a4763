// Setting the terminal clock and time zone on the server's order, at once or held until cradled.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <memory>

namespace Vextrel {

class SetTimeActionItem : public ActionItemContent {
public:
    // The content table's entry for "setTime".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    void execute() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;
};

} // namespace Vextrel
