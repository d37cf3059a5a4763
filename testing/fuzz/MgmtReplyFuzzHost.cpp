// What the management reply parser and the action items call outside their sources, for the fuzz
// programs: no PMS service (parking throws as it does without one, sending reports a bad id),
// configuration parameters at their defaults, no command behind a delivery (the programs deliver
// nothing), no host link, log sender or download, a terminal that is switched on (not in its
// charger, so nothing is loaded) and whose bridge calls change nothing. The module archive cannot
// be built by the fuzzing compiler, so the programs compile the parser's and the items' sources
// alone.
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalPropertiesCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCMainThread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogData.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpResourceMgr.h"
#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Battery.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BtControl.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BtPairing.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Headset.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Language.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleAccess.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_NetPairing.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/RTC/RTC.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/QXLD_Mgmt.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

int32_t PMS_Park(const std::any&) {
    throw std::runtime_error("PMS_Park no PmsService");
}

std::any PMS_Unpark(int32_t, bool) {
    throw std::runtime_error("PMS_Unpark no PmsService");
}

namespace Vextrel {

bool isTimeRequestCommand(const TerminalCommand*) {
    return false;
}

void markResponseDelivered(TerminalCommand*) {}

// No host link runs in these programs.
HCMainThread* HCMainThread::getInstance() {
    return nullptr;
}
void HCMainThread::sendMessage(std::shared_ptr<TerminalCommand>, uint16_t) {}
void HCMainThread::startTcpNotificationListener(int32_t) {}
void HCMainThread::startUdpNotificationListener(int32_t) {}

std::shared_ptr<SendTerminalPropertiesCommand>
SendTerminalPropertiesCommand::create(int32_t, std::shared_ptr<DidaruzuDovodoro::Logger>) {
    throw std::runtime_error("no properties report in this program");
}
void SendTerminalPropertiesCommand::addAllGroups() {}

// The log sender is a thread of the host link: asking for one ends the pass, as an exception in a
// pass does on the main thread.
HCSendLogData* HCSendLogData::getInstance(std::shared_ptr<DidaruzuDovodoro::Logger>) {
    throw std::runtime_error("no log sender in this program");
}
HCSendLogData* HCSendLogData::existingInstance() {
    return nullptr;
}
bool HCSendLogData::enable(const std::string&, uint32_t) {
    return false;
}
bool HCSendLogData::disable() {
    return false;
}

// Downloads fail at once, holding nothing.
MemoryMappedFileWriter::MemoryMappedFileWriter(uint32_t, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {}
MemoryMappedFileWriter::~MemoryMappedFileWriter() = default;
size_t MemoryMappedFileWriter::write(const void*, size_t) {
    return 0;
}
void MemoryMappedFileWriter::beginAttempt() {
    m_bytesWritten = 0;
}

HttpResourceMgrRequest::HttpResourceMgrRequest(const std::string& url,
                                               std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)), m_url(url) {}
HttpResourceMgrRequest::~HttpResourceMgrRequest() = default;
bool HttpResourceMgrRequest::Get(Retry&, Writer& writer) {
    writer.discard();
    return false;
}

} // namespace Vextrel

namespace VextrelApplication::Bridge {

std::size_t copyBoundedUtf8(char* field, std::size_t capacity, std::string_view utf8) noexcept {
    if (!field || capacity == 0)
        return 0;
    std::size_t count = std::min(utf8.size(), capacity - 1);
    if (count < utf8.size())
        while (count > 0 && (static_cast<unsigned char>(utf8[count]) & 0xC0) == 0x80)
            --count;
    std::memcpy(field, utf8.data(), count);
    field[count] = '\0';
    return count;
}

} // namespace VextrelApplication::Bridge

uint64_t RTC_SystemTimeToTicks(const SYSTEMTIME&) {
    return 0;
}

void CIA_Enable(bool) {}

extern "C" {

PMS_STATUS PMS_getIdFromName(const char*, uint16_t*) {
    return PMS_NAME_ERR;
}

PMS_STATUS PMS_send(uint16_t, uint16_t, uint16_t, const void*, uint16_t, uint16_t) {
    return PMS_BAD_ID_ERR;
}

int32_t CONFIG_getIntParam(const char*, int* value, int defaultValue) {
    if (value)
        *value = defaultValue;
    return PARAM_NOT_FOUND;
}

int32_t CONFIG_saveConfiguration(void) {
    return 0;
}

// Switched on, out of the charger.
int32_t EVENT_getTerminalPowerState(void) {
    return TermOn;
}
PMS_STATUS EVENT_reset(unsigned char) {
    return PMS_SUCCESS;
}
PMS_STATUS EVENT_enterFirmwareLoad(void) {
    return PMS_SUCCESS;
}
void EVENT_DETECT_forward(uint16_t, unsigned char) {}

// The clock keeps its time and zone.
int32_t RTC_GetTime(RTC_TIME* time) {
    if (time)
        *time = RTC_TIME{};
    return 0;
}
int32_t RTC_SetTime(const RTC_TIME*) {
    return 0;
}
bool RTC_SetTimeZone(const TIME_ZONE_INFORMATION*) {
    return true;
}
bool RTC_validateZone(const TIME_ZONE_INFORMATION*) {
    return true;
}
int32_t RTC_readTimeZoneInfo(TIME_ZONE_INFORMATION* zone) {
    if (zone)
        *zone = TIME_ZONE_INFORMATION{};
    return 0;
}
int32_t IsDaylightSavingsTime(const SYSTEMTIME*, const TIME_ZONE_INFORMATION*) {
    return 0;
}

int32_t DIALOG_isDeviceMessagingEnabled(void) {
    return 1;
}
int32_t DIALOG_isDeviceMessageExpired(const DIALOG_DEVICE_MESSAGE*) {
    return 0;
}

void COMM_setActionItemFlag(void) {}
int32_t COMM_getTerminalState(void) {
    return 2;
}
int32_t COMM_enableDisplayDialogForwarding(void) {
    return 0;
}
void COMM_disableDisplayDialogForwarding(void) {}
void COMM_setDisplayDialogSender(COMM_DISPLAY_DIALOG_SENDER) {}

} // extern "C"

bool QXLD_sendDisplayDialogToServer(const char*, const char*, int32_t, int) {
    return false;
}

void QXLD_sendActionItemStatus(std::shared_ptr<Vextrel::ActionItem>) {}
bool QXLD_canUnloadTaskPackage() {
    return false;
}
std::shared_ptr<DidaruzuDovodoro::Logger> QXLD_GetLogger() {
    return nullptr;
}
std::weak_ptr<DidaruzuDovodoro::EnvironmentServiceV1> QXLD_GetEnvironmentService() {
    return {};
}
void QXLD_requestRestartFlag() {}
bool QXLD_IsBluetoothEnabled() {
    return false;
}
bool QXLD_SetBluetoothEnabled(bool, int) {
    return false;
}
bool QXLD_SetHeadsetManualPairingEnabled(bool, int) {
    return false;
}
bool QXLD_IsOmbraHeadsetIdKnown() {
    return false;
}
void QXLD_SetDravoBatteryAges(int, int) {}
bool QXLD_SetBluetoothPairing(const char*, const BluetoothPairingInfo*) {
    return false;
}
bool QXLD_SetNetworkPairing(const char*, const NetworkPairingInfo*) {
    return false;
}
