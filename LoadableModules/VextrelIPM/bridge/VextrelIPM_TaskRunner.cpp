// Task runner and management-service calls.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/PelterdockConfigServiceV1.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"
#include "lib_vextrel/recognit/vocab/RECOGHELPERS.h"

#include <atomic>
#include <cstdio>

using namespace VextrelApplication::Bridge;

namespace {

// Forwards calls to the task runner and the management service and turns a missing service into a
// fallback value. Two helpers carry most functions: withTaskRunner and withMgmt look up the
// service for the one call, hand it to a small body and return the fallback when it is gone.
// Reports to the management service answer 0 or this failure value. Injecting a word, sending a
// dialog state and deleting a package do more than forward: they add a recognizer event, an
// address check and a clean-up of stored parameters and model files.
constexpr int MGMT_FAILURE = -100;
// Start value of the reply node in QXLD_sendToDialog. It goes out unchanged for each state other
// than 1, since only state 1 looks up a node.
constexpr uint16_t NO_REPLY_NODE = 0xFFFF;
constexpr int32_t OWN_NODE = 0xFFFE;

constinit std::atomic<QXLD_ADDRESS_CHECK> g_addressCheck{nullptr};

// The runner for one call; the ERROR line when it is missing.
std::shared_ptr<TaskRunnerServiceV1> taskRunner(ApiInterface& api) {
    // Runs inside a bridgeCall although the getter opens its own, so a lost service directory
    // writes two error lines: one from the getter and one from here.
    auto runner = QXLD_getTaskRunnerService();
    if (!runner)
        log(api, LogLevel::Error, L"Failed to get TaskRunner service");
    return runner;
}

// The local shared pointer keeps the runner alive until the body returns. The fallback also fixes
// the result type, so it must have the type the caller wants back.
template <class Result, class Body>
Result withTaskRunner(const char* function, Result fallback, Body&& body) {
    return bridgeCall(function, fallback, [&](ApiInterface& api) -> Result {
        const auto runner = taskRunner(api);
        return runner ? body(*runner) : fallback;
    });
}

// Differs from withTaskRunner in that it writes no log line of its own when the service is gone;
// the caller sees only the fallback.
template <class Result, class Body> Result withMgmt(const char* function, Result fallback, Body&& body) {
    return bridgeCall(function, fallback, [&](ApiInterface& api) -> Result {
        const auto mgmt = api.mgmtService.lock();
        return mgmt ? body(*mgmt) : fallback;
    });
}

// A report's answer as 0 or -100.
template <class Body> int mgmtReport(const char* function, Body&& body) {
    // A missing service and a report the service answers with false both end as -100; the caller
    // cannot tell them apart.
    return withMgmt(function, MGMT_FAILURE,
                    [&](VoiceClientMgmtServiceV1& mgmt) { return body(mgmt) ? 0 : MGMT_FAILURE; });
}

// The member pointer selects the field. Each call fetches the whole package anew, so two getters
// called in a row may describe different packages if one was loaded in between.
std::wstring packageField(const char* function, std::wstring TaskPackage::*field) {
    return bridgeCall(function, std::wstring(), [&](ApiInterface&) { return QXLD_getTaskPackage().*field; });
}

} // namespace

namespace VextrelApplication::Bridge {

void deleteDeveloperGarbageModels() {
    char extension[64] = {};
    getRecogModelFileExtension(extension);
    for (int slot = 0; slot < 3; ++slot) {
        // Slots that do not belong to the developer keep their files.
        if (!isDeveloperGarbageSlot(slot))
            continue;
        char name[260];
        // The slot is padded to two digits: slot 1 gives $NGARBAGE01 followed by the extension.
        // snprintf cuts an overlong name instead of writing past the array.
        std::snprintf(name, sizeof name, "%s%02d%s", "$NGARBAGE", slot, extension);
        FILESYS_deleteFileA(name, 0);
    }
}

} // namespace VextrelApplication::Bridge

QXLD_API std::shared_ptr<TaskRunnerServiceV1> QXLD_getTaskRunnerService() {
    return bridgeCall(
        "QXLD_getTaskRunnerService", std::shared_ptr<TaskRunnerServiceV1>(), [](ApiInterface& api) {
            const std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory = api.serviceDirectory;
            // Tested before the search so that a lost directory gets its own log line.
            if (directory.expired()) {
                log(api, LogLevel::Error, L"Failed to get serviceDir");
                return std::shared_ptr<TaskRunnerServiceV1>();
            }
            return findService<TaskRunnerServiceV1>(directory, TaskRunnerServiceV1::REGISTRATION_NAME);
        });
}

