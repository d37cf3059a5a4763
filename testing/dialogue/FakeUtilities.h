// A recording fake of the dialogue's utilities: every call logged with its arguments ("name arg
// ..."), bool and integer answers set by name (CallRecorder::setResult), texts and records set
// through their setters, and the few flags the states set and read back kept as the real object
// keeps them (dialogue phase, extended wait, pairing flags, operator name, pending loads).
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "testing/dialogue/CallRecorder.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace dialoguetest {

class FakeUtilities : public VoiceClientUtilities, public CallRecorder {
public:
    FakeUtilities() = default;

    // Waits until at least count calls of that name were made; false when the bound ran out.
    bool waitForCalls(const std::string& name, std::size_t count, std::chrono::milliseconds bound);

    // postMessage hands the type to the handler and answers its result (else the result set for
    // "postMessage", true by default). The fixture routes it into the dialogue.
    void setPostMessageHandler(std::function<bool(uint16_t)> handler);

    // The pending loads startTaskLoad, startOperatorLoad and startVoiceModuleLoad take (each
    // clears its pending load); isTaskLoadPending and the others answer whether one is set.
    void setPendingTaskLoad(std::optional<VoiceClientTaskPackage> package);
    void setPendingOperatorLoad(std::optional<Operator> pendingOperator);
    void setPendingVoiceModuleLoad(std::optional<VoiceModule> module);

    // A task-load command (1002) takes its action item out of the park store, as the utilities
    // do. During a task load (phase 2) with no current item, an item for the task given here
    // becomes the current item (getCurrentTaskLoadItem); any other item becomes the pending one.
    // finishTaskLoad and clearDialogProcessingActionItem release the current item.
    void setTaskBeingLoaded(int32_t taskPk);
    std::shared_ptr<Vextrel::LoadTaskActionItem> pendingTaskLoadItem() const;

    // Every later call whose record begins with the text throws std::runtime_error once recorded;
    // empty for none.
    void throwOn(const std::string& callPrefix);

    void setSerialNumber(const std::wstring& serialNumber);
    void setHeadsetAddress(const std::string& address);
    void setCurrentHeadsetId(const std::string& headsetId);
    void setHeadsetInfo(std::optional<HeadsetInfo> info);
    void setCurrentTask(const std::wstring& pk, const std::wstring& spokenName);
    void setCurrentTaskMd5(const std::wstring& md5);
    void setFlashRoot(const std::wstring& root);
    void setRamRoot(const std::wstring& root);
    void setSoftwareVersion(const std::wstring& version);
    void setDeviceMessages(const DeviceMessageList& messages);
    void setHeadsetConnectMonitor(std::shared_ptr<HekkHeadsetConnectMonitor> monitor);
    void setServiceDirectory(std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory);

    std::wstring getPmsNodeName() override;
    void setupPlatformNotifications() override;
    void beginTaskLoad() override;
    void completeTaskLoad(const VoiceClientTaskPackage& package) override;
    void finishTaskLoad(int32_t terminalMessage) override;
    void clearDialogProcessingActionItem() override;
    std::shared_ptr<Vextrel::LoadTaskActionItem> getCurrentTaskLoadItem() override;
    bool isAutoTaskLoadEnabled() override;
    bool isChangeTaskEnabled() override;
    // Also makes the package the pending task load, as the configuration would.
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
    void beginVoiceModuleLoad(const VoiceModule& module) override;
    void completeVoiceModuleLoad() override;
    void clearVoiceModuleLoad() override;
    bool isAutoVoiceLoadEnabled() override;
    bool isHeadsetVoiceCheckNeeded() override;
    bool isVoiceModuleLoadPending() override;
    bool canStartVoiceModuleLoad() override;
    VoiceModule startVoiceModuleLoad() override;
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
    bool isProfileLoadPending() override;
    bool canStartProfileLoad() override;
    void waitForPendingProfileLoad() override;
    void doNothing() override;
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
    // The record set with setHeadsetInfo; false without one.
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
    void setDialoguePhase(int32_t phase) override;
    int32_t getDialoguePhase() override;
    void endNormalPriorityActivityAndPost6000() override;
    void volumeUp() override;
    void volumeDown() override;
    void setOutputVolume(int32_t level) override;
    void applySerialLogging() override;
    void enableLoggingForTaskLoad() override;
    void disableLoggingForTaskLoad() override;
    // "systring <id>".
    std::wstring loadSystring(uint16_t systringId) override;
    void speakText(const std::wstring& text, uint32_t speakFlags) override;
    bool isNfcPairingSupported() override;
    bool readPendingTaskLoad() override;
    void clearPendingTaskLoad() override;
    std::string getCurrentHeadsetId() override;
    void applySidetoneLevel() override;
    void enableSidetone() override;
    void disableSidetone() override;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> getServiceDirectory() override;
    std::shared_ptr<HekkHeadsetConnectMonitor> getHeadsetConnectMonitor() override;
    void waitUntilRecognizerIdle() override;
    void resetRecognizerResourceMonitor() override;
    void refreshRecognizerTemplateExtensions() override;
    void speakCurrentOperator() override;
    // Answer "canRestartPlatform" and "restartPlatform", true by default.
    bool canRestartPlatform() override;
    bool restartPlatform() override;
    // Answers "areTemplatesCurrent", true by default.
    bool areTemplatesCurrent() override;
    void markTemplatesCurrent() override;

private:
    // Records the call and wakes waitForCalls.
    void note(std::string call);
    bool answerBool(const std::string& name, bool fallback) { return answerOf(name, fallback ? 1 : 0) != 0; }
    int64_t answerOf(const std::string& name, int64_t fallback);

    mutable std::mutex m_stateMutex;
    std::condition_variable m_called;
    std::function<bool(uint16_t)> m_postMessageHandler;
    std::optional<VoiceClientTaskPackage> m_pendingTask;
    std::string m_throwOn;
    std::optional<int32_t> m_taskBeingLoaded;
    std::shared_ptr<Vextrel::LoadTaskActionItem> m_currentTaskItem;
    std::shared_ptr<Vextrel::LoadTaskActionItem> m_pendingTaskItem;
    std::optional<Operator> m_pendingOperator;
    std::optional<VoiceModule> m_pendingVoiceModule;
    std::wstring m_serialNumber = L"sn0042ab";
    std::string m_headsetAddress;
    std::string m_currentHeadsetId;
    std::optional<HeadsetInfo> m_headsetInfo;
    std::wstring m_currentTaskPk;
    std::wstring m_currentTaskSpokenName;
    std::wstring m_currentTaskMd5;
    std::wstring m_flashRoot;
    std::wstring m_ramRoot;
    std::wstring m_softwareVersion;
    std::wstring m_operatorName;
    DeviceMessageList m_deviceMessages;
    std::shared_ptr<HekkHeadsetConnectMonitor> m_monitor;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    int32_t m_dialoguePhase = PHASE_STARTUP;
    bool m_extendedWait = false;
    bool m_pairingInProgress = false;
    bool m_pendingConfirmation = false;
};

} // namespace dialoguetest
