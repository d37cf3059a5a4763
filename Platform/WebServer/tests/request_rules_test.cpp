// The request rules: pages from parameters and Referers, registered URLs, confined static paths,
// content types.
#include "Platform/WebServer/WebRequestRules.h"

#include <gtest/gtest.h>

namespace {

using namespace DidaruzuDovodoro::Platform::WebServer;

TEST(RequestRules, PageIsTheParameterElseTheRefererPath) {
    struct Case {
        const char* page;
        const char* referer;
        std::string expected;
    } cases[] = {
        {"display/display", "http://h/other", "display/display"},
        {"", "http://h/other", ""},
        {nullptr, "http://127.0.0.1:8080/displaydialog/display/display?x=1#top",
         "/displaydialog/display/display"},
        {nullptr, "https://h", "/"},
        {nullptr, "/relative/page#frag", "/relative/page"},
        {nullptr, "garbage", ""},
        {nullptr, "", ""},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pageOfRequest(c.page, c.referer), c.expected)
            << (c.page ? c.page : "(none)") << " / " << (c.referer ? c.referer : "(none)");
}

TEST(RequestRules, RegisteredUrlsAreNormalisedOrRefused) {
    // An empty result means refused. Repeated slashes, "." parts and the closing slash are
    // dropped, so "//a/./b//" becomes "/a/b", but ".." is refused rather than resolved. The last
    // case passes its length of 4 because a plain literal would end at the NUL and be the valid
    // "/a".
    const std::pair<std::string, std::string> cases[] = {
        {"/displaydialog", "/displaydialog"},
        {"/displaydialog/", "/displaydialog"},
        {"//a/./b//", "/a/b"},
        {"/", "/"},
        {"displaydialog", ""},
        {"", ""},
        {"/a/../b", ""},
        {"/a?x", ""},
        {"/a#x", ""},
        {std::string("/a\0b", 4), ""},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(normalizeUrl(url), expected) << url;
}

TEST(RequestRules, UrlsCoverWholePartsOnly) {
    EXPECT_TRUE(urlCovers("/a", "/a"));
    EXPECT_TRUE(urlCovers("/a", "/a/"));
    EXPECT_TRUE(urlCovers("/a", "/a/b/c"));
    // A bare prefix comparison would accept this one; the match has to end at a slash or at the
    // end of the path.
    EXPECT_FALSE(urlCovers("/a", "/ab"));
    EXPECT_FALSE(urlCovers("/a/html", "/a"));
    EXPECT_TRUE(urlCovers("/", "/anything"));
}

TEST(RequestRules, StaticPathsStayInsideTheFolder) {
    // A path that ends in a slash gets index.html appended. Any ".." part, backslash or drive-like
    // "c:" is refused, also behind a "." part that would otherwise be dropped, as in
    // "/app/./c:/x".
    struct Case {
        std::string url;
        std::string path;
        bool inside;
        std::string relative;
    } cases[] = {
        {"/app", "/app/", true, "index.html"},
        {"/app", "/app/sub/", true, "sub/index.html"},
        {"/app", "/app/sub/style.css", true, "sub/style.css"},
        {"/app", "/app//./sub//style.css", true, "sub/style.css"},
        {"/app", "/app/../outside.txt", false, ""},
        {"/app", "/app/sub/../../x", false, ""},
        {"/app", "/app/..\\x", false, ""},
        {"/app", "/app/a\\..\\..\\x", false, ""},
        {"/app", "/app/./c:/x", false, ""},
        {"/app", "/app/.\\c:/x", false, ""},
        {"/app", "/app/other", true, "other"},
        {"/app", "/other/x", false, ""},
        {"/", "/index.html", true, "index.html"},
        {"/", "/", true, "index.html"},
    };
    for (const Case& c : cases) {
        // The marker shows that a refused path leaves the output argument unwritten, so callers
        // must go by the return value.
        std::string relative = "untouched";
        EXPECT_EQ(staticRelativePath(c.url, c.path, relative), c.inside) << c.path;
        EXPECT_EQ(relative, c.inside ? c.relative : "untouched") << c.path;
    }
}

TEST(RequestRules, ContentTypesFollowTheExtension) {
    // The extension is compared without regard to case (B.HTM). An unknown extension, or a last
    // part without a dot, falls back to application/octet-stream.
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "text/html; charset=UTF-8"},
        {"a/B.HTM", "text/html; charset=UTF-8"},
        {"x.js", "text/javascript; charset=UTF-8"},
        {"x.css", "text/css; charset=UTF-8"},
        {"icon.svg", "image/svg+xml"},
        {"icon.png", "image/png"},
        {"data.json", "application/json"},
        {"notes.txt", "text/plain; charset=UTF-8"},
        {"archive.tar", "application/octet-stream"},
        {"dir.d/noextension", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(contentTypeOf(name), type) << name;
}

} // namespace
