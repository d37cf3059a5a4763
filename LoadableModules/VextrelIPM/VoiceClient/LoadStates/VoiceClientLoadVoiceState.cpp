// The load-voice state.
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientLoadVoiceState.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpResourceMgr.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceModule.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientStartupState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "Main/VoiceModuleManager/VoiceModuleManagerServiceV1.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <stdexcept>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr int32_t ORIGIN_HEADSET = VoiceModule::LOAD_NONE;
constexpr int32_t ORIGIN_OPERATOR = VoiceModule::LOAD_FROM_OPERATOR;
constexpr int32_t ORIGIN_ACTION_ITEM = VoiceModule::LOAD_FROM_ACTION_ITEM;

constexpr uint32_t PROMPT_LOAD_STARTS = 60;
constexpr uint32_t PROMPT_LOADING_NOTICE = 222;
constexpr uint32_t PROMPT_VOICE_LOADED = 223;
constexpr uint32_t PROMPT_LOAD_FAILED = 224;

// The module name of a file name: the text before the first ".module", found without regard to case.
std::wstring moduleNameOf(const std::wstring& fileName) {
    const size_t at = OSIL::toLower(fileName).find(L".module");
    return at == std::wstring::npos ? fileName : fileName.substr(0, at);
}

// A digest the record names: 32 hexadecimal digits; anything else names none.
bool namesDigest(const std::wstring& md5) {
    return OSIL::isMd5Hex(OSIL::narrow(md5));
}

} // namespace

VoiceClientLoadVoiceState* VoiceClientLoadVoiceState::instance() {
    static VoiceClientLoadVoiceState state;
    return &state;
}

VoiceClientLoadVoiceState::VoiceClientLoadVoiceState() : VoiceClientState(L"Load voice") {}

VoiceClientLoadVoiceState::~VoiceClientLoadVoiceState() {
    previousModuleName.clear();
    downloadWriter.reset();
    voiceModule.reset();
}

int32_t VoiceClientLoadVoiceState::getMsToWait() {
    return getStateMachine()->getMsLeftToWait();
}

void VoiceClientLoadVoiceState::doEnter() {
    getVoiceClientUtilities()->setDialoguePhase(VoiceClientUtilities::PHASE_VOICE_LOAD);
    inactivateRunner();
    getVoiceClientUtilities()->waitUntilRecognizerIdle();

    shutdownRequested = false;
    startPromptSpoken = false;
    noticeTimerArmed = false;
    downloadPending = false;

    voiceModule = getStateMachine()->pendingVoiceModule;
    if (!voiceModule) {
        const std::wstring text = L"Attempt to load voice with no pending voice module set";
        logError(text);
        throw std::runtime_error(OSIL::narrow(text));
    }

    setLoadingNoticeTimeout();

    const int32_t origin = voiceModule->getLoadPending();
    if (!voiceModule->isValid()) {
        if (origin == ORIGIN_ACTION_ITEM)
            voiceModule->reportLoadStatus(Vextrel::CODE_VOICE_LOAD_FAILED);
        goToNextState();
        return;
    }
    if (origin == ORIGIN_OPERATOR && !getVoiceClientUtilities()->isAutoVoiceLoadEnabled()) {
        goToNextState();
        return;
    }
    startVoiceLoad();
}

