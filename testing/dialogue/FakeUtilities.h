// A recording fake of the dialogue's utilities: every call logged with its arguments ("name arg
// ..."), bool and integer answers set by name (CallRecorder::setResult), texts and records set
// through their setters, and the few flags the states set and read back kept as the real object
// keeps them (dialogue phase, extended wait, pairing flags, operator name, pending loads).
//
// One fake per role of the utilities (Utilities/VoiceClientRoles.h), all over one recording core,
// so that the calls of every role land in one record in call order; FakeUtilities is their union.
// A test of a class that holds one role may use that role's fake alone.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "testing/dialogue/CallRecorder.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace dialoguetest {

// What the role fakes share: the call record, the results set by name, the call prefix that
// throws, and the one mutex of the kept state.
class FakeUtilitiesCore : public CallRecorder {
public:
    // Waits until at least count calls of that name were made; false when the bound ran out.
    bool waitForCalls(const std::string& name, std::size_t count, std::chrono::milliseconds bound);

    // Every later call whose record begins with the text throws std::runtime_error once recorded;
    // empty for none.
    void throwOn(const std::string& callPrefix);

protected:
    // Records the call and wakes waitForCalls; then throws when throwOn names the call.
    void note(std::string call);
    // Records the call (the name, or the call's own text) and answers the result set for the name,
    // else the fallback.
    template <typename T> T answerAs(const std::string& name, T fallback) {
        // For calls without arguments, where the text in the record and the name of the result are
        // the same.
        return answerAs(name, name, fallback);
    }
    // Takes the recorded text and the result name apart, so that arguments don't split the
    // results. isPairingAllowed(1002) records "isPairingAllowed 1002" but asks for the result
    // "isPairingAllowed", which therefore holds for every message type.
    template <typename T> T answerAs(std::string call, const std::string& name, T fallback) {
        note(std::move(call));
        // Results are kept as 64-bit integers and cast back to the type of the fallback. For bool
        // any value but 0 is true.
        return static_cast<T>(result(name, static_cast<int64_t>(fallback)));
    }
    // Records the call, then runs the step on the kept state under the lock and answers its result.
    template <typename Step> auto noteThen(std::string call, Step step) {
        // When throwOn refuses the call, the exception leaves here and the step never runs, so the
        // kept state stays as it was. After throwOn("startTaskLoad"), for example, the pending
        // task is still there.
        note(std::move(call));
        // Taken only after note() has released the same mutex, so record and step are not one
        // atomic unit: another thread may change the state in between. The step itself must not
        // call note, keep, read or noteThen, which would lock the mutex a second time.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        return step();
    }
    // The kept state as the tests set and read it, under the lock; nothing recorded.
    template <typename T, typename Value> void keep(T& field, Value&& value) {
        // For the setters that tests use. As nothing is recorded, preparing a test doesn't disturb
        // the calls it later checks.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        field = std::forward<Value>(value);
    }
    // Returns a copy made under the lock, so the caller can use it freely after another thread has
    // changed the field.
    template <typename T> T read(const T& field) const {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        return field;
    }

    // Turns wide text into the narrow text that records are made of.
    static std::string text(const std::wstring& value);
    // Records write a bool as "1" or "0", the same numbers that setResult takes.
    static std::string flag(bool value) { return value ? "1" : "0"; }
    // The message's type as the records write it; 0 without a header.
    static std::string typeOf(const PMS_MSG_HEADER* header) {
        return std::to_string(header ? header->msgType : 0);
    }

    // One mutex for the kept state of every role, which lets storeLoadMsgInfo read the phase and
    // set the current item in one step. Mutable so that read() can lock it in const methods.
    mutable std::mutex m_stateMutex;
    // Kept state of more than one role: the load messages read the phase and may set the current
    // task-load item.
    int32_t m_dialoguePhase = VoiceClientActivity::PHASE_STARTUP;
    // Set by storeLoadMsgInfo in the messaging role and released by finishTaskLoad or
    // clearDialogProcessingActionItem in the task role, which is why it lives in the shared base.
    std::shared_ptr<Vextrel::LoadTaskActionItem> m_currentTaskItem;

private:
    // Waits together with m_stateMutex; note() signals it after each record.
    std::condition_variable m_called;
    // Prefix of the calls to refuse, guarded by m_stateMutex; empty refuses none.
    std::string m_throwOn;
};

