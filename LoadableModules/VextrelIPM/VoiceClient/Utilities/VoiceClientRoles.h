// The roles of the dialogue's utilities (VoiceClientUtilities is their union): each an interface
// of the operations that belong together by what the states, helpers and the state machine use
// them for. A class that needs one or two of them holds those roles, not the whole utilities.
//
// Called on the dialogue's thread unless an operation says otherwise.
#pragma once

#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientTaskPackage.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceModule.h"
#include "lib_vextrel/platform/Pms.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace DidaruzuDovodoro {
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

class HekkHeadsetConnectMonitor;

// Task loads, the task-load configuration and the task the runner holds.
class VoiceClientTaskLoads {
public:
    virtual ~VoiceClientTaskLoads() = default;

    // Begin and finish leave the runner's task as it is.
    virtual void beginTaskLoad() = 0;
    virtual void completeTaskLoad(const VoiceClientTaskPackage& package) = 0;
    // Ends a task load with the terminal-message number as its outcome.
    virtual void finishTaskLoad(int32_t terminalMessage) = 0;
    virtual void clearDialogProcessingActionItem() = 0;
    // The task-load action item the running load answers; empty when none. A task-load command
    // (1002) that arrives during a task load without an item, for the task being loaded, becomes
    // it (storeLoadMsgInfo); the load-task state reads it here.
    virtual std::shared_ptr<Vextrel::LoadTaskActionItem> getCurrentTaskLoadItem() = 0;
    virtual bool isAutoTaskLoadEnabled() = 0;
    virtual bool isChangeTaskEnabled() = 0;
    virtual void requestTaskLoad(const VoiceClientTaskPackage& package) = 0;
    // Whether the ZIP file holds a voice-application (".vad") entry.
    virtual bool taskPackageHasVadFile(const std::wstring& zipPath) = 0;
    virtual bool isTaskLoadPending() = 0;
    virtual bool canStartTaskLoad() = 0;
    virtual VoiceClientTaskPackage startTaskLoad() = 0;
    // Key and spoken name of the package the task runner holds; empty when none.
    virtual std::wstring getCurrentTaskPk() = 0;
    virtual std::wstring getCurrentTaskSpokenName() = 0;
    virtual void setTaskToLoadSpokenName(const std::wstring& spokenName) = 0;
    virtual void storeCurrentTaskMd5(const std::wstring& md5) = 0;
    virtual std::wstring getCurrentTaskMd5() = 0;
    virtual void speakCurrentTask(bool showOnDisplay, bool withClosingPhrase) = 0;
    virtual void restartTaskIfConfigured() = 0;
    // These two are also called by the terminal library and the action items, on their threads.
    virtual bool readPendingTaskLoad() = 0;
    virtual void clearPendingTaskLoad() = 0;
};

// Operator loads, the operator's name and the operator prompt of the automatic operator load.
class VoiceClientOperatorLoads {
public:
    virtual ~VoiceClientOperatorLoads() = default;

    virtual void completeOperatorLoad() = 0;
    virtual void setOperatorLoaded() = 0;
    virtual void endOperatorLoad() = 0;
    virtual bool isAutoOperatorLoadEnabled() = 0;
    virtual bool hasOperatorName() = 0;
    virtual std::wstring getOperatorName() = 0;
    virtual void setOperatorName(const std::wstring& name) = 0;
    virtual void logStartupTimestamps() = 0;
    // Seconds between "loading models" notices; 0 means no notice.
    virtual int32_t getLoadingModelsNoticeInterval() = 0;
    virtual bool isOperatorLoadPending() = 0;
    virtual bool canStartOperatorLoad() = 0;
    virtual Operator startOperatorLoad() = 0;
    virtual void toSafeFileName(std::wstring text, std::wstring& out) = 0;
    virtual void speakOperatorPrompt(const std::wstring& operatorName) = 0;
    virtual bool isAutoOperatorPromptEnabled() = 0;
    virtual void setExtendedWait() = 0;
    virtual void clearExtendedWait() = 0;
    virtual bool isExtendedWait() = 0;
    // Speaks systring 20 and the loaded operator's name (after the start-up time stamps), when the
    // application has the focus and an operator name is configured.
    virtual void speakCurrentOperator() = 0;
    virtual void notifyOperatorRunningTask() = 0;
};

