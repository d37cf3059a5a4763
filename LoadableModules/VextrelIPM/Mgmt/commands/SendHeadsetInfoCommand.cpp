// The headset report's properties from the headset record.
#include "LoadableModules/VextrelIPM/Mgmt/commands/SendHeadsetInfoCommand.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <tinyxml2.h>

#include <cstdio>
#include <stdexcept>

namespace Vextrel {

namespace {

constexpr int32_t KIND_WIRED = 100;
constexpr int32_t KIND_WIRELESS = 101;
constexpr int32_t KIND_WIRED_OTHER = 102;

void addProperty(tinyxml2::XMLElement& parent, const char* name, const std::string& value) {
    tinyxml2::XMLElement* property = parent.GetDocument()->NewElement("property");
    property->SetAttribute("name", name);
    property->SetAttribute("value", value.c_str());
    parent.InsertEndChild(property);
}

void addNumber(tinyxml2::XMLElement& parent, const char* name, uint32_t value) {
    addProperty(parent, name, std::to_string(static_cast<int32_t>(value)));
}

} // namespace

std::shared_ptr<SendHeadsetInfoCommand>
SendHeadsetInfoCommand::create(int32_t terminalState, const HeadsetInfo& info,
                               std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<SendHeadsetInfoCommand>(terminalState, info, std::move(logger));
}

SendHeadsetInfoCommand::SendHeadsetInfoCommand(int32_t terminalState, const HeadsetInfo& info,
                                               std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)), m_info(info) {}

void SendHeadsetInfoCommand::addBody(tinyxml2::XMLDocument& document) {
    addHeadsetProperties(*appendCommandElement(document, "headsetInfo"));
}

std::string SendHeadsetInfoCommand::formatBluetoothAddress(const std::wstring& digits) {
    if (digits.empty())
        return {};
    if (digits.size() != 12)
        throw std::invalid_argument("Detected invalid BT Address: " + DidaruzuDovodoro::OSIL::narrow(digits));
    std::wstring text;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        if (i)
            text += L':';
        text.append(digits, i, 2);
    }
    return DidaruzuDovodoro::OSIL::narrow(text);
}

void SendHeadsetInfoCommand::addHeadsetProperties(tinyxml2::XMLElement& headsetInfo) {
    const HeadsetInfo& info = m_info;
    // The record's aiType is the headset kind (wired, wireless); its headsetKind the wireless model.
    const int32_t kind = info.aiType;
    if (kind == KIND_WIRED || kind == KIND_WIRED_OTHER) {
        addProperty(headsetInfo, "Type", "Wired Analog Headset");
    } else if (kind == KIND_WIRELESS) {
        const char* type = "DRAVO-SL Headset";
        if (!info.headsetKindValid || info.headsetKind == 1)
            type = "DRAVO 1 Headset";
        else if (info.headsetKind == 2)
            type = "DRAVO 2 Headset";
        addProperty(headsetInfo, "Type", type);
    }
    if (kind == KIND_WIRELESS && info.bluetoothAddressValid)
        addProperty(headsetInfo, "BluetoothAddress", formatBluetoothAddress(info.bluetoothAddress.digits()));
    if (info.ncSoftwareVersionMajorValid && info.ncSoftwareVersionMinorValid) {
        char version[16];
        std::snprintf(version, sizeof version, "%d.%d", info.ncSoftwareVersionMajor,
                      info.ncSoftwareVersionMinor);
        addProperty(headsetInfo, "NoiseCancellationSoftwareVersion", std::string(version).substr(0, 5));
    }
    if (info.headsetIdValid)
        addProperty(headsetInfo, "Headset ID", info.headsetId);
    if (info.serialNumberValid)
        addProperty(headsetInfo, "SerialNumber", info.serialNumber);
    if (info.softwareVersionValid)
        addProperty(headsetInfo, "SoftwareVersion", info.softwareVersion);
    if (info.batterySerialNumberValid)
        addProperty(headsetInfo, "BatterySerialNumber", info.batterySerialNumber);
    if (info.batteryHealthCodeValid)
        addNumber(headsetInfo, "BatteryHealthCode", info.batteryHealthCode);
    if (info.timesBatteryPlacedInChargerValid)
        addNumber(headsetInfo, "TimesBatteryPlacedInCharger", info.timesBatteryPlacedInCharger);
    if (info.battHoursInChargerValid)
        addNumber(headsetInfo, "BattHoursInCharger", info.battHoursInCharger);
    if (info.battHoursInUseValid)
        addNumber(headsetInfo, "BattHoursInUse", info.battHoursInUse);
    if (info.averageWarningTimeInMinutesValid)
        addNumber(headsetInfo, "AverageWarningTimeInMinutes", info.averageWarningTimeInMinutes);
    if (info.battFirstUseDateUtcValid)
        addNumber(headsetInfo, "BattFirstUseDateUtc", info.battFirstUseDateUtc);
    if (info.headbandIdValid)
        addProperty(headsetInfo, "headbandID", info.headbandId);
}

} // namespace Vextrel
