// VoiceClientState: the base of every dialogue state. The state machine enters and leaves it and
// hands it messages, management completions and task-runner callbacks; the base gives each
// callback a logging default, the services through the machine, runner control and the spoken
// phrases every state uses.
//
// Each concrete state is one object for the module's life, reached as `static T* instance()`, and
// passes its name to this constructor. A state runs only while the machine's lock is held, on the
// thread that called into the machine.
//
// Other names for these operations: speakAndDisplaySystring = announceIdle, speakSystring =
// speakPhrase193, speakManagementStatusPrompt = speakPhrase1066, applyOperatorTtsSettings =
// applyOperatorVoiceSettings, enqueuePendingDeviceMessages = wakeupRunner.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateCallbacks.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class LanguageSystringServiceV2;
class VoiceModuleManagerServiceV1;
namespace Language {
class TtsServiceV2;
}
} // namespace DidaruzuDovodoro
class BluetoothMgmtServiceV1;
class InactivityPowerOffInhibitor;
class Operator;
class RecognizerServiceV1;
class TaskRunnerServiceV1;
class VSpeakServiceV1;
class VoiceClientStateMachine;
class VoiceClientTemplateUtilities;
class VoiceClientUtilities;

class VoiceClientState : public VoiceClientMgmtServiceCallbackV1 {
public:
    // Message types the dialogue makes for itself on "V_DIALOG", without data: the platform
    // callbacks' headset and focus changes, the engine's expired wait and a state's started request.
    static constexpr uint16_t MSG_HEADSET_CONNECTED = 1012;
    static constexpr uint16_t MSG_HEADSET_DISCONNECTED = 1013;
    static constexpr uint16_t MSG_TIMER_EXPIRED = 3007;
    static constexpr uint16_t MSG_REQUEST_STARTED = 3008;
    static constexpr uint16_t MSG_FOCUS_GAINED = 3013;
    static constexpr uint16_t MSG_FOCUS_LOST = 3014;

    explicit VoiceClientState(std::wstring name);
    VoiceClientState(const VoiceClientState&) = delete;
    VoiceClientState& operator=(const VoiceClientState&) = delete;
    ~VoiceClientState() override;

    // Management completions: logged ("Ignoring ...") and dropped unless a state overrides them.
    void taskListComplete(int32_t status, ResponseList tasks) override;
    void taskPackageComplete(int32_t status) override;
    void operTeamsComplete(int32_t status, ResponseList teams) override;
    void operListComplete(int32_t status, ResponseList operators) override;
    void getOperConfigComplete(int32_t status, OperConfig config, RecentOperators recent) override;
    // Status 0 clears the current operator's parameters-need-updating flag (defined beside the
    // operator voice settings).
    void storeOperConfigComplete(int32_t status) override;
    void templatePackageComplete(int32_t status) override;
    void storeOperTemplateComplete(int32_t status) override;
    void voiceModuleComplete(int32_t status,
                             std::shared_ptr<Vextrel::MemoryMappedFileWriter> module) override;

    // Milliseconds until the engine makes MSG_TIMER_EXPIRED; -1 waits for ever. Timed states answer
    // getStateMachine()->getMsLeftToWait().
    virtual int32_t getMsToWait();

    // Task-runner callbacks: logged and ignored by default.
    virtual void runnerWakeup();
    virtual void runnerSleep();
    virtual void runnerVolumeUp();
    virtual void runnerVolumeDown();
    virtual void runnerRestart();
    virtual void runnerPowerStatus();
    virtual void runnerReportProblem();
    // Enables the runner's unload prohibitor, then logs.
    virtual void runnerTaskPackageCanBeUnloaded();
    virtual void runnerDoneParsingSuccessful();
    virtual void runnerDoneParsingFailure(int32_t code);

    // Throws std::invalid_argument for a null machine. The menus use these on states that are
    // not current.
    virtual void setStateMachine(VoiceClientStateMachine* machine);
    virtual void clearStateMachine();

    virtual void doEnter();
    virtual void handleMessage(const PMS_MSG_HEADER* header, const void* body) = 0;
    virtual void doLeave();

    // True for the menu states (VoiceClientMenuState overrides it).
    virtual bool isMenuState() const { return false; }