void VoiceClientLoadVoiceState::startVoiceLoad() {
    const auto utilities = getVoiceClientUtilities();
    const auto speak = getSpeakService();
    const auto manager = getVoiceModuleManagerService();
    const std::wstring fileName = voiceModule->getFilename();
    const int32_t origin = voiceModule->getLoadPending();

    if (manager->isActiveVoiceModule(fileName, voiceModule->getMd5())) {
        utilities->clearVoiceModuleLoad();
        if (origin == ORIGIN_ACTION_ITEM)
            voiceModule->reportLoadStatus(Vextrel::CODE_VOICE_LOAD_COMPLETED);
        goToNextState();
        return;
    }

    // The module's file name is the management server's.
    const std::wstring shownName = DidaruzuDovodoro::loggablePeerText(fileName);
    trace(L"[AVBO]: Voice load needs to occur for: " + shownName);
    utilities->setComputationBusy();
    if (origin != ORIGIN_HEADSET)
        startPromptSpoken = getStateMachine()->speakPhrase(PROMPT_LOAD_STARTS, false, false,
                                                           Vextrel::Speak::FLAG_NON_KILLABLE);
    speakLoadingNotice();
    speak->WaitForEndOfAllSpeech();
    speak->startSystemBusyBeep();

    std::wstring activeFile, activeSecond;
    manager->getActiveVoiceModule(activeFile, activeSecond);
    previousModuleName = moduleNameOf(activeFile);
    speakTaskNameSetting = utilities->isSpeakTaskNameOnLanguageSwitchEnabled();
    sameVoiceAsActive = manager->isSameVoiceAsActive(fileName);

    utilities->beginVoiceModuleLoad(*voiceModule);
    voiceModule->reportLoadStatus(Vextrel::CODE_VOICE_LOAD_IN_PROGRESS);

    if (isVoiceLocallyAvailable()) {
        trace(L"[AVBO]: isVoiceLocallyAvailable: Voice Module" + shownName + L" is present locally");
        if (!heldModuleMatchesDigest()) {
            finishVoiceLoad(Vextrel::CODE_VOICE_LOAD_FAILED);
            return;
        }
        loadVoice(manager->activateVoiceModule(fileName, voiceModule->getMd5()));
    } else {
        trace(L"[AVBO]: isVoiceLocallyAvailable: Voice Module" + shownName + L" retrieved from Console.");
        initiateVoiceModuleRetrieval();
    }
}

bool VoiceClientLoadVoiceState::isVoiceLocallyAvailable() {
    return getVoiceModuleManagerService()->hasVoiceModule(voiceModule->getFilename(), voiceModule->getMd5());
}

bool VoiceClientLoadVoiceState::heldModuleMatchesDigest() {
    const std::wstring expected = voiceModule->getMd5();
    if (!namesDigest(expected))
        return true;
    std::vector<DidaruzuDovodoro::VoiceModuleInfo> held;
    getVoiceModuleManagerService()->getVoiceModules(held);
    for (const auto& module : held) {
        if (module.fileName != voiceModule->getFilename())
            continue;
        if (OSIL::toLower(module.md5) == OSIL::toLower(expected))
            return true;
        logWarn(L"Held voice module " + DidaruzuDovodoro::loggablePeerText(module.fileName) +
                L" has digest " + DidaruzuDovodoro::loggablePeerText(module.md5) + L", expected " + expected);
        return false;
    }
    return true;
}

bool VoiceClientLoadVoiceState::downloadMatchesDigest(const Vextrel::MemoryMappedFileWriter& writer) {
    const auto size = static_cast<uint32_t>(voiceModule->getSize());
    if (!writer.getData() || voiceModule->getSize() < 0 || size > writer.getCapacity()) {
        logWarn(L"Downloaded voice module holds fewer bytes than its announced size");
        return false;
    }
    const std::wstring expected = voiceModule->getMd5();
    if (!namesDigest(expected))
        return true;
    unsigned char digest[16];
    OSIL::md5Digest(writer.getData(), size, digest);
    const std::wstring actual = OSIL::widen(OSIL::md5Hex(digest));
    if (actual == OSIL::toLower(expected))
        return true;
    logWarn(L"Downloaded voice module " + DidaruzuDovodoro::loggablePeerText(voiceModule->getFilename()) +
            L" has digest " + actual + L", expected " + expected);
    return false;
}

