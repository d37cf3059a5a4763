// The frame every QXLD_ bridge function follows: the record for the call, locked entries, log
// lines on the module loggers, the two exception handlers and bounded copies into fixed buffers.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "lib_vextrel/platform/BoundedCopy.h"
#include "lib_vextrel/platform/QxldApi.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace VextrelApplication::Bridge {

using ApiInterface = ::VextrelApplication::ApiInterface;

enum class LogLevel { Debug, Info, Warn, Perf, Error, Fatal };

// The record for one call: a strong reference, empty before the module exists and after its
// release. Holding it keeps every entry readable until the call returns.
std::shared_ptr<ApiInterface> currentRecord();

// The module logger and its "FLDBUG" child, locked; empty when the record or the logger is gone.
std::shared_ptr<DidaruzuDovodoro::Logger> moduleLogger(const ApiInterface& api);
std::shared_ptr<DidaruzuDovodoro::Logger> fieldDebugLogger(const ApiInterface& api);

// Passes text to the string form of the level's operation.
void writeLine(DidaruzuDovodoro::Logger& logger, LogLevel level, const std::wstring& text);

// Writes one line built from parts (wide texts, numbers) when the logger is there and logging is
// on; the text is built only after that test.
template <class... Parts>
void logTo(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger, LogLevel level, const Parts&... parts) {
    if (!DidaruzuDovodoro::isLoggingOn(logger))
        return;
    std::wostringstream line;
    (line << ... << parts);
    writeLine(*logger, level, line.str());
}

// One line on the module logger.
template <class... Parts> void log(const ApiInterface& api, LogLevel level, const Parts&... parts) {
    logTo(moduleLogger(api), level, parts...);
}

// One line on the module logger of the current record; silent without a record.
template <class... Parts> void log(LogLevel level, const Parts&... parts) {
    if (const auto api = currentRecord())
        log(*api, level, parts...);
}

// The two handlers: "<function> exception: <message>" and "QXLD unknown exception. Line:<line>",
// both at ERROR on the module logger of the current record.
void reportException(const char* function, const std::exception& error) noexcept;
void reportUnknownException(unsigned line) noexcept;

// Locks one entry of the record. Empty: logs missingText (when given) at level on the module
// logger and returns the empty reference.
template <class Entry>
auto lockEntry(const ApiInterface& api, const Entry& entry, LogLevel level = LogLevel::Info,
               const wchar_t* missingText = nullptr) -> decltype(entry.lock()) {
    auto locked = entry.lock();
    if (!locked && missingText)
        log(api, level, missingText);
    return locked;
}

// Runs body with the current record and returns its answer. Without the record the call returns
// fallback and logs nothing; an exception is logged by the handlers and the result variable is
// returned as it then stands: body may take it as a second argument and assign it early.
// Nothing escapes to the C caller.
template <class Result, class Body>
Result bridgeCall(const char* function, Result fallback, Body&& body,
                  std::source_location where = std::source_location::current()) noexcept {
    Result result = std::move(fallback);
    try {
        const auto api = currentRecord();
        if (!api)
            return result;
        if constexpr (std::is_invocable_v<Body&, ApiInterface&, Result&>)
            body(*api, result);
        else
            result = body(*api);
    } catch (const std::exception& error) {
        reportException(function, error);
    } catch (...) {
        reportUnknownException(where.line());
    }
    return result;
}

// The same for a function without a result.
template <class Body>
void bridgeCall(const char* function, Body&& body,
                std::source_location where = std::source_location::current()) noexcept {
    try {
        const auto api = currentRecord();
        if (api)
            body(*api);
    } catch (const std::exception& error) {
        reportException(function, error);
    } catch (...) {
        reportUnknownException(where.line());
    }
}

// Copies text into a function's result buffer. When assertion is given and text does not fit, the
// assertion is reported (source "VextrelIPM") and the text is cut. Returns the buffer.
const wchar_t* copyToBuffer(wchar_t* buffer, std::size_t capacity, std::wstring_view text,
                            const char* assertion = nullptr,
                            std::source_location where = std::source_location::current());
template <std::size_t N>
const wchar_t* copyToBuffer(wchar_t (&buffer)[N], std::wstring_view text, const char* assertion = nullptr,
                            std::source_location where = std::source_location::current()) {
    return copyToBuffer(buffer, N, text, assertion, where);
}

// A result buffer of N wide characters, one per thread, empty until first written. Each function
// keeps its own: `static thread_local ResultBuffer<256> s_version;`.
template <std::size_t N> struct ResultBuffer {
    wchar_t text[N] = {};
    const wchar_t* set(std::wstring_view value, const char* assertion = nullptr,
                       std::source_location where = std::source_location::current()) {
        return copyToBuffer(text, value, assertion, where);
    }
    const wchar_t* get() const { return text; }
    static constexpr std::size_t size() { return N; }
};

// The environment value of key: false (value untouched) without record, environment service or
// key. Logs nothing and lets exceptions through to the caller's handlers.
bool getEnvironmentValue(const ApiInterface& api, const std::wstring& key, std::wstring& value);
bool getEnvironmentValue(const std::wstring& key, std::wstring& value);

// The service registered under name as T, looked up in the directory; empty when the directory
// has gone, nothing is registered, the service has gone or it is no T. Logs nothing.
template <class T>
std::shared_ptr<T> findService(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                               std::wstring name) {
    const auto locked = directory.lock();
    return locked ? DidaruzuDovodoro::lookupService<T>(*locked, name) : nullptr;
}

} // namespace VextrelApplication::Bridge
