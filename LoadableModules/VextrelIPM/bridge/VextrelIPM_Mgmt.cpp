// Management-service link: its start, the removal of a template sender's callback, display messages
// to the server and the log upload.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Mgmt.h"

#include "LoadableModules/VextrelIPM/Mgmt/commands/SendDisplayDialogCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogFile.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/platform/QXLD_ModuleAccess.h"
#include "lib_vextrel/platform/QXLD_TaskRunner.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

using namespace VextrelApplication::Bridge;

QXLD_API void QXLD_startMgmtSvc() {
    bridgeCall("QXLD_startMgmtSvc", [](ApiInterface& api) {
        if (const auto mgmt = api.mgmtService.lock())
            mgmt->start();
    });
}

// The name other callers use.
QXLD_API void QXLD_startMgmtService() {
    QXLD_startMgmtSvc();
}

QXLD_API bool QXLD_unregisterMgmtSvcCallback(std::shared_ptr<VoiceClientMgmtServiceCallbackV1> callback) {
    return bridgeCall("QXLD_unregisterMgmtSvcCallback", false, [&](ApiInterface& api) {
        const auto mgmt = api.mgmtService.lock();
        if (!mgmt)
            return false;
        mgmt->removeCallback(callback);
        return true;
    });
}

QXLD_API bool QXLD_sendDisplayDialogToServer(const char* type, const char* text, int32_t terminalState,
                                             int replyId) {
    auto command = Vextrel::SendDisplayDialogCommand::create(type ? type : "", text ? text : "",
                                                             terminalState, QXLD_GetLogger());
    return QXLD_mgmtSvcRequest(std::move(command), replyId);
}

QXLD_API void QXLD_startLogUpload() {
    Vextrel::HCSendLogFile::getInstance(QXLD_GetLogger())->triggerSend();
}

namespace {

// From the moment the module is loaded, FLDBUG_startLogUpload wakes the log-file sender.
[[maybe_unused]] const bool g_logUploadStarterInstalled =
    (FLDBUG_setLogUploadStarter(&QXLD_startLogUpload), true);

} // namespace