// Voice-module loads and the task name spoken after a voice-language switch.
class VoiceClientVoiceLoads {
public:
    virtual ~VoiceClientVoiceLoads() = default;

    virtual void beginVoiceModuleLoad(const VoiceModule& module) = 0;
    virtual void completeVoiceModuleLoad() = 0;
    virtual void clearVoiceModuleLoad() = 0;
    virtual bool isAutoVoiceLoadEnabled() = 0;
    virtual bool isHeadsetVoiceCheckNeeded() = 0;
    virtual bool isVoiceModuleLoadPending() = 0;
    virtual bool canStartVoiceModuleLoad() = 0;
    virtual VoiceModule startVoiceModuleLoad() = 0;
    virtual void loadNewVoiceModule(std::shared_ptr<VoiceModule> module) = 0;
    virtual void setVoiceLanguageSwitched() = 0;
    virtual bool isSpeakTaskNameOnLanguageSwitchEnabled() = 0;
    virtual void speakTaskNameAfterLanguageSwitch() = 0;
};

// Profile loads, which hold back the on-air decision and template sends.
class VoiceClientProfileLoads {
public:
    virtual ~VoiceClientProfileLoads() = default;

    virtual bool isProfileLoadPending() = 0;
    virtual bool canStartProfileLoad() = 0;
    virtual void waitForPendingProfileLoad() = 0;
    virtual void doNothing() = 0;
};

// The headset's identity, its connect monitor and wireless-headset pairing.
class VoiceClientHeadset {
public:
    virtual ~VoiceClientHeadset() = default;

    // The monitor's headset address (UTF-8); empty without a monitor.
    virtual std::string getHeadsetAddress() = 0;
    virtual bool getHeadsetInfo(HeadsetInfo& out) = 0;
    virtual uint32_t getAudioInterfaceValue() = 0;
    // These two are also called by the terminal library and the action items, on their threads.
    // The current headset's address (UTF-8) as the audio path reports it; empty when none.
    virtual std::string getCurrentHeadsetId() = 0;
    // The headset-connect monitor; empty until the engine created it.
    virtual std::shared_ptr<HekkHeadsetConnectMonitor> getHeadsetConnectMonitor() = 0;
    // No wired or wireless headset identity is known and the pairing service allows automatic
    // pairing (QXLD_CanOmbraAutoPair): what guards automatic pairing (6031).
    virtual bool isAutoPairingPossible() = 0;
    // A wired or wireless headset identity is known.
    virtual bool isHeadsetIdKnown() = 0;
    // The pairing flags may be set from other threads.
    virtual bool isDravoPairingInProgress() = 0;
    virtual void setDravoPairingInProgress(bool inProgress) = 0;
    virtual bool isDravoPendingConfirmation() = 0;
    virtual bool needsHeadsetConfirmation() = 0;
    virtual void setDravoPendingConfirmation(bool pending) = 0;
    virtual void resetDravoPairingFlags() = 0;
    // 6030: false when manual pairing is not possible; 6031: false unless isAutoPairingPossible.
    // Otherwise asks the pairing service to start the search and answers whether it started.
    virtual bool isPairingAllowed(uint16_t messageType) = 0;
    virtual void stopDravoPairingSearch() = 0;
    virtual bool isNfcPairingSupported() = 0;
};

// The device-data messages (1015) the state machine keeps and the load-task state speaks.
class VoiceClientDeviceMessages {
public:
    // One device message: its number and its text between the force-text-to-speech markers.
    using DeviceMessageList = std::vector<std::pair<int32_t, std::wstring>>;

    virtual ~VoiceClientDeviceMessages() = default;

    // Keeps a device-data message (1015); false for any other type.
    virtual bool storeDeviceMessage(const PMS_MSG_HEADER* header, const void* body) = 0;
    // The record's number and its text between the force-text-to-speech markers.
    virtual void decodeDeviceMessage(const std::string& record, int32_t& number, std::wstring& text) = 0;
    virtual void completeDeviceMessage(int32_t number, bool skipCheck) = 0;
    virtual bool isDeviceMessageCurrent(int32_t number) = 0;
    // The kept device messages in number order.
    virtual std::shared_ptr<DeviceMessageList> getDeviceMessages() = 0;
};

