// The environment values the voice client publishes: battery, memory, file-system, operator,
// host-name and radio values, each computed anew whenever its key is read, and their creation and
// registration with the environment configuration service.
//
// getValue runs on the thread of whoever reads the environment; the values only call platform
// queries (the operator values also the state machine's own getOperator).
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "Main/Environment/EnvironmentValueV1.h"

#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class EnvironmentConfigServiceV1;
}
class VoiceClientStateMachine;

// A value that reads the dialogue's state machine while one exists.
class VoiceClientEnvironmentValue : public DidaruzuDovodoro::EnvironmentValueV1 {
public:
    // getValueWithStateMachine while the state machine lives, getValueWithoutStateMachine before
    // setStateMachine and after the machine has gone.
    std::wstring getValue() override;
    virtual std::wstring
    getValueWithStateMachine(const std::shared_ptr<VoiceClientStateMachine>& machine) = 0;
    virtual std::wstring getValueWithoutStateMachine() = 0;

    // Held weakly.
    void setStateMachine(const std::shared_ptr<VoiceClientStateMachine>& machine);

private:
    DidaruzuDovodoro::OSIL::Mutex m_machineLock;
    std::weak_ptr<VoiceClientStateMachine> m_stateMachine;
};

// "Device.BatteryState": QXLD_ReadBatteryState as "GOOD BATTERY", "LOW 1", "LOW 2", "IN CHARGER"
// or "Unknown".
class BatteryStateEnvironmentValue : public DidaruzuDovodoro::EnvironmentValueV1 {
public:
    std::wstring getValue() override;
    static std::wstring textOf(int state);
};

// "Device.BatteryLevel": QXLD_ReadBatteryLevel truncated toward zero, its low 16 bits unsigned.
class BatteryLevelEnvironmentValue : public DidaruzuDovodoro::EnvironmentValueV1 {
public:
    std::wstring getValue() override;
    // A level outside the 32-bit range (or not a number) converts as the x86 conversion does, to
    // 0x80000000, whose low 16 bits are 0.
    static std::wstring textOf(float level);
};

// "Radio.EapCredentialType": always empty.
class EapCredentialTypeEnvironmentValue : public DidaruzuDovodoro::EnvironmentValueV1 {
public:
    std::wstring getValue() override;
};

// "Memory.RAM.Avail": available physical memory in KiB.
class HeapMemoryAvailEnvironmentValue : public DidaruzuDovodoro::EnvironmentValueV1 {
public:
    std::wstring getValue() override;
};

// "Memory.RAM.Used": total minus available physical memory in KiB.
class HeapMemoryUsedEnvironmentValue : public DidaruzuDovodoro::EnvironmentValueV1 {
public:
    std::wstring getValue() override;
};

// "FileSystem.RAM.Avail": bytes free to the caller of the RAM location's volume; "0" on failure.
class FileSystemAvailEnvironmentValue : public DidaruzuDovodoro::EnvironmentValueV1 {
public:
    std::wstring getValue() override;
};

// "FileSystem.RAM.Used": total minus free-to-caller bytes of the RAM location; "0" on failure.
class FileSystemUsedEnvironmentValue : public DidaruzuDovodoro::EnvironmentValueV1 {
public:
    std::wstring getValue() override;
};

// "FileSystem.Flash.Avail": free-to-caller KiB of the flash location; "0" on failure.
class FlashAvailEnvironmentValue : public DidaruzuDovodoro::EnvironmentValueV1 {
public:
    std::wstring getValue() override;
};

// "FileSystem.Flash.Used": total minus free-to-caller KiB of the flash location; "0" on failure.
class FlashUsedEnvironmentValue : public DidaruzuDovodoro::EnvironmentValueV1 {
public:
    std::wstring getValue() override;
};

// "Operator.Name": the current operator's name; "None" when empty or without a state machine.
class OperatorNameEnvironmentValue : public VoiceClientEnvironmentValue {
public:
    std::wstring getValueWithStateMachine(const std::shared_ptr<VoiceClientStateMachine>& machine) override;
    std::wstring getValueWithoutStateMachine() override;
};

