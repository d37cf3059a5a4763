// The voice client's environment values and their registration.
#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/VoiceClientEnvironmentValue.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/HostName.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Battery.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"

#include <climits>
#include <cmath>
#include <unistd.h>

namespace {

constexpr uint64_t KIB = 1024;

struct DiskSpace {
    uint64_t available = 0;
    uint64_t total = 0;
};

// False when the query fails; the values then read "0".
bool diskSpace(uint32_t location, DiskSpace& space) {
    uint64_t free = 0;
    return FILESYS_getDiskFreeSpace(location, &space.available, &space.total, &free);
}

uint64_t usedBytes(const DiskSpace& space) {
    return space.total > space.available ? space.total - space.available : 0;
}

Vextrel::Sysmem::MemoryStatus64 memoryStatus() {
    Vextrel::Sysmem::MemoryStatus64 status;
    Vextrel::Sysmem::getMemoryStatus64(status);
    return status;
}

std::wstring noneIfEmpty(std::wstring text) {
    return text.empty() ? L"None" : text;
}

} // namespace

std::wstring VoiceClientEnvironmentValue::getValue() {
    std::shared_ptr<VoiceClientStateMachine> machine;
    {
        DidaruzuDovodoro::OSIL::Guard guard(m_machineLock);
        machine = m_stateMachine.lock();
    }
    return machine ? getValueWithStateMachine(machine) : getValueWithoutStateMachine();
}

void VoiceClientEnvironmentValue::setStateMachine(const std::shared_ptr<VoiceClientStateMachine>& machine) {
    DidaruzuDovodoro::OSIL::Guard guard(m_machineLock);
    m_stateMachine = machine;
}

std::wstring BatteryStateEnvironmentValue::getValue() {
    return textOf(QXLD_ReadBatteryState());
}

std::wstring BatteryStateEnvironmentValue::textOf(int state) {
    switch (state) {
    case 0:
        return L"GOOD BATTERY";
    case 1:
        return L"LOW 1";
    case 2:
        return L"LOW 2";
    case 3:
        return L"IN CHARGER";
    default:
        return L"Unknown";
    }
}

std::wstring BatteryLevelEnvironmentValue::getValue() {
    return textOf(QXLD_ReadBatteryLevel());
}

std::wstring BatteryLevelEnvironmentValue::textOf(float level) {
    const double truncated = std::trunc(static_cast<double>(level));
    int32_t whole = INT32_MIN;
    if (truncated >= static_cast<double>(INT32_MIN) && truncated <= static_cast<double>(INT32_MAX))
        whole = static_cast<int32_t>(truncated);
    return std::to_wstring(static_cast<uint16_t>(static_cast<uint32_t>(whole) & 0xFFFFu));
}

std::wstring EapCredentialTypeEnvironmentValue::getValue() {
    return {};
}

std::wstring HeapMemoryAvailEnvironmentValue::getValue() {
    return std::to_wstring(memoryStatus().availablePhysical / KIB);
}

std::wstring HeapMemoryUsedEnvironmentValue::getValue() {
    const auto status = memoryStatus();
    const uint64_t used =
        status.totalPhysical > status.availablePhysical ? status.totalPhysical - status.availablePhysical : 0;
    return std::to_wstring(used / KIB);
}

std::wstring FileSystemAvailEnvironmentValue::getValue() {
    DiskSpace space;
    return diskSpace(FILESYS_LOCATION_RAM, space) ? std::to_wstring(space.available) : L"0";
}

std::wstring FileSystemUsedEnvironmentValue::getValue() {
    DiskSpace space;
    return diskSpace(FILESYS_LOCATION_RAM, space) ? std::to_wstring(usedBytes(space)) : L"0";
}

std::wstring FlashAvailEnvironmentValue::getValue() {
    DiskSpace space;
    return diskSpace(FILESYS_LOCATION_FLASH, space) ? std::to_wstring(space.available / KIB) : L"0";
}

std::wstring FlashUsedEnvironmentValue::getValue() {
    DiskSpace space;
    return diskSpace(FILESYS_LOCATION_FLASH, space) ? std::to_wstring(usedBytes(space) / KIB) : L"0";
}

std::wstring OperatorNameEnvironmentValue::getValueWithStateMachine(
    const std::shared_ptr<VoiceClientStateMachine>& machine) {
    return noneIfEmpty(machine->getOperator().getOperName());
}

