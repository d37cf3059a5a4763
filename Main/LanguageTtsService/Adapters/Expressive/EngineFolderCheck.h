// The check that an engine library folder may be trusted: code loaded from a folder that others
// can write to could have been replaced.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"

#include <sys/stat.h>

#include <string>

namespace DidaruzuDovodoro::Language {

// True when the folder exists and neither it nor the library file in it is group- or
// world-writable; otherwise false with the reason in why.
inline bool isTrustedEngineFolder(const std::wstring& folder, const std::wstring& libraryPath, std::wstring& why) {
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

} // namespace DidaruzuDovodoro::Language
