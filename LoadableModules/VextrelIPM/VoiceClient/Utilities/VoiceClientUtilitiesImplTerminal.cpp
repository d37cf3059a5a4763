// The utilities' terminal services: set-up at the dialogue's start, headset queries, the problem
// report, the reboot, the wireless-headset pairing flags, the profile-load wait, the device-message
// table, the network authentication check, the logging reasons, the sidetone and the recognizer's
// steps of the load states.
#include "LoadableModules/VextrelIPM/VoiceClient/Utilities/VoiceClientUtilitiesImpl.h"

#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/NuvoGui/include/SystemMessageNotificationServiceV1.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/DeviceMessageActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/DeviceMessageRecord.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalMessageCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/SendLogMessagesCommand.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/HekkHeadsetConnectMonitor.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceModule.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientLoadRequests.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioControls.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BtControl.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Callbacks.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Headset.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Logging.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleAccess.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Restart.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Scripting.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/VoiceModuleManager/VoiceModuleManagerServiceV1.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/NetAuthCheck/NETAUTH.h"
#include "lib_vextrel/SPEAK/Recorded/RecordedSpeech.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/TMPLSEND/TSND.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

// One-second polls, so rebootTerminal waits about 31 seconds at most for the terminal to become
// ready.
constexpr int REBOOT_POLLS = 31;
constexpr uint32_t PROFILE_LOAD_WAIT_MS = 30000;
constexpr uint32_t RECOGNIZER_IDLE_POLL_MS = 100;
constexpr uint32_t RECOGNIZER_IDLE_BOUND_MS = 30000;
constexpr int SIDETONE_LEVELS = 6;
// Longest operator key or template extension that is kept for comparison, in bytes.
constexpr std::size_t IDENTITY_LIMIT = 63;

// The device-data record: the 32-bit message number, the owner's data, the operator's text as
// UTF-16 (255 characters and a terminator at most) and the sending item's id.
constexpr std::size_t DEVICE_TEXT_OFFSET = Vextrel::DeviceMessageRecord::TEXT_OFFSET;
// The text field is sized in bytes, while recordText walks it in 16-bit units.
constexpr std::size_t DEVICE_TEXT_UNITS = Vextrel::DeviceMessageRecord::TEXT_BYTES / 2;
// storeDeviceMessage accepts exactly this many bytes, and the record is unpacked by the other
// constant's layout; if the two drifted apart, messages would be refused or misread.
static_assert(VoiceClientUtilitiesImpl::DEVICE_MESSAGE_RECORD_SIZE == Vextrel::DeviceMessageRecord::SIZE);

// Copies the leading four bytes instead of casting the pointer, as the string's buffer need not be
// aligned for an int32_t. A record shorter than that gives 0.
int32_t recordNumber(const std::string& record) {
    int32_t number = 0;
    if (record.size() >= sizeof number)
        std::memcpy(&number, record.data(), sizeof number);
    return number;
}

// The record's text up to its terminator, never past the text field or the record's end.
std::wstring recordText(const std::string& record) {
    std::u16string text;
    for (std::size_t unit = 0; unit < DEVICE_TEXT_UNITS; ++unit) {
        const std::size_t at = DEVICE_TEXT_OFFSET + 2 * unit;
        // Both bytes of the unit must lie inside the record, so a trailing odd byte is ignored.
        if (at + 2 > record.size())
            break;
        // The low byte comes first: 0x41 0x00 is "A". The casts to uint8_t matter because char may
        // be signed, and a byte such as 0xE9 would otherwise set all the higher bits of the unit.
        const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(record[at]) |
                                                 (static_cast<uint8_t>(record[at + 1]) << 8));
        if (c == u'\0')
            break;
        text += c;
    }
    return OSIL::fromUtf16(text);
}

// Result 0 means that the message still holds; isDeviceMessageCurrent relies on this.
int32_t checkRecord(const std::string& record) {
    DIALOG_DEVICE_MESSAGE message{};
    // Copies no more than the smaller of the two sizes. The structure starts zeroed, so whatever a
    // short record does not fill reads as zero.
    std::memcpy(&message, record.data(), std::min(record.size(), sizeof message));
    return DIALOG_checkDeviceMessage(&message);
}

