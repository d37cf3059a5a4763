// Options every libcurl transfer of the host link carries.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpTransfer.h"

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
