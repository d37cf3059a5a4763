// The management-server link's start and the template sender's callback removal.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <memory>

class VoiceClientMgmtServiceCallbackV1;

QXLD_API void QXLD_startMgmtSvc();
// True when the service was there (whether or not the callback was in its list).
QXLD_API bool QXLD_unregisterMgmtSvcCallback(std::shared_ptr<VoiceClientMgmtServiceCallbackV1> callback);

// The name other callers use.
QXLD_API void QXLD_startMgmtService();
