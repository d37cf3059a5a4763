// The platform web server on libmicrohttpd: static folders served under URLs, and dynamic
// directories whose requests are held (connections suspended) until their owner answers them.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "Platform/WebServer/WebServerProxyServiceV1.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::Platform::WebServer {

struct WebServerSettings {
    // The IPv4 address to bind; another than a loopback one needs a secret.
    std::string address = "127.0.0.1";
    // 0: a free port, chosen at start and logged.
    uint16_t port = 0;
    // What peers other than this user's own loopback ones (and root's) present as the query
    // parameter "secret" or the cookie "WebServerSecret"; never logged. Empty: such peers are
    // refused.
    std::string secret{};
    // A held request expires after this; its owner then closes it (204).
    std::chrono::milliseconds holdTime{30000};
    // An expired request that its owner has not closed after this is closed by the server.
    std::chrono::milliseconds closeGrace{5000};
    size_t maxConnections = 64;
    // Connections of one peer that is not this user's own loopback peer (or root's) at once: one
    // address off loopback, one local user on loopback. Past it a connection is closed as it
    // opens, so that such peers cannot fill the server.
    size_t maxConnectionsPerPeer = 16;
    // Requests of such peers whose secret is being checked or that pause after a wrong one, at
    // once, over all of them: a request past it is closed unanswered.
    size_t secretPlaces = 8;
    // A wrong secret is answered (403) no sooner than this, its request keeping its place.
    std::chrono::milliseconds wrongSecretPause{1000};
    size_t maxHeldRequests = 32;
    // Request line and headers together.
    size_t maxHeaderBytes = 8192;
    // A connection's next request must be read whole within this, counted from the connection's
    // start or the end of its previous request; a partial or idle connection is then closed.
    std::chrono::milliseconds requestReadLimit{5000};
};

class WebServerCore;

class WebServerProxyServiceV1Impl : public DidaruzuDovodoro::WebServer::WebServerProxyServiceV1 {
public:
    WebServerProxyServiceV1Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger, WebServerSettings settings);
    ~WebServerProxyServiceV1Impl() override;
    WebServerProxyServiceV1Impl(const WebServerProxyServiceV1Impl&) = delete;
    WebServerProxyServiceV1Impl& operator=(const WebServerProxyServiceV1Impl&) = delete;

    // Binds and starts serving; false (logged) when the settings are refused or the bind fails.
    bool start();
    // Ends every held request, stops serving and forgets the registrations. Idempotent.
    void stop();
    bool isRunning() const;
    // The bound port once started, else 0.
    uint16_t getPort() const;

    std::shared_ptr<DidaruzuDovodoro::WebServer::DynamicContentDirectory>
    createDynamicContentDirectory(const std::wstring& url, const std::wstring& description,
                                  const std::wstring& text, bool flag) override;
    void removeDynamicContentDirectory(const std::wstring& id) override;
    std::wstring addStaticContentDirectory(const std::wstring& url, const std::wstring& description,
                                           const std::wstring& iconUrl, const std::wstring& folder,
                                           bool flag) override;
    void removeStaticContentDirectory(const std::wstring& id) override;

private:
    std::shared_ptr<WebServerCore> m_core;
};

} // namespace DidaruzuDovodoro::Platform::WebServer
