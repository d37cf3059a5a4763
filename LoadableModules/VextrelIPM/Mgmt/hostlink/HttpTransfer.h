// What the resource downloads and the HTTP communicator set alike on a libcurl handle: http and
// https only, no redirects, peer and host checks on, the private CA file, the cancel callback.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Vextrel::HostLink {

// The HTTP statuses the host link tells apart, and the one it keeps while no reply carried any.
inline constexpr int32_t HTTP_STATUS_OK = 200;
inline constexpr int32_t HTTP_STATUS_NO_CONTENT = 204;
inline constexpr int32_t HTTP_STATUS_FORBIDDEN = 403;
inline constexpr int32_t HTTP_STATUS_NOT_FOUND = 404;
inline constexpr int32_t HTTP_STATUS_REQUEST_TIMEOUT = 408;
inline constexpr int32_t HTTP_STATUS_SERVICE_UNAVAILABLE = 503;
inline constexpr int32_t HTTP_STATUS_NONE = 99;

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// "HCCaFile": a CA file trusted besides the system's (empty: none).
std::string privateCaFile();

// True for a server on this machine, which is reached without the radio: "localhost", an IPv4
// address in 127.0.0.0/8 (also IPv4-mapped) or ::1, IPv6 with or without brackets. Names are not
// resolved.
bool isLoopbackHost(const std::string& host);

// The host of a URL (empty when libcurl cannot parse it).
std::string urlHost(const std::string& url);

// Progress callback: non-zero (abort) once the flag is set.
int cancelWhenSet(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

// Sets the options; the name of the one that failed (code set), or null.
const char* setSafetyOptions(CURL* handle, const std::string& caFile, std::atomic<bool>* cancelFlag,
                             CURLcode& code);

} // namespace Vextrel::HostLink