// The base is virtual, so roles combined in one object share a single record, mutex and set of
// results. Used alone, the role has a core of its own. The same pattern holds for the role fakes
// below.
class FakeTaskLoadsRole : public virtual FakeUtilitiesCore, public virtual VoiceClientTaskLoads {
public:
    // The pending load startTaskLoad takes (and clears); isTaskLoadPending answers whether one is set.
    void setPendingTaskLoad(std::optional<VoiceClientTaskPackage> package) {
        // Pass std::nullopt to take a pending load back.
        keep(m_pendingTask, std::move(package));
    }
    // The key and spoken name that getCurrentTaskPk and getCurrentTaskSpokenName answer. Loading a
    // task doesn't change them, so a test sets them itself when the dialogue should see a new
    // task.
    void setCurrentTask(const std::wstring& pk, const std::wstring& spokenName) {
        keep(m_currentTask, std::make_pair(pk, spokenName));
    }
    // Sets the same field as storeCurrentTaskMd5 but leaves no record.
    void setCurrentTaskMd5(const std::wstring& md5) { keep(m_currentTaskMd5, md5); }

    void beginTaskLoad() override { note("beginTaskLoad"); }
    // Only the package's key is recorded. The current task, its MD5 and the action item stay as
    // they are.
    void completeTaskLoad(const VoiceClientTaskPackage& package) override {
        note("completeTaskLoad " + text(package.getPk()));
    }
    void finishTaskLoad(int32_t terminalMessage) override {
        // Drops this fake's reference only; a caller that got the item from getCurrentTaskLoadItem
        // keeps it alive. The item is released even when the terminal message reports a failure,
        // because the number goes into the record alone.
        noteThen("finishTaskLoad " + std::to_string(terminalMessage), [&] { m_currentTaskItem.reset(); });
    }
    void clearDialogProcessingActionItem() override {
        noteThen("clearDialogProcessingActionItem", [&] { m_currentTaskItem.reset(); });
    }
    std::shared_ptr<Vextrel::LoadTaskActionItem> getCurrentTaskLoadItem() override {
        // May be null: there is an item only after storeLoadMsgInfo has taken one for the task
        // being loaded.
        return noteThen("getCurrentTaskLoadItem", [&] { return m_currentTaskItem; });
    }
    bool isAutoTaskLoadEnabled() override { return answerAs("isAutoTaskLoadEnabled", true); }
    bool isChangeTaskEnabled() override { return answerAs("isChangeTaskEnabled", true); }
    // Also makes the package the pending task load, as the configuration would.
    void requestTaskLoad(const VoiceClientTaskPackage& package) override {
        // Replaces a pending load not yet started, so of two requests in a row startTaskLoad gives
        // only the second.
        noteThen("requestTaskLoad " + text(package.getPk()), [&] { m_pendingTask = package; });
    }
    bool taskPackageHasVadFile(const std::wstring& zipPath) override {
        // The path is only recorded, never opened, so the file need not exist.
        return answerAs("taskPackageHasVadFile " + text(zipPath), "taskPackageHasVadFile", true);
    }
    bool isTaskLoadPending() override {
        // Asking doesn't take the package; only startTaskLoad clears it.
        return noteThen("isTaskLoadPending", [&] { return m_pendingTask.has_value(); });
    }
    // Answers by result name and doesn't look at the pending package, so it is true by default
    // even when nothing is pending.
    bool canStartTaskLoad() override { return answerAs("canStartTaskLoad", true); }
    VoiceClientTaskPackage startTaskLoad() override {
        return noteThen("startTaskLoad", [&] {
            // Takes the package and clears the field in one step under the lock, so two threads
            // can't start the same load. After one requestTaskLoad the first call gives that
            // package and the second a default-constructed one.
            return std::exchange(m_pendingTask, std::nullopt).value_or(VoiceClientTaskPackage());
        });
    }
    std::wstring getCurrentTaskPk() override {
        // The lambda returns by value, so the text is copied while the lock is held.
        return noteThen("getCurrentTaskPk", [&] { return m_currentTask.first; });
    }
    std::wstring getCurrentTaskSpokenName() override {
        return noteThen("getCurrentTaskSpokenName", [&] { return m_currentTask.second; });
    }
    void setTaskToLoadSpokenName(const std::wstring& spokenName) override {
        // Recorded only; getCurrentTaskSpokenName goes on answering the name given to
        // setCurrentTask.
        note("setTaskToLoadSpokenName " + text(spokenName));
    }
    void storeCurrentTaskMd5(const std::wstring& md5) override {
        noteThen("storeCurrentTaskMd5 " + text(md5), [&] { m_currentTaskMd5 = md5; });
    }
    std::wstring getCurrentTaskMd5() override {
        return noteThen("getCurrentTaskMd5", [&] { return m_currentTaskMd5; });
    }
    void speakCurrentTask(bool showOnDisplay, bool withClosingPhrase) override {
        // Two flags in argument order: "speakCurrentTask 1 0" is shown on the display and spoken
        // without the closing phrase.
        note("speakCurrentTask " + flag(showOnDisplay) + " " + flag(withClosingPhrase));
    }
    void restartTaskIfConfigured() override { note("restartTaskIfConfigured"); }
    // Answers by result name, independent of the package that setPendingTaskLoad or
    // requestTaskLoad left.
    bool readPendingTaskLoad() override { return answerAs("readPendingTaskLoad", false); }
    // Recorded only. The package kept for startTaskLoad stays until that call takes it or a setter
    // replaces it.
    void clearPendingTaskLoad() override { note("clearPendingTaskLoad"); }

private:
    // Empty when no load waits. An optional rather than an empty package, so that a default
    // package can itself be pending.
    std::optional<VoiceClientTaskPackage> m_pendingTask;
    // Key and spoken name.
    std::pair<std::wstring, std::wstring> m_currentTask;
    std::wstring m_currentTaskMd5;
};

