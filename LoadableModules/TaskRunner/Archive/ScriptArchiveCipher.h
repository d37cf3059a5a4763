// Deciphering of an application's enciphered script archive ("python.bin"): Blowfish in ECB mode,
// each block's halves most significant byte first, under the 4-byte key made of the descriptor's
// CRC-32 written most significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tonewright {

// The plain bytes, as long as the input rounded up to whole 8-byte blocks (a partial last block is
// completed with zero bytes before deciphering). Throws std::runtime_error "Cannot decrypt empty
// source buff" for no input, and std::invalid_argument when the input cannot be addressed by the
// cipher's 32-bit lengths.
std::vector<uint8_t> decipherScriptArchive(const uint8_t* enciphered, size_t length,
                                           uint32_t descriptorChecksum);

} // namespace Tonewright
