// The operator load: the configuration request and its completion, the choice of a task package
// to load with the operator, the headset association and the fallback to the previous operator.
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadOperatorState.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/HekkHeadsetConnectMonitor.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VerifyATBOTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientTaskPackage.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadTemplatesState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <stdexcept>

using DidaruzuDovodoro::loggablePeerText;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

namespace {
// Runs one operator load on a single shared state object. doEnter copies the machine's pending
// operator into operatorToLoad and sends the configuration request, and getOperConfigComplete then
// either commits the new operator or hands over to abortOperatorLoad and returnToIdle. The private
// helpers work on operatorToLoad, which is set in doEnter and dropped in doLeave, so work on it
// has to be finished before a changeState call. The object is reused for later loads, so flags
// from an earlier run have to be reset on entry.
[[maybe_unused]] VoiceClientLoadOperatorState* const theInstance = VoiceClientLoadOperatorState::instance();

constexpr const wchar_t* NO_PENDING_OPERATOR = L"Attempt to load operator with no pending operator set";
} // namespace

VoiceClientLoadOperatorState* VoiceClientLoadOperatorState::instance() {
    static VoiceClientLoadOperatorState state;
    return &state;
}

VoiceClientLoadOperatorState::VoiceClientLoadOperatorState() : VoiceClientState(L"Load operator") {}

VoiceClientLoadOperatorState::~VoiceClientLoadOperatorState() = default;

void VoiceClientLoadOperatorState::doEnter() {
    VoiceClientStateMachine* machine = getStateMachine();
    const auto utilities = getVoiceClientUtilities();
    utilities->setDialoguePhase(VoiceClientUtilities::PHASE_OPERATOR);
    inactivateRunner();
    utilities->waitUntilRecognizerIdle();
    // A shutdown during an earlier load leaves this flag set on the shared object; without the
    // reset the next configuration response would be dropped.
    shutdownRequested = false;
    // This exit comes before operatorToLoad is set, so a configuration response that still arrives
    // goes to the base class handler. The pending operator is left in the machine.
    if (getRecognizerService()->isTemplateSendFlagged()) {
        logInfo(L"Still uploading templates. Skipping operator load.");
        utilities->reportDialogError(VoiceClientUtilities::ERROR_TEMPLATE_SEND_BUSY);
        returnToIdle();
        return;
    }
    operatorToLoad = machine->pendingOperator;
    if (!operatorToLoad) {
        logError(NO_PENDING_OPERATOR);
        throw std::runtime_error(narrow(NO_PENDING_OPERATOR));
    }
    beginOperatorLoad();
    // The request comes last because its completion can run inside the call and leave this state;
    // anything placed after it could find operatorToLoad already reset.
    requestOperatorConfiguration();
}

void VoiceClientLoadOperatorState::beginOperatorLoad() {
    const auto utilities = getVoiceClientUtilities();
    operatorToLoad->setPath(utilities->getFlashRoot());
    clearOperatorProperties();
    operatorToLoad->reportLoadStatus(Vextrel::CODE_LOADING_OPERATOR);
    utilities->checkMaintenanceForce();
    // The operator's key and name come from the management server or the command line.
    logProgress(L"Operator Load; operator PK: <" + loggablePeerText(operatorToLoad->getOperatorPk()) +
                L">. Spoken name: <" + loggablePeerText(operatorToLoad->getOperName()) + L">");
}

void VoiceClientLoadOperatorState::clearOperatorProperties() {
    // Blanks the same three keys that sendOperatorProperties fills. A key added to one list
    // belongs in the other too, or an old operator's value would survive the clearing.
    getVoiceClientMgmtService()->sendTerminalProperties(
        getVoiceClientUtilities()->getTerminalState(),
        {{"OperName", ""}, {"OperatorPk", ""}, {"OperatorId", ""}});
}

void VoiceClientLoadOperatorState::sendOperatorProperties(const Operator& op) {
    getVoiceClientMgmtService()->sendTerminalProperties(getVoiceClientUtilities()->getTerminalState(),
                                                        {{"OperName", narrow(op.getOperName())},
                                                         {"OperatorPk", narrow(op.getOperatorPk())},
                                                         {"OperatorId", narrow(op.getOperatorId())}});
}

