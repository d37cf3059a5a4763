// Merging the replies' action items by id.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/MasterQueueView.h"

#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"

#include <algorithm>

namespace Vextrel {

namespace {
std::mutex g_hookMutex;
MasterQueueView::ProcessHook g_hook;
} // namespace

void MasterQueueView::mergeItemWithMasterQueue(const ActionItemList& items,
                                               const std::shared_ptr<TerminalCommand>&) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& item : items) {
        if (!item)
            continue;
        const bool known = std::any_of(m_items.begin(), m_items.end(),
                                       [&](const auto& queued) { return queued->getId() == item->getId(); });
        if (known) {
            HostLink::log(m_logger, HostLink::Level::Info,
                          "[mergeItemWithMasterQueue] Item already queued, id = ", item->getId());
            continue;
        }
        HostLink::log(m_logger, HostLink::Level::Info,
                      "[mergeItemWithMasterQueue] Adding item, id = ", item->getId(),
                      " kind = ", item->getContentKind());
        m_items.push_back(item);
    }
}

void MasterQueueView::processItems() {
    ProcessHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        hook(items());
}

ActionItemList MasterQueueView::items() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items;
}

void MasterQueueView::setProcessHook(ProcessHook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

} // namespace Vextrel
