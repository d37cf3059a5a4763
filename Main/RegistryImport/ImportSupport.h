// Helpers shared by the registry import's files: guarded logging, the parser's counted apply and
// the byte-to-character reading of the file's 8-bit text.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <cstddef>
#include <memory>
#include <string>

namespace RegistryImportDetail {

using DidaruzuDovodoro::LogLevel;

// Builds and sends the text only when the logger is present and logging is enabled.
template <class MakeText>
void logAt(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger, LogLevel level, MakeText&& makeText) {
    if (!isLoggingOn(logger))
        return;
    const std::wstring text = makeText();
    switch (level) {
    case DidaruzuDovodoro::LOG_LEVEL_FATAL:
        logger->fatal(text);
        break;
    case DidaruzuDovodoro::LOG_LEVEL_ERROR:
        logger->error(text);
        break;
    case DidaruzuDovodoro::LOG_LEVEL_WARN:
        logger->warn(text);
        break;
    case DidaruzuDovodoro::LOG_LEVEL_INFO:
        logger->info(text);
        break;
    default:
        logger->debug(text);
        break;
    }
}

// parseConfigBuffer's work: the number of values (or keys) the registry refused to write.
size_t applyConfigBuffer(const unsigned char* buffer, size_t length,
                         const std::shared_ptr<DidaruzuDovodoro::Logger>& logger);

// Each byte becomes the character of the same value.
inline std::wstring bytesToWide(const std::string& bytes) {
    std::wstring wide;
    wide.reserve(bytes.size());
    for (unsigned char c : bytes)
        wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

} // namespace RegistryImportDetail
