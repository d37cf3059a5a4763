// Small helpers of the COMM family: Base64, MD5 in hexadecimal, a file written as Base64 text, ZIP
// extraction into a file-system location, the transfer-data log, the transfer-failure watch that
// resets the FTP session after repeated failures, and the release and renewal of the IP address.
// They run on the calling thread.
#pragma once

#include "lib_vextrel/VUTILS/LIST.h"

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

extern "C" {

// MD5 context (RFC 1321 layout): chaining words, bit count (low word first), input buffer.
typedef struct COMM_MD5_CTX {
    uint32_t state[4];
    uint32_t count[2];
    unsigned char buffer[64];
} COMM_MD5_CTX;

// A node of the list COMM_extractZip fills: the extracted file's name (owned, freed with the node
// by COMM_freeExtractedFileNode) and a field kept 0.
typedef struct COMM_EXTRACTED_FILE {
    LIST_NODE node;
    wchar_t* fileName;
    uint32_t reserved;
} COMM_EXTRACTED_FILE;

// Writes the Base64 text (RFC 4648 alphabet, "=" padding, no line breaks) of length bytes into
// out, terminated by a zero byte; out holds 4 * ceil(length / 3) + 1 bytes.
void COMM_base64Encode(const unsigned char* data, uint32_t length, char* out);

void COMM_md5Init(COMM_MD5_CTX* context);
void COMM_md5Update(COMM_MD5_CTX* context, const unsigned char* data, uint32_t length);
void COMM_md5Final(unsigned char digest[16], COMM_MD5_CTX* context);
// One 64-byte block into the chaining words.
void COMM_md5Transform(uint32_t state[4], const unsigned char block[64]);
// MD5 of the data as 32 lower-case hexadecimal digits and a zero into out (33 bytes).
void COMM_md5Hex(const unsigned char* data, uint32_t length, char* out);

// Reads the source file and writes its Base64 text (the data and one added zero byte) into the
// destination, created in the RAM location, in lines of at most 500 characters ending in CR LF.
// 0, or -100 (logged; a half-written destination is deleted).
int32_t COMM_encodeFileBase64(const wchar_t* sourceFile, const wchar_t* destinationFile);

// Extracts every member of the ZIP file (a name in the file-system location) into the same
// location. Every member stays inside the location: names with "..", absolute names, drive
// letters, backslashes and symbolic links are refused, and no member is written beyond its
// declared size. When list is given (initialised with COMM_freeExtractedFileNode or a function
// that frees the same way) one COMM_EXTRACTED_FILE is appended per extracted file. 0, or -100.
int32_t COMM_extractZip(const wchar_t* zipFileName, uint32_t location, LIST* list);
// Frees a COMM_EXTRACTED_FILE and its name.
void COMM_freeExtractedFileNode(LIST_NODE* node);

// Logs transfer data in lines of 60 characters prefixed with prefix ("printOdrLutData": 1 all,
// 0 only the first line and only when quiet is 0, other values nothing).
void COMM_print_ODR_LUT_Data(const char* data, uint32_t length, const char* prefix, int32_t quiet);

// Feeds the transfer-failure watch with one FTP or socket transfer status.
void COMM_countTransferResult(int32_t status);
// Logs out of the FTP server when the FTP client is idle (wait: wait up to 5 s for it to become
// idle, and 5 s after).
void COMM_resetFtpSession(int32_t wait);
// Releases and renews the radio's IP address: 0, -100, or -96 when memory for the interface list
// cannot be had.
int32_t COMM_releaseRenewIp(int32_t wait);

} // extern "C"