// Cuts the name at the first ".module" in any case, with the original spelling kept:
// "Voice_A.MODULE" gives "Voice_A". A name without it is returned whole.
std::wstring moduleNameOf(const std::wstring& fileName) {
    const std::size_t at = OSIL::toLower(fileName).find(L".module");
    return at == std::wstring::npos ? fileName : fileName.substr(0, at);
}

// The two texts that say whose templates the recognizer holds: the operator's folder name and the
// current template extension.
std::pair<std::string, std::string> templateIdentity() {
    // The library hands out a buffer that the caller frees, so the name is copied into a string
    // first. A null result becomes an empty key, which areTemplatesCurrent treats as unknown.
    char* folder = nullptr;
    OPER_getOperFolder(&folder);
    std::string operatorKey = folder ? folder : "";
    SYSMEM_free(folder);
    char bExtension[RECOGEXT_BUFFER_SIZE] = {};
    char mExtension[RECOGEXT_BUFFER_SIZE] = {};
    std::string extension;
    // If the query fails the extension stays empty, so the identity is incomplete and neither
    // matches nor gets recorded.
    if (RECOGEXT_queryLast(bExtension, mExtension) == RECOG_SUCCESS)
        extension = bExtension;
    // The minimum keeps resize from ever lengthening the text with null characters. The recorded
    // and the compared identity both come through here, so they are cut alike.
    operatorKey.resize(std::min(operatorKey.size(), IDENTITY_LIMIT));
    extension.resize(std::min(extension.size(), IDENTITY_LIMIT));
    return {operatorKey, extension};
}

} // namespace

// Must run before the calls that need the node id: reportProblem and
// registerTemplateSendNotification give up with an error while it is unknown.
void VoiceClientUtilitiesImpl::initialize() {
    m_loads->setOperatorLoaded(false);
    uint16_t id = UNKNOWN_PMS_NODE;
    // The value is checked as well as the status, so a lookup that reports success but leaves the
    // id unset still counts as failed. A failure does not stop the rest of the set-up.
    if (PMS_getIdFromName(OSIL::narrow(getPmsNodeName()).c_str(), &id) == 0 && id != UNKNOWN_PMS_NODE)
        m_pmsNodeId.store(id);
    else
        logError(L"Could not get VoiceClient PMS Name");
    SPK_updateConfiguration();
    applySerialLogging();
    m_dialoguePhase.store(PHASE_STARTUP);
    RECOG_setCodePage(OSIL::CODE_PAGE_UTF8);
}

bool VoiceClientUtilitiesImpl::getHeadsetInfo(HeadsetInfo& out) {
    const auto audio = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::Audio::AudioPathControlServiceV1>(
        getServiceDirectory(), DidaruzuDovodoro::Audio::AudioPathControlServiceV1::REGISTRATION_NAME);
    // Without the audio service the answer is false and out is left untouched.
    return audio ? audio->getHeadsetInfo(out) : false;
}

uint32_t VoiceClientUtilitiesImpl::getAudioInterfaceValue() {
    const auto audio = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::Audio::AudioPathControlServiceV1>(
        getServiceDirectory(), DidaruzuDovodoro::Audio::AudioPathControlServiceV1::REGISTRATION_NAME);
    // 0 stands for no audio service, so callers cannot tell that case from an interface whose id
    // is 0.
    return audio ? static_cast<uint32_t>(audio->getActiveAiId()) : 0;
}

std::string VoiceClientUtilitiesImpl::getCurrentHeadsetId() {
    HeadsetInfo info;
    // An id is returned only when the headset information could be read and marks the id as valid;
    // in every other case the string is empty, never a stale id.
    if (!getHeadsetInfo(info) || !info.headsetIdValid)
        return std::string();
    return info.headsetId;
}

