// Options every libcurl transfer of the host link carries.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpTransfer.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <arpa/inet.h>
#include <strings.h>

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

bool isLoopbackHost(const std::string& host) {
    if (::strcasecmp(host.c_str(), "localhost") == 0)
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return DidaruzuDovodoro::OSIL::isLoopbackIpv4(ntohl(v4.s_addr));
    const std::string bare =
        host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, bare.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_V4MAPPED(&v6))
        return DidaruzuDovodoro::OSIL::isLoopbackIpv4(static_cast<uint32_t>(v6.s6_addr[12]) << 24);
    return IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string urlHost(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    char* host = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    std::string text(host);
    curl_free(host);
    return text;
}

int cancelWhenSet(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

const char* setSafetyOptions(CURL* handle, const std::string& caFile, std::atomic<bool>* cancelFlag,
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
#undef HOSTLINK_SET
    return nullptr;
}

} // namespace Vextrel::HostLink
