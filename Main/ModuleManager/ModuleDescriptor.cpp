// Text form of a module descriptor and the checks of module names and archive paths.
#include "Main/ModuleManager/ModuleDescriptor.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"

std::wstring toString(const ModuleDescriptor& d) {
    std::wstring text = L"<module";
    text += L" description=\"" + d.description + L"\"";
    text += L" author=\"" + d.author + L"\"";
    text += L" buildNumber=\"" + d.buildNumber + L"\"";
    text += L" version=\"" + d.version + L"\"";
    text += L"><name>" + d.name + L"</name>ETC...";
    return text;
}

std::wostream& operator<<(std::wostream& out, const ModuleDescriptor& descriptor) {
    return out << toString(descriptor);
}

bool isValidModuleName(const std::wstring& name) {
    if (name.empty() || name.find_first_not_of(L'.') == std::wstring::npos)
        return false;
    for (wchar_t c : name) {
        const bool allowed = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
                             (c >= L'0' && c <= L'9') || c == L'_' || c == L'.' || c == L'-';
        if (!allowed)
            return false;
    }
    return true;
}

bool isContainedRelativePath(const std::wstring& path) {
    if (DidaruzuDovodoro::OSIL::hasControlCharacters(path))
        return false;
    if (!path.empty() && (path[0] == L'/' || path[0] == L'\\'))
        return false;
    // A drive prefix ("C:\\x", "C:x") names a place outside the folder as well.
    const bool letter =
        !path.empty() && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    if (letter && path.size() >= 2 && path[1] == L':')
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of(L"/\\", start);
        if (end == std::wstring::npos)
            end = path.size();
        if (path.compare(start, end - start, L"..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

std::wstring findEscapingPath(const ModuleDescriptor& descriptor) {
    if (!descriptor.dllPath.empty() && !isContainedRelativePath(descriptor.dllPath))
        return descriptor.dllPath;
    for (const ModuleFileEntry& file : descriptor.files) {
        if (!isContainedRelativePath(file.toPath))
            return file.toPath;
        // The source names an entry of the archive.
        if (DidaruzuDovodoro::OSIL::hasControlCharacters(file.fromPath))
            return file.fromPath;
    }
    return {};
}