// Sends the management service a request to enable data logging. Failures are logged and not
// returned, so the caller learns nothing of them.
void VoiceClientUtilitiesImpl::reportProblem() {
    const uint16_t node = m_pmsNodeId.load();
    if (node == UNKNOWN_PMS_NODE) {
        logError(L"Report Problem: Could not get VoiceClient PMS ID");
        return;
    }
    const auto command =
        Vextrel::SendDataLoggingEnableRequestCommand::create(COMM_getTerminalState(), m_logger);
    if (!command) {
        logError(L"Report Problem: Creation of sendDataLoggingEnableRequesCommand failed");
        return;
    }
    if (!QXLD_mgmtSvcRequest(command, node))
        logError(L"Report Problem: Unable to send data logging enable request to Harbor Staple");
}

// Needs both an operator key and a task key; when either is empty, nothing is sent and the log
// says which one was missing.
void VoiceClientUtilitiesImpl::notifyOperatorRunningTask() {
    char* folder = nullptr;
    OPER_getOperFolder(&folder);
    // The copy must be made before the buffer is freed on the next line.
    const std::string operatorKey = folder ? folder : "";
    SYSMEM_free(folder);
    if (operatorKey.empty()) {
        logInfo(L"Can't notify Console that operator is running a task because the operator pk is invalid");
        return;
    }
    const std::wstring taskKey = getCurrentTaskPk();
    if (taskKey.empty()) {
        logInfo(L"Can't notify Console that operator is running a task because the task pk is invalid");
        return;
    }
    logInfo(L"DIALOG: Notifying Console that operator pk: " +
            DidaruzuDovodoro::loggablePeerText(operatorKey) + L" is running task pk: " + taskKey);
    const auto command = Vextrel::SendOperatorRunningTaskPackageCommand::create(
        operatorKey, OSIL::narrow(taskKey), COMM_getTerminalState(), m_logger);
    if (!command || !QXLD_mgmtSvcRequest(command, m_pmsNodeId.load()))
        FLDBUG_sendPrintf(L"DIALOG: Unable to send operator running task message to Harbor Staple");
}

bool VoiceClientUtilitiesImpl::canRestartPlatform() {
    // Asks whether this process may execute the restart program, so a missing file and one without
    // execute permission both answer no.
    return ::access(OSIL::nativePath(VextrelApplication::Bridge::restartProgramPath()).c_str(), X_OK) == 0;
}

bool VoiceClientUtilitiesImpl::restartPlatform() {
    // Checks again at the moment of use; without an executable restart program the bridge is not
    // called.
    return canRestartPlatform() && QXLD_RestartPlatform(0);
}

// The order matters: the terminal is told of the firmware load, gets time to become ready, and the
// marker is written before the restart, since this process may not get to run anything after it.
void VoiceClientUtilitiesImpl::rebootTerminal() {
    logInfo(L"Rebooting the terminal...");
    COMM_setActionItemFlag();
    EVENT_enterFirmwareLoad();
    // The state is read before each sleep, so a terminal that is ready at once costs no wait. When
    // the polls run out, the reboot goes on all the same.
    for (int poll = 0; poll < REBOOT_POLLS && EVENT_getTerminalPowerState() != TermFirmwareReady; ++poll)
        sleepFor(1000);
    DIALOG_writeTermOffMarker();
    // The restart program stops this process and starts it again; when it cannot be started the
    // terminal keeps running rather than hanging here.
    if (!restartPlatform())
        logError(L"Rebooting the terminal failed: the platform restart could not be started");
}

void VoiceClientUtilitiesImpl::loadNewVoiceModule(std::shared_ptr<VoiceModule> module) {
    logInfo(L"Loading the new voice module");
    if (!module)
        return;
    // The module to replace is the one that ran when the load began; without a load begun, the
    // manager's active one.
    std::wstring activeFile = m_voiceModuleBeforeLoad, activeChecksum;
    // If the manager is gone too, the name stays empty and the load is still requested, with an
    // empty name for the module to replace.
    if (activeFile.empty())
        if (const auto manager = QXLD_GetVoiceModuleManagerService().lock())
            manager->getActiveVoiceModule(activeFile, activeChecksum);
    QXLD_loadVoiceModule(moduleNameOf(module->getFilename()), moduleNameOf(activeFile));
}

