// The state machine: message processing, state changes, the menu entries, the timer operations,
// spoken phrases, the new-headset check and the service getters.
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientHeadsetAutoVoiceLoadState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientOnAirRunningTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeOperatorMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeTaskMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMainMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientWirelessHeadsetConfirmationState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientStartupState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"
#include "Main/VoiceModuleManager/VoiceModuleManagerServiceV1.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/platform/VoiceClientTemplateUtilities.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <stdexcept>
#include <string>

using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::widen;

namespace {

const wchar_t* const STATE_ENVIRONMENT_KEY = L"VextrelState";

std::wstring wideText(const char* text) {
    return widen(text);
}

// An exception's text as a log line shows it: it may carry a server's or a task's text.
std::wstring peerText(const std::exception& error) {
    return DidaruzuDovodoro::loggablePeerText(std::string_view(error.what()));
}

// The change-task menu when it may be entered, else systring 13 and Idle.
void changeToTaskMenuOrIdle(VoiceClientStateMachine& machine) {
    VoiceClientChangeTaskMenuState* menu = VoiceClientChangeTaskMenuState::instance();
    // The menu has not been entered at this point, so it has no machine of its own to ask and gets
    // this one as an argument.
    if (menu->isItemEnabled(&machine)) {
        machine.changeState(menu);
        return;
    }
    // Spoken before the change, so the explanation is handed to speech ahead of whatever Idle's
    // entry does.
    machine.speakChangeTaskUnavailable();
    machine.changeState(VoiceClientIdleState::instance());
}

// An integer parameter with a default; a read failure other than "not found" is logged and the
// default used.
int readIntParameter(VoiceClientStateMachine& machine, const char* name, int fallback) {
    int value = fallback;
    const int32_t status = CONFIG_getIntParam(name, &value, fallback);
    // "Not found" is the normal case of a parameter nobody configured: it goes unlogged and falls
    // through to return value, which started out as the fallback.
    if (status != 0 && status != PARAM_NOT_FOUND) {
        const auto logger = machine.getLogger();
        BRONTHEIM_LOG(logger, error,
                      L"Unable to read " + wideText(name) + L" parameter - using default!, err = " +
                          std::to_wstring(status));
        // Returns the fallback rather than value, since a failed read gives no promise about what
        // it left there.
        return fallback;
    }
    return value;
}

} // namespace

void VoiceClientStateMachine::logLine(int level, const std::wstring& text) {
    if (!DidaruzuDovodoro::isLoggingOn(m_logger))
        return;
    switch (level) {
    case DidaruzuDovodoro::LOG_LEVEL_ERROR:
        m_logger->error(text);
        break;
    case DidaruzuDovodoro::LOG_LEVEL_WARN:
        m_logger->warn(text);
        break;
    case DidaruzuDovodoro::LOG_LEVEL_DEBUG:
        m_logger->debug(text);
        break;
    // Any level other than error, warn and debug is written as info.
    default:
        m_logger->info(text);
        break;
    }
}

void VoiceClientStateMachine::setClock(std::shared_ptr<DialogueClock> clock) {
    // A null argument selects the steady clock instead of clearing the one in use.
    m_clock = clock ? std::move(clock) : DialogueClock::steady();
}

void VoiceClientStateMachine::setBtDiscoverableMgr(std::shared_ptr<BtDiscoverableMgr> manager) {
    m_btDiscoverableMgr = std::move(manager);
}

std::shared_ptr<BtDiscoverableMgr> VoiceClientStateMachine::getBtDiscoverableMgr() const {
    return m_btDiscoverableMgr;
}

void VoiceClientStateMachine::start() {
    // Nothing else reaches the machine yet; the lock keeps the Startup state's entry as
    // serialised as every later one.
    Guard guard(m_lock);
    // The address read here is the baseline for checkForNewHeadset: a headset already known at
    // start does not count as new later. Without utilities the baseline stays empty and the
    // Startup state is entered all the same.
    if (m_utilities) {
        m_utilities->initialize();
        m_lastKnownHeadset = m_utilities->getHeadsetAddress();
        logLine(DidaruzuDovodoro::LOG_LEVEL_INFO,
                L"Fetched initial headset ID: " + widen(m_lastKnownHeadset));
    }
    // enterState is called directly because there is no earlier state to leave. It makes Startup
    // current before running its entry work, so if that work throws, recoverToIdle finds Startup
    // as the state to leave.
    try {
        enterState(VoiceClientStartupState::instance());
    } catch (const std::exception& error) {
        recoverToIdle(L"Entering the Startup state", error);
    } catch (...) {
        recoverToIdle(L"Entering the Startup state", std::runtime_error("unknown exception"));
    }
}