class FakeOperatorLoadsRole : public virtual FakeUtilitiesCore, public virtual VoiceClientOperatorLoads {
public:
    // The pending load startOperatorLoad takes (and clears); isOperatorLoadPending answers whether
    // one is set.
    void setPendingOperatorLoad(std::optional<Operator> pendingOperator) {
        // Moved into the field, so the caller's argument is used up; std::nullopt clears it.
        keep(m_pendingOperator, std::move(pendingOperator));
    }

    // The three steps that end an operator load are recorded only. They change neither the
    // operator name nor the pending operator.
    void completeOperatorLoad() override { note("completeOperatorLoad"); }
    void setOperatorLoaded() override { note("setOperatorLoaded"); }
    void endOperatorLoad() override { note("endOperatorLoad"); }
    bool isAutoOperatorLoadEnabled() override { return answerAs("isAutoOperatorLoadEnabled", true); }
    bool hasOperatorName() override {
        // Follows the name kept by setOperatorName: false at first, and false again after an empty
        // name is set.
        return noteThen("hasOperatorName", [&] { return !m_operatorName.empty(); });
    }
    std::wstring getOperatorName() override {
        return noteThen("getOperatorName", [&] { return m_operatorName; });
    }
    void setOperatorName(const std::wstring& name) override {
        // The dialogue's own setter serves tests too, but it leaves an entry in the record, unlike
        // the setters built on keep().
        noteThen("setOperatorName " + text(name), [&] { m_operatorName = name; });
    }
    void logStartupTimestamps() override { note("logStartupTimestamps"); }
    int32_t getLoadingModelsNoticeInterval() override {
        // 30 unless a result is set. The type is given so that the answer is cast to the width of
        // the interface.
        return answerAs<int32_t>("getLoadingModelsNoticeInterval", 30);
    }
    bool isOperatorLoadPending() override {
        return noteThen("isOperatorLoadPending", [&] { return m_pendingOperator.has_value(); });
    }
    bool canStartOperatorLoad() override { return answerAs("canStartOperatorLoad", true); }
    Operator startOperatorLoad() override {
        // Takes the operator once, as startTaskLoad does its package; with none pending the answer
        // is a default Operator.
        return noteThen("startOperatorLoad",
                        [&] { return std::exchange(m_pendingOperator, std::nullopt).value_or(Operator()); });
    }
    void toSafeFileName(std::wstring value, std::wstring& out) override {
        note("toSafeFileName " + text(value));
        // The name is passed on unchanged. A test of names with special characters sees here what
        // the dialogue handed in, not a converted name.
        out = value;
    }
    void speakOperatorPrompt(const std::wstring& operatorName) override {
        note("speakOperatorPrompt " + text(operatorName));
    }
    bool isAutoOperatorPromptEnabled() override { return answerAs("isAutoOperatorPromptEnabled", true); }
    void setExtendedWait() override {
        // The flag stays set until clearExtendedWait; nothing resets it by time or when a load
        // ends.
        noteThen("setExtendedWait", [&] { m_extendedWait = true; });
    }
    void clearExtendedWait() override {
        noteThen("clearExtendedWait", [&] { m_extendedWait = false; });
    }
    bool isExtendedWait() override {
        return noteThen("isExtendedWait", [&] { return m_extendedWait; });
    }
    void speakCurrentOperator() override { note("speakCurrentOperator"); }
    void notifyOperatorRunningTask() override { note("notifyOperatorRunningTask"); }

private:
    std::optional<Operator> m_pendingOperator;
    // Empty means no operator name, the condition that hasOperatorName tests.
    std::wstring m_operatorName;
    bool m_extendedWait = false;
};

