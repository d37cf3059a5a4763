// The Blowfish block cipher (64-bit block, 16 rounds) with a choice of how a block's bytes
// map to its two 32-bit halves, and ECB encoding of byte buffers.
#pragma once

#include <array>
#include <cstdint>

namespace DidaruzuDovodoro::EncryptionUtils {

// How an 8-byte block is split into the cipher's left and right words.
enum EndianOrder : uint32_t {
    LittleEndian = 0, // each half read and written least significant byte first
    BigEndian = 1,    // the cipher's standard byte order
};

class Blowfish {
public:
    explicit Blowfish(EndianOrder order);

    // Standard key schedule; the key is 1 to 72 bytes (bytes past 72 have no effect).
    // Throws std::invalid_argument for an empty key.
    void initialize(const uint8_t* key, uint32_t keyLength);

    // ECB over length bytes; a final partial block is completed with zero bytes, so the
    // destination receives the length rounded up to a multiple of 8. In little-endian order
    // the destination may be the source (which then needs that room).
    void encode(const uint8_t* source, uint8_t* destination, uint32_t length) const;
    // ECB over the whole blocks of length bytes.
    void decode(const uint8_t* source, uint8_t* destination, uint32_t length) const;

    void encryptBlock(uint32_t& left, uint32_t& right) const;
    void decryptBlock(uint32_t& left, uint32_t& right) const;

    EndianOrder getEndianOrder() const { return static_cast<EndianOrder>(m_endianOrder); }

private:
    uint32_t feistel(uint32_t x) const;
    void loadBlock(const uint8_t* block, uint32_t& left, uint32_t& right) const;
    void storeBlock(uint32_t left, uint32_t right, uint8_t* block) const;

    std::array<uint32_t, 18> m_p;
    std::array<std::array<uint32_t, 256>, 4> m_s;
    uint32_t m_endianOrder;
};

} // namespace DidaruzuDovodoro::EncryptionUtils