// The dialogue's PMS node: its notifications, the messages it posts to itself and the load and
// cancel messages the state machine pre- and post-processes.
class VoiceClientMessaging {
public:
    virtual ~VoiceClientMessaging() = default;

    // "V_DIALOG".
    virtual std::wstring getPmsNodeName() = 0;
    virtual void setupPlatformNotifications() = 0;
    virtual void initialize() = 0;
    // A message without data to the dialogue's own PMS node; true when sent. Any thread.
    virtual bool postMessage(uint16_t messageType) = 0;
    virtual void sendTerminalStateToDialog() = 0;
    // The load and cancel messages (1001, 1002, 1019, 1071, 1072, 1073) carry the park token of an
    // action item: these two take the item out of the park store, once, before the message reaches
    // the current state. States never unpark those tokens; they ask for the stored items.
    virtual void cancelLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) = 0;
    virtual void storeLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) = 0;
    virtual void clearStaleDialogProcessingFlag(const PMS_MSG_HEADER* header, const void* body) = 0;
    virtual bool isTemplateSendFlagged() = 0;
    virtual void registerTemplateSendNotification() = 0;
};

// The dialogue phase and the event-control reports of the dialogue's activity: computation busy,
// activity priorities, turning on and going to sleep.
class VoiceClientActivity {
public:
    // Dialogue phase codes a state sets on entry (setDialoguePhase); the load checks read them.
    static constexpr int32_t PHASE_STARTUP = 1; // also idle and wireless-headset pairing
    static constexpr int32_t PHASE_TASK_LOAD = 2;
    static constexpr int32_t PHASE_OPERATOR = 3; // operator configuration, operator and template load
    static constexpr int32_t PHASE_ON_AIR = 7;
    static constexpr int32_t PHASE_VOICE_MENU = 9;
    static constexpr int32_t PHASE_HEADSET_VOICE_LOAD = 10;
    static constexpr int32_t PHASE_HEADSET_OPERATOR_LOAD = 11;
    static constexpr int32_t PHASE_NETWORK_AUTH_CHECK = 12;
    static constexpr int32_t PHASE_VOICE_LOAD = 14;

    virtual ~VoiceClientActivity() = default;

    virtual void setDialoguePhase(int32_t phase) = 0;
    virtual int32_t getDialoguePhase() = 0;
    virtual void setComputationBusy() = 0;
    virtual void clearComputationBusy() = 0;
    // Event-control reports 6015 (start) and 6016 (end), value 1 normal and 0 low priority.
    virtual void startNormalPriorityActivity() = 0;
    virtual void endNormalPriorityActivity() = 0;
    virtual void startLowPriorityActivity() = 0;
    virtual void endLowPriorityActivity() = 0;
    virtual void endNormalPriorityActivityAndPost6000() = 0;
    virtual void sendEventControl6008() = 0;
    virtual void sendEventControl6009() = 0;
};

// Facts and services of the terminal: its roots, serial number and software version, its state,
// power and maintenance mode, the network-authentication check, reboot and platform restart.
class VoiceClientTerminal {
public:
    virtual ~VoiceClientTerminal() = default;

    virtual std::wstring getSerialNumber() = 0;
    virtual std::wstring getFlashRoot() = 0;
    virtual std::wstring getRamRoot() = 0;
    // The displayed software version (QXLD_GetSoftwareVersion); empty when unknown.
    virtual std::wstring getSoftwareVersion() = 0;
    // Also called by the terminal library and the action items, on their threads.
    virtual std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> getServiceDirectory() = 0;
    virtual int32_t getTerminalStatus() = 0;
    virtual int32_t getTerminalState() = 0;
    virtual bool appHasFocus() = 0;
    virtual bool isMaintenanceModeActive() = 0;
    // The power state EVENT_checkMaintenanceForce answers.
    virtual int32_t checkMaintenanceForce() = 0;
    virtual bool isDcPowerPresent() = 0;
    virtual bool isExternalPowerPresent() = 0;
    virtual int32_t prepareForPowerOff() = 0;
    virtual void startNetworkAuthCheck() = 0;
    virtual void stopNetworkAuthCheck() = 0;
    virtual void sendNetworkAuthCheckMessage(uint16_t messageType) = 0;
    virtual void rebootTerminal() = 0;
    // Whether the platform restart program can be started (it is there and may be run).
    virtual bool canRestartPlatform() = 0;
    // Starts the platform restart program (QXLD_RestartPlatform) and returns at once; false when
    // it could not be started.
    virtual bool restartPlatform() = 0;
};