class FakeVoiceLoadsRole : public virtual FakeUtilitiesCore, public virtual VoiceClientVoiceLoads {
public:
    // The pending load startVoiceModuleLoad takes (and clears); isVoiceModuleLoadPending answers
    // whether one is set.
    void setPendingVoiceModuleLoad(std::optional<VoiceModule> module) {
        // Holds the module by value, apart from the shared_ptr that loadNewVoiceModule is given.
        keep(m_pendingVoiceModule, std::move(module));
    }

    // Recorded with the file name only; the pending module is cleared by startVoiceModuleLoad, not
    // here.
    void beginVoiceModuleLoad(const VoiceModule& module) override {
        note("beginVoiceModuleLoad " + text(module.getFilename()));
    }
    void completeVoiceModuleLoad() override { note("completeVoiceModuleLoad"); }
    void clearVoiceModuleLoad() override { note("clearVoiceModuleLoad"); }
    bool isAutoVoiceLoadEnabled() override { return answerAs("isAutoVoiceLoadEnabled", true); }
    // False by default, so a voice load skips the headset check unless a test sets the result to
    // 1.
    bool isHeadsetVoiceCheckNeeded() override { return answerAs("isHeadsetVoiceCheckNeeded", false); }
    bool isVoiceModuleLoadPending() override {
        return noteThen("isVoiceModuleLoadPending", [&] { return m_pendingVoiceModule.has_value(); });
    }
    bool canStartVoiceModuleLoad() override { return answerAs("canStartVoiceModuleLoad", true); }
    VoiceModule startVoiceModuleLoad() override {
        return noteThen("startVoiceModuleLoad", [&] {
            // With no module pending the answer is a default VoiceModule, which the caller can't
            // tell from a real one; ask isVoiceModuleLoadPending first.
            return std::exchange(m_pendingVoiceModule, std::nullopt).value_or(VoiceModule());
        });
    }
    // Result 0 for "loadNewVoiceModule": the module loader refuses the switch by throwing.
    void loadNewVoiceModule(std::shared_ptr<VoiceModule> module) override;
    // Leaves no flag behind, so the record is the only trace of the switch.
    void setVoiceLanguageSwitched() override { note("setVoiceLanguageSwitched"); }
    bool isSpeakTaskNameOnLanguageSwitchEnabled() override {
        return answerAs("isSpeakTaskNameOnLanguageSwitchEnabled", false);
    }
    void speakTaskNameAfterLanguageSwitch() override { note("speakTaskNameAfterLanguageSwitch"); }

private:
    std::optional<VoiceModule> m_pendingVoiceModule;
};

// Keeps no state of its own: a test that wants a pending profile sets the result
// "isProfileLoadPending" to 1 and sets it back itself.
class FakeProfileLoadsRole : public virtual FakeUtilitiesCore, public virtual VoiceClientProfileLoads {
public:
    bool isProfileLoadPending() override { return answerAs("isProfileLoadPending", false); }
    bool canStartProfileLoad() override { return answerAs("canStartProfileLoad", true); }
    // Returns at once even when isProfileLoadPending is set to answer true, so a test can't hang
    // here.
    void waitForPendingProfileLoad() override { note("waitForPendingProfileLoad"); }
    void doNothing() override { note("doNothing"); }
};

// Mixes kept values, which the setters change, with yes/no answers set by result name. The two
// pairing flags are kept because the dialogue both sets them and reads them back.
class FakeHeadsetRole : public virtual FakeUtilitiesCore, public virtual VoiceClientHeadset {
public:
    void setHeadsetAddress(const std::string& address) { keep(m_headsetAddress, address); }
    void setCurrentHeadsetId(const std::string& headsetId) { keep(m_currentHeadsetId, headsetId); }
    void setHeadsetInfo(std::optional<HeadsetInfo> info) { keep(m_headsetInfo, std::move(info)); }
    void setHeadsetConnectMonitor(std::shared_ptr<HekkHeadsetConnectMonitor> monitor) {
        // Shares ownership of the monitor with the test. Until one is set,
        // getHeadsetConnectMonitor answers null.
        keep(m_monitor, std::move(monitor));
    }

