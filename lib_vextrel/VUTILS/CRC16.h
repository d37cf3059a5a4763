// CRC-16 of polynomial 0x8005, most significant bit first, not reflected, no final exclusive-or;
// the initial value is the caller's (CRC-16/BUYPASS from 0).
#pragma once

#include <stdint.h>

extern "C" {

// length / 2 words (an odd last byte is ignored), each word's high byte first.
void CRC16_update(uint16_t* crc, const uint16_t* words, uint32_t lengthInBytes);
// Writes the new value back and returns it.
uint16_t CRC16_updateBytes(uint16_t* crc, const uint8_t* bytes, uint32_t count);

} // extern "C"
