// The management-server link's start, the template sender's callback removal, the display messages
// sent while the server follows the dialogue and the log upload.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <cstdint>
#include <memory>

class VoiceClientMgmtServiceCallbackV1;

QXLD_API void QXLD_startMgmtSvc();
// True when the service was there (whether or not the callback was in its list).
QXLD_API bool QXLD_unregisterMgmtSvcCallback(std::shared_ptr<VoiceClientMgmtServiceCallbackV1> callback);

// Queues a "sendDeviceDisplayMessage" command of the given type and text (UTF-8) with replyId as
// QXLD_mgmtSvcRequest takes it; true when the management service took it.
QXLD_API bool QXLD_sendDisplayDialogToServer(const char* type, const char* text, int32_t terminalState,
                                             int replyId);
// Starts sending the log files to the server (the log-upload thread, started on first use).
QXLD_API void QXLD_startLogUpload();

// The name other callers use.
QXLD_API void QXLD_startMgmtService();