void VoiceClientLoadOperatorState::requestOperatorConfiguration() {
    // The busy mark and the beep outlive this method. On failure abortOperatorLoad ends both; on
    // success they run on, and finishTemplateLoad in the template load state ends them.
    getVoiceClientUtilities()->setComputationBusy();
    getStateMachine()->speakPhrase(26, true, true, Vextrel::Speak::FLAG_NON_KILLABLE);
    const auto speak = getSpeakService();
    // Waits out the phrase just queued, so that the beep does not start over it.
    speak->WaitForEndOfAllSpeech();
    speak->startSystemBusyBeep();
    // Keep the operator for the call: the local-files service completes inside it, and the
    // completion may leave this state.
    const std::shared_ptr<Operator> op = operatorToLoad;
    getVoiceClientMgmtService()->getOperConfig(op->getOperatorPk());
}

// The checks run from the cheapest way out to the commit: shutdown, no load in progress, failed
// status, a task that cannot be unloaded. Up to the last of these the stored configuration and the
// templates are untouched, so a failure can still fall back to the previous operator.
void VoiceClientLoadOperatorState::getOperConfigComplete(int32_t status, OperConfig config,
                                                         RecentOperators recent) {
    // After a shutdown request the response is not applied. If an operator is still held, its
    // persistent configuration is removed and nothing else happens.
    if (shutdownRequested) {
        if (operatorToLoad)
            operatorToLoad->deletePersistentConfig();
        return;
    }
    if (!operatorToLoad) {
        // Not loading (the templates were still being sent at entry): nothing to apply.
        VoiceClientState::getOperConfigComplete(status, std::move(config), std::move(recent));
        return;
    }
    const auto utilities = getVoiceClientUtilities();
    if (status != 0) {
        logWarn(L"ATBO: OPERLOAD: Operload config response failed. Ret: " + std::to_wstring(status));
        // Any non-zero status reports a failed load, except MGMT_STATUS_REFUSED, which speaks its
        // own phrase and reports the refused code instead.
        int32_t loadStatus = Vextrel::CODE_OPERATOR_LOAD_FAILED;
        if (status == MGMT_STATUS_REFUSED) {
            speakPhrase1066();
            loadStatus = Vextrel::CODE_OPERATOR_LOAD_REFUSED;
        }
        utilities->reportDialogError(VoiceClientUtilities::ERROR_OPERATOR_LOAD_FAILED);
        // Has to run before returnToIdle, because leaving the state resets operatorToLoad, which
        // abortOperatorLoad dereferences.
        abortOperatorLoad(loadStatus);
        returnToIdle();
        return;
    }

    VoiceClientStateMachine* machine = getStateMachine();
    // Works on a copy, and a null configuration becomes an empty map. With status 0 a response
    // without parameters therefore goes through the same steps and is not treated as a failure.
    Operator::ParameterMap params = config ? *config : Operator::ParameterMap();
    operatorToLoad->storeIdentityParameters(params);
    operatorToLoad->populateFromParams(params);
    // The task is chosen before anything is deleted, since a loaded task that refuses to unload
    // must still be able to cancel the whole operator load.
    const std::shared_ptr<VoiceClientTaskPackage> task = selectAtboTaskPackage();
    if (task) {
        // The question is asked only when a new task would replace the loaded one. Without a task
        // runner service there is nothing to ask, and the load goes on.
        const auto runner = machine->peekTaskRunnerService();
        if (runner && !runner->canUnloadTaskPackage()) {
            logWarn(L"Cannot continue with Operator Load - current task can't be unloaded");
            utilities->reportDialogError(VoiceClientUtilities::ERROR_OPERATOR_LOAD_FAILED);
            machine->speakPhrase(16, true, false, Vextrel::Speak::FLAG_NON_KILLABLE);
            abortOperatorLoad(Vextrel::CODE_OPERATOR_LOAD_FAILED);
            returnToIdle();
            return;
        }
    }

    const auto recognizer = getRecognizerService();
    // From here on the load is committed and no path below aborts it. The delete has to precede
    // writePersistentConfig, or it would remove the configuration just written; the download flag
    // is raised because the templates are deleted here.
    operatorToLoad->deletePersistentConfig();
    recognizer->deleteTemplates();
    recognizer->setOperNeedsTemplateDownload(true);
    operatorToLoad->writePersistentConfig();
    applyOperatorVoiceSettings(params);
    sendOperatorProperties(*operatorToLoad);
    completeOperatorLoad();
    // The new operator becomes current only after completeOperatorLoad, and before either
    // changeState, because the template load state reads currentOperator on entry. Clearing the
    // pending operator marks the load as no longer open to an abort.
    machine->currentOperator = operatorToLoad;
    machine->pendingOperator.reset();

    if (!task) {
        machine->changeState(VoiceClientLoadTemplatesState::instance());
        return;
    }
    logProgress(L"ATBO: attempting to load task w/pk: <" + loggablePeerText(task->getPk()) +
                L"> task spoken name: <" + loggablePeerText(task->getSpokenName()) + L"> URL: <" +
                loggablePeerText(task->getUrl()));
    // Stored before the state change so that the verification state finds it on entry.
    machine->pendingTaskPackage = task;
    machine->changeState(VoiceClientVerifyATBOTaskState::instance());
}

