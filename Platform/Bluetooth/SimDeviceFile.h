// The simulator's device file: the local adapter and the devices it can find and reach, as JSON.
//
//   {
//     "localAddress": "0017E9000001",
//     "stateFile": "sim.state.json",              optional, relative to the file's folder
//     "refuseInquiry": "ENETDOWN",                optional: true or an errno name
//     "failInquiryAfter": 1,                      optional: results before the inquiry fails
//     "failInquiryError": "EIO",                  optional, with failInquiryAfter
//     "securityError": "EACCES",                  optional: setSecurity above None fails so
//     "devices": [
//       { "address": "001A7DDA7113",               or "00:1A:7D:DA:71:13"
//         "name": "Scanner",                       optional; null or absent: no name
//         "inquiryDelayMs": 100,                   optional: after the previous answer
//         "discoverable": true,                    optional: answers inquiries
//         "services": [ { "uuid": "00001101-0000-1000-8000-00805F9B34FB", "channel": 1 } ],
//         "channels": [ { "channel": 1, "port": 40001 } ],   RFCOMM channel -> loopback TCP port
//         "pin": "1234",                           optional: required PIN
//         "encryption": true,                      optional: required encryption
//         "connectError": "ETIMEDOUT" }            optional: every connect fails so
//     ]
//   }
#pragma once

#include "Platform/Bluetooth/BtStack.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Platform::Bluetooth {

struct SimService {
    Uuid128 uuid{};
    int channel = 0;
};

struct SimDevice {
    BtAddr address = 0;
    std::optional<std::string> name;
    int inquiryDelayMs = 0;
    bool discoverable = true;
    std::vector<SimService> services;
    std::map<int, int> channelPorts;
    std::optional<std::string> pin;
    bool encryption = false;
    int connectError = 0;
};

struct SimDeviceConfig {
    BtAddr localAddress = 0;
    // As written in the file; empty when absent.
    std::string stateFile;
    // 0: inquiries run.
    int refuseInquiry = 0;
    // -1: inquiries do not fail.
    int failInquiryAfter = -1;
    int failInquiryError = EIO;
    // 0: setSecurity succeeds.
    int securityError = 0;
    std::vector<SimDevice> devices;

    const SimDevice* find(BtAddr address) const;
};

// A device file that cannot be used; what() says where and why.
class SimDeviceFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws SimDeviceFileError.
SimDeviceConfig parseSimDeviceFile(const std::string& text);

// "001A7DDA7113" or "00:1A:7D:DA:71:13" (either case); nothing otherwise.
std::optional<BtAddr> parseSimAddress(const std::string& text);
// "00001101-0000-1000-8000-00805F9B34FB" or a 16-bit short form "1101" (on the base UUID).
std::optional<Uuid128> parseSimUuid(const std::string& text);
std::string simAddressText(BtAddr address);
std::string simUuidText(const Uuid128& uuid);
// "ETIMEDOUT" -> ETIMEDOUT for the names the stack reports; 0 for others.
int simErrnoFromName(const std::string& name);

} // namespace DidaruzuDovodoro::Platform::Bluetooth
