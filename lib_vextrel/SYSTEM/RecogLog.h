// The recognizer's log lines: stamped, queued and handed one at a time to the callback its host
// registers, on the thread "RECOG Logging Callback", so a slow callback never blocks a producer.
#pragma once

#include <fmt/format.h>

#include <stdbool.h>
#include <stddef.h>

#include <algorithm>
#include <utility>

extern "C" {

// Receives one line without its trailing line feeds.
typedef void (*RECOG_LOG_CALLBACK)(const char* line);

// Writes "year-month-day hour:mm:ss.mmm TID:<id hex>" of the local time into buffer (size bytes,
// cut and terminated).
void RECOG_formatLogPrefix(char* buffer, size_t size);
// Queues the line (threaded delivery; the oldest goes first once 500 wait without a thread to
// deliver them) or hands it to the callback at once (threaded delivery off).
void RECOG_postLogLine(const char* line);
// Null stops the delivering thread (waiting up to 1000 ms); a callback starts one when none runs.
void RECOG_setLogCallback(RECOG_LOG_CALLBACK callback);
// Off: stops the delivering thread and hands every queued line to the callback.
void RECOG_setLogThreadMode(bool on);

} // extern "C"

namespace Vextrel::RecogLog {

inline constexpr size_t PREFIX_BYTES = 256;
inline constexpr size_t MESSAGE_BYTES = 512;
inline constexpr size_t LINE_BYTES = 1024;
inline constexpr size_t UNDELIVERED_LIMIT = 500;

// The prefix, three blanks and the message, cut to the line's size.
void postMessage(const char* message, size_t length);
// Lines waiting for delivery.
size_t queuedLines();

} // namespace Vextrel::RecogLog

// Formats the message (511 bytes at most) behind the prefix and posts the line.
template <class... A> void RECOG_logPrintf(fmt::format_string<A...> format, A&&... args) {
    char message[Vextrel::RecogLog::MESSAGE_BYTES];
    const auto result = fmt::format_to_n(message, sizeof message - 1, format, std::forward<A>(args)...);
    Vextrel::RecogLog::postMessage(message, std::min(result.size, sizeof message - 1));
}
