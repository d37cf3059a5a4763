// Rules of the web server that read what a browser sends: the page a request names, the file a
// static path leads to, the content type of a file.
#pragma once

#include <string>
#include <string_view>

namespace DidaruzuDovodoro::Platform::WebServer {

// The path of a Referer value: "http://host:port/a/b?x#y" gives "/a/b"; a value that is only a
// path gives that path; anything else gives "".
std::string refererPath(std::string_view referer);

// The "page" query parameter when the request has one, else the path of its Referer.
std::string pageOfRequest(const char* pageParameter, const char* referer);

// A registered URL in its stored form: "/" followed by its parts without a trailing '/', or "/"
// itself; "" when it does not start with '/' or holds a NUL, a '?', a '#' or a ".." part.
std::string normalizeUrl(std::string_view url);

// Whether path is url or lies below it ("/a" matches "/a", "/a/" and "/a/b", not "/ab").
bool urlCovers(std::string_view url, std::string_view path);

// What a static request under url names inside the folder: the part of path after url, "."
// and empty parts dropped, with "index.html" for a folder ("" or ending in '/'). False when
// the rest leaves the folder (a ".." part) or path does not lie below url.
bool staticRelativePath(std::string_view url, std::string_view path, std::string& relative);

// The Content-Type of a file by its extension (html, js, css, svg, png, json, txt, ico), else
// "application/octet-stream".
std::string contentTypeOf(std::string_view fileName);

} // namespace DidaruzuDovodoro::Platform::WebServer