QXLD_API TaskPackage QXLD_getTaskPackage() {
    TaskPackage package;
    // The body fills the package by reference; the 0 only satisfies the helper's need for a result
    // type. Without a runner the package stays as constructed.
    withTaskRunner("QXLD_getTaskPackage", 0, [&](TaskRunnerServiceV1& runner) {
        runner.getTaskPackage(package);
        return 0;
    });
    return package;
}

QXLD_API std::wstring QXLD_getTaskPackageKey() {
    return packageField("QXLD_getTaskPackageKey", &TaskPackage::primaryKey);
}

QXLD_API std::wstring QXLD_getTaskPackageTaskName() {
    return packageField("QXLD_getTaskPackageTaskName", &TaskPackage::name);
}

QXLD_API std::wstring QXLD_getTaskPackageSpokenName() {
    return packageField("QXLD_getTaskPackageSpokenName", &TaskPackage::spokenName);
}

QXLD_API std::wstring QXLD_getTaskPackageFileName() {
    return packageField("QXLD_getTaskPackageFileName", &TaskPackage::taskFileName);
}

QXLD_API bool QXLD_canUnloadTaskPackage() {
    return withTaskRunner("QXLD_canUnloadTaskPackage", false,
                          [](TaskRunnerServiceV1& runner) { return runner.canUnloadTaskPackage(); });
}

// Unloads the task package. True comes only from the runner's answer 0, so a refused unload and a
// missing runner both give false.
QXLD_API bool QXLD_taskRunnerCall() {
    return withTaskRunner("QXLD_taskRunnerCall", false,
                          [](TaskRunnerServiceV1& runner) { return runner.unloadTaskPackage() == 0; });
}

QXLD_API bool QXLD_deleteCurrentTaskPackage() {
    return withTaskRunner("QXLD_deleteCurrentTaskPackage", false, [](TaskRunnerServiceV1& runner) {
        // The clean-up below runs only after the runner has answered 0; after a failed deletion
        // the stored parameters and the model files stay.
        if (runner.deleteCurrentTaskPackage() != 0)
            return false;
        deleteHostInformationParam();
        deleteServicesListParams();
        deleteDeveloperGarbageModels();
        return true;
    });
}

QXLD_API bool QXLD_injectVocabWord(const wchar_t* word) {
    // Needed before the event text is set below, since a std::wstring must not be built from a
    // null pointer.
    if (!word)
        return false;
    return bridgeCall("QXLD_injectVocabWord", false, [&](ApiInterface& api) {
        const auto runner = taskRunner(api);
        // A word the runner refuses ends the call here, so no event is sent for it.
        if (!runner || !runner->injectVocabWord(word))
            return false;
        // The notifier is optional: without it the word is injected all the same and the answer is
        // still true.
        if (const auto notifier = api.wrenletRecogEventNotifier.lock()) {
            // Announced as a word recognized now.
            RecognitionEvent event;
            event.type = 10;
            event.status = 4;
            event.lastFrame = 1;
            event.startTick = DidaruzuDovodoro::OSIL::getTickCount();
            // One tick after the start: a start tick of 5000 gives 5001.
            event.resultValue2 = static_cast<int32_t>(event.startTick + 1);
            event.resultValue3 = 1;
            event.isVocabularyWord = true;
            event.text = word;
            notifier->onRecognizerEvent(event);
        }
        return true;
    });
}

// The service's answer is dropped; false serves only as the helper's fallback.
QXLD_API void QXLD_requestActionCommand() {
    withMgmt("QXLD_requestActionCommand", false,
             [](VoiceClientMgmtServiceV1& mgmt) { return mgmt.requestActionCommand(); });
}

QXLD_API int QXLD_mgmtSvcBluetoothChanged() {
    return mgmtReport("QXLD_mgmtSvcBluetoothChanged",
                      [](VoiceClientMgmtServiceV1& mgmt) { return mgmt.notifyBluetoothChanged(); });
}

QXLD_API int QXLD_mgmtSvcNetworkPrinterChanged() {
    return mgmtReport("QXLD_mgmtSvcNetworkPrinterChanged",
                      [](VoiceClientMgmtServiceV1& mgmt) { return mgmt.notifyNetworkPrinterChanged(); });
}