// "Operator.Id": the current operator's id; "None" when empty or without a state machine.
class OperatorIdEnvironmentValue : public VoiceClientEnvironmentValue {
public:
    std::wstring getValueWithStateMachine(const std::shared_ptr<VoiceClientStateMachine>& machine) override;
    std::wstring getValueWithoutStateMachine() override;
};

// "Device.Hostname": the machine's host name (gethostname); empty when it cannot be read.
class HostNameEnvironmentValue : public DidaruzuDovodoro::EnvironmentValueV1 {
public:
    std::wstring getValue() override;
};

// The radio's signal strength texts, shared by the two radio values; nothing updates them yet, so
// both read empty.
class RadioSignalStrength {
public:
    std::wstring getStrengthText();
    std::wstring getPercentText();

private:
    DidaruzuDovodoro::OSIL::Mutex m_lock;
    std::wstring m_strengthText;
    std::wstring m_percentText;
};

// "Radio.SignalStrength": the holder's strength text; empty without a holder.
class RadioSignalStrengthEnvironmentValue : public DidaruzuDovodoro::EnvironmentValueV1 {
public:
    explicit RadioSignalStrengthEnvironmentValue(std::shared_ptr<RadioSignalStrength> holder);
    std::wstring getValue() override;

private:
    std::shared_ptr<RadioSignalStrength> m_holder;
};

// "Radio.SignalStrengthPct": the holder's percent text; empty without a holder.
class RadioSignalStrengthPctEnvironmentValue : public DidaruzuDovodoro::EnvironmentValueV1 {
public:
    explicit RadioSignalStrengthPctEnvironmentValue(std::shared_ptr<RadioSignalStrength> holder);
    std::wstring getValue() override;

private:
    std::shared_ptr<RadioSignalStrength> m_holder;
};

// The fourteen values as the engine keeps them (the environment holds them only weakly).
struct VoiceClientEnvironmentValues {
    std::shared_ptr<BatteryStateEnvironmentValue> batteryState;
    std::shared_ptr<BatteryLevelEnvironmentValue> batteryLevel;
    std::shared_ptr<EapCredentialTypeEnvironmentValue> eapCredentialType;
    std::shared_ptr<HeapMemoryAvailEnvironmentValue> heapAvail;
    std::shared_ptr<HeapMemoryUsedEnvironmentValue> heapUsed;
    std::shared_ptr<FileSystemAvailEnvironmentValue> ramFileSystemAvail;
    std::shared_ptr<FileSystemUsedEnvironmentValue> ramFileSystemUsed;
    std::shared_ptr<FlashAvailEnvironmentValue> flashAvail;
    std::shared_ptr<FlashUsedEnvironmentValue> flashUsed;
    std::shared_ptr<HostNameEnvironmentValue> hostName;
    std::shared_ptr<OperatorNameEnvironmentValue> operatorName;
    std::shared_ptr<OperatorIdEnvironmentValue> operatorId;
    std::shared_ptr<RadioSignalStrengthEnvironmentValue> signalStrength;
    std::shared_ptr<RadioSignalStrengthPctEnvironmentValue> signalStrengthPct;

    // Gives the machine to the operator name value, then to the operator id value (each skipped
    // when it does not exist).
    void setStateMachine(const std::shared_ptr<VoiceClientStateMachine>& machine);
    // Drops every reference.
    void clear();
};

// Creates the fourteen values (the two radio values sharing one new holder) and adds each under
// its key, in the order of the keys above: "Device.BatteryState", "Device.BatteryLevel",
// "Radio.EapCredentialType", "Memory.RAM.Avail", "Memory.RAM.Used", "FileSystem.RAM.Avail",
// "FileSystem.RAM.Used", "FileSystem.Flash.Avail", "FileSystem.Flash.Used", "Operator.Name",
// "Operator.Id", "Device.Hostname", "Radio.SignalStrength", "Radio.SignalStrengthPct". Without an
// environment service the values are made but not added. Clearing the RAM folder first is the
// engine's step.
VoiceClientEnvironmentValues createVoiceClientEnvironmentValues(
    const std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>& environment);
