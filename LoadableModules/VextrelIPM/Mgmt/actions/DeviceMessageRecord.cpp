// Packing and reading the device-message record, and the table that leads a result back to its item.
#include "LoadableModules/VextrelIPM/Mgmt/actions/DeviceMessageRecord.h"

#include "LoadableModules/VextrelIPM/Mgmt/actions/DeviceMessageActionItem.h"

#include <cstring>
#include <map>
#include <mutex>

namespace Vextrel {

namespace {

constexpr std::size_t OPERATOR_OFFSET = 4;
constexpr std::size_t EXPIRATION_TIME_OFFSET = 19;
constexpr std::size_t CREATION_DATE_OFFSET = 28;
constexpr std::size_t CREATION_TIME_OFFSET = 39;
constexpr std::size_t ZERO_OFFSET = 48;

void putInt32(std::string& bytes, std::size_t at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

int32_t getInt32(std::string_view bytes, std::size_t at) {
    if (at + 4 > bytes.size())
        return 0;
    uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i)
        bits |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return static_cast<int32_t>(bits);
}

// Text cut to width - 1 bytes, stepping back over UTF-8 continuation bytes; the rest of the field
// stays zero.
void putText(std::string& bytes, std::size_t at, std::size_t width, std::string_view text) {
    std::size_t count = std::min(text.size(), width - 1);
    if (count < text.size())
        while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80)
            --count;
    std::memcpy(bytes.data() + at, text.data(), count);
}

std::string getText(std::string_view bytes, std::size_t at, std::size_t width) {
    if (at >= bytes.size())
        return {};
    const std::string_view field = bytes.substr(at, width);
    return std::string(field.substr(0, std::min(field.find('\0'), field.size())));
}

std::mutex g_itemsMutex;
std::map<int32_t, std::weak_ptr<DeviceMessageActionItem>> g_items;

} // namespace

std::u16string cutDeviceMessageText(std::u16string_view text) {
    std::size_t count = std::min(text.size(), DeviceMessageRecord::MAX_TEXT_UNITS);
    // A high surrogate as the last unit kept would lose its partner.
    if (count < text.size() && count > 0 && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF)
        --count;
    return std::u16string(text.substr(0, count));
}

std::string DeviceMessageRecord::pack() const {
    std::string bytes(SIZE, '\0');
    putInt32(bytes, 0, actionId);
    putInt32(bytes, OPERATOR_OFFSET, operatorKey);
    putText(bytes, DATE_OFFSET, DATE_BYTES, expirationDate);
    putText(bytes, EXPIRATION_TIME_OFFSET, TIME_BYTES, expirationTime);
    putText(bytes, CREATION_DATE_OFFSET, DATE_BYTES, creationDate);
    putText(bytes, CREATION_TIME_OFFSET, TIME_BYTES, creationTime);
    putInt32(bytes, ZERO_OFFSET, 0);
    const std::u16string text = cutDeviceMessageText(message);
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[TEXT_OFFSET + 2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[TEXT_OFFSET + 2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    putInt32(bytes, ITEM_OFFSET, item);
    return bytes;
}

DeviceMessageRecord DeviceMessageRecord::unpack(std::string_view bytes) {
    DeviceMessageRecord record;
    record.actionId = getInt32(bytes, 0);
    record.operatorKey = getInt32(bytes, OPERATOR_OFFSET);
    record.expirationDate = getText(bytes, DATE_OFFSET, DATE_BYTES);
    record.expirationTime = getText(bytes, EXPIRATION_TIME_OFFSET, TIME_BYTES);
    record.creationDate = getText(bytes, CREATION_DATE_OFFSET, DATE_BYTES);
    record.creationTime = getText(bytes, CREATION_TIME_OFFSET, TIME_BYTES);
    for (std::size_t at = TEXT_OFFSET; at + 2 <= std::min(bytes.size(), TEXT_OFFSET + TEXT_BYTES); at += 2) {
        const auto unit = static_cast<char16_t>(static_cast<uint8_t>(bytes[at]) |
                                                (static_cast<uint8_t>(bytes[at + 1]) << 8));
        if (unit == u'\0')
            break;
        record.message += unit;
    }
    record.item = getInt32(bytes, ITEM_OFFSET);
    return record;
}

void registerDeviceMessageItem(int32_t id, const std::shared_ptr<DeviceMessageActionItem>& item) {
    std::lock_guard<std::mutex> lock(g_itemsMutex);
    for (auto entry = g_items.begin(); entry != g_items.end();)
        entry = entry->second.expired() ? g_items.erase(entry) : std::next(entry);
    g_items[id] = item;
}

void unregisterDeviceMessageItem(int32_t id) {
    std::lock_guard<std::mutex> lock(g_itemsMutex);
    g_items.erase(id);
}

bool deliverDeviceMessageResult(int32_t id, int32_t result) {
    std::shared_ptr<DeviceMessageActionItem> item;
    {
        std::lock_guard<std::mutex> lock(g_itemsMutex);
        const auto entry = g_items.find(id);
        if (entry == g_items.end())
            return false;
        item = entry->second.lock();
        g_items.erase(entry);
    }
    if (!item || !item->getActionItem())
        return false;
    // Outside the table's lock: the report takes the item's.
    item->setResult(result);
    return true;
}

} // namespace Vextrel
