// MD5 digest (RFC 1321) of memory buffers and files; digests are 16 raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace DidaruzuDovodoro::OSIL {

// The RFC 1321 context: chaining words A, B, C, D; bit count (low word first); input buffer.
struct MD5_CTX {
    uint32_t state[4];
    uint32_t count[2];
    unsigned char buffer[64];
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const void* data, size_t length);
void MD5Final(unsigned char digest[16], MD5_CTX* context);

void md5Digest(const void* data, size_t length, unsigned char digest[16]);

// Digest of a file's contents, read in 1024-byte chunks. When the file cannot be opened or
// read to its end the output is left as it was.
void md5FileDigest(const std::wstring& path, unsigned char digest[16]);

// The digest as 32 lower-case hexadecimal digits.
std::string md5Hex(const unsigned char digest[16]);
// Whether the text has a digest's hexadecimal form: 32 hexadecimal digits of either case.
bool isMd5Hex(const std::string& text);

} // namespace DidaruzuDovodoro::OSIL
