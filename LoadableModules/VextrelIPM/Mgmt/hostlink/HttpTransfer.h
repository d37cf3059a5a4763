// What the resource downloads and the HTTP communicator set alike on a libcurl handle: http and
// https only, no redirects, peer and host checks on, the private CA file, the cancel callback, and
// over plain http the owner check of a server on this machine.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "lib_vextrel/FILESYS/LoopbackServerCheck.h"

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

// The host of a URL (empty when libcurl cannot parse it).
std::string urlHost(const std::string& url);

// The check of the host link's connections to a server on this machine: a refusal is an ERROR
// in the logger's log, at most once a minute (on the link's clock, HostLinkClock.h) for all of
// the link's transfers together.
std::unique_ptr<LoopbackServerCheck> makeServerCheck(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                                     uint32_t connectTimeoutMs = 20000);

// Progress callback: non-zero (abort) once the flag is set.
int cancelWhenSet(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

// Sets the options for a transfer of url; the name of the one that failed (code set), or null.
// Over plain http, serverCheck makes the handle's connections (https keeps its certificate
// checks alone).
const char* setSafetyOptions(CURL* handle, const std::string& url, const std::string& caFile,
                             std::atomic<bool>* cancelFlag, LoopbackServerCheck& serverCheck, CURLcode& code);

} // namespace Vextrel::HostLink
