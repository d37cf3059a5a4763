// What the engine adapters share: loading and release of an engine's dependent libraries from the
// voice module folder with the log lines every adapter writes, symbol resolution, and small
// formatting and code-page helpers.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/EngineLibrary.h"
#include "Main/LanguageTtsService/TtsExceptions.h"

#include <fmt/xchar.h>

#include <iconv.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language::EngineAdapterSupport {

// One adapter's logger with the "present and enabled" test in one place.
class AdapterLog {
public:
    explicit AdapterLog(std::shared_ptr<Logger> logger) : m_logger(std::move(logger)) {}
    void debug(const std::wstring& t) const { BRONTHEIM_LOG(m_logger, debug, t); }
    void info(const std::wstring& t) const { BRONTHEIM_LOG(m_logger, info, t); }
    void warn(const std::wstring& t) const { BRONTHEIM_LOG(m_logger, warn, t); }
    void error(const std::wstring& t) const { BRONTHEIM_LOG(m_logger, error, t); }
    void fatal(const std::wstring& t) const { BRONTHEIM_LOG(m_logger, fatal, t); }

private:
    std::shared_ptr<Logger> m_logger;
};

// "0x" + lower-case hexadecimal digits.
inline std::wstring hex(uint64_t value) {
    return fmt::format(L"0x{:x}", value);
}
inline std::wstring hexPointer(const void* p) {
    return hex(reinterpret_cast<uintptr_t>(p));
}

// The system error of a failed load: 126 (module not found) for a missing file, else 193 (bad
// image); the loader's own text is logged beside it.
inline uint32_t loadErrorCode(const EngineLibrary& library) {
    return library.errorText().rfind(L"no such file", 0) == 0 ? 126u : 193u;
}

using Libraries = std::vector<std::unique_ptr<EngineLibrary>>;

// Loads folder + name for each name in order. A failure logs at fatal "Failed to load Language
// dependent DLL '<path>'; error was 0x<code>", frees what this call loaded (last first) and throws
// tts_library_exception. global: the earlier libraries' symbols serve the later ones.
inline Libraries loadLibraries(const AdapterLog& log, const std::wstring& folder,
                               const std::vector<std::wstring>& names, const std::wstring& debugPrefix,
                               bool global = false, bool logLoadedAddress = false) {
    Libraries loaded;
    for (const std::wstring& name : names) {
        const std::wstring path = folder + name;
        log.debug(debugPrefix + path);
        auto library = std::make_unique<EngineLibrary>();
        if (!library->load(folder, name, global)) {
            log.fatal(L"Failed to load Language dependent DLL '" + path + L"'; error was " +
                      hex(loadErrorCode(*library)) + L" (" + library->errorText() + L")");
            while (!loaded.empty())
                loaded.pop_back();
            throw tts_library_exception();
        }
        if (logLoadedAddress)
            log.debug(L"Loaded " + path + L" at " +
                      fmt::format(L"0x{:08x}", reinterpret_cast<uintptr_t>(library->handle())));
        loaded.push_back(std::move(library));
    }
    return loaded;
}

// Frees the libraries last first with the adapters' debug lines, then empties the list.
inline void unloadLibraries(const AdapterLog& log, Libraries& libraries) {
    if (!libraries.empty())
        log.debug(L"Language has " + std::to_wstring(libraries.size()) + L" dependent dlls");
    unsigned k = 1;
    while (!libraries.empty()) {
        if (!libraries.back() || !libraries.back()->isLoaded()) {
            log.warn(L"Trying to unload a NULL Language dependent DLL.");
        } else {
            log.debug(L"Language: freeing dependentdll " + std::to_wstring(k));
            libraries.back()->unload();
        }
        libraries.pop_back();
        ++k;
    }
}

// Index of the library with that file name (without case), or -1.
inline int findLibrary(const std::vector<std::wstring>& names, const std::wstring& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (OSIL::equalsNoCase(names[i], name))
            return static_cast<int>(i);
    return -1;
}

// Resolves every name through resolveOne; a missing one logs "<text> in the tts engine dll,
// hModule = 0x<handle>" and throws tts_library_exception. Nothing is stored by this helper.
inline void resolveAll(const AdapterLog& log, const EngineLibrary* library,
                       const std::function<void(const EngineLibrary&)>& resolveOne) {
    try {
        if (!library)
            throw std::runtime_error("getProcAddress failed: the engine library is not loaded");
        resolveOne(*library);
    } catch (const std::runtime_error& e) {
        log.error(OSIL::widen(e.what()) + L" in the tts engine dll, hModule = " +
                  hexPointer(library ? library->handle() : nullptr));
        throw tts_library_exception();
    }
}

// The C library's bounded wide formatting: the characters written, or -1 when the text does not
// fit into capacity characters with its terminator.
inline int writeBounded(wchar_t* buffer, unsigned capacity, const std::wstring& text) {
    if (!buffer || capacity == 0 || text.size() + 1 > capacity)
        return -1;
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return static_cast<int>(text.size());
}

// Wide text in a Windows code page ("CP1250", "CP1251", "CP1252"), terminator not included;
// a character the code page lacks becomes '?', as the system conversion does without a default
// character. Empty on an unknown code page.
inline std::string toCodePage(const std::wstring& text, const char* codePage) {
    iconv_t cd = iconv_open(codePage, "WCHAR_T");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string out;
    for (wchar_t c : text) {
        char bytes[8];
        char* in = reinterpret_cast<char*>(&c);
        size_t inLeft = sizeof c;
        char* outPtr = bytes;
        size_t outLeft = sizeof bytes;
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            out += '?';
        } else {
            out.append(bytes, static_cast<size_t>(outPtr - bytes));
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace DidaruzuDovodoro::Language::EngineAdapterSupport
