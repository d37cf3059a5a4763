// Bridge functions that call the management client itself: display messages to the server, the
// log upload and the snapshot sent with it. Above the terminal's families, whose COMM the client
// uses; COMM reaches the display messages through the sender the display-dialog item installs.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_MgmtClient.h"

#include "LoadableModules/VextrelIPM/Mgmt/commands/SendDisplayDialogCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogFile.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/platform/QXLD_ModuleAccess.h"
#include "lib_vextrel/platform/QXLD_TaskRunner.h"

using namespace VextrelApplication::Bridge;

QXLD_API bool QXLD_sendDisplayDialogToServer(const char* type, const char* text, int32_t terminalState,
                                             int replyId) {
    auto command = Vextrel::SendDisplayDialogCommand::create(type ? type : "", text ? text : "",
                                                             terminalState, QXLD_GetLogger());
    return QXLD_mgmtSvcRequest(std::move(command), replyId);
}

QXLD_API void QXLD_startLogUpload() {
    Vextrel::HCSendLogFile::getInstance(QXLD_GetLogger())->triggerSend();
}

QXLD_API void QXLD_snapshotAndTransmitLogFile() {
    generateStandardSnapshot();
    bridgeCall("QXLD_snapshotAndTransmitLogFile", [](ApiInterface& api) {
        Vextrel::HCSendLogFile::getInstance(fieldDebugLogger(api))->triggerSend();
    });
}

QXLD_API void QXLD_writeSnapshotAndTriggerLogUpload() {
    QXLD_snapshotAndTransmitLogFile();
}

namespace {

// From the moment the module is loaded, FLDBUG_startLogUpload wakes the log-file sender.
[[maybe_unused]] const bool g_logUploadStarterInstalled =
    (FLDBUG_setLogUploadStarter(&QXLD_startLogUpload), true);

} // namespace
