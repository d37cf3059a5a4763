// The change-task menu.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeTaskMenuState.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientLoadTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientTaskPackage.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <exception>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {
constexpr uint16_t SYSTRING_ITEM_NAME = 153;
constexpr uint16_t SYSTRING_REQUESTING_LIST = 1;
constexpr uint16_t SYSTRING_PROMPT = 5;
constexpr uint16_t SYSTRING_TASK_NOT_UNLOADABLE = 16;
// Origin of a package that the load-task state fetches by its key.
constexpr int32_t ORIGIN_BY_KEY = 0;

[[maybe_unused]] VoiceClientChangeTaskMenuState* const theInstance =
    VoiceClientChangeTaskMenuState::instance();
} // namespace

VoiceClientChangeTaskMenuState* VoiceClientChangeTaskMenuState::instance() {
    static VoiceClientChangeTaskMenuState state;
    return &state;
}

VoiceClientChangeTaskMenuState::VoiceClientChangeTaskMenuState()
    : VoiceClientMenuState(L"Change task menu") {}

VoiceClientChangeTaskMenuState::~VoiceClientChangeTaskMenuState() {
    taskList.reset();
}

void VoiceClientChangeTaskMenuState::doEnter() {
    VoiceClientMenuState::doEnter();
    getStateMachine()->pauseTimer();
    const auto runner = getRunnerService();
    runner->disableUnloadProhibitor();
    if (runner->canUnloadTaskPackage()) {
        initiateTaskSelection();
        return;
    }
    runner->enableUnloadProhibitor();
    announceTaskNotUnloadable();
    exitMenu(VoiceClientIdleState::instance());
}

void VoiceClientChangeTaskMenuState::initiateTaskSelection() {
    leaving = false;
    listReady = false;
    try {
        getVoiceClientUtilities()->waitUntilRecognizerIdle();
        getVoiceClientUtilities()->resetRecognizerResourceMonitor();
        const std::wstring text = systringText(SYSTRING_REQUESTING_LIST);
        speakText(text, Vextrel::Speak::FLAG_KILLABLE);
        getVoiceClientUtilities()->displayTextType8(text);
        startBusyIndication();
        getVoiceClientMgmtService()->getTaskList();
    } catch (const std::exception& error) {
        if (!isCurrent())
            throw;
        // Left current with the countdown paused and the busy beep on, the operator would hear
        // nothing more: the failure is reported and the menu ends.
        logException(L"VoiceClientChangeTaskMenuState::initiateTaskSelection: ", error);
        reportNoTaskList();
        exitMenu(VoiceClientIdleState::instance());
    }
}

void VoiceClientChangeTaskMenuState::doLeave() {
    stopBusyIndication();
}

void VoiceClientChangeTaskMenuState::handleMessage(const PMS_MSG_HEADER* header, const void* data) {
    handleButtons(
        header, data,
        {[this] { nextEntry(); }, [this] { previousEntry(); }, [this] { selectCurrentTask(); }, &leaving});
}

void VoiceClientChangeTaskMenuState::taskListComplete(int32_t status, ResponseList tasks) {
    if (leaving)
        return;
    if (status != 0) {
        reportNoTaskList();
        exitMenu(VoiceClientIdleState::instance());
        return;
    }
    getVoiceClientUtilities()->postMessage(MSG_REQUEST_STARTED);
    taskList = std::move(tasks);
    setTaskList();
}

void VoiceClientChangeTaskMenuState::setTaskList() {
    stopBusyIndication();
    if (!taskList || taskList->empty()) {
        reportNoTaskList();
        exitMenu(VoiceClientIdleState::instance());
        return;
    }
    listReady = true;
    listCursor = taskList->size();
    getVoiceClientUtilities()->speakCurrentTask(true, true);
}

void VoiceClientChangeTaskMenuState::nextEntry() {
    if (!listReady)
        return;
    stepForward(listCursor, taskList->size());
    speakCurrentEntry();
}

void VoiceClientChangeTaskMenuState::previousEntry() {
    if (!listReady)
        return;
    stepBack(listCursor, taskList->size());
    speakCurrentEntry();
}

void VoiceClientChangeTaskMenuState::speakCurrentEntry() {
    const std::wstring name = (*taskList)[listCursor].spokenName;
    killSpeech(SPK_KILL_KILLABLE);
    speakText(OSIL::toLower(name), Vextrel::Speak::FLAG_KILLABLE);
    getVoiceClientUtilities()->displayTextType8(name);
}

void VoiceClientChangeTaskMenuState::selectCurrentTask() {
    if (!listReady)
        return;
    if (listCursor >= taskList->size()) {
        speakPrompt();
        return;
    }
    const auto& entry = (*taskList)[listCursor];
    VoiceClientTaskPackage package;
    package.setPk(entry.key);
    package.setSpokenName(entry.spokenName);
    package.setName(entry.spokenName);
    package.setFromActionItem(ORIGIN_BY_KEY);
    if (OSIL::toUtf16(entry.key).size() > MAX_TASK_KEY_LENGTH) {
        reportTaskChangeError();
        exitMenu(VoiceClientIdleState::instance());
        return;
    }
    setPendingTaskPackage(package);
    getStateMachine()->changeState(VoiceClientLoadTaskState::instance());
}

void VoiceClientChangeTaskMenuState::setPendingTaskPackage(const VoiceClientTaskPackage& package) {
    getVoiceClientUtilities()->setTaskToLoadSpokenName(package.getSpokenName());
    getStateMachine()->pendingTaskPackage = std::make_shared<VoiceClientTaskPackage>(package);
}

void VoiceClientChangeTaskMenuState::speakPrompt() {
    const std::wstring text = systringText(SYSTRING_PROMPT);
    getVoiceClientUtilities()->displayTextType8(text);
    speakText(text, Vextrel::Speak::FLAG_KILLABLE);
}

void VoiceClientChangeTaskMenuState::speakItemName(VoiceClientStateMachine* stateMachine) {
    speakItemNameSystring(stateMachine, SYSTRING_ITEM_NAME);
}

bool VoiceClientChangeTaskMenuState::isItemEnabled(VoiceClientStateMachine* stateMachine) {
    BorrowedMachine borrowed(*this, stateMachine);
    return isChangeTaskEnabled();
}

bool VoiceClientChangeTaskMenuState::isChangeTaskEnabled() {
    return getVoiceClientUtilities()->isChangeTaskEnabled();
}

void VoiceClientChangeTaskMenuState::announceTaskNotUnloadable() {
    speakSystringText(SYSTRING_TASK_NOT_UNLOADABLE, Vextrel::Speak::FLAG_NON_KILLABLE);
}

void VoiceClientChangeTaskMenuState::reportNoTaskList() {
    getVoiceClientUtilities()->reportDialogError(VoiceClientUtilities::ERROR_NO_TASK_LIST);
}

void VoiceClientChangeTaskMenuState::reportTaskChangeError() {
    getVoiceClientUtilities()->reportDialogError(VoiceClientUtilities::ERROR_TASK_CHANGE);
}
