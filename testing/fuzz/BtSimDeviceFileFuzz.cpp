// The Bluetooth simulator's device-file reader: any bytes either give a configuration whose
// fields keep their ranges or a SimDeviceFileError; no other exception, no crash.
#include "Platform/Bluetooth/SimDeviceFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

using namespace DidaruzuDovodoro::Platform::Bluetooth;

// Parses the input once, then walks the accepted configuration device by device and aborts at the
// first broken rule. A SimDeviceFileError ends the run normally; an exception of another type is
// not caught and so ends the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SimDeviceConfig config;
    try {
        config = parseSimDeviceFile(text);
    } catch (const SimDeviceFileError&) {
        return 0;
    }
    // Seeded with the local address, so a device that repeats it fails the insert below just as
    // two devices with equal addresses do.
    std::set<BtAddr> seen{config.localAddress};
    for (const SimDevice& device : config.devices) {
        if (device.address > 0xFFFFFFFFFFFFull || !seen.insert(device.address).second)
            std::abort();
        // Text written from an accepted value must parse back to that value.
        if (parseSimAddress(simAddressText(device.address)) != device.address)
            std::abort();
        for (const SimService& service : device.services) {
            if (service.channel < 1 || service.channel > 30)
                std::abort();
            if (parseSimUuid(simUuidText(service.uuid)) != service.uuid)
                std::abort();
        }
        for (const auto& [channel, port] : device.channelPorts) {
            if (channel < 1 || channel > 30 || port < 1 || port > 65535)
                std::abort();
        }
        // An absent pin passes; a present one must hold 1 to 16 characters.
        if (device.pin && (device.pin->empty() || device.pin->size() > 16))
            std::abort();
        if (device.inquiryDelayMs < 0)
            std::abort();
    }
    return 0;
}
