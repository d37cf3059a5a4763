// The master queue's merge and execute passes.
#include "LoadableModules/VextrelIPM/Mgmt/actions/MasterQueue.h"

#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"

namespace Vextrel {

void MasterQueue::add(const std::shared_ptr<ActionItem>& item) {
    if (!item)
        return;
    m_items.push_back(item);
    item->setLogger(m_logger);
}

std::shared_ptr<ActionItem> MasterQueue::findById(int32_t id) const {
    for (const auto& item : m_items)
        if (item->getId() == id)
            return item;
    return {};
}

void MasterQueue::mergeActionQueue(const std::shared_ptr<ActionItemList>& items,
                                   const std::shared_ptr<TerminalCommand>& command) {
    if (!items)
        return;
    struct Pass {
        MasterQueue& queue;
        explicit Pass(MasterQueue& q) : queue(q) { queue.m_merging = true; }
        ~Pass() {
            queue.m_merging = false;
            queue.m_pendingIds.reset();
        }
    } pass(*this);
    for (const auto& item : *items) {
        if (!item)
            continue;
        item->setLogger(m_logger);
        item->mergeItemWithMasterQueue(*this, command);
    }
}

void MasterQueue::readPendingLoadActionIds(int32_t& taskLoadId, int32_t& operatorLoadId) {
    if (!m_merging) {
        ActionItemContent::readPendingLoadActionIds(taskLoadId, operatorLoadId);
        return;
    }
    if (!m_pendingIds) {
        m_pendingIds.emplace();
        ActionItemContent::readPendingLoadActionIds(m_pendingIds->first, m_pendingIds->second);
    }
    taskLoadId = m_pendingIds->first;
    operatorLoadId = m_pendingIds->second;
}

void MasterQueue::execute() {
    for (auto at = m_items.begin(); at != m_items.end();) {
        const std::shared_ptr<ActionItem> item = *at;
        if (item->isErasable()) {
            HostLink::log(m_logger, HostLink::Level::Info, "[execute] Action item : ", item->getId(),
                          " erased from the queue");
            at = m_items.erase(at);
            continue;
        }
        item->setKeep(false);
        if (!item->hasFinalStatus())
            item->execute();
        ++at;
    }
}

} // namespace Vextrel
