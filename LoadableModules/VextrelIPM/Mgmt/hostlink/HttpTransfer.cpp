// Options every libcurl transfer of the host link carries.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpTransfer.h"

#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkClock.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <mutex>

namespace Vextrel::HostLink {

namespace {
constexpr uint32_t PATH_BUFFER = 1024;
}

std::string privateCaFile() {
    char path[PATH_BUFFER] = {};
    CONFIG_getStringParamA("HCCaFile", path, "", sizeof path);
    return path;
}

namespace {

// One part of a URL as libcurl reads it (the scheme in lower case), empty when it cannot.
std::string urlPart(const std::string& url, CURLUPart part) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    char* text = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), part, &text, 0) != CURLUE_OK)
        return {};
    std::string value(text);
    curl_free(text);
    return value;
}

} // namespace

std::string urlHost(const std::string& url) {
    return urlPart(url, CURLUPART_HOST);
}

std::unique_ptr<LoopbackServerCheck> makeServerCheck(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                                     uint32_t connectTimeoutMs) {
    // The link tries again every few seconds, and a call-home brings it back at once.
    static DidaruzuDovodoro::OSIL::GatedLine refusals("refused connections", 60000);
    return std::make_unique<LoopbackServerCheck>(
        "[connect] Management server link", refusals,
        [logger = std::move(logger)](const std::string& line) { log(logger, Level::Error, line); },
        connectTimeoutMs, [] { return ticks(); });
}

int cancelWhenSet(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

const char* setSafetyOptions(CURL* handle, const std::string& url, const std::string& caFile,
                             std::atomic<bool>* cancelFlag, LoopbackServerCheck& serverCheck,
                             CURLcode& code) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
#define HOSTLINK_SET(option, value)                                                                          \
    if ((code = curl_easy_setopt(handle, option, value)) != CURLE_OK)                                        \
        return #option;
    HOSTLINK_SET(CURLOPT_PROTOCOLS_STR, "http,https")
    HOSTLINK_SET(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
    HOSTLINK_SET(CURLOPT_FOLLOWLOCATION, 0L)
    HOSTLINK_SET(CURLOPT_NOSIGNAL, 1L)
    HOSTLINK_SET(CURLOPT_SSL_VERIFYPEER, 1L)
    HOSTLINK_SET(CURLOPT_SSL_VERIFYHOST, 2L)
    HOSTLINK_SET(CURLOPT_XFERINFOFUNCTION, cancelWhenSet)
    HOSTLINK_SET(CURLOPT_XFERINFODATA, static_cast<void*>(cancelFlag))
    HOSTLINK_SET(CURLOPT_NOPROGRESS, 0L)
    if (!caFile.empty()) {
        // CAINFO replaces the default bundle; the system folder stays trusted through CAPATH.
        HOSTLINK_SET(CURLOPT_CAINFO, caFile.c_str())
        HOSTLINK_SET(CURLOPT_CAPATH, "/etc/ssl/certs")
    }
    // Anything but https (which the protocol list leaves to http) is checked.
    code = urlPart(url, CURLUPART_SCHEME) == "https" ? LoopbackServerCheck::remove(handle)
                                                     : serverCheck.install(handle);
    if (code != CURLE_OK)
        return "CURLOPT_OPENSOCKETFUNCTION";
#undef HOSTLINK_SET
    return nullptr;
}

} // namespace Vextrel::HostLink
