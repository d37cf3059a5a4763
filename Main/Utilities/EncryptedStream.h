// Lengths of the encrypted stream: a 4-byte little-endian length, the data, zero bytes up to a
// multiple of 8.
#pragma once

#include <cstdint>

namespace DidaruzuDovodoro::EncryptionUtils {

constexpr uint32_t STREAM_LENGTH_FIELD_SIZE = 4;
constexpr uint32_t STREAM_BLOCK_SIZE = 8;

// x rounded up to a multiple of 8 (64-bit, so no length of 32-bit data overflows).
constexpr uint64_t paddedLength(uint64_t x) {
    return (x + STREAM_BLOCK_SIZE - 1) / STREAM_BLOCK_SIZE * STREAM_BLOCK_SIZE;
}

// Length of the stream that holds n plaintext bytes; never less than 8.
constexpr uint64_t encryptedStreamLength(uint32_t n) {
    return paddedLength(uint64_t(n) + STREAM_LENGTH_FIELD_SIZE);
}

// The largest plaintext whose stream length still fits 32 bits.
constexpr uint32_t MAX_PLAINTEXT_LENGTH = 0xFFFFFFF8u - STREAM_LENGTH_FIELD_SIZE;

} // namespace DidaruzuDovodoro::EncryptionUtils