QXLD_API int QXLD_mgmtSvcDcPowerChanged() {
    return mgmtReport("QXLD_mgmtSvcDcPowerChanged",
                      [](VoiceClientMgmtServiceV1& mgmt) { return mgmt.notifyDcPowerChanged(); });
}

QXLD_API int QXLD_mgmtSvcIpAddressChanged(bool known) {
    return mgmtReport("QXLD_mgmtSvcIpAddressChanged",
                      [&](VoiceClientMgmtServiceV1& mgmt) { return mgmt.notifyIpAddressChanged(known); });
}

QXLD_API void QXLD_sendActionItemStatus(std::shared_ptr<Vextrel::ActionItem> item) {
    withMgmt("QXLD_sendActionItemStatus", false,
             [&](VoiceClientMgmtServiceV1& mgmt) { return mgmt.sendActionItemStatus(item); });
}

// Null removes the check, because QXLD_sendToDialog tests the pointer before it calls.
QXLD_API void QXLD_setAddressCheck(QXLD_ADDRESS_CHECK check) {
    g_addressCheck = check;
}

QXLD_API void QXLD_sendToDialog(int state) {
    bridgeCall("QXLD_sendToDialog", [&](ApiInterface& api) {
        uint16_t replyNode = NO_REPLY_NODE;
        // The check runs before the state is sent, and it runs even if the management service then
        // turns out to be gone.
        if (state == 1 || state == 3) {
            if (const QXLD_ADDRESS_CHECK check = g_addressCheck.load())
                check();
        }
        // State 3 shares the check above but not this lookup, so it goes out with 0xFFFF as reply
        // node.
        if (state == 1)
            PMS_getIdFromName("V_DIALOG", &replyNode);
        if (const auto mgmt = api.mgmtService.lock())
            mgmt->sendTerminalState(state, replyNode);
    });
}

QXLD_API void QXLD_mgmtSvcCall(int status) {
    withMgmt("QXLD_mgmtSvcCall", false,
             [&](VoiceClientMgmtServiceV1& mgmt) { return mgmt.sendTerminalStatusMessage(status); });
}

QXLD_API bool QXLD_mgmtSvcRequest(std::shared_ptr<Vextrel::TerminalCommand> command, int replyId) {
    return withMgmt("QXLD_mgmtSvcRequest", false,
                    [&](VoiceClientMgmtServiceV1& mgmt) { return mgmt.postCommand(command, replyId); });
}

QXLD_API bool QXLD_mgmtSvcSendTerminalProperties(int32_t state,
                                                 const std::map<std::string, std::string>& properties) {
    // True means that the service was there and the call returned; it says nothing about delivery.
    return withMgmt("QXLD_mgmtSvcSendTerminalProperties", false, [&](VoiceClientMgmtServiceV1& mgmt) {
        mgmt.sendTerminalProperties(state, properties);
        return true;
    });
}

QXLD_API bool QXLD_registerMgmtSvcCallback(std::shared_ptr<VoiceClientMgmtServiceCallbackV1> callback) {
    return withMgmt("QXLD_registerMgmtSvcCallback", false, [&](VoiceClientMgmtServiceV1& mgmt) {
        mgmt.addCallback(callback);
        return true;
    });
}

QXLD_API void QXLD_sendHeadetInfoCommandToMgmtSvc() {
    // The log line is the whole effect; no service is looked up and nothing is sent.
    log(LogLevel::Error, L"QXLD_sendHeadetInfoCommandToMgmtSvc was called when running Meridane. This is a "
                         L"VoiceClient-only function.");
}

QXLD_API void QXLD_ReceivedVCResponse() {
    bridgeCall("QXLD_ReceivedVCResponse", [](ApiInterface& api) {
        if (const auto charger = api.pelterdockConfigService.lock())
            charger->notifyResponseReceived();
    });
}

// The names other callers use.
QXLD_API std::wstring QXLD_getTaskPackageName() {
    return QXLD_getTaskPackageTaskName();
}
QXLD_API std::wstring QXLD_getTaskPackagePk() {
    return QXLD_getTaskPackageKey();
}
QXLD_API bool QXLD_InjectVocabWord(const wchar_t* word) {
    return QXLD_injectVocabWord(word);
}
QXLD_API void QXLD_mgmtSvcShimCall() {
    QXLD_requestActionCommand();
}
