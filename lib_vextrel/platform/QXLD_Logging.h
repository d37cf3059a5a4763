// Logging of the terminal library, the logging switch on behalf of several requesters, recent
// messages of the log ring and its snapshot files.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

// Writes at most 511 characters of text (length 0: up to its terminator), trailing blanks and
// control characters dropped, at INFO on the "FLDBUG" logger.
QXLD_API void QXLD_LogMessage(const wchar_t* text, unsigned length);
// Writes the clear part followed by a redaction marker in place of the secret part.
QXLD_API void QXLD_LogEncrypted(const wchar_t* clearPart, const wchar_t* secretPart);
// Each requester owns one bit (1 serial logging, 2 the voice client, 4 the server link); logging is
// on while any bit is set. True when the switch was set.
QXLD_API bool QXLD_EnableLogging(unsigned requestBits);
QXLD_API bool QXLD_DisableLogging(unsigned requestBits);
// The next message of the log ring (one per call) into buffer; its count of characters, 0 when
// there is nothing new.
QXLD_API unsigned QXLD_RetrieveRecentLogMsgs(wchar_t* buffer, unsigned size);
QXLD_API bool QXLD_GenerateSnapshotFile(const wchar_t* prefix);
QXLD_API bool QXLD_AddExternalSnapshotFile(const wchar_t* path, const wchar_t* prefix);
// True only when the file was removed.
QXLD_API bool QXLD_DeleteSnapshotFile(const wchar_t* path);
// Path of the first snapshot file, or null when there is none.
QXLD_API const wchar_t* QXLD_GetSnapshotFileToSend();

// The text logged in place of a secret part.
inline constexpr const wchar_t* QXLD_REDACTION_MARKER = L"<redacted>";

// The name other callers use.
QXLD_API const wchar_t* QXLD_GetNextSnapshotFile();
