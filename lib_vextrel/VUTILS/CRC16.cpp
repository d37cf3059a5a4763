// CRC-16, polynomial 0x8005, table-driven, most significant bit first.
#include "lib_vextrel/VUTILS/CRC16.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> makeTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t value = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x8000) ? static_cast<uint16_t>((value << 1) ^ 0x8005)
                                     : static_cast<uint16_t>(value << 1);
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = makeTable();

inline uint16_t step(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ byte) & 0xFF]);
}

} // namespace

extern "C" {

void CRC16_update(uint16_t* crc, const uint16_t* words, uint32_t lengthInBytes) {
    if (crc == nullptr || (words == nullptr && lengthInBytes >= 2))
        return;
    uint16_t value = *crc;
    for (uint32_t i = 0; i < lengthInBytes / 2; ++i) {
        value = step(value, static_cast<uint8_t>(words[i] >> 8));
        value = step(value, static_cast<uint8_t>(words[i] & 0xFF));
    }
    *crc = value;
}

uint16_t CRC16_updateBytes(uint16_t* crc, const uint8_t* bytes, uint32_t count) {
    if (crc == nullptr)
        return 0;
    if (bytes == nullptr)
        return *crc;
    uint16_t value = *crc;
    for (uint32_t i = 0; i < count; ++i)
        value = step(value, bytes[i]);
    *crc = value;
    return value;
}

} // extern "C"
