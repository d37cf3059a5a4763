// The task-package record's configuration clean-up and load report.
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientTaskPackage.h"

#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

namespace {
// The configuration class a task brings with it.
constexpr int32_t TASK_CONFIGURATION_CLASS = 1;
} // namespace

void VoiceClientTaskPackage::deleteTaskConfiguration() {
    CONFIG_deleteClass(TASK_CONFIGURATION_CLASS);
}

void VoiceClientTaskPackage::reportLoadStatus(int32_t status) {
    if (m_actionItem)
        m_actionItem->setStatus(status);
}