void VoiceClientLoadVoiceState::initiateVoiceModuleRetrieval() {
    // A local-files service completes inside the request, and the state may be left by then.
    const auto utilities = getVoiceClientUtilities();
    try {
        downloadPending = true;
        getVoiceClientMgmtService()->getVoiceModule(voiceModule->getUrl(),
                                                    static_cast<uint32_t>(voiceModule->getSize()));
        utilities->postMessage(MSG_REQUEST_STARTED);
    } catch (const std::invalid_argument& error) {
        downloadPending = false;
        logWarn(L"VoiceClientLoadVoiceState::initiateVoiceModuleRetrieval: " +
                DidaruzuDovodoro::loggablePeerText(std::string_view(error.what())));
        finishVoiceLoad(Vextrel::CODE_VOICE_LOAD_FAILED);
    }
}

void VoiceClientLoadVoiceState::voiceModuleComplete(int32_t status,
                                                    std::shared_ptr<Vextrel::MemoryMappedFileWriter> writer) {
    if (!downloadPending || !voiceModule) {
        VoiceClientState::voiceModuleComplete(status, std::move(writer));
        return;
    }
    downloadPending = false;
    getStateMachine()->stopTimer();
    if (status != 0 || !writer) {
        finishVoiceLoad(Vextrel::CODE_VOICE_LOAD_FAILED);
        return;
    }
    downloadWriter = writer;
    bool activated = false;
    try {
        if (!downloadMatchesDigest(*downloadWriter)) {
            finishVoiceLoad(Vextrel::CODE_VOICE_LOAD_FAILED);
            return;
        }
        activated = getVoiceModuleManagerService()->addAndActivateVoiceModule(
            voiceModule->getFilename(), downloadWriter->getData(),
            static_cast<uint32_t>(voiceModule->getSize()), voiceModule->isCabinet());
    } catch (...) {
        logDebug(L"Exception thrown while activating module");
        finishVoiceLoad(Vextrel::CODE_VOICE_LOAD_FAILED);
        return;
    }
    loadVoice(activated);
}

void VoiceClientLoadVoiceState::loadVoice(bool activated) {
    if (!activated) {
        finishVoiceLoad(Vextrel::CODE_VOICE_LOAD_FAILED);
        return;
    }
    const auto utilities = getVoiceClientUtilities();
    // The task's name is spoken again in the new voice only when the language did change.
    if (speakTaskNameSetting && !sameVoiceAsActive)
        utilities->setVoiceLanguageSwitched();

    if (switchToNewVoiceModule()) {
        trace(L"[AVBO]: loadVoice: Voice load completed. Module Name: " +
              DidaruzuDovodoro::loggablePeerText(voiceModule->getFilename()));
        utilities->speakTaskNameAfterLanguageSwitch();
        finishVoiceLoad(Vextrel::CODE_VOICE_LOAD_COMPLETED);
        return;
    }

    // The module is installed and becomes active at the next start; completed is reported only
    // when that restart could be started.
    getVoiceClientMgmtService()->sendVoiceModuleProperties(utilities->getTerminalState());
    if (!utilities->canRestartPlatform()) {
        logError(L"Voice module " + DidaruzuDovodoro::loggablePeerText(voiceModule->getFilename()) +
                 L" is installed but the platform cannot be restarted to run it");
        finishVoiceLoad(Vextrel::CODE_VOICE_LOAD_FAILED);
        return;
    }
    voiceModule->reportLoadStatus(Vextrel::CODE_VOICE_LOAD_COMPLETED);
    utilities->rebootTerminal();
}

bool VoiceClientLoadVoiceState::switchToNewVoiceModule() {
    const auto utilities = getVoiceClientUtilities();
    const std::wstring newName = moduleNameOf(voiceModule->getFilename());
    // The host's module loader refuses a switch by throwing.
    bool switched = false;
    try {
        utilities->loadNewVoiceModule(voiceModule);
        switched = true;
    } catch (const std::exception& error) {
        logError(L"Caught an unexpected exception in [replaceModule]: " +
                 DidaruzuDovodoro::loggablePeerText(std::string_view(error.what())));
    }
    if (switched) {
        utilities->refreshSamplingFrequency();
        return true;
    }
    logWarn(L"replaceModule() did not return success. Old Voice Module: " +
            DidaruzuDovodoro::loggablePeerText(previousModuleName) + L", New Voice Module" +
            DidaruzuDovodoro::loggablePeerText(newName));
    return false;
}

