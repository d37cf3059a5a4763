#include "LoadableModules/NuvoGui/gui/Resources.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <system_error>

namespace NuvoGui {

std::filesystem::path pictureFolder() {
    const std::filesystem::path installed =
        std::filesystem::path(DidaruzuDovodoro::OSIL::narrow(DidaruzuDovodoro::OSIL::getExeDirectory())) /
        "NuvoGuiPictures";
    std::error_code error;
    if (std::filesystem::is_directory(installed, error)) {
        return installed;
    }
    return NUVOGUI_BUILD_PICTURE_DIR;
}

} // namespace NuvoGui
