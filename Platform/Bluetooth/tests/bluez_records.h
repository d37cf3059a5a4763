// Records for the BlueZ backend's tests: the acceptor's 63-byte record written out element by
// element from its layout, independently of the code that builds it.
#pragma once

#include "Platform/Bluetooth/BtStack.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace blueztest {

using DidaruzuDovodoro::Platform::Bluetooth::Uuid128;

constexpr Uuid128 SERIAL_PORT = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00,
                                 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
constexpr Uuid128 HEADSET = {0x85, 0x60, 0xCA, 0x18, 0x62, 0x3F, 0x4A, 0x77,
                             0x9F, 0x5E, 0x3C, 0x52, 0x66, 0x68, 0x05, 0x1A};

inline std::vector<uint8_t> sppRecord(const Uuid128& serviceClass, uint8_t channel) {
    std::vector<uint8_t> r;
    const auto add = [&r](std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            r.push_back(b);
    };
    add({0x35, 0x3D});                         // sequence of 61 bytes
    add({0x09, 0x00, 0x01, 0x35, 0x11, 0x1C}); // ServiceClassIDList: one UUID-128
    for (uint8_t b : serviceClass)
        r.push_back(b);
    add({0x09, 0x00, 0x04, 0x35, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00, // L2CAP
         0x35, 0x05, 0x19, 0x00, 0x03, 0x08, channel});              // RFCOMM and channel
    add({0x09, 0x00, 0x06, 0x35, 0x09, 0x09, 0x65, 0x6E, 0x09, 0x00, 0x6A, 0x09, 0x01, 0x00});
    add({0x09, 0x01, 0x00, 0x25, 0x03, 'S', 'S', 'A'});
    return r;
}

} // namespace blueztest
