// FLDBUG: the terminal library's debug log. Lines go to the platform log (QXLD_LogMessage); text
// after the split marker "<@@" is confidential and goes to the platform's encrypted log, or is
// dropped when "RemoveEncryptedDebug" is set. The printf-named functions (FLDBUG_printfA ...) are
// fmt templates whose formats are checked at compile time, each over one sink that applies its
// size rule.
#pragma once

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <stdbool.h>
#include <stddef.h>
#include <wchar.h>

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>

extern "C" {

// Sends text (up to its terminator) to the platform log.
void FLDBUG_sendString(const wchar_t* text);
// The same for UTF-8 text.
void FLDBUG_logString(const char* text);
// Reads "RemoveEncryptedDebug" (default 0) into the remove-encrypted flag.
void FLDBUG_readSettings(void);
// Writes "<serial>_yymmdd_hhmmss_DEBUG.TXT" (".SNP" when snapshot) into buffer, which holds
// FLDBUG_FILE_NAME_LENGTH characters; a null buffer does nothing.
void FLDBUG_buildDebugFileName(wchar_t* buffer, bool snapshot);
// Asks the platform to write a snapshot file of the ".SNP" name; the platform's result.
bool FLDBUG_writeSnapshot(void);
// The bridge's name for the standard snapshot: FLDBUG_writeSnapshot, its result dropped.
void generateStandardSnapshot(void);
// Wakes the management client's log-file sender, so the current log file is uploaded; does
// nothing until the platform, which lies above this library, installed its starter when it was
// loaded. Null uninstalls.
void FLDBUG_startLogUpload(void);
typedef void (*FLDBUG_LOG_UPLOAD_STARTER)(void);
void FLDBUG_setLogUploadStarter(FLDBUG_LOG_UPLOAD_STARTER starter);

} // extern "C"

// Capacity of a debug file name buffer, terminator included.
inline constexpr size_t FLDBUG_FILE_NAME_LENGTH = 261;

namespace Vextrel::Fldbug {

inline constexpr size_t MESSAGE_CHARS = 256;      // FLDBUG_sendPrintf and the split forms
inline constexpr size_t MESSAGE_BYTES = 256;      // FLDBUG_printfA
inline constexpr size_t LONG_MESSAGE_BYTES = 768; // FLDBUG_sendPrintfA
inline constexpr const wchar_t* TRUNCATION_LINE =
    L"Previous message truncated, exceeded maximum message size";
inline constexpr const wchar_t* SPLIT_MARKER = L"<@@";
// Stands in a file name for the time stamp when the clock cannot be read (no "/": it is a name).
inline constexpr const wchar_t* TIME_UNAVAILABLE = L"DATE-TIME UNAVAILABLE";

// The sinks: text is what fitted the buffer, fullLength what the format produced.
void sendWide(const wchar_t* text, size_t length, size_t fullLength);
void sendNarrow(const char* text, size_t length, size_t fullLength);
void sendNarrowLong(const char* text, size_t length, size_t fullLength);
void sendSplitWide(const wchar_t* text, size_t length, size_t fullLength);
void sendSplitNarrow(const char* text, size_t length, size_t fullLength);

// Sends "FLDBUG ASSERT : <condition> : FILE <file> LINE <line>\n" unless ok; returns ok.
bool check(bool ok, const char* condition, const char* file, int line);

// The remove-encrypted flag (FLDBUG_readSettings sets it at start-up).
void setRemoveEncrypted(bool remove);
bool removeEncrypted();

template <class Char, size_t Capacity, class Sink, class Format, class... A>
void formatInto(Sink sink, Format format, A&&... args) {
    Char buffer[Capacity + 1];
    // The format string was checked where it was written; fmt's wide forms take it as a view.
    const auto result = [&] {
        if constexpr (std::is_same_v<Char, char>)
            return fmt::format_to_n(buffer, Capacity, format, std::forward<A>(args)...);
        else
            return fmt::format_to_n(buffer, Capacity, fmt::basic_string_view<Char>(format), args...);
    }();
    const size_t length = std::min(result.size, Capacity);
    buffer[length] = Char(0);
    sink(buffer, length, result.size);
}

} // namespace Vextrel::Fldbug

// Wide, 256 characters; a longer text is cut and followed by the truncation line.
template <class... A> void FLDBUG_sendPrintf(fmt::wformat_string<A...> format, A&&... args) {
    Vextrel::Fldbug::formatInto<wchar_t, Vextrel::Fldbug::MESSAGE_CHARS>(&Vextrel::Fldbug::sendWide, format,
                                                                         std::forward<A>(args)...);
}

// UTF-8, 256 bytes; a longer text is cut (at a character boundary) and followed by the
// truncation line.
template <class... A> void FLDBUG_printfA(fmt::format_string<A...> format, A&&... args) {
    Vextrel::Fldbug::formatInto<char, Vextrel::Fldbug::MESSAGE_BYTES>(&Vextrel::Fldbug::sendNarrow, format,
                                                                      std::forward<A>(args)...);
}

// UTF-8, 768 bytes; text that is not UTF-8 is replaced by "FLDBUG_sendPrintfA: Unable to convert
// <text> to Unicode"; the truncation line follows a text of 256 or more characters.
template <class... A> void FLDBUG_sendPrintfA(fmt::format_string<A...> format, A&&... args) {
    Vextrel::Fldbug::formatInto<char, Vextrel::Fldbug::LONG_MESSAGE_BYTES>(&Vextrel::Fldbug::sendNarrowLong,
                                                                           format, std::forward<A>(args)...);
}

// Wide, 256 characters, split at "<@@": the part after the marker (the whole text without one) is
// confidential.
template <class... A> void FLDBUG_sendPrintfEncrypted(fmt::wformat_string<A...> format, A&&... args) {
    Vextrel::Fldbug::formatInto<wchar_t, Vextrel::Fldbug::MESSAGE_CHARS>(&Vextrel::Fldbug::sendSplitWide,
                                                                         format, std::forward<A>(args)...);
}

// UTF-8, 256 bytes, split at "<@@" as FLDBUG_sendPrintfEncrypted.
template <class... A> void FLDBUG_printfSplitA(fmt::format_string<A...> format, A&&... args) {
    Vextrel::Fldbug::formatInto<char, Vextrel::Fldbug::MESSAGE_BYTES>(&Vextrel::Fldbug::sendSplitNarrow,
                                                                      format, std::forward<A>(args)...);
}

// A failed check is logged and the caller goes on; the value is the condition's, so a caller can
// write `if (!FLDBUG_ASSERT(p)) return -100;`.
#define FLDBUG_ASSERT(condition)                                                                             \
    (::Vextrel::Fldbug::check(static_cast<bool>(condition), #condition, __FILE__, __LINE__))
