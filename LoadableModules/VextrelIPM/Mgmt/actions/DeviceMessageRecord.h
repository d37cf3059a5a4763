// The device-message record sent to the dialogue (PMS 1015): 572 little-endian bytes. Its last
// field names the sending item by action id; the dialogue's result finds the item again through
// the table of weak references below, so a result for an item that is gone is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Vextrel {

class DeviceMessageActionItem;

struct DeviceMessageRecord {
    static constexpr std::size_t SIZE = 572;
    static constexpr std::size_t DATE_OFFSET = 8;
    static constexpr std::size_t DATE_BYTES = 11;
    static constexpr std::size_t TIME_BYTES = 9;
    static constexpr std::size_t TEXT_OFFSET = 52;
    static constexpr std::size_t TEXT_BYTES = 512;
    static constexpr std::size_t MAX_TEXT_UNITS = 255;
    static constexpr std::size_t ITEM_OFFSET = 568;

    int32_t actionId = 0;
    int32_t operatorKey = 0;
    std::string expirationDate; // at most 10 bytes are kept
    std::string expirationTime; // at most 8
    std::string creationDate;   // at most 10
    std::string creationTime;   // at most 8
    std::u16string message;     // at most 255 units, never half a surrogate pair
    int32_t item = 0;           // the sending item's action id

    // The record's bytes; texts that do not fit are cut (narrow ones at a UTF-8 boundary) and
    // every text is terminated inside its field.
    std::string pack() const;
    // The fields of a record's bytes, each read up to its terminator or its field's end; the
    // fields past a short input's end stay empty.
    static DeviceMessageRecord unpack(std::string_view bytes);
};

// The first units of text that fit a record (255), never ending inside a surrogate pair.
std::u16string cutDeviceMessageText(std::u16string_view text);

// The items whose records the dialogue may still answer, by action id; a later item of the same
// id takes the entry over. Any thread.
void registerDeviceMessageItem(int32_t id, const std::shared_ptr<DeviceMessageActionItem>& item);
void unregisterDeviceMessageItem(int32_t id);
// Hands result to the registered item and removes the entry; false when no live item has the
// id (the result is dropped).
bool deliverDeviceMessageResult(int32_t id, int32_t result);

} // namespace Vextrel
