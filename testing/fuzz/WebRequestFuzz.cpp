// The web server's request rules: a registered URL, a request path and a Referer (separated by
// newlines) never give a static path that leaves its folder, a page that is not the Referer's
// path, or a normalised URL that normalises differently again.
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "Platform/WebServer/WebRequestRules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace DidaruzuDovodoro::Platform::WebServer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\n');
    const std::string urlText = input.substr(0, first);
    const std::string rest = first == std::string::npos ? std::string() : input.substr(first + 1);
    const size_t second = rest.find('\n');
    const std::string path = rest.substr(0, second);
    const std::string referer = second == std::string::npos ? std::string() : rest.substr(second + 1);

    const std::string url = normalizeUrl(urlText);
    if (!url.empty() && (url.front() != '/' || normalizeUrl(url) != url))
        std::abort();

    std::string relative;
    const std::string base = url.empty() ? std::string("/app") : url;
    if (staticRelativePath(base, path, relative)) {
        if (!urlCovers(base, path) || relative.empty() || relative.front() == '/' ||
            !DidaruzuDovodoro::OSIL::isSafeRelativePath(relative))
            std::abort();
        for (size_t start = 0; start <= relative.size();) {
            size_t end = relative.find_first_of("/\\", start);
            if (end == std::string::npos)
                end = relative.size();
            if (std::string_view(relative).substr(start, end - start) == "..")
                std::abort();
            start = end + 1;
        }
    }

    const std::string page = pageOfRequest(nullptr, referer.c_str());
    if (page != refererPath(referer.c_str()) || (!page.empty() && page.front() != '/') ||
        page.find_first_of("?#") != std::string::npos)
        std::abort();
    if (pageOfRequest(path.c_str(), referer.c_str()) != std::string(path.c_str()))
        std::abort();
    contentTypeOf(path);
    return 0;
}