// Returns null when automatic task loads are off, when the package matches the loaded task, or
// when it has no key. The caller treats null as a plain operator load and goes straight to the
// templates.
std::shared_ptr<VoiceClientTaskPackage> VoiceClientLoadOperatorState::selectAtboTaskPackage() {
    const auto utilities = getVoiceClientUtilities();
    if (!utilities->isAutoTaskLoadEnabled())
        return nullptr;
    VoiceClientTaskPackage package = operatorToLoad->getTaskPackage();
    const std::wstring md5 = package.getMd5();
    // The MD5 comparison comes before the key check, so a package that matches the loaded task is
    // skipped whatever its key is.
    if (md5 == utilities->getCurrentTaskMd5()) {
        logProgress(L"ATBO task package <" + loggablePeerText(package.getSpokenName()) + L"> PK: <" +
                    loggablePeerText(package.getPk()) + L"> MD5: <" + loggablePeerText(md5) +
                    L"> is identical to loaded task. Skipping Load");
        return nullptr;
    }
    if (package.getPk().empty()) {
        logProgress(L"ATBO: TASKLOAD: Task pk empty, skipping load");
        return nullptr;
    }
    package.setFromActionItem(0);
    // The caller gets a separate object, so the action item value of 0 is set on this copy and not
    // on the operator's own package.
    return std::make_shared<VoiceClientTaskPackage>(package);
}

// The server is told of completion only after the headset association has been handled, and the
// configuration listeners are notified last, when the operator's settings are in place.
void VoiceClientLoadOperatorState::completeOperatorLoad() {
    const auto utilities = getVoiceClientUtilities();
    logLoadResult(Vextrel::CODE_LOADING_OPERATOR);
    getRunnerService()->notifyOperatorLoaded();
    utilities->completeOperatorLoad();
    finalizeHeadsetAssociation();
    operatorToLoad->reportLoadStatus(Vextrel::CODE_OPERATOR_LOAD_COMPLETE);
    // The operator is passed explicitly because machine->currentOperator still holds the previous
    // one at this point.
    getStateMachine()->notifyOperatorChanged(true, operatorToLoad);
    notifyConfigurationListeners();
}

void VoiceClientLoadOperatorState::finalizeHeadsetAssociation() {
    const auto utilities = getVoiceClientUtilities();
    // Set ahead of the early returns, so the parameters are marked for updating even without a
    // monitor or with automatic operator loads off.
    operatorToLoad->setParamsNeedUpdating(true);
    const auto monitor = utilities->getHeadsetConnectMonitor();
    if (!monitor) {
        logWarn(L"No HEKK headset connection monitor, cannot finalize association");
        return;
    }
    // Must precede the hasStoredHeadsetInfo test below, which decides what is sent to the server.
    monitor->storeHeadsetInfo();
    if (!utilities->isAutoOperatorLoadEnabled())
        return;
    // Writes the configuration a second time: the write in getOperConfigComplete came before the
    // update mark and the headset info were set.
    operatorToLoad->writePersistentConfig();
    if (utilities->isAutoOperatorLoadEnabled() && monitor->hasStoredHeadsetInfo())
        storeOperatorHeadsetAssociation();
    else
        sendOperatorConfiguration(operatorToLoad);
}

// Sends the operator's current settings plus the headset identifiers. An empty identifier is left
// out rather than stored as blank: with an address but no headset id, "headsetID" is set and
// "headbandID" stays as getCurrentSettings left it.
void VoiceClientLoadOperatorState::storeOperatorHeadsetAssociation() {
    const auto utilities = getVoiceClientUtilities();
    if (!operatorToLoad)
        return;
    Operator::ParameterMap settings;
    operatorToLoad->getCurrentSettings(settings);
    const std::string headsetId = utilities->getHeadsetAddress();
    if (!headsetId.empty())
        settings["headsetID"] = headsetId;
    const std::string headbandId = utilities->getCurrentHeadsetId();
    if (!headbandId.empty())
        settings["headbandID"] = headbandId;
    getVoiceClientMgmtService()->storeOperConfig(operatorToLoad->getOperatorPk(), settings);
}

