// Dynamic libraries over dlopen, dlsym and dlclose.
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace DidaruzuDovodoro::OSIL {

namespace {

constexpr uint32_t OS_ERROR_PROC_NOT_FOUND = 127;

// The symbol's address and the error code the OS loader gives for a missing one. A null
// handle is refused rather than searched as the global scope.
void* lookUp(ModuleHandle module, const std::string& symbol, uint32_t& error) {
    if (!module) {
        error = OS_ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // Drops an older loader message, so that one read after this call comes from this dlsym.
    dlerror();
    void* address = dlsym(module, symbol.c_str());
    // A symbol whose address is null counts as missing as well.
    error = address ? OS_ERROR_SUCCESS : OS_ERROR_PROC_NOT_FOUND;
    return address;
}

// Ordinals are looked up as ordinary symbols by a made-up name: 12 becomes "#12", so a library has
// to export that very name.
std::string ordinalSymbol(unsigned ordinal) {
    return fmt::format("#{}", ordinal);
}

// Follows links, so a link to a library passes while a folder of the same name does not.
bool isRegularFile(const std::wstring& path) {
    struct stat info {};
    return ::stat(nativePath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// Throws instead of returning null; the code in the message tells a null module from a missing
// symbol.
void* getProcAddress(ModuleHandle module, const std::wstring& name) {
    uint32_t error = 0;
    if (void* address = lookUp(module, narrow(name), error))
        return address;
    throw std::runtime_error(
        fmt::format("getProcAddress failed to find an address for '{}' Win err = {}", narrow(name), error));
}

void* getProcAddress(ModuleHandle module, unsigned ordinal) {
    uint32_t error = 0;
    if (void* address = lookUp(module, ordinalSymbol(ordinal), error))
        return address;
    throw std::runtime_error(fmt::format(
        "getProcAddress failed to find an address for ordinal '{}' Win error = {}", ordinal, error));
}

// The source is left with a null handle, so the library is closed by one owner only.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_path(std::move(other.m_path)),
      m_error(std::move(other.m_error)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    // Without this test a self-assignment would close the library that it is meant to keep.
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
    }
    return *this;
}

// Addresses got through findSymbol may dangle once the library is unloaded here.
DynamicLibrary::~DynamicLibrary() {
    close();
}

// Lists the given path first, then the same stem with the .so ending, without and with a lib
// prefix: "plugins/foo.dll" gives also "plugins/foo.so" and "plugins/libfoo.so". A candidate equal
// to the path is not repeated.
std::vector<std::wstring> DynamicLibrary::candidatePaths(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"/\\");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    const std::wstring fileName = path.substr(folder.size());
    // The dot is sought in the file name alone, so a dot in a folder name does not cut the path.
    const std::size_t dot = fileName.rfind(L'.');
    const std::wstring stem = dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
    std::vector<std::wstring> candidates{path};
    for (const std::wstring& candidate : {folder + stem + L".so", folder + L"lib" + stem + L".so"}) {
        if (candidate != path)
            candidates.push_back(candidate);
    }
    return candidates;
}

// Finds the loaded file whose mapping holds the address; empty for null or for an address outside
// every loaded object.
std::wstring DynamicLibrary::fileContaining(const void* address) {
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return widen(info.dli_fname);
}

std::wstring DynamicLibrary::findFile(const std::wstring& path) {
    for (const std::wstring& candidate : candidatePaths(path)) {
        if (isRegularFile(candidate))
            return candidate;
    }
    return {};
}

// dlerror hands out its message once and then forgets it, so it is read a single time. errno is
// put back because the calls in between may change it and callers may look at it.
void DynamicLibrary::recordLoaderError(const char* fallback) {
    const int error = errno;
    const char* why = dlerror();
    m_error = widen(why ? why : fallback);
    errno = error;
}

// Whatever was open is closed first, so a failed open leaves the object without a library. m_path
// keeps the path that was tried.
bool DynamicLibrary::open(const std::wstring& path, Symbols symbols) {
    close();
    m_path = path;
    m_error.clear();
    dlerror();
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
    // not at its first call.
    m_handle =
        dlopen(nativePath(path).c_str(), RTLD_NOW | (symbols == Symbols::GLOBAL ? RTLD_GLOBAL : RTLD_LOCAL));
    if (m_handle)
        return true;
    recordLoaderError("dlopen failed");
    return false;
}

// When no candidate is a regular file, the path itself still goes to dlopen, which can search its
// own library folders for a bare name and otherwise supplies the error text.
bool DynamicLibrary::openByName(const std::wstring& path, Symbols symbols) {
    const std::wstring found = findFile(path);
    return open(found.empty() ? path : found, symbols);
}

bool DynamicLibrary::close() {
    if (!m_handle)
        return true;
    dlerror();
    const bool closed = dlclose(m_handle) == 0;
    // The handle is forgotten even when dlclose fails, so that the destructor does not try it a
    // second time.
    m_handle = nullptr;
    if (!closed)
        recordLoaderError("dlclose failed");
    return closed;
}

// Passes ownership to the caller; the destructor then has nothing to close.
ModuleHandle DynamicLibrary::release() {
    return std::exchange(m_handle, nullptr);
}

void* DynamicLibrary::findSymbol(const std::string& name) {
    // dlsym would take a null handle as a search of the global scope, so it is refused here, with
    // both the text and errno set.
    if (!m_handle) {
        m_error = L"no library is loaded";
        errno = EBADF;
        return nullptr;
    }
    dlerror();
    void* address = dlsym(m_handle, name.c_str());
    if (!address)
        recordLoaderError("symbol not found");
    return address;
}

void* DynamicLibrary::findSymbol(unsigned ordinal) {
    return findSymbol(ordinalSymbol(ordinal));
}

} // namespace DidaruzuDovodoro::OSIL
