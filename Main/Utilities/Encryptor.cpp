// The encryptor: key derivation, the encrypted stream, and the flat interface.
#include "Main/Utilities/Encryptor.h"

#include "Main/Utilities/Blowfish.h"
#include "Main/Utilities/EncryptedStream.h"
#include "Main/Utilities/EncryptorApi.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/core.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string.h>

namespace DidaruzuDovodoro::EncryptionUtils {

namespace {

constexpr uint32_t KEY_LENGTH = 7;

uint32_t readLength(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

Encryptor::Encryptor(const std::wstring& deviceId, const std::wstring& swVersion) {
    setKey(deviceId, swVersion, *PassPhraseTables::shared());
}

Encryptor::Encryptor(const std::wstring& deviceId, const std::wstring& swVersion,
                     const PassPhraseTables& tables) {
    setKey(deviceId, swVersion, tables);
}

Encryptor::~Encryptor() = default;

void Encryptor::setKey(const std::wstring& deviceId, const std::wstring& swVersion,
                       const PassPhraseTables& tables) {
    std::optional<std::wstring> passPhrase = tables.selectPassPhrase(swVersion);
    if (!passPhrase)
        throw UnknownSwVersionException();

    std::string material = DidaruzuDovodoro::OSIL::toUtf16LEBytes(deviceId + swVersion + *passPhrase);
    unsigned char digest[16];
    DidaruzuDovodoro::OSIL::md5Digest(material.data(), material.size(), digest);

    auto cipher = std::make_unique<Blowfish>(LittleEndian);
    cipher->initialize(digest, KEY_LENGTH);
    m_cipher = std::move(cipher);

    // The key lives only in the cipher's schedule.
    explicit_bzero(material.data(), material.size());
    explicit_bzero(passPhrase->data(), passPhrase->size() * sizeof(wchar_t));
    explicit_bzero(digest, sizeof digest);
}

uint32_t Encryptor::encrypt(const uint8_t* plaintext, std::vector<uint8_t>& output, uint32_t n) const {
    if (n > MAX_PLAINTEXT_LENGTH)
        throw std::length_error("Plaintext too long for an encrypted stream");
    const auto length = static_cast<uint32_t>(encryptedStreamLength(n));

    std::vector<uint8_t> buffer(length, 0);
    buffer[0] = uint8_t(n);
    buffer[1] = uint8_t(n >> 8);
    buffer[2] = uint8_t(n >> 16);
    buffer[3] = uint8_t(n >> 24);
    if (n != 0)
        std::memcpy(buffer.data() + STREAM_LENGTH_FIELD_SIZE, plaintext, n);

    output.resize(length);
    m_cipher->encode(buffer.data(), output.data(), length);
    return length;
}

void Encryptor::decrypt(const uint8_t* stream, std::vector<uint8_t>& output, uint32_t m) const {
    if (m < STREAM_BLOCK_SIZE)
        throw EncryptedStreamCorrupted();

    uint8_t first[STREAM_BLOCK_SIZE];
    m_cipher->decode(stream, first, STREAM_BLOCK_SIZE);
    const uint32_t n = readLength(first);
    const uint64_t needed = encryptedStreamLength(n);
    if (needed > m || m - needed >= STREAM_BLOCK_SIZE)
        throw EncryptedStreamCorrupted();

    std::vector<uint8_t> buffer(static_cast<size_t>(needed));
    m_cipher->decode(stream, buffer.data(), static_cast<uint32_t>(needed));
    output.assign(buffer.begin() + STREAM_LENGTH_FIELD_SIZE, buffer.begin() + STREAM_LENGTH_FIELD_SIZE + n);
}

} // namespace DidaruzuDovodoro::EncryptionUtils

struct EncryptorObject {
    EncryptorObject(const std::wstring& deviceId, const std::wstring& swVersion)
        : encryptor(deviceId, swVersion) {}
    DidaruzuDovodoro::EncryptionUtils::Encryptor encryptor;
};

namespace {

void printStdException(const std::exception& e) {
    fmt::print(stdout, "std::exception thrown {}\n", e.what());
    std::fflush(stdout);
}

void printUnknownException() {
    std::fputs("Unknown exception type.\n", stdout);
    std::fflush(stdout);
}

using Operation = uint32_t (*)(const DidaruzuDovodoro::EncryptionUtils::Encryptor&, const uint8_t*, uint8_t*,
                               uint32_t);

int runOperation(EncryptorHandle handle, const uint8_t* input, uint8_t* destination, uint32_t length,
                 uint32_t* outputLength, Operation operation) {
    if (handle == nullptr || input == nullptr || destination == nullptr || outputLength == nullptr)
        return ENCRYPTOR_INVALID_ARGUMENT;
    try {
        *outputLength = operation(handle->encryptor, input, destination, length);
        return ENCRYPTOR_OK;
    } catch (const std::exception& e) {
        printStdException(e);
        return ENCRYPTOR_STD_EXCEPTION;
    } catch (...) {
        printUnknownException();
        return ENCRYPTOR_UNKNOWN_EXCEPTION;
    }
}

} // namespace

extern "C" {

EncryptorHandle EncryptorCreate(const wchar_t* deviceId, const wchar_t* swVersion) {
    const std::wstring label = swVersion ? swVersion : L"";
    try {
        return new EncryptorObject(deviceId ? deviceId : L"", label);
    } catch (const DidaruzuDovodoro::EncryptionUtils::Encryptor::UnknownSwVersionException&) {
        fmt::print(stdout, "Unknown software version: {}\n", DidaruzuDovodoro::OSIL::narrow(label));
        std::fflush(stdout);
    } catch (const std::exception& e) {
        printStdException(e);
    } catch (...) {
    }
    return nullptr;
}

void EncryptorDestroy(EncryptorHandle handle) {
    delete handle;
}

int EncryptorEncrypt(EncryptorHandle handle, const uint8_t* plaintext, uint8_t* destination, uint32_t n,
                     uint32_t* outputLength) {
    return runOperation(handle, plaintext, destination, n, outputLength,
                        [](const DidaruzuDovodoro::EncryptionUtils::Encryptor& encryptor, const uint8_t* in,
                           uint8_t* out, uint32_t len) {
                            std::vector<uint8_t> stream;
                            const uint32_t written = encryptor.encrypt(in, stream, len);
                            std::memcpy(out, stream.data(), written);
                            return written;
                        });
}

int EncryptorDecrypt(EncryptorHandle handle, const uint8_t* stream, uint8_t* destination, uint32_t m,
                     uint32_t* outputLength) {
    return runOperation(handle, stream, destination, m, outputLength,
                        [](const DidaruzuDovodoro::EncryptionUtils::Encryptor& encryptor, const uint8_t* in,
                           uint8_t* out, uint32_t len) {
                            std::vector<uint8_t> plaintext;
                            encryptor.decrypt(in, plaintext, len);
                            if (!plaintext.empty())
                                std::memcpy(out, plaintext.data(), plaintext.size());
                            return static_cast<uint32_t>(plaintext.size());
                        });
}

uint32_t EncryptorEncryptedSize(uint32_t n) {
    return n > DidaruzuDovodoro::EncryptionUtils::MAX_PLAINTEXT_LENGTH
               ? 0
               : static_cast<uint32_t>(DidaruzuDovodoro::EncryptionUtils::encryptedStreamLength(n));
}

} // extern "C"
