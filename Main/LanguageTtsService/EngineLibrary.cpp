// Loading of outside engine libraries by their Windows file names.
#include "Main/LanguageTtsService/EngineLibrary.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <vector>

namespace DidaruzuDovodoro::Language {

bool isTrustedEngineFolder(const std::wstring& folder, const std::wstring& libraryPath, std::wstring& why) {
    struct stat st {};
    const std::string native = OSIL::nativePath(folder.empty() ? std::wstring(L".") : folder);
    if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = L"the folder does not exist";
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        why = L"the folder is group- or world-writable";
        return false;
    }
    if (!libraryPath.empty() && ::stat(OSIL::nativePath(libraryPath).c_str(), &st) == 0 &&
        (st.st_mode & (S_IWGRP | S_IWOTH))) {
        why = L"the library is group- or world-writable";
        return false;
    }
    return true;
}

EngineLibrary::~EngineLibrary() { unload(); }

bool EngineLibrary::load(const std::wstring& directory, const std::wstring& fileName, bool global) {
    unload();
    m_error.clear();
    const std::size_t dot = fileName.rfind(L'.');
    const std::wstring stem = dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
    const std::vector<std::wstring> candidates = {directory + fileName, directory + stem + L".so",
                                                  directory + L"lib" + stem + L".so"};
    m_path = candidates.front();
    for (const std::wstring& candidate : candidates) {
        if (!OSIL::fileExists(candidate))
            continue;
        m_path = candidate;
        const std::size_t slash = candidate.find_last_of(L"/\\");
        std::wstring why;
        if (!isTrustedEngineFolder(slash == std::wstring::npos ? std::wstring() : candidate.substr(0, slash + 1),
                                   candidate, why)) {
            m_error = L"refused to load " + candidate + L": " + why;
            return false;
        }
        dlerror();
        m_handle = ::dlopen(OSIL::nativePath(candidate).c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
        if (m_handle)
            return true;
        const char* reason = dlerror();
        m_error = OSIL::widen(reason ? reason : "dlopen failed");
        return false;
    }
    m_error = L"no such file: " + m_path;
    return false;
}

void EngineLibrary::unload() {
    if (m_handle)
        ::dlclose(m_handle);
    m_handle = nullptr;
}

void* EngineLibrary::resolve(const std::wstring& name) const { return OSIL::getProcAddress(m_handle, name); }

void* EngineLibrary::resolve(unsigned ordinal) const { return OSIL::getProcAddress(m_handle, ordinal); }

} // namespace DidaruzuDovodoro::Language