bool VoiceClientUtilitiesImpl::isDcPowerPresent() {
    const auto environment = QXLD_GetEnvironmentService().lock();
    if (!environment) {
        logWarn(L"Could not lock environment service to check DC Power status");
        return false;
    }
    std::wstring value;
    // Only the exact text "true" counts; a missing value or another spelling such as "True" reads
    // as no power.
    return environment->getValue(L"Device.DcPowerSupply", value) && value == L"true";
}

int32_t VoiceClientUtilitiesImpl::getTerminalStatus() {
    switch (EVENT_getTerminalPowerState()) {
    case TermNotRunning:
        return COMM_TERMINAL_OFF;
    case TermOn:
        return COMM_TERMINAL_ON;
    case TermSleep:
        return COMM_TERMINAL_ASLEEP;
    case TermInCharger:
        return COMM_TERMINAL_IN_CHARGER;
    // Takes in every power state without a case of its own, TermFirmwareReady among them, and
    // reports it as being in the charger after a log line.
    default:
        FLDBUG_sendPrintf(L"VC: Cannot convert EVENT_POWER_STATE to STATUS_STATES");
        return COMM_TERMINAL_IN_CHARGER;
    }
}

bool VoiceClientUtilitiesImpl::isDravoPairingInProgress() {
    DidaruzuDovodoro::OSIL::Guard guard(m_dravoPairingLock);
    return m_dravoPairingInProgress;
}

void VoiceClientUtilitiesImpl::setDravoPairingInProgress(bool inProgress) {
    bool wasInProgress = false;
    {
        // The inner block ends the lock before the log and the service call below, so code reached
        // from them can read the flag without blocking on this thread's own lock.
        DidaruzuDovodoro::OSIL::Guard guard(m_dravoPairingLock);
        wasInProgress = m_dravoPairingInProgress;
        m_dravoPairingInProgress = inProgress;
    }
    logDebug(L"DRAVO Pairing in progress set to: " + std::to_wstring(inProgress ? 1 : 0));
    // Only the change from true to false makes the call. Setting false twice calls it once, and
    // starting a pairing does not call it.
    if (wasInProgress && !inProgress)
        QXLD_mgmtSvcShimCall();
}

bool VoiceClientUtilitiesImpl::isDravoPendingConfirmation() {
    DidaruzuDovodoro::OSIL::Guard guard(m_dravoConfirmationLock);
    return m_dravoPendingConfirmation;
}

void VoiceClientUtilitiesImpl::setDravoPendingConfirmation(bool pending) {
    bool wasPending = false;
    {
        // The old value is read and replaced under one lock, so of two threads clearing the flag
        // at once just one sees it as pending and makes the call below.
        DidaruzuDovodoro::OSIL::Guard guard(m_dravoConfirmationLock);
        wasPending = m_dravoPendingConfirmation;
        m_dravoPendingConfirmation = pending;
    }
    logDebug(L"DIALOG: DRAVO Confirmation set to: " + std::to_wstring(pending ? 1 : 0));
    // Like the pairing flag, this acts only when a pending confirmation ends.
    if (wasPending && !pending)
        QXLD_mgmtSvcShimCall();
}

// A button event must pass the manual-pairing setting and an automatic event the auto-pairing one;
// other message types skip both and depend on the general check at the end.
bool VoiceClientUtilitiesImpl::isPairingAllowed(uint16_t messageType) {
    if (messageType == PMS_EVENT_PAIRING_BUTTONS && !QXLD_canManualPair()) {
        FLDBUG_sendPrintf(L"DIALOG: Manual pairing is not allowed (set to be disabled)");
        return false;
    }
    if (messageType == PMS_EVENT_AUTO_PAIRING && !isAutoPairingPossible()) {
        FLDBUG_sendPrintf(L"DIALOG: Auto pairing is not allowed (set to be disabled)");
        return false;
    }
    if (!QXLD_canInitiateDravoPairing()) {
        FLDBUG_sendPrintf(L"DIALOG: Pairing mode not currently allowed\n");
        return false;
    }
    return true;
}