void VoiceClientLoadOperatorState::notifyConfigurationListeners() {
    const auto directory = getVoiceClientUtilities()->getServiceDirectory();
    const auto service =
        DidaruzuDovodoro::lookupService<ConfigParamSvcV1>(directory, ConfigParamSvcV1::REGISTRATION_NAME);
    // The service is optional. Without it the listeners miss this change, but the operator load
    // still counts as complete.
    if (!service) {
        logWarn(L"No config param service, cannot notify of new configs post oper load");
        return;
    }
    service->notifyListeners();
}

void VoiceClientLoadOperatorState::logLoadResult(int32_t result) {
    // The operator may be null here; key and name then stay empty and the result is still logged.
    const std::wstring key = operatorToLoad ? operatorToLoad->getOperatorPk() : std::wstring();
    const std::wstring name = operatorToLoad ? operatorToLoad->getOperName() : std::wstring();
    logProgress(L"Operator Load complete. Result: <" + std::to_wstring(result) + L">. Oper PK: <" +
                loggablePeerText(key) + L">. Spoken name: <" + loggablePeerText(name) +
                L">. From Flash: <0>");
    // The event carries a file name built from the key: operator key 1234 gives "1234.voo".
    const std::string file = narrow(key + L".voo");
    getRecognizerService()->ciaReportEvent(18, file.c_str(), static_cast<int>(result));
}

// Needs a non-null operatorToLoad and must run before the state is left. The log entry always says
// failed, while the given status, such as the refused code, goes into the operator's load report.
void VoiceClientLoadOperatorState::abortOperatorLoad(int32_t status) {
    VoiceClientStateMachine* machine = getStateMachine();
    const auto utilities = getVoiceClientUtilities();
    logLoadResult(Vextrel::CODE_OPERATOR_LOAD_FAILED);
    operatorToLoad->reportLoadStatus(status);
    machine->notifyOperatorChanged(false, operatorToLoad);
    utilities->endOperatorLoad();
    getSpeakService()->stopPeriodicBeep();
    utilities->clearComputationBusy();
    // The previous operator stays current: its settings are written again and its identity goes
    // back to the server, since the load cleared it there.
    if (const std::shared_ptr<Operator> previous = machine->currentOperator) {
        // Runs only if there was an operator before this load; on a first load that fails, the
        // server properties stay blank.
        previous->writePersistentConfig();
        sendOperatorProperties(*previous);
        utilities->completeOperatorLoad();
    }
    // Without this a terminal-off message arriving later in this state would find a pending
    // operator and abort the same load again.
    machine->pendingOperator.reset();
}

void VoiceClientLoadOperatorState::returnToIdle() {
    announceIdle();
    // Left set, this flag would send a later template load to the start-up transition instead of
    // to the voice load or idle.
    getStateMachine()->startupTemplateRoute = false;
    getStateMachine()->changeState(VoiceClientIdleState::instance());
}

void VoiceClientLoadOperatorState::handleMessage(const PMS_MSG_HEADER* header, const void*) {
    const uint16_t type = header->msgType;
    // Button events in this range, both ends included, are swallowed without a warning while the
    // load runs.
    if (type >= PMS_EVENT_YELLOW_BUTTON && type <= PMS_EVENT_OPERATOR_BUTTON)
        return;
    if (type == PMS_EVENT_PREPARE_TERM_OFF) {
        VoiceClientStateMachine* machine = getStateMachine();
        // Both pointers are set only while a load is open. Once it is committed or aborted the
        // pending operator is empty, and there is nothing to roll back.
        if (machine->pendingOperator && operatorToLoad)
            abortOperatorLoad(Vextrel::CODE_OPERATOR_LOAD_FAILED);
        // Set before the state change so that a configuration response arriving from then on is
        // discarded.
        shutdownRequested = true;
        machine->changeState(VoiceClientShutdownState::instance());
        return;
    }
    logWarn(L"Unhandled message in load operator state handler: " + std::to_wstring(type));
}

void VoiceClientLoadOperatorState::doLeave() {
    // Ends this state's share of the operator; after a successful load the machine's
    // currentOperator keeps it alive. The empty pointer also tells getOperConfigComplete that no
    // load is in progress.
    operatorToLoad.reset();
    getSpeakService()->updateConfiguration();
}

void VoiceClientLoadOperatorState::logProgress(const std::wstring& text) {
    logInfo(text);
    getVoiceClientUtilities()->logToDebugChannel(text);
}
