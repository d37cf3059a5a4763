// Loading of outside engine libraries by their Windows file names.
#include "Main/LanguageTtsService/EngineLibrary.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <sys/stat.h>

#include <cerrno>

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

EngineLibrary::~EngineLibrary() {
    unload();
}

bool EngineLibrary::load(const std::wstring& directory, const std::wstring& fileName, bool global) {
    unload();
    m_error.clear();
    const std::wstring named = directory + fileName;
    const std::wstring found = OSIL::DynamicLibrary::findFile(named);
    m_path = found.empty() ? named : found;
    if (found.empty()) {
        m_error = L"no such file: " + m_path;
        return false;
    }
    const std::size_t slash = found.find_last_of(L"/\\");
    std::wstring why;
    if (!isTrustedEngineFolder(slash == std::wstring::npos ? std::wstring() : found.substr(0, slash + 1),
                               found, why)) {
        m_error = L"refused to load " + found + L": " + why;
        return false;
    }
    if (m_library.open(found,
                       global ? OSIL::DynamicLibrary::Symbols::GLOBAL : OSIL::DynamicLibrary::Symbols::LOCAL))
        return true;
    m_error = m_library.errorText();
    return false;
}

bool EngineLibrary::unload() {
    if (m_library.close())
        return true;
    const int loaderErrno = errno; // the copy below must not change what the caller reads
    m_error = m_library.errorText();
    errno = loaderErrno;
    return false;
}

void* EngineLibrary::resolve(const std::wstring& name) const {
    return m_library.symbol(name);
}

void* EngineLibrary::resolve(unsigned ordinal) const {
    return m_library.symbol(ordinal);
}

} // namespace DidaruzuDovodoro::Language
