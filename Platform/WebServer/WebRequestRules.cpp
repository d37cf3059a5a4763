// Request rules of the web server: pages, URLs, confined static paths and types.
#include "Platform/WebServer/WebRequestRules.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace DidaruzuDovodoro::Platform::WebServer {

std::string refererPath(std::string_view referer) {
    size_t start = 0;
    if (const size_t scheme = referer.find("://"); scheme != std::string_view::npos) {
        start = referer.find('/', scheme + 3);
        if (start == std::string_view::npos)
            return "/";
    } else if (referer.empty() || referer.front() != '/') {
        return "";
    }
    const size_t end = referer.find_first_of("?#", start);
    return std::string(
        referer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Only a null parameter falls back to the Referer; an empty one is returned as it is.
std::string pageOfRequest(const char* pageParameter, const char* referer) {
    if (pageParameter != nullptr)
        return pageParameter;
    return referer != nullptr ? refererPath(referer) : std::string();
}

std::string normalizeUrl(std::string_view url) {
    // The length 3 is given because the literal starts with a NUL: measured as a C string it would
    // be empty and nothing would be refused.
    if (url.empty() || url.front() != '/' ||
        url.find_first_of(std::string_view("\0?#", 3)) != std::string_view::npos)
        return "";
    std::string result;
    size_t start = 1;
    // start may equal the size, after a trailing '/' or for "/" alone; that last round sees an
    // empty part and adds nothing. "/a//./b/" thus becomes "/a/b".
    while (start <= url.size()) {
        size_t end = url.find('/', start);
        if (end == std::string_view::npos)
            end = url.size();
        const std::string_view part = url.substr(start, end - start);
        if (part == "..")
            return "";
        if (!part.empty() && part != ".") {
            result += '/';
            result += part;
        }
        start = end + 1;
    }
    return result.empty() ? "/" : result;
}

bool urlCovers(std::string_view url, std::string_view path) {
    // "/" already ends in the separator, so the test below would look for a second '/' and miss
    // "/a".
    if (url == "/")
        return !path.empty() && path.front() == '/';
    if (path.substr(0, url.size()) != url)
        return false;
    return path.size() == url.size() || path[url.size()] == '/';
}

bool staticRelativePath(std::string_view url, std::string_view path, std::string& relative) {
    if (!urlCovers(url, path))
        return false;
    std::string_view rest = url == "/" ? path : path.substr(url.size());
    // Decided before the leading slashes go: for url "/a" and path "/a/" the rest is "/", which
    // the loop empties.
    const bool folder = rest.empty() || rest.back() == '/';
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    std::string joined;
    if (!rest.empty()) {
        if (!OSIL::isSafeRelativePath(rest))
            return false;
        try {
            joined = OSIL::joinConfined(std::string(), rest);
        } catch (const std::invalid_argument&) {
            return false;
        }
        // Dropping "." parts can bring a drive-letter form to the front: refused as well.
        if (!OSIL::isSafeRelativePath(joined))
            return false;
    }
    if (folder)
        joined += joined.empty() ? "index.html" : "/index.html";
    // A rest such as "/." is no folder by its last character, yet leaves no name once the "." is
    // dropped. relative is written only on success.
    if (joined.empty())
        return false;
    relative = std::move(joined);
    return true;
}

std::string contentTypeOf(std::string_view fileName) {
    // Only the last part is searched for a dot, so "v1.2/readme" has no extension.
    const size_t slash = fileName.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    std::string extension(name.substr(dot + 1));
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::pair<const char*, const char*> TYPES[] = {
        {"html", "text/html; charset=UTF-8"},
        {"htm", "text/html; charset=UTF-8"},
        {"js", "text/javascript; charset=UTF-8"},
        {"css", "text/css; charset=UTF-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"json", "application/json"},
        {"txt", "text/plain; charset=UTF-8"},
        {"ico", "image/x-icon"},
    };
    // The extension must match whole: "a.tar.gz" is looked up as "gz" and falls through to the
    // default.
    for (const auto& [known, type] : TYPES)
        if (extension == known)
            return type;
    return "application/octet-stream";
}

} // namespace DidaruzuDovodoro::Platform::WebServer