    std::string getHeadsetAddress() override {
        return noteThen("getHeadsetAddress", [&] { return m_headsetAddress; });
    }
    std::string getCurrentHeadsetId() override {
        return noteThen("getCurrentHeadsetId", [&] { return m_currentHeadsetId; });
    }
    // The record set with setHeadsetInfo; false without one.
    bool getHeadsetInfo(HeadsetInfo& out) override {
        return noteThen("getHeadsetInfo", [&] {
            // Without a record the caller's structure is left untouched, so its content may be
            // used only when the answer is true.
            if (!m_headsetInfo)
                return false;
            out = *m_headsetInfo;
            return true;
        });
    }
    uint32_t getAudioInterfaceValue() override { return answerAs<uint32_t>("getAudioInterfaceValue", 0); }
    std::shared_ptr<HekkHeadsetConnectMonitor> getHeadsetConnectMonitor() override {
        return noteThen("getHeadsetConnectMonitor", [&] { return m_monitor; });
    }
    // Answered by result name, not derived from the address or id set above. A test that sets a
    // known id and wants it known sets "isHeadsetIdKnown" too.
    bool isAutoPairingPossible() override { return answerAs("isAutoPairingPossible", false); }
    bool isHeadsetIdKnown() override { return answerAs("isHeadsetIdKnown", false); }
    bool isDravoPairingInProgress() override {
        return noteThen("isDravoPairingInProgress", [&] { return m_pairingInProgress; });
    }
    void setDravoPairingInProgress(bool inProgress) override {
        // Written as "setDravoPairingInProgress 1" or "... 0", so a test can check the value as
        // well as the call.
        noteThen("setDravoPairingInProgress " + flag(inProgress), [&] { m_pairingInProgress = inProgress; });
    }
    bool isDravoPendingConfirmation() override {
        return noteThen("isDravoPendingConfirmation", [&] { return m_pendingConfirmation; });
    }
    // Separate from isDravoPendingConfirmation: this one is a set result, the other the flag the
    // dialogue last stored.
    bool needsHeadsetConfirmation() override { return answerAs("needsHeadsetConfirmation", false); }
    void setDravoPendingConfirmation(bool pending) override {
        noteThen("setDravoPendingConfirmation " + flag(pending), [&] { m_pendingConfirmation = pending; });
    }
    void resetDravoPairingFlags() override {
        // One reset leaves three entries: its own name, "setDravoPairingInProgress 0" and
        // "setDravoPendingConfirmation 0". No lock is held across them, as both setters lock for
        // themselves. If throwOn refuses the first setter, the pending confirmation keeps its old
        // value.
        note("resetDravoPairingFlags");
        setDravoPairingInProgress(false);
        setDravoPendingConfirmation(false);
    }
    bool isPairingAllowed(uint16_t messageType) override {
        return answerAs("isPairingAllowed " + std::to_string(messageType), "isPairingAllowed", false);
    }
    // Doesn't touch the in-progress flag; that takes resetDravoPairingFlags or
    // setDravoPairingInProgress.
    void stopDravoPairingSearch() override { note("stopDravoPairingSearch"); }
    bool isNfcPairingSupported() override { return answerAs("isNfcPairingSupported", false); }

private:
    std::string m_headsetAddress;
    std::string m_currentHeadsetId;
    // Empty until setHeadsetInfo, which makes getHeadsetInfo answer false.
    std::optional<HeadsetInfo> m_headsetInfo;
    std::shared_ptr<HekkHeadsetConnectMonitor> m_monitor;
    bool m_pairingInProgress = false;
    bool m_pendingConfirmation = false;
};

// The list that getDeviceMessages gives comes from setDeviceMessages alone; storing or completing
// a message changes only the record.
class FakeDeviceMessagesRole : public virtual FakeUtilitiesCore, public virtual VoiceClientDeviceMessages {
public:
    void setDeviceMessages(const DeviceMessageList& messages) { keep(m_deviceMessages, messages); }

