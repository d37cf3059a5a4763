// The terminal's one list of known action items, owned by the host-link main thread: a reply's
// items are merged into it and then every queued item is executed or, once finished, erased.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <memory>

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

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    ActionItemList m_items;
};

} // namespace Vextrel
