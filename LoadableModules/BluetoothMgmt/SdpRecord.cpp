// The acceptor's service record: bytes, publication and removal.
#include "LoadableModules/BluetoothMgmt/SdpRecord.h"

#include "DidaruzuDovodoro/Audio/BtAddressText.h"

#include <new>
#include <stdexcept>
#include <string>

namespace BluetoothMgmt {

std::vector<uint8_t> buildSppRecord(const std::array<uint8_t, 16>& serviceClass, uint8_t channel) {
    std::vector<uint8_t> record;
    record.reserve(SPP_RECORD_SIZE);
    const auto add = [&record](std::initializer_list<uint8_t> bytes) { record.insert(record.end(), bytes); };
    add({0x35, 0x3D});
    // ServiceClassIDList: one UUID-128.
    add({0x09, 0x00, 0x01, 0x35, 0x11, 0x1C});
    record.insert(record.end(), serviceClass.begin(), serviceClass.end());
    // ProtocolDescriptorList: L2CAP, then RFCOMM with its channel.
    add({0x09, 0x00, 0x04, 0x35, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19, 0x00, 0x03, 0x08,
         channel});
    // LanguageBaseAttributeIDList: "en", UTF-8 (0x006A), base 0x0100.
    add({0x09, 0x00, 0x06, 0x35, 0x09, 0x09, 0x65, 0x6E, 0x09, 0x00, 0x6A, 0x09, 0x01, 0x00});
    // ServiceName at the language base: "SSA".
    add({0x09, 0x01, 0x00, 0x25, 0x03, 0x53, 0x53, 0x41});
    return record;
}

void publishSppRecord(DidaruzuDovodoro::Logger& logger, DidaruzuDovodoro::Platform::Bluetooth::BtStack& stack,
                      BtConnectionSettings& settings, int port) {
    std::array<uint8_t, 16> serviceClass = settings.sppGuid;
    if (!settings.hasGuid &&
        !DidaruzuDovodoro::Audio::parseBtGuid(DidaruzuDovodoro::Audio::SERIAL_PORT_GUID_TEXT, serviceClass)) {
        BRONTHEIM_LOG(&logger, error, L"Default SDP guid encoded incorrectly");
        throw std::runtime_error("SPP GUID encoded incorrectly");
    }
    const auto channel = static_cast<uint8_t>(port & 0xFF);
    std::vector<uint8_t> record;
    try {
        record = buildSppRecord(serviceClass, channel);
    } catch (const std::bad_alloc&) {
        BRONTHEIM_LOG(&logger, error, L"SDP Blob creation failed");
        throw std::runtime_error("SDP Blob creation failed");
    }
    settings.sdpVersion = 1;
    settings.sdpRecordHandle = 0;
    int error = 0;
    auto published = stack.publishRecord(record, serviceClass, channel, error);
    if (!published) {
        BRONTHEIM_LOG(&logger, error, L"SDP register service call failed. Err: " + std::to_wstring(error));
        throw std::runtime_error("SDP register service call failed");
    }
    settings.sdpRecord = std::move(published);
    BRONTHEIM_LOG(&logger, info, L"Published SDP record");
}

void removeSppRecord(DidaruzuDovodoro::Logger& logger, DidaruzuDovodoro::Platform::Bluetooth::BtStack& stack,
                     BtConnectionSettings& settings) {
    if (!settings.sdpRecord)
        return;
    BRONTHEIM_LOG(&logger, debug, L"Clearing out published BT service");
    const int error = stack.removeRecord(settings.sdpRecord);
    if (error != 0) {
        BRONTHEIM_LOG(&logger, warn, L"SDP delete service call failed, err: " + std::to_wstring(error));
    } else {
        BRONTHEIM_LOG(&logger, info, L"Deleted old SDP record");
    }
}

} // namespace BluetoothMgmt