    bool storeDeviceMessage(const PMS_MSG_HEADER* header, const void*) override {
        // Reports false by default, and the body is never read.
        return answerAs("storeDeviceMessage " + typeOf(header), "storeDeviceMessage", false);
    }
    // The number is the result set for "decodeDeviceMessage"; the text is empty.
    void decodeDeviceMessage(const std::string& record, int32_t& number, std::wstring& value) override {
        // Records the size of the record in bytes, not its content, which may be unprintable:
        // seven bytes give "decodeDeviceMessage 7". When throwOn refuses the call, both output
        // arguments keep their old values.
        number = answerAs<int32_t>("decodeDeviceMessage " + std::to_string(record.size()),
                                   "decodeDeviceMessage", 0);
        value.clear();
    }
    void completeDeviceMessage(int32_t number, bool skipCheck) override {
        // The message stays in the list even when it is completed; a test that expects it gone
        // sets a new list.
        note("completeDeviceMessage " + std::to_string(number) + " " + flag(skipCheck));
    }
    bool isDeviceMessageCurrent(int32_t number) override {
        // One result serves every number, so by default no message is current.
        return answerAs("isDeviceMessageCurrent " + std::to_string(number), "isDeviceMessageCurrent", false);
    }
    std::shared_ptr<DeviceMessageList> getDeviceMessages() override {
        return noteThen("getDeviceMessages",
                        [&] { return std::make_shared<DeviceMessageList>(m_deviceMessages); });
    }

private:
    DeviceMessageList m_deviceMessages;
};

class FakeMessagingRole : public virtual FakeUtilitiesCore, public virtual VoiceClientMessaging {
public:
    // postMessage hands the type to the handler and answers its result (else the result set for
    // "postMessage", true by default). The fixture routes it into the dialogue.
    void setPostMessageHandler(std::function<bool(uint16_t)> handler) {
        // An empty function brings back the answer by result name.
        keep(m_postMessageHandler, std::move(handler));
    }

    // A task-load command (1002) takes its action item out of the park store, as the utilities
    // do. During a task load (phase 2) with no current item, an item for the task given here
    // becomes the current item (getCurrentTaskLoadItem); any other item becomes the pending one.
    // finishTaskLoad and clearDialogProcessingActionItem release the current item.
    void setTaskBeingLoaded(int32_t taskPk) { keep(m_taskBeingLoaded, taskPk); }
    std::shared_ptr<Vextrel::LoadTaskActionItem> pendingTaskLoadItem() const {
        // For tests: reads without a record and without taking the item, which stays pending until
        // a later message replaces it.
        return read(m_pendingTaskItem);
    }

    std::wstring getPmsNodeName() override {
        note("getPmsNodeName");
        // A fixed name; setResult can't change it, as results are integers.
        return L"V_DIALOG";
    }
    void setupPlatformNotifications() override { note("setupPlatformNotifications"); }
    void initialize() override { note("initialize"); }
    bool postMessage(uint16_t messageType) override;
    void sendTerminalStateToDialog() override { note("sendTerminalStateToDialog"); }
    void cancelLoadMsgInfo(const PMS_MSG_HEADER* header, const void*) override {
        // Only the message type is recorded. An item that storeLoadMsgInfo took before stays where
        // it is.
        note("cancelLoadMsgInfo " + typeOf(header));
    }
    void storeLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) override;
    void clearStaleDialogProcessingFlag(const PMS_MSG_HEADER* header, const void*) override {
        // Leaves the current task-load item alone, unlike clearDialogProcessingActionItem.
        note("clearStaleDialogProcessingFlag " + typeOf(header));
    }
    // Answers by result name, separate from "isTemplateSendPending" of the template helpers' fake.
    bool isTemplateSendFlagged() override { return answerAs("isTemplateSendFlagged", false); }
    void registerTemplateSendNotification() override { note("registerTemplateSendNotification"); }

private:
    // Copied out under the lock before each use, so it can be exchanged while a call to the old
    // one still runs.
    std::function<bool(uint16_t)> m_postMessageHandler;
    // An optional, so that no key value has to stand for "no task": while empty it matches no
    // item.
    std::optional<int32_t> m_taskBeingLoaded;
    std::shared_ptr<Vextrel::LoadTaskActionItem> m_pendingTaskItem;
};

class FakeActivityRole : public virtual FakeUtilitiesCore, public virtual VoiceClientActivity {
public:
    void setDialoguePhase(int32_t phase) override {
        // The phase also steers storeLoadMsgInfo: only during PHASE_TASK_LOAD can an arriving item
        // become the current one. Any number is accepted, and any order of phases.
        noteThen("setDialoguePhase " + std::to_string(phase), [&] { m_dialoguePhase = phase; });
    }
    int32_t getDialoguePhase() override {
        return noteThen("getDialoguePhase", [&] { return m_dialoguePhase; });
    }
    // Busy marks and priority activities are not counted or paired. Whether each start has its end
    // can be seen only from the record.
    void setComputationBusy() override { note("setComputationBusy"); }
    void clearComputationBusy() override { note("clearComputationBusy"); }
    void startNormalPriorityActivity() override { note("startNormalPriorityActivity"); }
    void endNormalPriorityActivity() override { note("endNormalPriorityActivity"); }
    void startLowPriorityActivity() override { note("startLowPriorityActivity"); }
    void endLowPriorityActivity() override { note("endLowPriorityActivity"); }
    // Records its own name only: no message 6000 goes through postMessage, so a handler doesn't
    // see one. throwOn("endNormalPriorityActivity") refuses this call as well, since that text is
    // its prefix.
    void endNormalPriorityActivityAndPost6000() override { note("endNormalPriorityActivityAndPost6000"); }
    void sendEventControl6008() override { note("sendEventControl6008"); }
    void sendEventControl6009() override { note("sendEventControl6009"); }
};

