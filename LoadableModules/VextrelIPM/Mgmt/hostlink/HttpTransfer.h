// What the resource downloads and the HTTP communicator set alike on a libcurl handle: http and
// https only, no redirects, peer and host checks on, the private CA file, the cancel callback.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <string>

namespace Vextrel::HostLink {

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// "HCCaFile": a CA file trusted besides the system's (empty: none).
std::string privateCaFile();

// Progress callback: non-zero (abort) once the flag is set.
int cancelWhenSet(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

// Sets the options; the name of the one that failed (code set), or null.
const char* setSafetyOptions(CURL* handle, const std::string& caFile, std::atomic<bool>* cancelFlag,
                             CURLcode& code);

} // namespace Vextrel::HostLink