// --- Messages --------------------------------------------------------------------------------

void VoiceClientStateMachine::processMessage(const PMS_MSG_HEADER* header, const void* body) {
    // Thrown outside the try block, so a null header reaches the caller as an exception and does
    // not send the dialogue to Idle.
    if (!header) {
        logLine(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Cannot process null PMS msg");
        throw std::invalid_argument("Cannot process null PMS msg");
    }
    // Declared outside the try block, so the lock is still held while the catch blocks run
    // recoverToIdle.
    Guard guard(m_lock);
    try {
        // True means the message was device data and has been consumed, so the state never sees
        // it. Otherwise the state current at this moment gets it, and a state entered by that
        // handler does not receive the same message again.
        if (!preprocessMessage(header, body)) {
            if (VoiceClientState* state = m_currentState)
                state->processMessage(header, body);
            else
                logLine(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Ignoring PMS msg " +
                                                              std::to_wstring(header->msgType) +
                                                              L" before the dialogue started");
        }
        // Reached for consumed, handled and dropped messages alike, but skipped when
        // pre-processing or the handler throws.
        postprocessMessage(header, body);
    } catch (const std::exception& error) {
        // The temporary string lives until the whole call has finished, so the pointer from
        // c_str() stays valid inside recoverToIdle.
        recoverToIdle((L"Handling PMS msg " + std::to_wstring(header->msgType)).c_str(), error);
    } catch (...) {
        recoverToIdle((L"Handling PMS msg " + std::to_wstring(header->msgType)).c_str(),
                      std::runtime_error("unknown exception"));
    }
}

int32_t VoiceClientStateMachine::getMsToWait() {
    // The timer is restarted by callbacks on other threads, which hold the lock.
    Guard guard(m_lock);
    VoiceClientState* state = m_currentState;
    return state ? state->getMsToWait() : -1;
}

bool VoiceClientStateMachine::preprocessMessage(const PMS_MSG_HEADER* header, const void* body) {
    if (!header) {
        logLine(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Cannot preprocess null PMS msg");
        throw std::invalid_argument("Cannot preprocess null PMS msg");
    }
    // Both load-info calls see every message, including one that handleDeviceDataMessage then
    // consumes. Without utilities the getter throws, and under processMessage that ends in the
    // fall-back to Idle.
    const auto utilities = getVoiceClientUtilities();
    utilities->cancelLoadMsgInfo(header, body);
    utilities->storeLoadMsgInfo(header, body);
    return handleDeviceDataMessage(header, body);
}

void VoiceClientStateMachine::postprocessMessage(const PMS_MSG_HEADER* header, const void* body) {
    if (!header) {
        logLine(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Cannot postprocess null PMS msg");
        throw std::invalid_argument("Cannot postprocess null PMS msg");
    }
    getVoiceClientUtilities()->clearStaleDialogProcessingFlag(header, body);
}

bool VoiceClientStateMachine::handleDeviceDataMessage(const PMS_MSG_HEADER* header, const void* body) {
    const auto utilities = getVoiceClientUtilities();
    if (!utilities->storeDeviceMessage(header, body))
        return false;
    // The length comes from the header, so the body needs no terminator and may contain zero
    // bytes. A null body gives an empty record.
    const std::string record =
        body ? std::string(static_cast<const char*>(body), header->dataLen) : std::string();
    int32_t code = 0;
    std::wstring text;
    utilities->decodeDeviceMessage(record, code, text);
    // Comparing pointers is enough because a state has a single instance. With no task running,
    // codes 7 "a", 3 "b" and 7 "c" leave the map as 3 "b", 7 "a": the second 7 is dropped, and the
    // map's order is the order of the later hand-over.
    if (m_currentState == VoiceClientOnAirRunningTaskState::instance())
        getTaskRunnerService()->enqueueMessage(static_cast<uint32_t>(code), text, getMessageCallback());
    else
        pendingDeviceMessages.emplace(code, text); // an earlier message of the same code stays
    // Also true when the message was dropped as a duplicate code, so it still does not go on to
    // the current state.
    return true;
}

// --- State changes ---------------------------------------------------------------------------

void VoiceClientStateMachine::changeState(VoiceClientState* state) {
    // Checked before leave(), so a null argument leaves the current state entered and untouched.
    if (!state) {
        logLine(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Cannot change to null state");
        throw std::invalid_argument("Cannot change to null state");
    }
    // During leave() the old state is still the current one. If leave() throws, the new state is
    // not entered and the exception goes on to the caller.
    if (VoiceClientState* current = m_currentState)
        current->leave();
    // A state may call changeState from its own entry or handler. The nested change is complete
    // when the call returns, so code after it runs in a state that has already been left and
    // should normally just return.
    enterState(state);
}

void VoiceClientStateMachine::enterState(VoiceClientState* state) {
    if (!state) {
        logLine(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"enterState got a NULL state to enter");
        throw std::runtime_error("enterState got a NULL state to enter");
    }
    // Set before enter(), so when the entry work throws, the new state is the current one and
    // recoverToIdle leaves that state, not the previous one.
    m_currentState = state;
    // Published before the entry work, so that a change made there is published after it and
    // the value always names the current state.
    if (const auto environment = m_environment.lock())
        environment->addStaticValue(STATE_ENVIRONMENT_KEY, state->getName());
    // Kept as the last step: the entry work may itself change state, and anything placed after it
    // could run with a different state current.
    state->enter(this);
}

VoiceClientState* VoiceClientStateMachine::getCurrentState() {
    return m_currentState;
}

// Works in three steps, the phrase, leaving and entering Idle, each with its own handler, so that
// a std::exception in one does not prevent the next. The callers shown hold the machine's lock.
void VoiceClientStateMachine::recoverToIdle(const wchar_t* where, const std::exception& error) {
    // Shutdown is the final state: the terminal is turning off, so a failure there stays logged.
    if (m_currentState == VoiceClientShutdownState::instance()) {
        logLine(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                std::wstring(where) + L": " + peerText(error) + L"; staying in Shutdown");
        return;
    }
    logLine(DidaruzuDovodoro::LOG_LEVEL_ERROR,
            std::wstring(where) + L": " + peerText(error) + L"; going to Idle");
    // A failure while falling back is only logged: one fall-back at a time.
    if (m_recovering)
        return;
    // The lock is re-entrant, so work done below can come back to this method on the same thread;
    // the flag ends such a nested call after its log line.
    m_recovering = true;
    try {
        // Spoken by the machine itself, because a state's announceIdle needs an entered state and
        // there may be none, or one whose entry failed.
        speakPhrase(13, true, false, Vextrel::Speak::FLAG_NON_KILLABLE);
    } catch (const std::exception& speakError) {
        logLine(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"Could not announce Idle: " + peerText(speakError));
    }
    try {
        if (VoiceClientState* current = m_currentState) {
            // changeState would not do here: an exception from leave() would skip the entry into
            // Idle. The inner handler logs it and carries on.
            try {
                current->leave();
            } catch (const std::exception& leaveError) {
                logLine(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                        L"Leaving " + current->getName() + L" failed: " + peerText(leaveError));
            }
        }
        enterState(VoiceClientIdleState::instance());
    } catch (const std::exception& idleError) {
        // Idle is already the current state if its entry work threw, so later messages go to Idle
        // and not to the state that failed.
        logLine(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"Could not enter Idle: " + peerText(idleError));
    }
    m_recovering = false;
}

void VoiceClientStateMachine::enterMainMenu() {
    // First because a refusal throws: speech is then not cut and the state not changed by this
    // method.
    inactivateRunner();
    // Stops all speech, and does so before changeToTaskMenuOrIdle, which may speak systring 13;
    // killing afterwards would cut that phrase off.
    getSpeakService()->VKillSpeech(SPK_KILL_ALL);
    // The main menu is entered only with a task package in the runner. Without one the user is
    // taken to choose a task, and if that menu is not enabled either, hears systring 13 and lands
    // in Idle.
    if (getTaskRunnerService()->hasTaskPackage())
        changeState(VoiceClientMainMenuState::instance());
    else
        changeToTaskMenuOrIdle(*this);
}

void VoiceClientStateMachine::enterChangeOperatorMenu() {
    // Unlike the two other menu entries, this one does not stop speech in progress.
    inactivateRunner();
    changeState(VoiceClientChangeOperatorMenuState::instance());
}

void VoiceClientStateMachine::enterChangeTaskMenu() {
    inactivateRunner();
    getSpeakService()->VKillSpeech(SPK_KILL_ALL);
    changeToTaskMenuOrIdle(*this);
}

bool VoiceClientStateMachine::checkForNewHeadset() {
    const auto utilities = getVoiceClientUtilities();
    // Confirmation comes before the new-headset test and returns without touching
    // m_lastKnownHeadset, so a headset that still has to be confirmed can count as new at a later
    // check.
    if (utilities->getAudioInterfaceValue() == DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET &&
        utilities->needsHeadsetConfirmation()) {
        changeState(VoiceClientWirelessHeadsetConfirmationState::instance());
        return true;
    }
    const std::string current = utilities->getHeadsetAddress();
    // Copied before the update below, since the log line and the comparison need the old value.
    const std::string previous = m_lastKnownHeadset;
    // An empty address does not overwrite the known one, so losing a headset and reconnecting it
    // is no news: after A, the readings none, A, B answer false, false, true. The update precedes
    // changeState, so a repeated check during the new state's entry does not find the same headset
    // new again.
    if (!current.empty())
        m_lastKnownHeadset = current;
    logLine(DidaruzuDovodoro::LOG_LEVEL_INFO,
            L"Checking for new headset connection for voice load.  Current headset <" + widen(current) +
                L">. Last known headset <" + widen(previous) + L">");
    if (current.empty() || current == previous)
        return false;
    changeState(VoiceClientHeadsetAutoVoiceLoadState::instance());
    return true;
}

bool VoiceClientStateMachine::isAutoPairingAllowed() {
    const auto utilities = getVoiceClientUtilities();
    return utilities->isAutoPairingPossible() && utilities->isPairingAllowed(PMS_EVENT_AUTO_PAIRING);
}

// --- Timer -----------------------------------------------------------------------------------

void VoiceClientStateMachine::setTimeout(uint32_t ms, uint32_t allowedExpiries) {
    // The timer takes a signed value, so ms has to stay within 2147483647.
    m_timer->setMsToWait(static_cast<int32_t>(ms));
    m_allowedExpiries = allowedExpiries;
}

void VoiceClientStateMachine::resetTimer() {
    m_timer->resetTimeoutCount();
    m_timer->resetTimer();
}

void VoiceClientStateMachine::updateTimer() {
    m_timer->update();
}

bool VoiceClientStateMachine::isTimeoutLimitExceeded() {
    // Strictly less: with 1 allowed, the first expiry (1 < 1) is tolerated and the second (1 < 2)
    // exceeds the limit; with 0 allowed, the first one already does.
    return m_allowedExpiries < m_timer->getExpiredCount();
}

void VoiceClientStateMachine::restartTimer() {
    m_timer->resetTimer();
}

void VoiceClientStateMachine::stopTimer() {
    m_timer->stop();
}

void VoiceClientStateMachine::pauseTimer() {
    m_timer->pause();
}

int32_t VoiceClientStateMachine::getMsLeftToWait() {
    return m_timer->getMsLeftToWait();
}

void VoiceClientStateMachine::startCommandTimer() {
    // Only a default: a configured CommandTimeoutPeriod wins for every language. With nothing
    // configured and another language, the result is setTimeout(20000, 1), so the second expiry
    // exceeds the limit.
    const int fallbackSeconds = getTtsService()->getLCID(true) == 1041 ? 25 : 20;
    const int seconds = readIntParameter(*this, "CommandTimeoutPeriod", fallbackSeconds);
    const int retries = readIntParameter(*this, "CommandRetryCount", 1);
    setTimeout(static_cast<uint32_t>(seconds) * 1000u, static_cast<uint32_t>(retries));
}

// --- Speech ----------------------------------------------------------------------------------

bool VoiceClientStateMachine::speakPhrase(uint32_t id, bool display, bool killFirst, int32_t flags) {
    // Both services are fetched before the utilities are tested, so a missing service throws while
    // missing utilities only give a warning and false.
    const auto speak = getSpeakService();
    const auto systring = getSystringService();
    if (!m_utilities) {
        logLine(DidaruzuDovodoro::LOG_LEVEL_WARN,
                L"No VC utilities to speak out phrase #: " + std::to_wstring(id));
        return false;
    }
    // Has to come before VSpeakTxt, or the new phrase could be stopped along with the old ones.
    if (killFirst)
        speak->VKillSpeech(SPK_KILL_KILLABLE);
    const std::wstring text = systring->getSystring(static_cast<int32_t>(id));
    speak->VSpeakTxt(text, static_cast<uint32_t>(flags), nullptr);
    if (display)
        m_utilities->displayText(text);
    return true;
}

void VoiceClientStateMachine::speakChangeTaskUnavailable() {
    // The non-killable flag keeps the phrase from being cut by a following speakPhrase with
    // killFirst, which stops killable speech only.
    speakPhrase(13, true, false, Vextrel::Speak::FLAG_NON_KILLABLE);
}

// --- Services --------------------------------------------------------------------------------

Operator VoiceClientStateMachine::getOperator() {
    // The holder of the lock may be waiting for the end of speech or recognition whose listeners
    // ask for the operator (the RPC notifications name it, on the speech and recognizer threads):
    // waiting here would hold up that end. Another thread's step gets the copy made before it.
    std::unique_lock<DidaruzuDovodoro::OSIL::Mutex> step(m_lock, std::try_to_lock);
    // A thread already inside a step gets the re-entrant lock again, so states see the operator as
    // it is now. This second lock covers refreshing and reading the copy and is held only that
    // long, so waiting for it is brief.
    std::lock_guard<std::mutex> copy(m_operatorCopyLock);
    if (step.owns_lock())
        m_operatorCopy = currentOperator ? std::make_shared<const Operator>(*currentOperator) : nullptr;
    // Returned by value, so changes the caller makes do not reach currentOperator. Until some call
    // has obtained the machine's lock there is no copy, and a default Operator is returned.
    return m_operatorCopy ? Operator(*m_operatorCopy) : Operator();
}

std::shared_ptr<DidaruzuDovodoro::Logger> VoiceClientStateMachine::getLogger() {
    return m_logger;
}

namespace {

template <typename Service>
std::shared_ptr<Service> lockOrThrow(const std::weak_ptr<Service>& weak,
                                     const std::shared_ptr<DidaruzuDovodoro::Logger>& logger,
                                     const char* text) {
    // A single lock() both tests and takes the service, so it cannot vanish in between. The
    // machine holds these services weakly and does not keep them alive; the returned pointer does,
    // so callers fetch it for each use rather than store it.
    if (auto service = weak.lock())
        return service;
    BRONTHEIM_LOG(logger, error, widen(text));
    throw std::runtime_error(text);
}

} // namespace

std::shared_ptr<BluetoothMgmtServiceV1> VoiceClientStateMachine::getBluetoothService() {
    auto service = m_bluetooth.lock();
    if (!service)
        logLine(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Invalid bluetooth svc in VoiceClient state machine");
    return service;
}

std::shared_ptr<RecognizerServiceV1> VoiceClientStateMachine::getRecognizerService() {
    return lockOrThrow(m_recognizer, m_logger, "Invalid recog svc in VoiceClient state machine");
}

std::shared_ptr<TaskRunnerServiceV1> VoiceClientStateMachine::getTaskRunnerService() {
    return lockOrThrow(m_runner, m_logger, "Invalid Task Runner Service in VoiceClient state machine");
}

std::shared_ptr<VSpeakServiceV1> VoiceClientStateMachine::getSpeakService() {
    return lockOrThrow(m_speak, m_logger, "Invalid speak service in VoiceClient state machine");
}

std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> VoiceClientStateMachine::getSystringService() {
    return lockOrThrow(m_systring, m_logger, "Invalid systring service in VoiceClient state machine");
}

std::shared_ptr<DidaruzuDovodoro::Language::TtsServiceV2> VoiceClientStateMachine::getTtsService() {
    return lockOrThrow(m_tts, m_logger, "Invalid TTS service in VoiceClient state machine");
}

std::shared_ptr<VoiceClientMgmtServiceV1> VoiceClientStateMachine::getMgmtService() {
    return lockOrThrow(m_mgmt, m_logger, "Invalid Voice Client Mgmt svc in VoiceClient state machine");
}

std::shared_ptr<VoiceClientUtilities> VoiceClientStateMachine::getVoiceClientUtilities() {
    if (!m_utilities) {
        const char* text = "Invalid VoiceClientUtilities pointer in VoiceClient state machine";
        logLine(DidaruzuDovodoro::LOG_LEVEL_ERROR, widen(text));
        throw std::runtime_error(text);
    }
    return m_utilities;
}

std::shared_ptr<VoiceClientTemplateUtilities> VoiceClientStateMachine::getTemplateUtilities() {
    // Handed out as held, without a log line or exception, so it is empty when none was set.
    return m_templateUtilities;
}

std::shared_ptr<DidaruzuDovodoro::VoiceModuleManagerServiceV1>
VoiceClientStateMachine::getVoiceModuleManagerService() {
    return lockOrThrow(m_voiceModuleManager, m_logger,
                       "Invalid Voice Module Mgr service in VoiceClient state machine");
}
