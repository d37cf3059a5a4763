// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) between bytes and wide text.
#pragma once

#include <cstdint>
#include <string>

namespace Base64Utils {

// The 64 digits followed by the pad character: 65 characters; position i stands for value i.
const std::wstring& alphabet();

// Replaces out with the Base64 text of length bytes. Throws std::runtime_error
// "Invalid parameter" for a null data pointer (out untouched).
void encode(const uint8_t* data, uint32_t length, std::wstring& out);

// Decodes source into destination, which must hold decodedSize(source) bytes (every group
// writes 3); returns the number of data bytes. Throws std::runtime_error for a null
// destination or one that is too small ("Invalid parameter") and for a source whose length is
// not a multiple of 4. Characters outside the alphabet are reported and decode as zero bits.
uint32_t decode(const std::wstring& source, uint8_t* destination, uint32_t destinationSize);

// Room decode needs: 3 bytes per 4 characters. Throws std::runtime_error when the length is
// not a multiple of 4.
uint32_t decodedSize(const std::wstring& source);

} // namespace Base64Utils
