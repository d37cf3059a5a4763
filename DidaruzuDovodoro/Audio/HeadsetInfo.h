// Facts about the headset behind an audio interface, each with its own presence flag.
#pragma once

#include "DidaruzuDovodoro/Audio/BtAddress.h"

#include <cstdint>
#include <string>

// A field whose flag is false carries no meaning. A new record has only the aiType flag set.
// The setters store the value and set the field's flag.
struct HeadsetInfo {
    bool aiTypeValid = true;
    bool headsetKindValid = false;
    bool headsetIdValid = false;
    bool serialNumberValid = false;
    bool softwareVersionValid = false;
    bool bluetoothAddressValid = false;
    bool ncSoftwareVersionMajorValid = false;
    bool ncSoftwareVersionMinorValid = false;
    bool batterySerialNumberValid = false;
    bool batteryHealthCodeValid = false;
    bool timesBatteryPlacedInChargerValid = false;
    bool battHoursInChargerValid = false;
    bool battHoursInUseValid = false;
    bool averageWarningTimeInMinutesValid = false;
    bool battFirstUseDateUtcValid = false;
    bool headbandIdValid = false;

    int32_t aiType = 0;      // 100 wired analog, 101 wireless headset
    int32_t headsetKind = 0; // wireless headset generation 1, 2 or 3
    std::string headsetId;   // UTF-8
    std::string serialNumber;
    std::string softwareVersion;
    DidaruzuDovodoro::Audio::BtAddress bluetoothAddress;
    uint8_t ncSoftwareVersionMajor = 0;
    uint8_t ncSoftwareVersionMinor = 0;
    std::string batterySerialNumber;
    uint32_t batteryHealthCode = 0;
    uint32_t timesBatteryPlacedInCharger = 0;
    uint32_t battHoursInCharger = 0;
    uint32_t battHoursInUse = 0;
    uint32_t averageWarningTimeInMinutes = 0;
    uint32_t battFirstUseDateUtc = 0; // seconds since 1970, UTC
    std::string headbandId;

    void setAiType(int32_t v) {
        aiType = v;
        aiTypeValid = true;
    }
    void setHeadsetKind(int32_t v) {
        headsetKind = v;
        headsetKindValid = true;
    }
    void setHeadsetId(const std::string& v) {
        headsetId = v;
        headsetIdValid = true;
    }
    void setSerialNumber(const std::string& v) {
        serialNumber = v;
        serialNumberValid = true;
    }
    void setSoftwareVersion(const std::string& v) {
        softwareVersion = v;
        softwareVersionValid = true;
    }
    void setBluetoothAddress(const DidaruzuDovodoro::Audio::BtAddress& v) {
        bluetoothAddress = v;
        bluetoothAddressValid = true;
    }
    // UTF-8 text in any accepted address form; an invalid address throws and sets nothing.
    void setBluetoothAddress(const std::string& v) {
        setBluetoothAddress(DidaruzuDovodoro::Audio::BtAddress(v));
    }
    void setNcSoftwareVersionMajor(uint8_t v) {
        ncSoftwareVersionMajor = v;
        ncSoftwareVersionMajorValid = true;
    }
    void setNcSoftwareVersionMinor(uint8_t v) {
        ncSoftwareVersionMinor = v;
        ncSoftwareVersionMinorValid = true;
    }
    void setBatterySerialNumber(const std::string& v) {
        batterySerialNumber = v;
        batterySerialNumberValid = true;
    }
    void setBatteryHealthCode(uint32_t v) {
        batteryHealthCode = v;
        batteryHealthCodeValid = true;
    }
    void setTimesBatteryPlacedInCharger(uint32_t v) {
        timesBatteryPlacedInCharger = v;
        timesBatteryPlacedInChargerValid = true;
    }
    void setBattHoursInCharger(uint32_t v) {
        battHoursInCharger = v;
        battHoursInChargerValid = true;
    }
    void setBattHoursInUse(uint32_t v) {
        battHoursInUse = v;
        battHoursInUseValid = true;
    }
    void setAverageWarningTimeInMinutes(uint32_t v) {
        averageWarningTimeInMinutes = v;
        averageWarningTimeInMinutesValid = true;
    }
    void setBattFirstUseDateUtc(uint32_t v) {
        battFirstUseDateUtc = v;
        battFirstUseDateUtcValid = true;
    }
    void setHeadbandId(const std::string& v) {
        headbandId = v;
        headbandIdValid = true;
    }
};
namespace DidaruzuDovodoro::Audio {
using ::HeadsetInfo;
} // namespace DidaruzuDovodoro::Audio
