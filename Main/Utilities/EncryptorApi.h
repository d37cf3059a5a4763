// Flat interface to the encryptor for callers that hold only a handle; failures are result
// codes and lines on standard output.
#pragma once

#include <cstdint>
#include <wchar.h>

extern "C" {

typedef struct EncryptorObject* EncryptorHandle;

enum {
    ENCRYPTOR_OK = 0,
    ENCRYPTOR_STD_EXCEPTION = 2,
    ENCRYPTOR_UNKNOWN_EXCEPTION = 3,
    ENCRYPTOR_INVALID_ARGUMENT = 4,
};

// A new encryptor, or null (unknown software version, or another failure).
EncryptorHandle EncryptorCreate(const wchar_t* deviceId, const wchar_t* swVersion);
void EncryptorDestroy(EncryptorHandle handle);

// destination must hold EncryptorEncryptedSize(n) bytes.
int EncryptorEncrypt(EncryptorHandle handle, const uint8_t* plaintext, uint8_t* destination, uint32_t n,
                     uint32_t* outputLength);
// destination must hold m - 4 bytes.
int EncryptorDecrypt(EncryptorHandle handle, const uint8_t* stream, uint8_t* destination, uint32_t m,
                     uint32_t* outputLength);

// Stream length for n plaintext bytes; 0 when it would not fit 32 bits.
uint32_t EncryptorEncryptedSize(uint32_t n);

} // extern "C"
