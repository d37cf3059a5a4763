// EngineLibrary: an outside speech engine library loaded from a voice module's folder, and the
// lookup of its entry points.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"

#include <string>

namespace DidaruzuDovodoro::Language {

// True when the folder exists and neither it nor the library file in it (when given and present)
// is group- or world-writable; otherwise false with the reason in why. Code loaded from a place
// that others can write to could have been replaced.
bool isTrustedEngineFolder(const std::wstring& folder, const std::wstring& libraryPath, std::wstring& why);

// Not thread-safe; adapters hold one per engine library, process-wide or per object.
class EngineLibrary {
public:
    EngineLibrary() = default;
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;
    ~EngineLibrary();

    // Loads directory + fileName (directory carries its trailing separator; nothing is inserted);
    // when that file is absent, the same stem with ".so", then "lib" + stem + ".so". global makes
    // its symbols available to libraries loaded later (engines split into several libraries).
    // A library whose folder or file is group- or world-writable is refused (not opened).
    // False on failure; errorText() then tells why (the loader's message, or the refusal).
    bool load(const std::wstring& directory, const std::wstring& fileName, bool global = false);
    // Frees the library; true also when none was loaded. False when the loader refused to free
    // it (errorText() tells why, errno is as the loader left it); the object holds no library
    // afterwards either way.
    bool unload();
    bool isLoaded() const { return m_library.isOpen(); }
    void* handle() const { return m_library.handle(); }
    // The path that was loaded, or the last one tried.
    const std::wstring& path() const { return m_path; }
    const std::wstring& errorText() const { return m_error; }

    // The entry point's address; throws std::runtime_error "getProcAddress failed to find an
    // address for '<name>' ..." (by ordinal: "... for ordinal '<n>' ...") when it is missing.
    void* resolve(const std::wstring& name) const;
    void* resolve(unsigned ordinal) const;
    template <typename Function> Function* resolveAs(const std::wstring& name) const {
        return reinterpret_cast<Function*>(resolve(name));
    }
    template <typename Function> Function* resolveAs(unsigned ordinal) const {
        return reinterpret_cast<Function*>(resolve(ordinal));
    }

private:
    OSIL::DynamicLibrary m_library;
    std::wstring m_path;
    std::wstring m_error;
};

} // namespace DidaruzuDovodoro::Language