void VoiceClientLoadVoiceState::finishVoiceLoad(int32_t code) {
    const auto utilities = getVoiceClientUtilities();
    getSpeakService()->stopPeriodicBeep();
    utilities->clearComputationBusy();

    if (code == Vextrel::CODE_VOICE_LOAD_COMPLETED) {
        getRecognizerService()->setSpokenLanguage();
        if (utilities->appHasFocus())
            getStateMachine()->speakPhrase(PROMPT_VOICE_LOADED, false, false,
                                           Vextrel::Speak::FLAG_NON_KILLABLE);
        getStateMachine()->notifyVoiceModuleLoaded();
    } else if (utilities->appHasFocus()) {
        getStateMachine()->speakPhrase(PROMPT_LOAD_FAILED, false, false, Vextrel::Speak::FLAG_NON_KILLABLE);
    }
    utilities->completeVoiceModuleLoad();
    voiceModule->reportLoadStatus(code);
    getVoiceClientMgmtService()->sendVoiceModuleProperties(utilities->getTerminalState());

    if (shutdownRequested)
        getStateMachine()->changeState(VoiceClientShutdownState::instance());
    else
        goToNextState();
}

void VoiceClientLoadVoiceState::goToNextState() {
    VoiceClientStateMachine* machine = getStateMachine();
    if (machine->startupChainActive) {
        machine->changeState(VoiceClientStartupState::instance());
        return;
    }
    if (startPromptSpoken || voiceModule->getLoadPending() == ORIGIN_OPERATOR)
        announceIdle();
    machine->changeState(VoiceClientIdleState::instance());
}

void VoiceClientLoadVoiceState::speakLoadingNotice() {
    if (voiceModule->getLoadPending() == ORIGIN_HEADSET)
        return;
    getSpeakService()->VKillSpeech(SPK_KILL_KILLABLE);
    getStateMachine()->speakPhrase(PROMPT_LOADING_NOTICE, false, false, Vextrel::Speak::FLAG_NON_KILLABLE);
}

void VoiceClientLoadVoiceState::trace(const std::wstring& text) {
    logInfo(text);
    getVoiceClientUtilities()->logToDebugChannel(std::to_wstring(OSIL::getTickCount()) + L": " + text +
                                                 L"\n");
}

void VoiceClientLoadVoiceState::handleMessage(const PMS_MSG_HEADER* header, const void*) {
    const uint16_t type = header->msgType;
    switch (type) {
    case MSG_TIMER_EXPIRED:
        if (noticeTimerArmed && voiceModule) {
            speakLoadingNotice();
            getStateMachine()->restartTimer();
        }
        return;
    case MSG_REQUEST_STARTED:
        noticeTimerArmed = true;
        getStateMachine()->resetTimer();
        return;
    case PMS_EVENT_YELLOW_BUTTON:
    case PMS_EVENT_PLUS_BUTTON:
    case PMS_EVENT_MINUS_BUTTON:
    case PMS_EVENT_OPERATOR_BUTTON:
        return;
    case PMS_EVENT_PREPARE_TERM_OFF:
        shutdownRequested = true;
        getVoiceClientMgmtService()->cancelVoiceModuleRequest();
        return;
    default:
        logWarn(L"Unhandled message in load voice state handler: " + std::to_wstring(type));
        return;
    }
}

void VoiceClientLoadVoiceState::doLeave() {
    voiceModule.reset();
    downloadWriter.reset();
    downloadPending = false;
}