std::wstring OperatorNameEnvironmentValue::getValueWithoutStateMachine() {
    return L"None";
}

std::wstring OperatorIdEnvironmentValue::getValueWithStateMachine(
    const std::shared_ptr<VoiceClientStateMachine>& machine) {
    return noneIfEmpty(machine->getOperator().getOperatorId());
}

std::wstring OperatorIdEnvironmentValue::getValueWithoutStateMachine() {
    return L"None";
}

std::wstring HostNameEnvironmentValue::getValue() {
    return DidaruzuDovodoro::OSIL::getHostName();
}

std::wstring RadioSignalStrength::getStrengthText() {
    DidaruzuDovodoro::OSIL::Guard guard(m_lock);
    return m_strengthText;
}

std::wstring RadioSignalStrength::getPercentText() {
    DidaruzuDovodoro::OSIL::Guard guard(m_lock);
    return m_percentText;
}

RadioSignalStrengthEnvironmentValue::RadioSignalStrengthEnvironmentValue(
    std::shared_ptr<RadioSignalStrength> holder)
    : m_holder(std::move(holder)) {}

std::wstring RadioSignalStrengthEnvironmentValue::getValue() {
    return m_holder ? m_holder->getStrengthText() : std::wstring();
}

RadioSignalStrengthPctEnvironmentValue::RadioSignalStrengthPctEnvironmentValue(
    std::shared_ptr<RadioSignalStrength> holder)
    : m_holder(std::move(holder)) {}

std::wstring RadioSignalStrengthPctEnvironmentValue::getValue() {
    return m_holder ? m_holder->getPercentText() : std::wstring();
}

void VoiceClientEnvironmentValues::setStateMachine(const std::shared_ptr<VoiceClientStateMachine>& machine) {
    if (operatorName)
        operatorName->setStateMachine(machine);
    if (operatorId)
        operatorId->setStateMachine(machine);
}

void VoiceClientEnvironmentValues::clear() {
    *this = VoiceClientEnvironmentValues{};
}

VoiceClientEnvironmentValues createVoiceClientEnvironmentValues(
    const std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>& environment) {
    VoiceClientEnvironmentValues values;
    const auto add = [&](const wchar_t* key, auto& member, auto value) {
        member = std::move(value);
        if (environment)
            environment->addDynamicValue(key, member);
    };
    add(L"Device.BatteryState", values.batteryState, std::make_shared<BatteryStateEnvironmentValue>());
    add(L"Device.BatteryLevel", values.batteryLevel, std::make_shared<BatteryLevelEnvironmentValue>());
    add(L"Radio.EapCredentialType", values.eapCredentialType,
        std::make_shared<EapCredentialTypeEnvironmentValue>());
    add(L"Memory.RAM.Avail", values.heapAvail, std::make_shared<HeapMemoryAvailEnvironmentValue>());
    add(L"Memory.RAM.Used", values.heapUsed, std::make_shared<HeapMemoryUsedEnvironmentValue>());
    add(L"FileSystem.RAM.Avail", values.ramFileSystemAvail,
        std::make_shared<FileSystemAvailEnvironmentValue>());
    add(L"FileSystem.RAM.Used", values.ramFileSystemUsed, std::make_shared<FileSystemUsedEnvironmentValue>());
    add(L"FileSystem.Flash.Avail", values.flashAvail, std::make_shared<FlashAvailEnvironmentValue>());
    add(L"FileSystem.Flash.Used", values.flashUsed, std::make_shared<FlashUsedEnvironmentValue>());
    add(L"Operator.Name", values.operatorName, std::make_shared<OperatorNameEnvironmentValue>());
    add(L"Operator.Id", values.operatorId, std::make_shared<OperatorIdEnvironmentValue>());
    add(L"Device.Hostname", values.hostName, std::make_shared<HostNameEnvironmentValue>());
    const auto holder = std::make_shared<RadioSignalStrength>();
    add(L"Radio.SignalStrength", values.signalStrength,
        std::make_shared<RadioSignalStrengthEnvironmentValue>(holder));
    add(L"Radio.SignalStrengthPct", values.signalStrengthPct,
        std::make_shared<RadioSignalStrengthPctEnvironmentValue>(holder));
    return values;
}
