// The bridge frame: record access, log lines, exception reports and bounded copies.
#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace VextrelApplication::Bridge {

// Supplies the steps that bridge functions share around their real work. A log line goes from the
// current record to its locked logger and then through writeLine to the operation of its level,
// and the exception reports take the same record and logger. Text for callers passes through the
// bounded copies, which cut it to the buffer and end it with a zero.
std::shared_ptr<ApiInterface> currentRecord() {
    return currentApiInterface();
}

std::shared_ptr<DidaruzuDovodoro::Logger> moduleLogger(const ApiInterface& api) {
    return api.logger.lock();
}

std::shared_ptr<DidaruzuDovodoro::Logger> fieldDebugLogger(const ApiInterface& api) {
    return api.fieldDebugLogger.lock();
}

// There is no default branch, so a value outside the enumerators writes nothing.
void writeLine(DidaruzuDovodoro::Logger& logger, LogLevel level, const std::wstring& text) {
    switch (level) {
    case LogLevel::Debug:
        logger.debug(text);
        break;
    case LogLevel::Info:
        logger.info(text);
        break;
    case LogLevel::Warn:
        logger.warn(text);
        break;
    case LogLevel::Perf:
        logger.perf(text);
        break;
    case LogLevel::Error:
        logger.error(text);
        break;
    case LogLevel::Fatal:
        logger.fatal(text);
        break;
    }
}

// bridgeCall runs this inside its own noexcept handler, so an exception leaving here would
// terminate the process. Widening the texts allocates memory and can itself throw.
void reportException(const char* function, const std::exception& error) noexcept {
    try {
        if (const auto api = currentRecord()) {
            const auto logger = moduleLogger(*api);
            BRONTHEIM_LOG(logger, error,
                          DidaruzuDovodoro::OSIL::widen(function) + L" exception: " +
                              DidaruzuDovodoro::OSIL::widen(error.what()));
        }
    } catch (...) {
        // A report that cannot be written stays silent.
    }
}

void reportUnknownException(unsigned line) noexcept {
    try {
        log(LogLevel::Error, L"QXLD unknown exception. Line:", line);
    } catch (...) {
    }
}

std::size_t copyBounded(wchar_t* field, std::size_t capacity, std::wstring_view text) noexcept {
    // With a capacity of 0 there is no room even for the terminator, and capacity - 1 below would
    // wrap around.
    if (!field || capacity == 0)
        return 0;
    // One place is kept for the terminator: "hello" into a capacity of 4 gives a count of 3 and
    // leaves "hel".
    const std::size_t count = std::min(text.size(), capacity - 1);
    std::wmemcpy(field, text.data(), count);
    field[count] = L'\0';
    return count;
}

std::size_t copyBoundedUtf8(char* field, std::size_t capacity, std::string_view utf8) noexcept {
    if (!field || capacity == 0)
        return 0;
    std::size_t count = std::min(utf8.size(), capacity - 1);
    // The test also guards the read of utf8[count], which would lie past the end if the whole text
    // fitted. Take the bytes 61 C3 A9 and a capacity of 3: count starts at 2, A9 is a continuation
    // byte, so it drops to 1 and only 61 is copied.
    if (count < utf8.size()) {
        // Step back over continuation bytes so the cut lands before a lead byte.
        while (count > 0 && (static_cast<unsigned char>(utf8[count]) & 0xC0) == 0x80)
            --count;
    }
    std::memcpy(field, utf8.data(), count);
    field[count] = '\0';
    return count;
}

// Narrowing allocates a string and may throw, so this overload is not noexcept like the one it
// calls.
std::size_t copyBoundedUtf8(char* field, std::size_t capacity, const std::wstring& text) {
    return copyBoundedUtf8(field, capacity, DidaruzuDovodoro::OSIL::narrow(text));
}

const wchar_t* copyToBuffer(wchar_t* buffer, std::size_t capacity, std::wstring_view text,
                            const char* assertion, std::source_location where) {
    // A text exactly as long as the capacity already counts as too long: 256 characters do not fit
    // into 256 places with a terminator. The reported line is the caller's, taken from the default
    // argument.
    if (assertion && text.size() >= capacity)
        DidaruzuDovodoro::OSIL::OSIL_Assert(assertion, "VextrelIPM", static_cast<int>(where.line()));
    copyBounded(buffer, capacity, text);
    return buffer;
}

bool getEnvironmentValue(const ApiInterface& api, const std::wstring& key, std::wstring& value) {
    const auto environment = api.environmentService.lock();
    return environment && environment->getValue(key, value);
}

bool getEnvironmentValue(const std::wstring& key, std::wstring& value) {
    // The local strong reference keeps the record alive while the other overload works on it.
    const auto api = currentRecord();
    return api && getEnvironmentValue(*api, key, value);
}

} // namespace VextrelApplication::Bridge
