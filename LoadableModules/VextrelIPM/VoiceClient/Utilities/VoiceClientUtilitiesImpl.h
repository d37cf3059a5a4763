// The voice-client utilities over the terminal library, the bridge and PMS: what the dialogue's
// states reach of the terminal. The management loads are kept by a VoiceClientLoadRequests object
// that this class holds and forwards to.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

class VoiceClientLoadRequests;

class VoiceClientUtilitiesImpl final : public VoiceClientUtilities {
public:
    // Size of a device-data record (1015): the 32-bit number (the action id), then the action
    // item's data, its text and the sending item's id.
    static constexpr std::size_t DEVICE_MESSAGE_RECORD_SIZE = 572;
    // The own PMS node id before initialize resolved it.
    static constexpr uint16_t UNKNOWN_PMS_NODE = 0xFFFF;

    explicit VoiceClientUtilitiesImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // Unbinds the monitor when one was set.
    ~VoiceClientUtilitiesImpl() override;

    // The module's service directory; until set (or when gone) the bridge's is used.
    void setServiceDirectory(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory);
    // The monitor the module created; the utilities unbind it when they go.
    void setHeadsetConnectMonitor(std::shared_ptr<HekkHeadsetConnectMonitor> monitor);
    // The logger given at construction (the parent of the monitor's).
    const std::shared_ptr<DidaruzuDovodoro::Logger>& getLogger() const { return m_logger; }
    // The own PMS node id; UNKNOWN_PMS_NODE before initialize.
    uint16_t getPmsNodeId() const;
    // What setupPlatformNotifications runs: the engine's installation of the button, system-event
    // and audio-event callbacks.
    void setPlatformNotifications(std::function<void()> install);
    // Where completeDeviceMessage reports a record's result; without one the result goes to the
    // item that sent the record, and is dropped when that item is gone.
    void
    setDeviceMessageStatusReporter(std::function<void(const std::string& record, int32_t result)> reporter);
    // The waits of rebootTerminal, waitForPendingProfileLoad and waitUntilRecognizerIdle
    // (milliseconds); null sleeps.
    void setSleepForTesting(std::function<void(uint32_t)> sleep);

    std::wstring getPmsNodeName() override;
    void setupPlatformNotifications() override;

    // --- Task loads ---
    void beginTaskLoad() override;
    void completeTaskLoad(const VoiceClientTaskPackage& package) override;
    void finishTaskLoad(int32_t terminalMessage) override;
    void clearDialogProcessingActionItem() override;
    std::shared_ptr<Vextrel::LoadTaskActionItem> getCurrentTaskLoadItem() override;
    bool isAutoTaskLoadEnabled() override;
    bool isChangeTaskEnabled() override;
    void requestTaskLoad(const VoiceClientTaskPackage& package) override;
    bool taskPackageHasVadFile(const std::wstring& zipPath) override;
    bool isTaskLoadPending() override;
    bool canStartTaskLoad() override;
    VoiceClientTaskPackage startTaskLoad() override;
    std::wstring getCurrentTaskPk() override;
    std::wstring getCurrentTaskSpokenName() override;
    void setTaskToLoadSpokenName(const std::wstring& spokenName) override;
    void storeCurrentTaskMd5(const std::wstring& md5) override;
    std::wstring getCurrentTaskMd5() override;
    void setVoiceLanguageSwitched() override;
    bool isSpeakTaskNameOnLanguageSwitchEnabled() override;
    void speakTaskNameAfterLanguageSwitch() override;
    void speakCurrentTask(bool showOnDisplay, bool withClosingPhrase) override;
    int32_t checkMaintenanceForce() override;

    // --- Operator loads ---
    void completeOperatorLoad() override;
    void setOperatorLoaded() override;
    void endOperatorLoad() override;
    bool isAutoOperatorLoadEnabled() override;
    bool hasOperatorName() override;
    std::wstring getOperatorName() override;
    void setOperatorName(const std::wstring& name) override;
    void logStartupTimestamps() override;
    int32_t getLoadingModelsNoticeInterval() override;
    bool isOperatorLoadPending() override;
    bool canStartOperatorLoad() override;
    Operator startOperatorLoad() override;
    void toSafeFileName(std::wstring text, std::wstring& out) override;

    // --- Voice-module loads ---
    void beginVoiceModuleLoad(const VoiceModule& module) override;
    void completeVoiceModuleLoad() override;
    void clearVoiceModuleLoad() override;
    bool isAutoVoiceLoadEnabled() override;
    bool isHeadsetVoiceCheckNeeded() override;
    bool isVoiceModuleLoadPending() override;
    bool canStartVoiceModuleLoad() override;
    VoiceModule startVoiceModuleLoad() override;

    // --- Headset, operator prompt and pairing ---
    std::string getHeadsetAddress() override;
    void speakOperatorPrompt(const std::wstring& operatorName) override;
    bool isAutoOperatorPromptEnabled() override;
    void setExtendedWait() override;
    void clearExtendedWait() override;
    bool isExtendedWait() override;
    bool isAutoPairingPossible() override;
    bool isHeadsetIdKnown() override;
    bool isDravoPairingInProgress() override;
    void setDravoPairingInProgress(bool inProgress) override;
    bool isDravoPendingConfirmation() override;
    bool needsHeadsetConfirmation() override;
    void setDravoPendingConfirmation(bool pending) override;
    bool isPairingAllowed(uint16_t messageType) override;
    void stopDravoPairingSearch() override;

    // --- Profile loads ---
    bool isProfileLoadPending() override;
    bool canStartProfileLoad() override;
    void waitForPendingProfileLoad() override;
    void doNothing() override;

