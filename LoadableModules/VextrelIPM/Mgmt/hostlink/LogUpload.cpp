// Posting the senders' upload commands.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/LogUpload.h"

#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"

namespace Vextrel::HostLink {

namespace {
constexpr int NO_REPLY_NODE = 0xFFFF;
}

bool UploadPoster::post(std::shared_ptr<TerminalCommand> command) {
    CommandPoster hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hook = m_hook;
    }
    return hook ? hook(std::move(command)) : QXLD_mgmtSvcRequest(std::move(command), NO_REPLY_NODE);
}

} // namespace Vextrel::HostLink
