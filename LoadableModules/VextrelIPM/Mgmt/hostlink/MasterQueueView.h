// The action-item master queue as the host link keeps it until the action items have classes of
// their own: the items of the server's replies, merged by id (an item already queued is not added
// again), each with the command whose reply brought it.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/ActionItem.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Vextrel {

class TerminalCommand;

class MasterQueueView {
public:
    // Runs for every pass over the items (after a merge and on message 1026), on the main thread:
    // the one taker of the items until they are processed here (tests, the console tool).
    using ProcessHook = std::function<void(const ActionItemList& items)>;

    void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) { m_logger = std::move(logger); }
    void mergeItemWithMasterQueue(const ActionItemList& items,
                                  const std::shared_ptr<TerminalCommand>& command);
    void processItems();
    ActionItemList items() const;

    static void setProcessHook(ProcessHook hook);

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    mutable std::mutex m_mutex;
    ActionItemList m_items;
};

} // namespace Vextrel
