// The owner check of a link this process makes to a server on this machine: the connection is
// spoken on only when the server's socket belongs to this user or root
// (OSIL::refusedLoopbackServer), else it is closed before its first byte with a gated ERROR
// naming the port and the owner. For sockets connected by the caller (admit) and for the
// connections of a libcurl handle (install: made here, before libcurl sends anything, an FTP
// login included). Servers elsewhere are not checked.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <string>

namespace Vextrel {

class LoopbackServerCheck {
public:
    // Writes a refusal line that passed the gate.
    using Sink = std::function<void(const std::string& line)>;
    // The gate's milliseconds; empty: the monotonic clock.
    using Clock = std::function<uint64_t()>;

    // link starts the refusal line: "<link>: closed without sending: the server on 127.0.0.1 port
    // 9080 belongs to uid 65534", written through refusals (shared by the link's checks, so a
    // server that keeps refusing is told once per interval with the count held back) to sink.
    // connectTimeoutMs bounds a connect made for a libcurl handle.
    LoopbackServerCheck(std::string link, DidaruzuDovodoro::OSIL::GatedLine& refusals, Sink sink,
                        uint32_t connectTimeoutMs = 20000, Clock clock = {});
    LoopbackServerCheck(const LoopbackServerCheck&) = delete;
    LoopbackServerCheck& operator=(const LoopbackServerCheck&) = delete;

    // For a socket this process connected, before anything is sent on it: true when it may be
    // spoken on; else false with the refusal written (the caller closes the socket). Any thread.
    bool admit(int connectedSocket) const;

    // Routes the handle's new connections through this check until curl_easy_reset or remove;
    // the check must outlive the handle's transfers, one at a time. A refused connection is a
    // failed connect to libcurl (CURLE_COULDNT_CONNECT). The failed option's code, else CURLE_OK.
    CURLcode install(CURL* handle);
    // Leaves the handle's connections to libcurl again.
    static CURLcode remove(CURL* handle);

private:
    static curl_socket_t openSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int socketOptions(void* self, curl_socket_t socket, curlsocktype purpose);

    const std::string m_link;
    DidaruzuDovodoro::OSIL::GatedLine& m_refusals;
    const Sink m_sink;
    const uint32_t m_connectTimeoutMs;
    const Clock m_clock;
    // The socket connected here that libcurl is about to set up.
    curl_socket_t m_connectedHere = CURL_SOCKET_BAD;
};

} // namespace Vextrel