    // Systring 13 spoken (options 2) and shown on the display; said just before going to Idle.
    virtual void announceIdle();
    // Systring 193, options 1.
    virtual void speakPhrase193();
    // goInactive for MSG_FOCUS_LOST or forceInactive, sleep otherwise; a refusal throws.
    virtual void changeRunnerStateForFocus(uint16_t messageType, bool forceInactive);
    // The operator's "TTSVoice", "TTSSpeechRate", "TTSPitch" and "OutputVolume" to speech and
    // volume (defined beside the operator voice settings).
    virtual void applyOperatorVoiceSettings(std::map<std::string, std::string>& operatorData);

    // Runner control. A refusal of these three is logged only, since states go on without it.
    virtual void startupRunner();
    virtual void inactivateRunner();
    virtual void pauseRunner();
    // Hands the machine's pending device messages to the runner in ascending code order, empties
    // them and wakes the runner; false when enqueueing failed (messages kept) or wakeup refused.
    virtual bool wakeupRunner();
    // Only warns without a runner; a refusal throws.
    virtual void shutdownRunner();

    // Services through the machine; std::runtime_error when the state is not entered, and the
    // machine getter's error when the service is gone (getBluetoothService: an empty reference).
    virtual std::shared_ptr<DidaruzuDovodoro::Logger> getLogger();
    virtual std::shared_ptr<RecognizerServiceV1> getRecognizerService();
    virtual std::shared_ptr<BluetoothMgmtServiceV1> getBluetoothService();
    virtual std::shared_ptr<TaskRunnerServiceV1> getRunnerService();
    virtual std::shared_ptr<VSpeakServiceV1> getSpeakService();
    virtual std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> getSystringService();
    virtual std::shared_ptr<DidaruzuDovodoro::Language::TtsServiceV2> getTtsService();
    virtual std::shared_ptr<VoiceClientMgmtServiceV1> getVoiceClientMgmtService();
    virtual std::shared_ptr<VoiceClientUtilities> getVoiceClientUtilities();
    virtual std::shared_ptr<VoiceClientTemplateUtilities> getVoiceClientTemplateUtilities();
    virtual std::shared_ptr<DidaruzuDovodoro::VoiceModuleManagerServiceV1> getVoiceModuleManagerService();

    // Called by the state machine only.
    void enter(VoiceClientStateMachine* machine);
    void leave();

    const std::wstring& getName() const { return m_name; }
    // A null header is logged and dropped; otherwise handleMessage.
    void processMessage(const PMS_MSG_HEADER* header, const void* body);
    // std::invalid_argument "NULL state machine in getStateMachine" while not entered.
    VoiceClientStateMachine* getStateMachine() const;
    // Stores the operator's changed settings with the management service (defined beside the
    // operator voice settings).
    void sendOperatorConfiguration(std::shared_ptr<Operator> op);
    // Systring 1066, options 4: said for management status 6.
    void speakPhrase1066();
    // The loading notice's interval (utilities, seconds) as the state timer's wait, not yet
    // started, and its milliseconds: 0, and a timer that never runs out, for 0 or less; an
    // interval longer than the timer can count is held at its longest.
    uint32_t setLoadingNoticeTimeout();

protected:
    // Set by subclasses in their constructors: whether the state holds an inactivity power-off
    // guard while current, and at which priority.
    bool inhibitsInactivityPowerOff = true;
    std::shared_ptr<InactivityPowerOffInhibitor> powerOffInhibitor;
    bool lowPriorityActivity = false;

    // An info line through getLogger when logging is on.
    void logInfo(const std::wstring& text);
    // The same at the other levels.
    void logWarn(const std::wstring& text) {
        if (const auto logger = getLogger(); DidaruzuDovodoro::isLoggingOn(logger))
            logger->warn(text);
    }
    void logError(const std::wstring& text) {
        if (const auto logger = getLogger(); DidaruzuDovodoro::isLoggingOn(logger))
            logger->error(text);
    }
    void logDebug(const std::wstring& text) {
        if (const auto logger = getLogger(); DidaruzuDovodoro::isLoggingOn(logger))
            logger->debug(text);
    }

private:
    void speakSystring(uint32_t id, uint32_t options, bool display);
    // The default of a callback: "Ignoring <name>", with the completion's status.
    void ignore(VoiceClientStateCallbacks::Callback callback);
    void ignore(VoiceClientStateCallbacks::Callback callback, int32_t status);

    VoiceClientStateMachine* m_stateMachine = nullptr;
    std::wstring m_name;
};
