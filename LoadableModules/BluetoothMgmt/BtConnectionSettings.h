// What a Bluetooth channel's configuration keys become: the settings its connection thread
// connects or accepts with.
#pragma once

#include "Platform/Bluetooth/BtStack.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace BluetoothMgmt {

struct BtConnectionSettings {
    // Set once "Bt_IsInitiator" was accepted; an unconfigured thread neither connects nor listens.
    bool configured = false;
    // True connects out, false listens and accepts.
    bool isInitiator = false;
    bool authenticationEnable = false;
    bool encryptionEnable = false;
    // UTF-8; empty: no PIN authentication.
    std::string pin;
    // The service class, network byte order.
    std::array<uint8_t, 16> sppGuid{};
    bool hasGuid = false;
    // 48 bits used.
    uint64_t address = 0;
    bool hasAddress = false;
    int32_t rfcommChannel = -1;
    bool hasRfcommChannel = false;
    uint32_t failureDelay = 100;
    // Filled when an acceptor publishes its service record.
    uint32_t sdpRecordHandle = 0;
    uint32_t sdpVersion = 0;
    std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtServiceRecord> sdpRecord;
    // Milliseconds; -1 waits without limit.
    int32_t readTimeout = 0;
    int32_t writeTimeout = 0;
    // The stack's PIN answer registered for this configuration, if any.
    std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtAuthRegistration> authRegistration;
    // Set by no key; compared with the connection fields.
    int32_t reserved1 = -1;
    int32_t reserved2 = -1;
};

} // namespace BluetoothMgmt