bool VoiceClientUtilitiesImpl::isProfileLoadPending() {
    FLDBUG_sendPrintf(L"VC: Checking for profile load pending");
    int value = 0;
    CONFIG_getIntParam("VC_ProfileLoading", &value, 0);
    // Only the value 1 counts as pending; waitForPendingProfileLoad sets it back to 0.
    return value == 1;
}

// A fixed pause, not a wait for a signal: it returns after 30 seconds whether or not the profile
// load has finished, and blocks the calling thread meanwhile.
void VoiceClientUtilitiesImpl::waitForPendingProfileLoad() {
    FLDBUG_sendPrintf(L"VC: Profile load is pending, sleep for 30 seconds");
    SPK_VSpeakPszTxt(L"Performing Profile Load after task deletion, please wait",
                     Vextrel::Speak::FLAG_KILLABLE, nullptr);
    // The flag is cleared and saved before the sleep, so isProfileLoadPending already answers no
    // during the wait and the same load is not waited for twice.
    CONFIG_setIntParam(CONFIG_SOURCE_UNIT_CFG, "VC_ProfileLoading", 0);
    CONFIG_saveConfiguration();
    sleepFor(PROFILE_LOAD_WAIT_MS);
}

// --- Device messages ---

void VoiceClientUtilitiesImpl::setDeviceMessageStatusReporter(
    std::function<void(const std::string& record, int32_t result)> reporter) {
    // Replaces the earlier reporter; an empty function brings back delivery to the sending action
    // item in completeDeviceMessage.
    m_deviceMessageReporter = std::move(reporter);
}

// Returns true only when the record was kept. Another message type is turned away silently, while
// a device message of the wrong size is logged.
bool VoiceClientUtilitiesImpl::storeDeviceMessage(const PMS_MSG_HEADER* header, const void* body) {
    if (header == nullptr || header->msgType != Vextrel::DeviceMessageActionItem::PMS_MSG_DEVICE_MESSAGE)
        return false;
    // The length must match exactly, since the copy below takes the full 572 bytes from the body.
    if (body == nullptr || header->dataLen != DEVICE_MESSAGE_RECORD_SIZE) {
        logError(L"Device message dropped: its record has " + std::to_wstring(body ? header->dataLen : 0) +
                 L" bytes, not " + std::to_wstring(DEVICE_MESSAGE_RECORD_SIZE));
        return false;
    }
    std::string record(static_cast<const char*>(body), DEVICE_MESSAGE_RECORD_SIZE);
    // A corrected message of the same number replaces the one kept.
    m_deviceMessages[recordNumber(record)] = std::move(record);
    return true;
}

void VoiceClientUtilitiesImpl::decodeDeviceMessage(const std::string& record, int32_t& number,
                                                   std::wstring& text) {
    number = recordNumber(record);
    // The start and end marks from the dialogue library enclose the text, so they are part of what
    // callers receive and would be shown along with it.
    text = std::wstring(DIALOG_deviceMessageForceTtsStart()) + recordText(record) +
           DIALOG_deviceMessageForceTtsEnd();
}

bool VoiceClientUtilitiesImpl::isDeviceMessageCurrent(int32_t number) {
    const auto entry = m_deviceMessages.find(number);
    // A number that is not in the table, for instance one already completed, is not current. A
    // stored record is checked anew on each call.
    return entry != m_deviceMessages.end() && checkRecord(entry->second) == 0;
}

// Removes the record and reports its result once: a second call with the same number finds nothing
// and returns. With skipCheck the result is 0, the same as for a message that passed the check.
void VoiceClientUtilitiesImpl::completeDeviceMessage(int32_t number, bool skipCheck) {
    const auto entry = m_deviceMessages.find(number);
    if (entry == m_deviceMessages.end())
        return;
    const int32_t result = skipCheck ? 0 : checkRecord(entry->second);
    // Moved out before the erase, which would destroy it. As the table no longer holds the entry
    // when the reporter runs, the reporter may store a message with the same number again.
    const std::string record = std::move(entry->second);
    m_deviceMessages.erase(entry);
    if (m_deviceMessageReporter) {
        m_deviceMessageReporter(record, result);
        return;
    }
    logInfo(L"Device message " + std::to_wstring(number) + L" completed with result " +
            std::to_wstring(result));
    // The record itself carries the id of the item that sent it, so no separate list of senders is
    // needed.
    if (!Vextrel::deliverDeviceMessageResult(Vextrel::DeviceMessageRecord::unpack(record).item, result))
        logInfo(L"Device message " + std::to_wstring(number) + L": its action item is gone, result dropped");
}