// Texts and the service directory come from setters, states and power answers from results by
// name. The setters record nothing, the getters do.
class FakeTerminalRole : public virtual FakeUtilitiesCore, public virtual VoiceClientTerminal {
public:
    void setSerialNumber(const std::wstring& serialNumber) { keep(m_serialNumber, serialNumber); }
    void setFlashRoot(const std::wstring& root) { keep(m_flashRoot, root); }
    void setRamRoot(const std::wstring& root) { keep(m_ramRoot, root); }
    void setSoftwareVersion(const std::wstring& version) { keep(m_softwareVersion, version); }
    void setServiceDirectory(std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory) {
        keep(m_directory, std::move(directory));
    }

    std::wstring getSerialNumber() override {
        // Reading is recorded too, so a test that compares the whole record has to expect these
        // entries.
        return noteThen("getSerialNumber", [&] { return m_serialNumber; });
    }
    std::wstring getFlashRoot() override {
        return noteThen("getFlashRoot", [&] { return m_flashRoot; });
    }
    std::wstring getRamRoot() override {
        return noteThen("getRamRoot", [&] { return m_ramRoot; });
    }
    std::wstring getSoftwareVersion() override {
        return noteThen("getSoftwareVersion", [&] { return m_softwareVersion; });
    }
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> getServiceDirectory() override {
        // Null until a directory is set. The caller gets its own reference, which stays good if
        // the test exchanges the directory.
        return noteThen("getServiceDirectory", [&] { return m_directory; });
    }
    int32_t getTerminalStatus() override { return answerAs<int32_t>("getTerminalStatus", 0); }
    int32_t getTerminalState() override { return answerAs<int32_t>("getTerminalState", 0); }
    // True by default, while maintenance mode and both power answers are false: a terminal in
    // normal use on battery.
    bool appHasFocus() override { return answerAs("appHasFocus", true); }
    bool isMaintenanceModeActive() override { return answerAs("isMaintenanceModeActive", false); }
    int32_t checkMaintenanceForce() override { return answerAs<int32_t>("checkMaintenanceForce", 0); }
    bool isDcPowerPresent() override { return answerAs("isDcPowerPresent", false); }
    bool isExternalPowerPresent() override { return answerAs("isExternalPowerPresent", false); }
    int32_t prepareForPowerOff() override { return answerAs<int32_t>("prepareForPowerOff", 0); }
    void startNetworkAuthCheck() override { note("startNetworkAuthCheck"); }
    void stopNetworkAuthCheck() override { note("stopNetworkAuthCheck"); }
    void sendNetworkAuthCheckMessage(uint16_t messageType) override {
        // Goes only into the record, not through postMessage or its handler.
        note("sendNetworkAuthCheckMessage " + std::to_string(messageType));
    }
    // Returns like any other call, so code after a reboot request still runs in a test.
    void rebootTerminal() override { note("rebootTerminal"); }
    // Answer "canRestartPlatform" and "restartPlatform", true by default.
    bool canRestartPlatform() override { return answerAs("canRestartPlatform", true); }
    // Separate results, so a test can permit the restart and still let it fail by setting
    // "restartPlatform" to 0.
    bool restartPlatform() override { return answerAs("restartPlatform", true); }

private:
    // The one text here that isn't empty at first, so code that needs a serial number works
    // without setup; the roots and the version have to be set.
    std::wstring m_serialNumber = L"sn0042ab";
    std::wstring m_flashRoot;
    std::wstring m_ramRoot;
    std::wstring m_softwareVersion;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
};

