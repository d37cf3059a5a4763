// VoiceClientStateMachine: the spine of the dialogue. It holds the current state, makes every state
// change, routes each PMS message through pre-processing, the current state and post-processing,
// forwards runner callbacks and management completions to the current state, keeps the state
// timer, gives the states their services, speaks systring phrases, publishes each entered state's
// name under "VextrelState" and is the state service with its listeners.
//
// Everything that reaches a state runs under the machine's re-entrant lock. An exception that
// leaves a state's entry work, message handler or callback is caught and logged here, and the
// dialogue falls back to Idle with systring 13, so no state is left half entered (in Shutdown,
// the final state, it is only logged). Runner callbacks, parse results and completions that
// arrive before start() are dropped.
//
// Other names for these operations: checkHeadsetForVoiceLoad = checkForNewHeadset,
// notifyOperatorChange = notifyOperatorChanged, notifyVoiceModuleChanged = notifyVoiceModuleLoaded,
// loadCommandTimeout = startCommandTimer, setTimer = setTimeout, rearmTimer = restartTimer,
// countTimerExpiry = updateTimer (counts only an expired timer), isExpiryLimitExceeded =
// isTimeoutLimitExceeded. The start-up load flag is startupChainActive, the start-up operator flag
// startupTemplateRoute.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateCallbacks.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/WaitForEventTimer.h"
#include "LoadableModules/VextrelIPM/include/VoiceClientStateServiceV1.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace DidaruzuDovodoro {
class EnvironmentConfigServiceV1;
class LanguageSystringServiceV2;
class Logger;
class OnAirPermissionServiceV1;
class VoiceModuleManagerServiceV1;
namespace Language {
class TtsServiceV2;
}
namespace Scripting {
class MethodRegistryServiceV1;
}
} // namespace DidaruzuDovodoro
class BluetoothMgmtServiceV1;
class BtDiscoverableMgr;
class Operator;
class RecognizerServiceV1;
class VSpeakServiceV1;
class VoiceClientState;
class VoiceClientTaskPackage;
class VoiceClientTemplateUtilities;
class VoiceClientUtilities;
class VoiceModule;

