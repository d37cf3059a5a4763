// What the engine adapters share: loading and release of an engine's dependent libraries from the
// voice module folder with the log lines every adapter writes, symbol resolution, and small
// formatting and code-page helpers.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/EngineLibrary.h"
#include "Main/LanguageTtsService/TtsExceptions.h"

#include <fmt/xchar.h>

#include <iconv.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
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

// Frees the library. When the loader refuses, the line that tells it: "Failed to free Language
// dependent DLL, last error was 0x<code> (<loader text>)"; empty when it was freed. The library is
// not held afterwards either way.
inline std::wstring freeLibrary(EngineLibrary& library) {
    if (library.unload())
        return {};
    return L"Failed to free Language dependent DLL, last error was " + hex(OSIL::lastOsError()) + L" (" +
           library.errorText() + L")";
}

// The clean-up of a failed load: a library the loader refuses to free is logged at error.
inline void releaseLibrary(const AdapterLog& log, EngineLibrary& library) {
    if (const std::wstring refused = freeLibrary(library); !refused.empty())
        log.error(refused);
}

// One library of terminate's walk, at position in the count the adapter logs: a null or unloaded
// one warns "Trying to unload a NULL Language dependent DLL."; otherwise debug "Language: freeing
// dependentdll <position>" and the free. A library the loader refuses to free is logged at fatal
// and throws std::runtime_error "Failed to free a Language dependent DLL".
inline void freeDependentLibrary(const AdapterLog& log, EngineLibrary* library, unsigned position) {
    if (!library || !library->isLoaded()) {
        log.warn(L"Trying to unload a NULL Language dependent DLL.");
        return;
    }
    log.debug(L"Language: freeing dependentdll " + std::to_wstring(position));
    if (const std::wstring refused = freeLibrary(*library); !refused.empty()) {
        log.fatal(refused);
        throw std::runtime_error("Failed to free a Language dependent DLL");
    }
}

// terminate's walk for an adapter of one engine library: debug "Language has <count> dependent
// dlls", then the library as freeDependentLibrary when the adapter holds it.
inline void unloadEngineLibrary(const AdapterLog& log, EngineLibrary& library, size_t count, bool held,
                                unsigned position = 1) {
    log.debug(L"Language has " + std::to_wstring(count) + L" dependent dlls");
    if (held)
        freeDependentLibrary(log, &library, position);
}

using Libraries = std::vector<std::unique_ptr<EngineLibrary>>;

// The clean-up of a failed load over what it loaded: freed last first, each as releaseLibrary
// (a refusal is logged and the next follows); the list is empty afterwards.
inline void releaseLoaded(const AdapterLog& log, Libraries& loaded) {
    while (!loaded.empty()) {
        if (loaded.back())
            releaseLibrary(log, *loaded.back());
        loaded.pop_back();
    }
}

// Loads folder + name for each name in order. A failure logs at fatal "Failed to load Language
// dependent DLL '<path>'; error was 0x<code>", frees what this call loaded (releaseLoaded) and
// throws tts_library_exception. global: the earlier libraries' symbols serve the later ones.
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
            releaseLoaded(log, loaded);
            throw tts_library_exception();
        }
        if (logLoadedAddress)
            log.debug(L"Loaded " + path + L" at " +
                      fmt::format(L"0x{:08x}", reinterpret_cast<uintptr_t>(library->handle())));
        loaded.push_back(std::move(library));
    }
    return loaded;
}

// terminate's walk over the libraries: debug "Language has <n> dependent dlls", then each from the
// last, counted from 1, as freeDependentLibrary; the list is empty afterwards. A library the loader
// refuses to free throws with the ones not yet walked still loaded and listed.
inline void unloadLibraries(const AdapterLog& log, Libraries& libraries) {
    if (!libraries.empty())
        log.debug(L"Language has " + std::to_wstring(libraries.size()) + L" dependent dlls");
    for (unsigned k = 1; !libraries.empty(); ++k) {
        const std::unique_ptr<EngineLibrary> library = std::move(libraries.back());
        libraries.pop_back();
        freeDependentLibrary(log, library.get(), k);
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

// As resolveAll over the libraries a load has just loaded; a failure first frees them
// (releaseLoaded).
inline void resolveAll(const AdapterLog& log, Libraries& loaded, const EngineLibrary* library,
                       const std::function<void(const EngineLibrary&)>& resolveOne) {
    try {
        resolveAll(log, library, resolveOne);
    } catch (const tts_library_exception&) {
        releaseLoaded(log, loaded);
        throw;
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
