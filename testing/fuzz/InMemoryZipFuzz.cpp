// The in-memory ZIP reader on any bytes, plain or first deciphered as a script archive is
// (Blowfish ECB, big-endian halves): byte 0 odd selects deciphering with bytes 1-4 as the key.
// Every listed name must be found again, and an entry's bytes never exceed the bound.
#include "LoadableModules/TaskRunner/Zip/InMemoryUnzipFile.h"
#include "Main/Utilities/Blowfish.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t MAX_ENTRY_BYTES = 1u << 20;

void readAll(const uint8_t* data, size_t size) {
    try {
        InMemoryUnzipFile zip(data, static_cast<uint32_t>(size), MAX_ENTRY_BYTES);
        std::vector<std::string> names;
        zip.listFiles(names);
        for (const std::string& name : names) {
            if (!zip.hasFile(name))
                std::abort();
            std::vector<uint8_t> bytes;
            try {
                zip.getFileData(name, bytes);
            } catch (const std::runtime_error&) {
                continue;
            }
            if (bytes.size() > MAX_ENTRY_BYTES)
                std::abort();
        }
    } catch (const std::invalid_argument&) {
    } catch (const std::runtime_error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (4u << 20))
        return 0;
    if ((data[0] & 1) == 0) {
        readAll(data + 1, size - 1);
        return 0;
    }
    if (size < 5)
        return 0;
    const size_t blocks = (size - 5) / 8 * 8;
    std::vector<uint8_t> plain(blocks);
    DidaruzuDovodoro::EncryptionUtils::Blowfish cipher(DidaruzuDovodoro::EncryptionUtils::BigEndian);
    cipher.initialize(data + 1, 4);
    cipher.decode(data + 5, plain.data(), static_cast<uint32_t>(blocks));
    readAll(plain.data(), plain.size());
    return 0;
}