class VoiceClientStateMachine : public VoiceClientMgmtServiceCallbackV1,
                                public DidaruzuDovodoro::VoiceClientStateServiceV1 {
public:
    class VCStateMachine_GetState;
    class VCStateMachine_PrepareForProfileLoad;
    class RunnerEventCallback;
    class RunnerTaskPackageLoadCallback;
    class RunnerMessageCallback;

    VoiceClientStateMachine();
    VoiceClientStateMachine(const VoiceClientStateMachine&) = delete;
    VoiceClientStateMachine& operator=(const VoiceClientStateMachine&) = delete;
    // Deregisters the scripting methods and unregisters the runner callbacks; the current state
    // is neither left nor deleted.
    ~VoiceClientStateMachine() override;

    // --- Data the states read and write (under the machine's lock) ------------------------------
    // The package the task-load and task-verification states take; the load-task state empties it.
    std::shared_ptr<VoiceClientTaskPackage> pendingTaskPackage;
    // Filled before changing to the load-operator state, which takes it and resets it.
    std::shared_ptr<Operator> pendingOperator;
    // The loaded operator; getOperator copies it.
    std::shared_ptr<Operator> currentOperator;
    // Filled before changing to the load-voice state, which reads it and leaves it in place.
    std::shared_ptr<VoiceModule> pendingVoiceModule;
    // Set by the start-up state on entry: the voice-load states return to start-up.
    bool startupChainActive = false;
    // Set when start-up routes through the template load, which then continues to the start-up
    // transition; cleared by that state, a failed operator load and setServices.
    bool startupTemplateRoute = false;
    // Device-data messages that came while no task ran, one per code, handed over in code order.
    std::map<int32_t, std::wstring> pendingDeviceMessages;

    // --- Set-up (engine) -----------------------------------------------------------------------
    // The clock of the state timer and of the dialogue's timed waits; before setServices.
    void setClock(std::shared_ptr<DialogueClock> clock);
    const std::shared_ptr<DialogueClock>& getClock() const { return m_clock; }
    // Once, before start. Services 1, 3, 4, 5 and 6 are required (std::invalid_argument "Invalid
    // pointer received by VoiceClient state machine"); the engine passes the bridge's logger
    // (QXLD_GetLogger), its utilities and the template utilities. Registers the two scripting
    // methods with the registry when there is one, and the eight runner callbacks, kinds 0 to 7.
    void setServices(std::shared_ptr<VSpeakServiceV1> speak,
                     std::shared_ptr<BluetoothMgmtServiceV1> bluetooth,
                     std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systring,
                     std::shared_ptr<TaskRunnerServiceV1> runner,
                     std::shared_ptr<VoiceClientMgmtServiceV1> mgmt,
                     std::shared_ptr<DidaruzuDovodoro::Language::TtsServiceV2> tts,
                     std::shared_ptr<DidaruzuDovodoro::VoiceModuleManagerServiceV1> voiceModuleManager,
                     std::shared_ptr<RecognizerServiceV1> recognizer,
                     std::shared_ptr<DidaruzuDovodoro::Scripting::MethodRegistryServiceV1> registry,
                     std::shared_ptr<DidaruzuDovodoro::OnAirPermissionServiceV1> onAirPermission,
                     std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1> environment,
                     std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                     std::shared_ptr<VoiceClientUtilities> utilities,
                     std::shared_ptr<VoiceClientTemplateUtilities> templateUtilities);
    void setBtDiscoverableMgr(std::shared_ptr<BtDiscoverableMgr> manager);
    std::shared_ptr<BtDiscoverableMgr> getBtDiscoverableMgr() const;
    // Prepares the utilities, records the headset identifier and enters the Startup state.
    virtual void start();

    // --- Messages (engine thread) --------------------------------------------------------------
    // std::invalid_argument "Cannot process null PMS msg" for a null header, before the lock.
    virtual void processMessage(const PMS_MSG_HEADER* header, const void* body);
    // The current state's wait, under the lock; -1 before start.
    virtual int32_t getMsToWait();
    bool preprocessMessage(const PMS_MSG_HEADER* header, const void* body);
    void postprocessMessage(const PMS_MSG_HEADER* header, const void* body);
    // 1015: to the runner while the on-air running-task state is current, else into
    // pendingDeviceMessages (an earlier message of the same code stays). True when consumed.
    bool handleDeviceDataMessage(const PMS_MSG_HEADER* header, const void* body);

    // --- State changes -------------------------------------------------------------------------
    // Leaves the current state and enters the new one (also when it is the current one).
    // std::invalid_argument "Cannot change to null state".
    virtual void changeState(VoiceClientState* state);
    // The state becomes current and its name is published under "VextrelState" before its entry
    // work.
    void enterState(VoiceClientState* state);
    virtual VoiceClientState* getCurrentState();
    // Each makes the runner inactive first (a refusal throws).
    virtual void enterMainMenu();
    virtual void enterChangeOperatorMenu();
    virtual void enterChangeTaskMenu();
    // The on-air decision: true when it changed the state.
    bool tryGoOnAir();
    // True when it changed the state (headset confirmation or headset auto voice load).
    bool checkForNewHeadset();
    bool isAutoPairingAllowed();

    // --- Management completions: to the current state under the lock --------------------------
    void taskListComplete(int32_t status, ResponseList tasks) override;
    void taskPackageComplete(int32_t status) override;
    void operTeamsComplete(int32_t status, ResponseList teams) override;
    void operListComplete(int32_t status, ResponseList operators) override;
    void getOperConfigComplete(int32_t status, OperConfig config, RecentOperators recent) override;
    void storeOperConfigComplete(int32_t status) override;
    void templatePackageComplete(int32_t status) override;
    void storeOperTemplateComplete(int32_t status) override;
    void voiceModuleComplete(int32_t status,
                             std::shared_ptr<Vextrel::MemoryMappedFileWriter> module) override;

    // --- Runner callbacks: to the current state under the lock ---------------------------------
    virtual void runnerWakeup();
    virtual void runnerSleep();
    virtual void runnerVolumeUp();
    virtual void runnerVolumeDown();
    virtual void runnerRestart();
    virtual void runnerPowerStatus();
    virtual void runnerReportProblem();
    virtual void runnerTaskPackageCanBeUnloaded();
    // The state first, then the listeners hear the runner's package.
    virtual void runnerDoneParsingSuccessful();
    virtual void runnerDoneParsingFailure(int32_t code);
    // To the utilities' device-message table; no lock.
    virtual void deviceMessageSuccessful(uint32_t messageId);
    virtual void deviceMessageFailure(uint32_t messageId);
    virtual bool isDeviceMessageValid(uint32_t messageId);
    virtual std::shared_ptr<TaskPackageLoadCallback> getTaskPackageLoadCallback();
    virtual std::shared_ptr<MessageCallback> getMessageCallback();
    // Dialogue phase 9, runner goInactive (a refusal throws "Could not inactivate Runner
    // service"), then startCommandTimer.
    void inactivateRunner();

    // --- Listeners -----------------------------------------------------------------------------
    bool getVoiceClientState(DidaruzuDovodoro::VoiceClientStateInfo& info) override;
    void notifyStateChanged();
    void notifyOperatorChanged(bool flag, std::shared_ptr<Operator> op);
    void notifyVoiceModuleLoaded();

    // --- Timer ---------------------------------------------------------------------------------
    // Sets the wait (from the next restart) and the expiries a state tolerates.
    virtual void setTimeout(uint32_t ms, uint32_t allowedExpiries);
    // Count cleared, then restarted.
    virtual void resetTimer();
    virtual void updateTimer();
    // More expiries counted than allowed.
    virtual bool isTimeoutLimitExceeded();
    // Restarted, count kept.
    virtual void restartTimer();
    virtual void stopTimer();
    // getMsLeftToWait answers -1 until the next restart.
    virtual void pauseTimer();
    virtual int32_t getMsLeftToWait();
    // "CommandTimeoutPeriod" seconds (20, or 25 for language 1041) and "CommandRetryCount" (1)
    // into setTimeout; does not restart the timer.
    virtual void startCommandTimer();

    // --- Speech --------------------------------------------------------------------------------
    // killFirst stops killable speech first; false (nothing said) without utilities.
    bool speakPhrase(uint32_t id, bool display, bool killFirst, int32_t flags);
    // Systring 13, shown, flags 2.
    void speakChangeTaskUnavailable();

    // --- Services ------------------------------------------------------------------------------
    // A copy of the current operator; a default Operator when none. Never waits for the lock:
    // while another thread is inside a step of the machine, the copy the last call made.
    virtual Operator getOperator();
    virtual std::shared_ptr<DidaruzuDovodoro::Logger> getLogger();
    // Empty (info line) when gone; the others throw std::runtime_error when gone.
    virtual std::shared_ptr<BluetoothMgmtServiceV1> getBluetoothService();
    virtual std::shared_ptr<RecognizerServiceV1> getRecognizerService();
    virtual std::shared_ptr<TaskRunnerServiceV1> getTaskRunnerService();
    virtual std::shared_ptr<VSpeakServiceV1> getSpeakService();
    virtual std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> getSystringService();
    virtual std::shared_ptr<DidaruzuDovodoro::Language::TtsServiceV2> getTtsService();
    virtual std::shared_ptr<VoiceClientMgmtServiceV1> getMgmtService();
    virtual std::shared_ptr<VoiceClientUtilities> getVoiceClientUtilities();
    virtual std::shared_ptr<VoiceClientTemplateUtilities> getTemplateUtilities();
    virtual std::shared_ptr<DidaruzuDovodoro::VoiceModuleManagerServiceV1> getVoiceModuleManagerService();
    // The runner as held, for shutdownRunner: empty when gone, no error.
    std::shared_ptr<TaskRunnerServiceV1> peekTaskRunnerService() const { return m_runner.lock(); }

    // The machine's lock, for the scripting method and the tests' view of serialisation.
    DidaruzuDovodoro::OSIL::Mutex& getLock() { return m_lock; }

private:
    template <typename StateCall>
    void forwardToState(VoiceClientStateCallbacks::Callback callback, StateCall&& call);
    // forwardToState calling the state's handler with the arguments.
    template <typename... Parameters, typename... Arguments>
    void forwardToHandler(VoiceClientStateCallbacks::Callback callback,
                          void (VoiceClientState::*handler)(Parameters...), Arguments&... arguments);
    void recoverToIdle(const wchar_t* where, const std::exception& error);
    void logLine(int level, const std::wstring& text);

    DidaruzuDovodoro::OSIL::Mutex m_lock;
    // getOperator's last copy (none: the default Operator); a leaf lock, taken after m_lock.
    std::mutex m_operatorCopyLock;
    std::shared_ptr<const Operator> m_operatorCopy;
    std::shared_ptr<VoiceClientUtilities> m_utilities;
    std::shared_ptr<VoiceClientTemplateUtilities> m_templateUtilities;
    std::string m_lastKnownHeadset;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::weak_ptr<BluetoothMgmtServiceV1> m_bluetooth;
    std::weak_ptr<RecognizerServiceV1> m_recognizer;
    std::weak_ptr<TaskRunnerServiceV1> m_runner;
    std::weak_ptr<VSpeakServiceV1> m_speak;
    std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> m_systring;
    std::weak_ptr<DidaruzuDovodoro::Language::TtsServiceV2> m_tts;
    std::weak_ptr<VoiceClientMgmtServiceV1> m_mgmt;
    std::weak_ptr<DidaruzuDovodoro::VoiceModuleManagerServiceV1> m_voiceModuleManager;
    std::weak_ptr<DidaruzuDovodoro::Scripting::MethodRegistryServiceV1> m_registry;
    std::weak_ptr<DidaruzuDovodoro::OnAirPermissionServiceV1> m_onAirPermission;
    std::weak_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1> m_environment;
    std::shared_ptr<DialogueClock> m_clock;
    std::shared_ptr<WaitForEventTimer> m_timer;
    uint32_t m_allowedExpiries = 0;
    std::shared_ptr<BtDiscoverableMgr> m_btDiscoverableMgr;
    // Read without the lock by "getVCState".
    std::atomic<VoiceClientState*> m_currentState{nullptr};
    bool m_recovering = false;
    std::shared_ptr<VCStateMachine_GetState> m_getStateMethod;
    std::shared_ptr<VCStateMachine_PrepareForProfileLoad> m_prepareForProfileLoadMethod;
    std::shared_ptr<TaskRunnerCallback> m_runnerCallbacks[TaskRunnerCallback::EVENT_KIND_COUNT];
    std::shared_ptr<RunnerTaskPackageLoadCallback> m_taskPackageLoadCallback;
    std::shared_ptr<RunnerMessageCallback> m_messageCallback;
};
