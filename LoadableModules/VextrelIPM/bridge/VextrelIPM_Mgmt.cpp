// Management-service link: its start and the removal of a template sender's callback.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Mgmt.h"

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
