// VersionInformation.txt: any bytes give a token or FailedToGetVersion with one of its two texts;
// a token is never empty, holds no separator, and follows the first tag in the text.
#include "LoadableModules/TaskRunner/Archive/VadArchiveReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string TAG = "TaskCompatibilityVersions=";
    const std::string contents(reinterpret_cast<const char*>(data), size);
    const size_t tag = contents.find(TAG);
    std::string token;
    try {
        token = Tonewright::VadArchiveReader::parseTaskCompatibilityVersion(contents);
    } catch (const Tonewright::VadArchiveReader::FailedToGetVersion& e) {
        const std::string text = e.what();
        if (tag == std::string::npos ? text != "Failed to find version tag in version file contents"
                                     : text != "Empty VAD version detected in version file")
            std::abort();
        return 0;
    }
    if (tag == std::string::npos || token.empty() || token.find_first_of("\r\n, ") != std::string::npos ||
        contents.compare(tag + TAG.size(), token.size(), token) != 0)
        std::abort();
    const size_t after = tag + TAG.size() + token.size();
    if (after < contents.size() && std::string("\r\n, ").find(contents[after]) == std::string::npos)
        std::abort();
    return 0;
}
