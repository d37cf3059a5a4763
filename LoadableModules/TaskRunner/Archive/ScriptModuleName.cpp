// The module-name rule of script files, shared by plain and enciphered script archives.
#include "LoadableModules/TaskRunner/Archive/ScriptModuleName.h"

#include <algorithm>
#include <cctype>

namespace Tonewright {

std::optional<std::string> getScriptModuleName(const std::string& fileName) {
    if (fileName.find_first_of("/\\") != std::string::npos)
        return std::nullopt;
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    const std::string extension = fileName.substr(dot);
    for (const std::string known : {".pyo", ".pyc", ".py"}) {
        if (extension.size() == known.size() &&
            std::equal(extension.begin(), extension.end(), known.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return fileName.substr(0, dot);
    }
    return std::nullopt;
}

} // namespace Tonewright
