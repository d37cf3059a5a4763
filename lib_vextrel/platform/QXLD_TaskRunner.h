// Task runner and management-service calls.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class VoiceClientMgmtServiceCallbackV1;
namespace Vextrel {
class ActionItem;
class TerminalCommand;
} // namespace Vextrel

QXLD_API std::wstring QXLD_getTaskPackageKey();
QXLD_API std::wstring QXLD_getTaskPackageTaskName();
QXLD_API std::wstring QXLD_getTaskPackageSpokenName();
QXLD_API std::wstring QXLD_getTaskPackageFileName();
QXLD_API bool QXLD_canUnloadTaskPackage();
// Unloads the package; true when the runner did.
QXLD_API bool QXLD_taskRunnerCall();
// True only when the runner deleted the package; then the host information, the services list's
// parameters and the developer garbage models go too.
QXLD_API bool QXLD_deleteCurrentTaskPackage();
// True when the runner accepted the word, which is then announced as recognized.
QXLD_API bool QXLD_injectVocabWord(const wchar_t* word);

// Management-service reports: 0 accepted, -100 refused or no service.
QXLD_API void QXLD_requestActionCommand();
QXLD_API int QXLD_mgmtSvcBluetoothChanged();
QXLD_API int QXLD_mgmtSvcNetworkPrinterChanged();
QXLD_API int QXLD_mgmtSvcDcPowerChanged();
QXLD_API int QXLD_mgmtSvcIpAddressChanged(bool known);
QXLD_API void QXLD_sendActionItemStatus(std::shared_ptr<Vextrel::ActionItem> item);
// States 1 and 3 run the address check first; state 1 has replies go to "V_DIALOG".
QXLD_API void QXLD_sendToDialog(int state);
// The address check QXLD_sendToDialog runs: COMM installs its IP address check when it is loaded.
// Without one nothing is checked.
typedef void (*QXLD_ADDRESS_CHECK)(void);
QXLD_API void QXLD_setAddressCheck(QXLD_ADDRESS_CHECK check);
QXLD_API void QXLD_mgmtSvcCall(int status);
QXLD_API bool QXLD_mgmtSvcRequest(std::shared_ptr<Vextrel::TerminalCommand> command, int replyId);
// Terminal properties (name -> UTF-8 value) for the terminal state, handed to the management
// service (the COMM family's IP address report); true when the service was there.
QXLD_API bool QXLD_mgmtSvcSendTerminalProperties(int32_t state,
                                                 const std::map<std::string, std::string>& properties);
QXLD_API bool QXLD_registerMgmtSvcCallback(std::shared_ptr<VoiceClientMgmtServiceCallbackV1> callback);
QXLD_API void QXLD_sendHeadetInfoCommandToMgmtSvc();
// Writes the standard snapshot file and wakes the management client's log-file sender.
QXLD_API void QXLD_snapshotAndTransmitLogFile();
QXLD_API void QXLD_ReceivedVCResponse();

// The names other callers use.
QXLD_API std::wstring QXLD_getTaskPackageName();
QXLD_API std::wstring QXLD_getTaskPackagePk();
QXLD_API bool QXLD_InjectVocabWord(const wchar_t* word);
QXLD_API void QXLD_mgmtSvcShimCall();
QXLD_API void QXLD_writeSnapshotAndTriggerLogUpload();