    // --- Terminal services ---
    void setComputationBusy() override;
    void clearComputationBusy() override;
    void displayText(const std::wstring& text) override;
    void displayTextType8(const std::wstring& text) override;
    void displayTextType6(const std::wstring& text) override;
    void reportProblem() override;
    void writeDebugSnapshot() override;
    void writeDebugSnapshotAgain() override;
    void speakBatteryStatus() override;
    void reportDialogError(int32_t errorNumber) override;
    std::wstring getSerialNumber() override;
    void startNetworkAuthCheck() override;
    void stopNetworkAuthCheck() override;
    void sendNetworkAuthCheckMessage(uint16_t messageType) override;
    void sendTerminalStateToDialog() override;
    void logToDebugChannel(std::wstring text) override;
    uint32_t getAudioInterfaceValue() override;
    bool getHeadsetInfo(HeadsetInfo& out) override;
    int32_t getTerminalStatus() override;
    int32_t prepareForPowerOff() override;
    void notifyOperatorRunningTask() override;
    void sendEventControl6008() override;
    void sendEventControl6009() override;
    void resetDravoPairingFlags() override;
    bool isMaintenanceModeActive() override;
    bool appHasFocus() override;
    int32_t getTerminalState() override;
    std::wstring getFlashRoot() override;
    std::wstring getRamRoot() override;
    std::wstring getSoftwareVersion() override;
    void loadNewVoiceModule(std::shared_ptr<VoiceModule> module) override;
    void refreshSamplingFrequency() override;
    void rebootTerminal() override;
    bool isDcPowerPresent() override;
    bool isExternalPowerPresent() override;
    void startNormalPriorityActivity() override;
    void endNormalPriorityActivity() override;
    void startLowPriorityActivity() override;
    void endLowPriorityActivity() override;
    bool postMessage(uint16_t messageType) override;
    void initialize() override;

    // --- Messages the state machine pre- and post-processes ---
    void cancelLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) override;
    void storeLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) override;
    bool storeDeviceMessage(const PMS_MSG_HEADER* header, const void* body) override;
    void decodeDeviceMessage(const std::string& record, int32_t& number, std::wstring& text) override;
    void completeDeviceMessage(int32_t number, bool skipCheck) override;
    bool isDeviceMessageCurrent(int32_t number) override;
    std::shared_ptr<DeviceMessageList> getDeviceMessages() override;
    bool isTemplateSendFlagged() override;
    void registerTemplateSendNotification() override;
    void restartTaskIfConfigured() override;
    void clearStaleDialogProcessingFlag(const PMS_MSG_HEADER* header, const void* body) override;

    // --- Phase, volume, logging, speech ---
    void setDialoguePhase(int32_t phase) override;
    int32_t getDialoguePhase() override;
    void endNormalPriorityActivityAndPost6000() override;
    void volumeUp() override;
    void volumeDown() override;
    void setOutputVolume(int32_t level) override;
    void applySerialLogging() override;
    void enableLoggingForTaskLoad() override;
    void disableLoggingForTaskLoad() override;
    std::wstring loadSystring(uint16_t systringId) override;
    void speakText(const std::wstring& text, uint32_t speakFlags) override;
    bool isNfcPairingSupported() override;

    // --- Also called by the terminal library and the action items, on their threads ---
    bool readPendingTaskLoad() override;
    void clearPendingTaskLoad() override;
    std::string getCurrentHeadsetId() override;
    void applySidetoneLevel() override;
    void enableSidetone() override;
    void disableSidetone() override;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> getServiceDirectory() override;
    std::shared_ptr<HekkHeadsetConnectMonitor> getHeadsetConnectMonitor() override;

    // --- Recognizer and platform steps of the load states ---
    void waitUntilRecognizerIdle() override;
    void resetRecognizerResourceMonitor() override;
    void refreshRecognizerTemplateExtensions() override;
    void speakCurrentOperator() override;
    bool canRestartPlatform() override;
    bool restartPlatform() override;
    bool areTemplatesCurrent() override;
    void markTemplatesCurrent() override;

private:
    void sleepFor(uint32_t milliseconds);
    void logError(const std::wstring& text) const;
    void logWarn(const std::wstring& text) const;
    void logInfo(const std::wstring& text) const;
    void logDebug(const std::wstring& text) const;
    // The terminal library's assertion output for a configuration read that failed.
    void checkReadStatus(int32_t status, int line) const;

    // Guards the monitor and the directory, which the module sets while the dialogue reads them.
    mutable std::mutex m_monitorLock;
    std::shared_ptr<HekkHeadsetConnectMonitor> m_monitor;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::unique_ptr<VoiceClientLoadRequests> m_loads;

    std::atomic<int32_t> m_dialoguePhase{PHASE_STARTUP};
    std::atomic<uint16_t> m_pmsNodeId{UNKNOWN_PMS_NODE};
    bool m_extendedWait = false;
    // Whose templates the recognizer holds, as markTemplatesCurrent recorded it (under m_monitorLock).
    std::string m_templateOperator;
    std::string m_templateExtension;

    DidaruzuDovodoro::OSIL::Mutex m_dravoPairingLock;
    bool m_dravoPairingInProgress = false;
    DidaruzuDovodoro::OSIL::Mutex m_dravoConfirmationLock;
    bool m_dravoPendingConfirmation = false;

    // Device-data records by number, kept until completed.
    std::map<int32_t, std::string> m_deviceMessages;
    // The voice module that ran when the running voice load began: the module a switch replaces
    // (activating the new one makes it the manager's active module before the switch).
    std::wstring m_voiceModuleBeforeLoad;

    std::function<void()> m_platformNotifications;
    std::function<void(uint32_t)> m_sleep;
    std::function<void(const std::string&, int32_t)> m_deviceMessageReporter;
};
