// The encryptor: turns byte buffers into Blowfish-enciphered streams and back, keyed by the
// device id, the software version label and the pass phrase the label selects.
#pragma once

#include "Main/Utilities/PassPhraseTables.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::EncryptionUtils {

class Blowfish;

class Encryptor {
public:
    class UnknownSwVersionException : public std::exception {
    public:
        const char* what() const noexcept override { return "Unknown SW version specified"; }
    };

    class EncryptedStreamCorrupted : public std::exception {
    public:
        const char* what() const noexcept override { return "Encrypted byte stream has been corrupted"; }
    };

    // Uses the process-wide pass-phrase tables. Throws UnknownSwVersionException when the
    // label selects no pass phrase.
    Encryptor(const std::wstring& deviceId, const std::wstring& swVersion);
    Encryptor(const std::wstring& deviceId, const std::wstring& swVersion, const PassPhraseTables& tables);
    ~Encryptor();

    Encryptor(const Encryptor&) = delete;
    Encryptor& operator=(const Encryptor&) = delete;

    // Replaces output with the stream of the n plaintext bytes; returns its length.
    // Throws std::length_error when n exceeds MAX_PLAINTEXT_LENGTH.
    uint32_t encrypt(const uint8_t* plaintext, std::vector<uint8_t>& output, uint32_t n) const;

    // Replaces output with the plaintext of an m-byte stream. Throws EncryptedStreamCorrupted,
    // leaving output as it was, when the length field does not fit the stream.
    void decrypt(const uint8_t* stream, std::vector<uint8_t>& output, uint32_t m) const;

private:
    void setKey(const std::wstring& deviceId, const std::wstring& swVersion, const PassPhraseTables& tables);

    std::unique_ptr<Blowfish> m_cipher;
};

} // namespace DidaruzuDovodoro::EncryptionUtils