// No log, file or report is written. throwOn("writeDebugSnapshot") refuses writeDebugSnapshotAgain
// too, because it compares beginnings.
class FakeDiagnosticsRole : public virtual FakeUtilitiesCore, public virtual VoiceClientDiagnostics {
public:
    void reportProblem() override { note("reportProblem"); }
    void writeDebugSnapshot() override { note("writeDebugSnapshot"); }
    void writeDebugSnapshotAgain() override { note("writeDebugSnapshotAgain"); }
    void logToDebugChannel(std::wstring value) override { note("logToDebugChannel " + text(value)); }
    void applySerialLogging() override { note("applySerialLogging"); }
    void enableLoggingForTaskLoad() override { note("enableLoggingForTaskLoad"); }
    void disableLoggingForTaskLoad() override { note("disableLoggingForTaskLoad"); }
};

// Keeps no volume or sidetone state: two calls of volumeUp are just two entries, with no upper
// limit.
class FakeAudioRole : public virtual FakeUtilitiesCore, public virtual VoiceClientAudio {
public:
    void volumeUp() override { note("volumeUp"); }
    void volumeDown() override { note("volumeDown"); }
    // The level is recorded as given, without a range check, so a test sees the exact number the
    // dialogue computed.
    void setOutputVolume(int32_t level) override { note("setOutputVolume " + std::to_string(level)); }
    void applySidetoneLevel() override { note("applySidetoneLevel"); }
    void enableSidetone() override { note("enableSidetone"); }
    void disableSidetone() override { note("disableSidetone"); }
    void refreshSamplingFrequency() override { note("refreshSamplingFrequency"); }
};

class FakePromptsRole : public virtual FakeUtilitiesCore, public virtual VoiceClientPrompts {
public:
    // The three display calls differ in their names alone. throwOn("displayText") catches all
    // three, while "displayText " with the space catches only this one.
    void displayText(const std::wstring& value) override { note("displayText " + text(value)); }
    void displayTextType8(const std::wstring& value) override { note("displayTextType8 " + text(value)); }
    void displayTextType6(const std::wstring& value) override { note("displayTextType6 " + text(value)); }
    // "systring <id>".
    std::wstring loadSystring(uint16_t systringId) override {
        note("loadSystring " + std::to_string(systringId));
        // Id 42 gives L"systring 42", where FakeSystring gives L"#42", so a text shows which of
        // the two ways it was loaded.
        return L"systring " + std::to_wstring(systringId);
    }
    void speakText(const std::wstring& value, uint32_t speakFlags) override {
        // The flags follow the text as a decimal number, so the last word of the entry is the
        // flags even when the text has spaces.
        note("speakText " + text(value) + " " + std::to_string(speakFlags));
    }
    void speakBatteryStatus() override { note("speakBatteryStatus"); }
    // Recorded and nothing more; the caller carries on as after any other call.
    void reportDialogError(int32_t errorNumber) override {
        note("reportDialogError " + std::to_string(errorNumber));
    }
};

class FakeRecognizerRole : public virtual FakeUtilitiesCore, public virtual VoiceClientRecognizer {
public:
    // Returns at once, so the order in the record is all that shows the dialogue waited before its
    // next step.
    void waitUntilRecognizerIdle() override { note("waitUntilRecognizerIdle"); }
    void resetRecognizerResourceMonitor() override { note("resetRecognizerResourceMonitor"); }
    void refreshRecognizerTemplateExtensions() override { note("refreshRecognizerTemplateExtensions"); }
    // Answers "areTemplatesCurrent", true by default.
    bool areTemplatesCurrent() override { return answerAs("areTemplatesCurrent", true); }
    // Doesn't change the answer of areTemplatesCurrent. A test that set it to 0 sets it back to 1
    // when the templates should count as current.
    void markTemplatesCurrent() override { note("markTemplatesCurrent"); }
};

// Joins the role fakes under the full interface. As the most derived class it builds the one
// virtual FakeUtilitiesCore, so throwOn, waitForCalls and the results act on every role at once. A
// new method of a role belongs in that role's fake, where it is also there for tests that use the
// role alone.
class FakeUtilities : public VoiceClientUtilities,
                      public FakeTaskLoadsRole,
                      public FakeOperatorLoadsRole,
                      public FakeVoiceLoadsRole,
                      public FakeProfileLoadsRole,
                      public FakeHeadsetRole,
                      public FakeDeviceMessagesRole,
                      public FakeMessagingRole,
                      public FakeActivityRole,
                      public FakeTerminalRole,
                      public FakeDiagnosticsRole,
                      public FakeAudioRole,
                      public FakePromptsRole,
                      public FakeRecognizerRole {
public:
    FakeUtilities() = default;
};

} // namespace dialoguetest
