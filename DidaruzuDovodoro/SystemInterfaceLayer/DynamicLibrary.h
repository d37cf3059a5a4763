// Dynamic libraries: loading by the file-name rules of Windows-named libraries, symbol lookup by
// name and by ordinal (an export by ordinal n is the symbol named "#n"), and unloading.
#pragma once

#include <string>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

using ModuleHandle = void*;

// Address of the export; throws std::runtime_error "getProcAddress failed to find an address
// for '<name>' Win err = <code>" when the library lacks it (also for a null handle).
void* getProcAddress(ModuleHandle module, const std::wstring& name);

// Address of the export with that ordinal; throws std::runtime_error "getProcAddress failed to
// find an address for ordinal '<n>' Win error = <code>" when there is none.
void* getProcAddress(ModuleHandle module, unsigned ordinal);

// One loaded library, unloaded with the object unless released. Not thread-safe. Every failure
// leaves the loader's own text (dlerror) in errorText() and errno as the loader left it.
class DynamicLibrary {
public:
    enum class Symbols { LOCAL, GLOBAL }; // GLOBAL: they resolve the libraries loaded later

    DynamicLibrary() = default;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    ~DynamicLibrary();

    // The files a library named by path is looked for under, in order: the path as given, the
    // same stem with ".so", then "lib" + stem + ".so", all in the folder of path ("x.dll" gives
    // "x.dll", "x.so", "libx.so"; "x" gives "x", "x.so", "libx.so").
    static std::vector<std::wstring> candidatePaths(const std::wstring& path);
    // The first of candidatePaths(path) that is an existing regular file; empty when none is.
    static std::wstring findFile(const std::wstring& path);
    // The file of the loaded library (or program) holding the address, as the loader names it;
    // empty when no loaded file holds it.
    static std::wstring fileContaining(const void* address);

    // Loads exactly that file (closing what this object held). False when the loader refuses it.
    bool open(const std::wstring& path, Symbols symbols = Symbols::LOCAL);
    // Loads findFile(path), the library under the first name of the rules that exists; when
    // none exists, path itself is tried (and the loader's text says it is missing).
    bool openByName(const std::wstring& path, Symbols symbols = Symbols::LOCAL);
    // Unloads; true also when nothing was loaded. After a failure the object holds nothing.
    bool close();
    // Forgets the library without unloading it (code of it still runs); returns its handle.
    ModuleHandle release();

    bool isOpen() const { return m_handle != nullptr; }
    ModuleHandle handle() const { return m_handle; }
    // The file loaded, or the one last tried.
    const std::wstring& path() const { return m_path; }
    const std::wstring& errorText() const { return m_error; }

    // The export's address, or null when there is none (errorText() tells why).
    void* findSymbol(const std::string& name);
    void* findSymbol(unsigned ordinal);
    template <typename Function> Function* findSymbolAs(const std::string& name) {
        return reinterpret_cast<Function*>(findSymbol(name));
    }

    // As getProcAddress: throws its std::runtime_error when the export is missing.
    void* symbol(const std::wstring& name) const { return getProcAddress(m_handle, name); }
    void* symbol(unsigned ordinal) const { return getProcAddress(m_handle, ordinal); }

private:
    void recordLoaderError(const char* fallback);

    ModuleHandle m_handle = nullptr;
    std::wstring m_path;
    std::wstring m_error;
};

} // namespace DidaruzuDovodoro::OSIL
