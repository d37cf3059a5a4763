// The script archive's cipher over the host's Blowfish.
#include "LoadableModules/TaskRunner/Archive/ScriptArchiveCipher.h"

#include "Main/Utilities/Blowfish.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace Tonewright {

std::vector<uint8_t> decipherScriptArchive(const uint8_t* enciphered, size_t length,
                                           uint32_t descriptorChecksum) {
    using DidaruzuDovodoro::EncryptionUtils::Blowfish;
    if (enciphered == nullptr || length == 0)
        throw std::runtime_error("Cannot decrypt empty source buff");
    const size_t padded = (length + 7) / 8 * 8;
    if (padded < length || padded > std::numeric_limits<uint32_t>::max())
        throw std::invalid_argument("script archive too large to decipher");

    const uint8_t key[4] = {
        static_cast<uint8_t>(descriptorChecksum >> 24), static_cast<uint8_t>(descriptorChecksum >> 16),
        static_cast<uint8_t>(descriptorChecksum >> 8), static_cast<uint8_t>(descriptorChecksum)};
    Blowfish cipher(DidaruzuDovodoro::EncryptionUtils::BigEndian);
    cipher.initialize(key, sizeof key);

    // Each block is read whole before it is written, so the buffer is deciphered in place.
    std::vector<uint8_t> plain(padded, 0);
    std::memcpy(plain.data(), enciphered, length);
    cipher.decode(plain.data(), plain.data(), static_cast<uint32_t>(padded));
    return plain;
}

} // namespace Tonewright