// Builds a new list on each call, in ascending order of number because the map is sorted. Later
// changes to the table do not show in a list already handed out.
std::shared_ptr<VoiceClientUtilities::DeviceMessageList> VoiceClientUtilitiesImpl::getDeviceMessages() {
    auto messages = std::make_shared<DeviceMessageList>();
    for (const auto& [number, record] : m_deviceMessages) {
        int32_t decodedNumber = 0;
        std::wstring text;
        decodeDeviceMessage(record, decodedNumber, text);
        messages->emplace_back(decodedNumber, text);
    }
    return messages;
}

// --- Network authentication check, template send, logging reasons ---

void VoiceClientUtilitiesImpl::startNetworkAuthCheck() {
    NetAuthCheck(m_pmsNodeId.load());
}

void VoiceClientUtilitiesImpl::stopNetworkAuthCheck() {
    NETAUTH_stop(NETAUTH_STOP_WAIT_MS);
}

void VoiceClientUtilitiesImpl::sendNetworkAuthCheckMessage(uint16_t messageType) {
    NETAUTH_sendMessage(messageType);
}

void VoiceClientUtilitiesImpl::registerTemplateSendNotification() {
    const uint16_t node = m_pmsNodeId.load();
    // Without a resolved id there is no node to notify, so nothing is registered; the call has to
    // be repeated after a successful initialize.
    if (node == UNKNOWN_PMS_NODE) {
        logError(L"Could not get VoiceClient PMS Name");
        return;
    }
    TSND_setSendCompleteNotifyId(node);
}

// Passes 1 to the logging switch, where the task-load pair below passes 2, so a task load that
// ends does not use the number that belongs to this setting.
void VoiceClientUtilitiesImpl::applySerialLogging() {
    int enabled = 0;
    CONFIG_getIntParam("EnableSerialLogging", &enabled, 0);
    if (enabled != 0)
        QXLD_EnableLogging(1);
    else
        QXLD_DisableLogging(1);
}

void VoiceClientUtilitiesImpl::enableLoggingForTaskLoad() {
    QXLD_EnableLogging(2);
}

void VoiceClientUtilitiesImpl::disableLoggingForTaskLoad() {
    QXLD_DisableLogging(2);
}

// --- Sidetone ---

void VoiceClientUtilitiesImpl::applySidetoneLevel() {
    int level = 0;
    CONFIG_getIntParam("AUDIO_SIDETONE_LEVEL", &level, 0);
    float minimum = 0.0f;
    float maximum = 0.0f;
    // Both ends of the range are needed for the scaling; if either is missing, the gain in force
    // stays as it is.
    if (!QXLD_GetMinSidetoneGain(&minimum) || !QXLD_GetMaxSidetoneGain(&maximum)) {
        FLDBUG_sendPrintf(L"Failed to fetch either the min or max sidetone from QXLD");
        FLDBUG_sendPrintf(L"Cannot scale sidetone to curent AI units, skipping");
        return;
    }
    // A level outside 0..6 would drive the gain beyond what the interface offers.
    level = std::clamp(level, 0, SIDETONE_LEVELS);
    // Maps the level linearly onto the range: with a minimum of -20 and a maximum of 10, level 3
    // gives -20 + 0.5 * 30 = -5.
    float gain =
        minimum + (static_cast<float>(level) / static_cast<float>(SIDETONE_LEVELS)) * (maximum - minimum);
    // Catches a rounding error at the ends. The bounds are sorted first because clamp requires the
    // lower one first, and the interface might report them reversed.
    gain = std::clamp(gain, std::min(minimum, maximum), std::max(minimum, maximum));
    QXLD_SetSidetoneGain(&gain);
}

void VoiceClientUtilitiesImpl::enableSidetone() {
    QXLD_EnableSidetone();
}

