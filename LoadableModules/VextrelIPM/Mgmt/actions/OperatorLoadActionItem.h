// The server's order to load an operator: handed to the dialogue ("V_DIALOG") as a parked shared
// reference, withdrawn by a cancel message while pending, and its load codes turned into statuses.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Vextrel {

class OperatorLoadActionItem : public ActionItemContent {
public:
    static constexpr uint16_t PMS_MSG_OPERATOR_LOAD_COMMAND = 1001;
    static constexpr uint16_t PMS_MSG_CANCEL_OPERATOR_LOAD_COMMAND = 1071;
    static constexpr const char* DIALOGUE_NODE = "V_DIALOG";
    static constexpr const char* MISSING = "xml missing";

    // "pk", "name" and "spoken" of the element.
    explicit OperatorLoadActionItem(const tinyxml2::XMLElement& element);
    // The content table's entry for "loadOperator".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    // A cancel request for a queued item goes to the dialogue; everything else is the base merge.
    void mergeItemWithMasterQueue(MasterQueue& queue,
                                  const std::shared_ptr<TerminalCommand>& command) override;
    // The first pass only: loads when the item is new or holding; an item first seen in another
    // status is never loaded.
    void execute() override;
    bool isFinished() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;

    // Sends this item to the dialogue (1001); a failed send fails the item (9).
    void load();
    // Sends the queued item to the dialogue as a cancel (1071); false when that failed.
    bool cancel(const std::shared_ptr<OperatorLoadActionItem>& queued);
    // The dialogue's load code (7 in progress, 8 completed, 56 canceled, 65 holding, any other
    // failed), stored on the owning item and reported. Any thread.
    void setStatus(int32_t code);
    // The last code given to setStatus; -1 before any.
    int32_t getLoadStatus() const { return m_loadStatus.load(); }

    int32_t getOperatorPk() const { return m_operatorPk; }
    std::string getOperatorName() const { return m_operatorName; }
    std::string getSpokenName() const { return m_spokenName; }
    // The owning item's flag; false without an item.
    bool isLoadUncradled() const;

    void setOperatorPk(int32_t pk) { m_operatorPk = pk; }
    void setOperatorName(std::string name) { m_operatorName = std::move(name); }
    void setSpokenName(std::string name) { m_spokenName = std::move(name); }

private:
    int32_t m_operatorPk = -1;
    std::string m_operatorName = MISSING;
    std::string m_spokenName = MISSING;
    bool m_executed = false; // main thread only
    std::atomic<int32_t> m_loadStatus{-1};
};

} // namespace Vextrel
