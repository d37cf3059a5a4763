// The terminal's one list of known action items, owned by the host-link main thread: a reply's
// items are merged into it and then every queued item is executed or, once finished, erased.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <memory>
#include <optional>
#include <utility>

namespace Vextrel {

class TerminalCommand;

class MasterQueue {
public:
    void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) { m_logger = std::move(logger); }
    const std::shared_ptr<DidaruzuDovodoro::Logger>& getLogger() const { return m_logger; }

    // Appends the item and gives it the queue's logger.
    void add(const std::shared_ptr<ActionItem>& item);
    // The first queued item with this id, or empty.
    std::shared_ptr<ActionItem> findById(int32_t id) const;
    // Each listed item's merge, in list order; every incoming item gets the queue's logger first,
    // so that its reject and merge lines are written.
    void mergeActionQueue(const std::shared_ptr<ActionItemList>& items,
                          const std::shared_ptr<TerminalCommand>& command);
    // The execute pass: erases erasable items, clears the keep flag of the others and executes
    // those without a final status, in queue order.
    void execute();

    // The queued items, in order (tests, diagnostics).
    const ActionItemList& items() const { return m_items; }

    // "PendingTaskLoadActionID" and "PendingOperLoadActionID" (0 unset) for a merge: read from the
    // configuration once per mergeActionQueue (a configuration read costs more than the rest of
    // an item's merge), directly outside one.
    void readPendingLoadActionIds(int32_t& taskLoadId, int32_t& operatorLoadId);

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    ActionItemList m_items;
    bool m_merging = false;
    std::optional<std::pair<int32_t, int32_t>> m_pendingIds; // read in this merge
};

} // namespace Vextrel