// Logging switches, the debug channel and problem reports.
class VoiceClientDiagnostics {
public:
    virtual ~VoiceClientDiagnostics() = default;

    virtual void reportProblem() = 0;
    // A debug snapshot, then the log upload.
    virtual void writeDebugSnapshot() = 0;
    virtual void writeDebugSnapshotAgain() = 0;
    virtual void logToDebugChannel(std::wstring text) = 0;
    virtual void applySerialLogging() = 0;
    virtual void enableLoggingForTaskLoad() = 0;
    virtual void disableLoggingForTaskLoad() = 0;
};

// Output volume, sidetone and the audio sampling frequency.
class VoiceClientAudio {
public:
    virtual ~VoiceClientAudio() = default;

    virtual void volumeUp() = 0;
    virtual void volumeDown() = 0;
    // Absolute level, held within 1..10, applied and stored.
    virtual void setOutputVolume(int32_t level) = 0;
    // The sidetone is also set by the terminal library, on its threads.
    virtual void applySidetoneLevel() = 0;
    virtual void enableSidetone() = 0;
    virtual void disableSidetone() = 0;
    virtual void refreshSamplingFrequency() = 0;
};

// What the dialogue shows and says of its own: display texts, systrings, spoken texts, the battery
// status and dialogue errors.
class VoiceClientPrompts {
public:
    // Dialogue error numbers (reportDialogError).
    static constexpr int32_t ERROR_TEMPLATE_SEND_BUSY = 4611;
    static constexpr int32_t ERROR_OPERATOR_LOAD_FAILED = 4612;
    static constexpr int32_t ERROR_NO_OPERATORS_IN_TEAM = 4615;
    static constexpr int32_t ERROR_OPERATOR_FILES = 4616;
    static constexpr int32_t ERROR_INTERNAL = 4617;
    static constexpr int32_t ERROR_TASK_LOAD_FAILED = 4618;
    static constexpr int32_t ERROR_NO_TASK_LIST = 4620;
    static constexpr int32_t ERROR_TASK_CHANGE = 4621;

    virtual ~VoiceClientPrompts() = default;

    virtual void displayText(const std::wstring& text) = 0;
    virtual void displayTextType8(const std::wstring& text) = 0;
    virtual void displayTextType6(const std::wstring& text) = 0;
    virtual std::wstring loadSystring(uint16_t systringId) = 0;
    virtual void speakText(const std::wstring& text, uint32_t speakFlags) = 0;
    virtual void speakBatteryStatus() = 0;
    // Speaks the dialogue error; an unknown number throws.
    virtual void reportDialogError(int32_t errorNumber) = 0;
};

// The recognizer steps of the load states and whether it holds the operator's templates.
class VoiceClientRecognizer {
public:
    virtual ~VoiceClientRecognizer() = default;

    // Brings the recognizer engine to rest and waits (bounded) until its background workers are idle.
    virtual void waitUntilRecognizerIdle() = 0;
    // The recognizer's heap and file-system resource figures and adaptation-suspended flags to 0.
    virtual void resetRecognizerResourceMonitor() = 0;
    // Copies the template file-name extensions the recognizer's host configuration names into the
    // recognizer engine.
    virtual void refreshRecognizerTemplateExtensions() = 0;
    // Whether the recognizer holds the current operator's templates; marked so after a successful
    // template load.
    virtual bool areTemplatesCurrent() = 0;
    virtual void markTemplatesCurrent() = 0;
};