void VoiceClientUtilitiesImpl::disableSidetone() {
    QXLD_DisableSidetone();
}

// --- Focus and the operator's name at start-up ---

bool VoiceClientUtilitiesImpl::appHasFocus() {
    // Headless (no system-message service): nothing else can hold the focus.
    const auto messages =
        DidaruzuDovodoro::lookupService<DidaruzuDovodoro::SystemMessageNotificationServiceV1>(
            getServiceDirectory(), DidaruzuDovodoro::SystemMessageNotificationServiceV1::REGISTRATION_NAME);
    if (!messages)
        return true;
    return QXLD_AppHasFocus();
}

// Says nothing without the focus or without a name. The start-up times are logged between these
// two tests, so a missing name does not suppress them.
void VoiceClientUtilitiesImpl::speakCurrentOperator() {
    if (!appHasFocus())
        return;
    logStartupTimestamps();
    const std::wstring name = getOperatorName();
    if (name.empty())
        return;
    // With recorded speech the phrase goes out by id, apart from the name; otherwise both are
    // joined into one text.
    if (SPK_isRecordedSpeechLoaded()) {
        SPK_VSpeakTxtID(20, Vextrel::Speak::FLAG_KILLABLE);
        SPK_VSpeakPszTxt(name.c_str(), Vextrel::Speak::FLAG_KILLABLE, nullptr);
    } else {
        speakText(loadSystring(20) + L" " + name, Vextrel::Speak::FLAG_KILLABLE);
    }
}

// --- Recognizer steps of the load states ---

void VoiceClientUtilitiesImpl::waitUntilRecognizerIdle() {
    const auto recognizer = DidaruzuDovodoro::lookupService<RecognizerServiceV1>(
        getServiceDirectory(), RecognizerServiceV1::REGISTRATION_NAME);
    if (!recognizer)
        return;
    // Has to precede the loop, which only watches: without this request, running recognition would
    // have no reason to stop.
    recognizer->inactivateRecognition();
    // Adds up the requested sleeps rather than reading a clock, which makes 300 polls of 100 ms; a
    // sleep function set for testing shortens the real time but not the count.
    for (uint32_t waited = 0; waited < RECOGNIZER_IDLE_BOUND_MS; waited += RECOGNIZER_IDLE_POLL_MS) {
        if (recognizer->isRecognitionInactive() && !recognizer->isTrainingActive())
            return;
        sleepFor(RECOGNIZER_IDLE_POLL_MS);
    }
    logWarn(L"The recognizer did not come to rest within " + std::to_wstring(RECOGNIZER_IDLE_BOUND_MS) +
            L" ms");
}

void VoiceClientUtilitiesImpl::resetRecognizerResourceMonitor() {
    RECOG_resetResourceMonitor();
}

void VoiceClientUtilitiesImpl::refreshRecognizerTemplateExtensions() {
    RECOGEXT_storeTemplateExtensions();
}

// Compares the present operator and extension with those that markTemplatesCurrent recorded.
// Before the first record, or when either part is unknown, the answer is false.
bool VoiceClientUtilitiesImpl::areTemplatesCurrent() {
    // Read before the lock is taken, so the library calls do not hold up other users of
    // m_monitorLock.
    const auto [operatorKey, extension] = templateIdentity();
    std::lock_guard<std::mutex> lock(m_monitorLock);
    return !operatorKey.empty() && !extension.empty() &&
           OSIL::compareNoCase(operatorKey, m_templateOperator) == 0 &&
           OSIL::compareNoCase(extension, m_templateExtension) == 0;
}

void VoiceClientUtilitiesImpl::markTemplatesCurrent() {
    const auto [operatorKey, extension] = templateIdentity();
    // An incomplete identity is not recorded, and the earlier record stays in place.
    if (operatorKey.empty() || extension.empty())
        return;
    // Both parts are written under one lock, so areTemplatesCurrent cannot see the new operator
    // paired with the old extension.
    std::lock_guard<std::mutex> lock(m_monitorLock);
    m_templateOperator = operatorKey;
    m_templateExtension = extension;
}
