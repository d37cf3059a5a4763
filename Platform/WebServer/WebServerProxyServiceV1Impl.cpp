// The web server: libmicrohttpd serves the connections on its own thread; a watch thread
// expires held requests, notices clients that went away while their request was held, closes
// connections whose request does not arrive in time and ends the pause of wrong secrets.
#include "Platform/WebServer/WebServerProxyServiceV1Impl.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "Platform/WebServer/WebRequestRules.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace DidaruzuDovodoro::Platform::WebServer {

namespace WS = DidaruzuDovodoro::WebServer;
using Clock = std::chrono::steady_clock;

namespace {

// libmicrohttpd's own limits sit above ours so that our refusals (503, 431) can be answered.
constexpr unsigned CONNECTION_SLACK = 16;
// Refusals and the library's lines: each kind at most once per interval, with the number held
// back (a page in the user's browser, or any peer, can send requests without end).
constexpr uint64_t LOG_INTERVAL_MS = OSIL::GatedLine::DEFAULT_INTERVAL_MS;
constexpr size_t CONNECTION_MEMORY = 64 * 1024;
// A connection that makes no progress (an answer its client does not read) for this long is
// closed by the library; the request read limit bounds the rest.
constexpr unsigned IDLE_TIMEOUT_SECONDS = 10;
constexpr const char* SECRET_PARAMETER = "secret";
constexpr const char* SECRET_COOKIE = "WebServerSecret";
constexpr const char* NO_VALID_SECRET = "no valid secret";

std::wstring wide(const std::string& text) {
    return OSIL::widen(text);
}

std::string errorText(int error) {
    char buffer[128];
    return ::strerror_r(error, buffer, sizeof buffer);
}

// What a peer sent (a method, a path), as a log line shows it.
std::wstring shown(const std::string& text) {
    return loggablePeerText(std::string_view(text));
}

} // namespace

class ContentResponseImpl : public WS::ContentResponse {
public:
    void setHeader(const std::string& name, const std::string& value) override {
        for (auto& header : m_headers)
            if (::strcasecmp(header.first.c_str(), name.c_str()) == 0) {
                header.second = value;
                return;
            }
        m_headers.emplace_back(name, value);
    }
    void setBody(const std::string& body) override { m_body = body; }

    std::vector<std::pair<std::string, std::string>> m_headers;
    std::string m_body;
};

// One held request as the server sees it; every field but the constant ones under the core's lock.
struct HeldRequest {
    enum class Phase { Suspended, Resuming, Done };

    HeldRequest(MHD_Connection* connection, int fd, std::string path, std::string page)
        : connection(connection), fd(fd), path(std::move(path)), page(std::move(page)),
          arrivedAt(Clock::now()), expiredSignal(true, false) {}

    MHD_Connection* connection; // null once the connection has ended
    const int fd;
    const std::string path;
    const std::string page;
    const Clock::time_point arrivedAt;
    Clock::time_point expiredAt{};
    Phase phase = Phase::Suspended;
    bool expired = false;
    bool answered = false; // respond or close was called, by the owner or the server
    bool closeNoContent = false;
    std::shared_ptr<ContentResponseImpl> response;
    OSIL::Event expiredSignal; // manual reset: stays set once expired
};

// One open connection as the server bounds it; under the core's lock.
struct OpenConnection {
    int fd = -1; // a duplicate of the library's descriptor, owned: closed with the entry
    OSIL::Peer peer;
    std::string quota; // the peer whose connections are counted and who presents the secret;
                       // empty for this user's own loopback peers (and root's)
    Clock::time_point since{};
    bool reading = true; // its next request is still to be read whole
    bool closing = false;
};

// What the server keeps of one request between the library's calls of the request handler.
struct RequestContext {
    ~RequestContext() { ::explicit_bzero(cookie.data(), cookie.size()); }

    std::string cookie;                // handed back to a peer that presented the secret
    std::shared_ptr<HeldRequest> held; // set once the request is held
    // A request of a peer that owes the secret holds a place while it is checked and, after a
    // wrong one, until its answer (403) at the end of the pause.
    OSIL::SecretAdmission::Place place;
    bool wrongSecret = false;
    bool paused = false; // suspended until the pause ends
};

class DynamicDirectoryImpl;

class WebServerCore : public std::enable_shared_from_this<WebServerCore> {
public:
    WebServerCore(std::shared_ptr<Logger> logger, WebServerSettings settings)
        : m_logger(std::move(logger)), m_settings(std::move(settings)),
          m_admission("Web server",
                      {.places = m_settings.secretPlaces,
                       .presentWithinMs = static_cast<uint64_t>(m_settings.requestReadLimit.count()),
                       .byteBound = m_settings.maxHeaderBytes,
                       .wrongSecretPauseMs = static_cast<uint64_t>(m_settings.wrongSecretPause.count())},
                      [this](const std::string& line) { warn(wide(line)); }),
          m_wake(false, false) {}
    ~WebServerCore() {
        stop();
        ::explicit_bzero(m_settings.secret.data(), m_settings.secret.size());
    }

    bool start();
    void stop();

    void info(const std::wstring& text) const { BRONTHEIM_LOG(m_logger, info, text); }
    void warn(const std::wstring& text) const { BRONTHEIM_LOG(m_logger, warn, text); }
    void error(const std::wstring& text) const { BRONTHEIM_LOG(m_logger, error, text); }

    // Marks the request expired and signals it. Caller holds m_mutex.
    void expireLocked(HeldRequest& held, Clock::time_point now) {
        if (held.expired)
            return;
        held.expired = true;
        held.expiredAt = now;
        held.expiredSignal.set();
    }
    // Lets libmicrohttpd carry on with a suspended connection. Caller holds m_mutex.
    void resumeLocked(HeldRequest& held) {
        if (held.phase != HeldRequest::Phase::Suspended || m_daemon == nullptr)
            return;
        held.phase = HeldRequest::Phase::Resuming;
        MHD_resume_connection(held.connection);
    }

    uint32_t watch();

    static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                const char* version, const char* uploadData, size_t* uploadSize,
                                void** context);
    static void onCompleted(void* cls, MHD_Connection* connection, void** context,
                            MHD_RequestTerminationCode code);
    static void onConnection(void* cls, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code);
    static void onLibraryLog(void* cls, const char* format, va_list arguments);
    void connectionStarted(MHD_Connection* connection);
    void connectionClosed(MHD_Connection* connection);
    // The request of the connection is read whole (or refused): its read limit no longer runs.
    void requestRead(MHD_Connection* connection);
    // Shuts a connection down from any thread: the library then sees it end and closes it.
    // Caller holds m_mutex.
    void closeLocked(OpenConnection& open);
    // The line of a refusal (or a close) of that kind when its gate lets it pass: each kind at
    // most once per interval, whoever the peer, with the number held back. The kinds are the
    // fixed reasons of this file.
    std::optional<std::string> gatedLine(const std::string& kind, const std::string& text,
                                         const char* what = "refused");
    // The peer of an open connection, as it was judged when the connection started; its address
    // for log lines.
    OSIL::Peer peerOf(MHD_Connection* connection);
    std::string peerAddress(MHD_Connection* connection) {
        const std::string address = peerOf(connection).address;
        return address.empty() ? "an unknown peer" : address;
    }

    // First call: refusals that need not read the rest of the request (the connection closes).
    bool admit(MHD_Connection* connection, const std::string& path, const std::string& method,
               RequestContext& context, MHD_Result& refused);
    // Once the request is read: held, served from a folder, or not found.
    MHD_Result route(MHD_Connection* connection, const std::string& path, const std::string& method,
                     RequestContext& context);
    MHD_Result finishResumed(MHD_Connection* connection, const std::shared_ptr<HeldRequest>& held);
    // A wrong secret: the connection is suspended until the pause ends, then answered 403.
    MHD_Result answerWrongSecret(MHD_Connection* connection, RequestContext& context);
    MHD_Result serveStatic(MHD_Connection* connection, const std::string& folder, const std::string& url,
                           const std::string& path, const std::string& method, const std::string& peer,
                           const std::string& cookie);
    MHD_Result refuse(MHD_Connection* connection, unsigned status, const std::string& method,
                      const std::string& path, const std::string& peer, const std::string& why);
    MHD_Result answerPlain(MHD_Connection* connection, unsigned status, const std::string& body,
                           const std::vector<std::pair<std::string, std::string>>& headers = {});

    std::shared_ptr<Logger> m_logger;
    WebServerSettings m_settings; // not changed after construction; the secret is wiped at the end

    mutable std::mutex m_mutex;
    MHD_Daemon* m_daemon = nullptr;
    bool m_stopped = false;
    uint16_t m_port = 0;
    unsigned m_nextId = 1;
    struct StaticDirectory {
        std::wstring id;
        std::string folder;
    };
    std::map<std::string, StaticDirectory> m_statics;                        // by URL
    std::map<std::string, std::shared_ptr<DynamicDirectoryImpl>> m_dynamics; // by URL
    std::list<std::shared_ptr<HeldRequest>> m_held;                          // not yet ended
    std::map<MHD_Connection*, OpenConnection> m_open;
    std::map<std::string, size_t> m_perPeer;       // open connections by quota
    std::map<MHD_Connection*, uint64_t> m_pausing; // suspended after a wrong secret, until then
    // The peers owing the secret: their places, the pause and the line of their refusals.
    OSIL::SecretAdmission m_admission;
    std::mutex m_linesMutex;
    std::map<std::string, OSIL::GatedLine> m_lines; // by kind, never erased; under m_linesMutex
    // The library may log from a call made under m_mutex: its line has a lock of its own.
    OSIL::GatedLine m_libraryLines{"lines of the library", LOG_INTERVAL_MS};
    OSIL::Event m_wake;
    std::unique_ptr<OSIL::ThreadedMethod<WebServerCore>> m_watcher;
};

class ContentRequestImpl : public WS::ContentRequest {
public:
    ContentRequestImpl(std::weak_ptr<WebServerCore> core, std::shared_ptr<HeldRequest> held)
        : m_core(std::move(core)), m_held(std::move(held)) {}
    // A request its owner lets go of unanswered is ended with 204.
    ~ContentRequestImpl() override { closeExpired(); }

    std::string getPage() override { return m_held->page; }
    std::string getPath() override { return m_held->path; }

    void respond(const std::shared_ptr<WS::ContentResponse>& response) override {
        auto core = m_core.lock();
        auto* ours = dynamic_cast<ContentResponseImpl*>(response.get());
        if (!core || ours == nullptr)
            return;
        std::lock_guard<std::mutex> lock(core->m_mutex);
        if (m_held->answered)
            return;
        m_held->answered = true;
        if (m_held->phase != HeldRequest::Phase::Suspended)
            return;
        m_held->response = std::make_shared<ContentResponseImpl>(*ours);
        core->resumeLocked(*m_held);
    }

    bool isExpired() override {
        auto core = m_core.lock();
        if (!core)
            return true;
        std::lock_guard<std::mutex> lock(core->m_mutex);
        return m_held->expired;
    }

    void closeExpired() override {
        auto core = m_core.lock();
        if (!core)
            return;
        std::lock_guard<std::mutex> lock(core->m_mutex);
        if (m_held->answered)
            return;
        m_held->answered = true;
        m_held->closeNoContent = true;
        core->resumeLocked(*m_held);
    }

    void addWaitObjects(WS::WaitList& waitList) override {
        waitList.push_back(m_held->expiredSignal.getHandle());
    }

    const std::shared_ptr<HeldRequest>& held() const { return m_held; }

private:
    std::weak_ptr<WebServerCore> m_core;
    std::shared_ptr<HeldRequest> m_held;
};

class DynamicDirectoryImpl : public WS::DynamicContentDirectory {
public:
    DynamicDirectoryImpl(std::weak_ptr<WebServerCore> core, std::wstring id, std::string url,
                         std::wstring description)
        : m_core(std::move(core)), m_id(std::move(id)), m_url(std::move(url)),
          m_description(std::move(description)), m_arrival(true, false) {}

    std::wstring getId() override { return m_id; }
    void resetRequestSignal() override { m_arrival.reset(); }

    std::shared_ptr<WS::ContentRequest> nextRequest() override {
        std::shared_ptr<ContentRequestImpl> next;
        std::deque<std::shared_ptr<ContentRequestImpl>> closed; // released after the lock
        if (auto core = m_core.lock()) {
            std::lock_guard<std::mutex> lock(core->m_mutex);
            while (!m_queue.empty() && !next) {
                auto front = std::move(m_queue.front());
                m_queue.pop_front();
                // One the server has already ended (expired and not taken in time) is skipped.
                if (front->held()->answered)
                    closed.push_back(std::move(front));
                else
                    next = std::move(front);
            }
        }
        return next;
    }

    std::shared_ptr<WS::ContentResponse> createResponse() override {
        return std::make_shared<ContentResponseImpl>();
    }

    void addWaitObjects(WS::WaitList& waitList) override { waitList.push_back(m_arrival.getHandle()); }

    // Caller holds the core's lock. Returns the requests the server has already ended, taken off
    // the queue, for the caller to release after the lock.
    std::deque<std::shared_ptr<ContentRequestImpl>> queueLocked(std::shared_ptr<ContentRequestImpl> request) {
        std::deque<std::shared_ptr<ContentRequestImpl>> ended;
        for (auto it = m_queue.begin(); it != m_queue.end();)
            if ((*it)->held()->answered) {
                ended.push_back(std::move(*it));
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        m_queue.push_back(std::move(request));
        return ended;
    }
    void signalArrival() { m_arrival.set(); }
    // Caller holds the core's lock; the requests are released by the caller after it.
    std::deque<std::shared_ptr<ContentRequestImpl>> takeQueueLocked() { return std::exchange(m_queue, {}); }

    const std::string& url() const { return m_url; }
    const std::wstring& description() const { return m_description; }

private:
    std::weak_ptr<WebServerCore> m_core;
    const std::wstring m_id;
    const std::string m_url;
    const std::wstring m_description;
    OSIL::Event m_arrival;
    std::deque<std::shared_ptr<ContentRequestImpl>> m_queue; // under the core's lock
};

// --- start and stop --------------------------------------------------------------------------

bool WebServerCore::start() {
    in_addr address{};
    if (::inet_pton(AF_INET, m_settings.address.c_str(), &address) != 1) {
        error(L"Web server not started: the address " + wide(m_settings.address) +
              L" is not an IPv4 address (WebServerAddress)");
        return false;
    }
    const bool loopback = OSIL::isLoopbackIpv4(ntohl(address.s_addr));
    if (!loopback && m_settings.secret.empty()) {
        error(L"Web server not started: listening on " + wide(m_settings.address) +
              L" needs a secret (WebServerSecret)");
        return false;
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        error(L"Web server not started: no socket: " + wide(errorText(errno)));
        return false;
    }
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr = address;
    bound.sin_port = htons(m_settings.port);
    socklen_t length = sizeof bound;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        const int failure = errno;
        ::close(listener);
        error(L"Web server not started: cannot listen on " + wide(m_settings.address) + L":" +
              std::to_wstring(m_settings.port) + L": " + wide(errorText(failure)));
        return false;
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_daemon != nullptr || m_stopped) {
        ::close(listener);
        return m_daemon != nullptr;
    }
    m_daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, 0,
        nullptr, nullptr, &WebServerCore::onRequest, this, MHD_OPTION_EXTERNAL_LOGGER,
        &WebServerCore::onLibraryLog, this, MHD_OPTION_LISTEN_SOCKET, listener, MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(m_settings.maxConnections + CONNECTION_SLACK),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, std::max(CONNECTION_MEMORY, m_settings.maxHeaderBytes * 2),
        MHD_OPTION_CONNECTION_TIMEOUT, IDLE_TIMEOUT_SECONDS, MHD_OPTION_NOTIFY_COMPLETED,
        &WebServerCore::onCompleted, this, MHD_OPTION_NOTIFY_CONNECTION, &WebServerCore::onConnection, this,
        MHD_OPTION_END);
    if (m_daemon == nullptr) {
        ::close(listener);
        error(L"Web server not started: the HTTP library did not start on " + wide(m_settings.address) +
              L":" + std::to_wstring(ntohs(bound.sin_port)));
        return false;
    }
    m_port = ntohs(bound.sin_port);
    m_watcher = std::make_unique<OSIL::ThreadedMethod<WebServerCore>>(this, &WebServerCore::watch, m_logger,
                                                                      L"Web Server Hold Watch");
    m_watcher->resume();
    info(L"Web server listening on " + wide(m_settings.address) + L":" + std::to_wstring(m_port) +
         (loopback ? std::wstring() : std::wstring(L" (peers other than loopback present the secret)")));
    return true;
}

void WebServerCore::stop() {
    std::vector<std::deque<std::shared_ptr<ContentRequestImpl>>> queues;
    std::map<std::string, std::shared_ptr<DynamicDirectoryImpl>> dynamics;
    MHD_Daemon* daemon = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
        for (auto& held : m_held)
            resumeLocked(*held);
        for (const auto& [connection, end] : std::exchange(m_pausing, {}))
            MHD_resume_connection(connection);
        for (auto& [url, directory] : m_dynamics)
            queues.push_back(directory->takeQueueLocked());
        dynamics = std::exchange(m_dynamics, {});
        m_statics.clear();
        daemon = std::exchange(m_daemon, nullptr);
    }
    m_wake.set();
    if (m_watcher) {
        m_watcher->join();
        m_watcher.reset();
    }
    if (daemon != nullptr) {
        MHD_stop_daemon(daemon);
        info(L"Web server stopped");
    }
}

// --- request handling ------------------------------------------------------------------------

MHD_Result WebServerCore::answerPlain(MHD_Connection* connection, unsigned status, const std::string& body,
                                      const std::vector<std::pair<std::string, std::string>>& headers) {
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    if (!body.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=UTF-8");
    for (const auto& [name, value] : headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result WebServerCore::refuse(MHD_Connection* connection, unsigned status, const std::string& method,
                                 const std::string& path, const std::string& peer, const std::string& why) {
    // The peer's text is escaped first: the gate's note is added to the line as it is.
    const std::string text =
        OSIL::narrow(L"Web server refused " + shown(method) + L" " + shown(path) + L" from " + wide(peer) +
                     L": " + wide(why) + L" (" + std::to_wstring(status) + L")");
    if (const std::optional<std::string> line = gatedLine(why, text))
        warn(wide(*line));
    std::vector<std::pair<std::string, std::string>> headers;
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        headers.emplace_back(MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    return answerPlain(connection, status, why + "\n", headers);
}

MHD_Result WebServerCore::onRequest(void* cls, MHD_Connection* connection, const char* url,
                                    const char* method, const char*, const char*, size_t* uploadSize,
                                    void** context) {
    auto* core = static_cast<WebServerCore*>(cls);
    const std::string path = url != nullptr ? url : "";
    const std::string verb = method != nullptr ? method : "";
    auto* state = static_cast<RequestContext*>(*context);
    if (state == nullptr) {
        auto fresh = std::make_unique<RequestContext>();
        MHD_Result refused = MHD_NO;
        if (!core->admit(connection, path, verb, *fresh, refused)) {
            core->requestRead(connection);
            return refused;
        }
        *context = fresh.release();
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        *uploadSize = 0; // bodies are read and ignored
        return MHD_YES;
    }
    // Answers are queued only once the whole request is read, so the connection can be kept.
    if (state->held)
        return core->finishResumed(connection, state->held);
    if (state->wrongSecret) {
        core->requestRead(connection);
        return core->answerWrongSecret(connection, *state);
    }
    core->requestRead(connection);
    return core->route(connection, path, verb, *state);
}

namespace {

MHD_Result addHeaderSize(void* cls, MHD_ValueKind, const char* key, const char* value) {
    *static_cast<size_t*>(cls) += std::strlen(key) + (value != nullptr ? std::strlen(value) : 0) + 4;
    return MHD_YES;
}

} // namespace

OSIL::Peer WebServerCore::peerOf(MHD_Connection* connection) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_open.find(connection);
    return it != m_open.end() ? it->second.peer : OSIL::Peer{};
}

bool WebServerCore::admit(MHD_Connection* connection, const std::string& path, const std::string& verb,
                          RequestContext& context, MHD_Result& refused) {
    const OSIL::Peer standing = peerOf(connection);
    const std::string peer = standing.address.empty() ? "an unknown peer" : standing.address;
    if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD) {
        refused =
            refuse(connection, MHD_HTTP_METHOD_NOT_ALLOWED, verb, path, peer, "only GET and HEAD are served");
        return false;
    }
    size_t open = 0;
    {
        // Connections already shut down (over a quota, past the read limit) hold no place.
        std::lock_guard<std::mutex> lock(m_mutex);
        open = static_cast<size_t>(std::count_if(m_open.begin(), m_open.end(),
                                                 [](const auto& entry) { return !entry.second.closing; }));
    }
    if (open > m_settings.maxConnections) {
        refused = refuse(connection, MHD_HTTP_SERVICE_UNAVAILABLE, verb, path, peer, "too many connections");
        return false;
    }
    size_t headerBytes = path.size() + verb.size() + 16;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &addHeaderSize, &headerBytes);
    if (headerBytes > m_settings.maxHeaderBytes) {
        refused = refuse(connection, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, verb, path, peer,
                         "headers too large");
        return false;
    }
    // Peers other than this user's own loopback ones (and root's) present the secret with each
    // request: one off loopback, another local user's (judged once, as the connection started).
    // Each request presents one: the parameter when it has one (handed back as a cookie so that
    // the page's own requests carry it), else the cookie. Its check holds one of the bounded
    // places; a wrong one keeps it through the pause before its answer, so that guesses of all
    // such peers together stay near the places a pause. With every place taken the connection
    // closes unanswered.
    if (!standing.trusted()) {
        const uint64_t now = OSIL::getTickCount64();
        context.place = m_admission.enter(standing, now);
        if (!context.place) {
            refused = MHD_NO;
            return false;
        }
        const char* parameter =
            MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, SECRET_PARAMETER);
        const char* stored = MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, SECRET_COOKIE);
        const char* presented = parameter != nullptr ? parameter : stored;
        if (presented == nullptr) {
            m_admission.refuse(standing, "no secret", now);
            refused = answerPlain(connection, MHD_HTTP_FORBIDDEN, std::string(NO_VALID_SECRET) + "\n");
            return false;
        }
        if (!m_admission.verify(context.place, presented, m_settings.secret, now)) {
            context.wrongSecret = true; // answered once the request is read and the pause is over
            return true;
        }
        context.place.release();
        if (parameter != nullptr)
            context.cookie =
                std::string(SECRET_COOKIE) + "=" + parameter + "; Path=/; HttpOnly; SameSite=Strict";
    }
    return true;
}

MHD_Result WebServerCore::answerWrongSecret(MHD_Connection* connection, RequestContext& context) {
    if (!context.paused) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return MHD_NO;
        if (context.place.pausing(OSIL::getTickCount64())) {
            // Resumed by the watch thread, which takes the lock first, at the pause's end.
            context.paused = true;
            m_pausing.emplace(connection, context.place.pauseEnd());
            MHD_suspend_connection(connection);
            m_wake.set();
            return MHD_YES;
        }
    }
    context.place.release();
    return answerPlain(connection, MHD_HTTP_FORBIDDEN, std::string(NO_VALID_SECRET) + "\n");
}

MHD_Result WebServerCore::route(MHD_Connection* connection, const std::string& path, const std::string& verb,
                                RequestContext& context) {
    std::deque<std::shared_ptr<ContentRequestImpl>> ended; // released after the lock
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopped)
        return MHD_NO;
    // The longest registered URL that covers the path decides.
    std::shared_ptr<DynamicDirectoryImpl> dynamic;
    const StaticDirectory* folder = nullptr;
    std::string folderUrl;
    size_t best = 0;
    for (const auto& [registered, directory] : m_dynamics)
        if (urlCovers(registered, path) && (registered.size() > best || !dynamic)) {
            dynamic = directory;
            best = registered.size();
        }
    for (const auto& [registered, directory] : m_statics)
        if (urlCovers(registered, path) && registered.size() > best) {
            dynamic.reset();
            folder = &directory;
            folderUrl = registered;
            best = registered.size();
        }

    if (dynamic) {
        if (m_held.size() >= m_settings.maxHeldRequests) {
            lock.unlock();
            return refuse(connection, MHD_HTTP_SERVICE_UNAVAILABLE, verb, path, peerAddress(connection),
                          "too many held requests");
        }
        const MHD_ConnectionInfo* fdInfo =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const char* page = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "page");
        const char* referer =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_REFERER);
        auto held = std::make_shared<HeldRequest>(connection, fdInfo != nullptr ? fdInfo->connect_fd : -1,
                                                  path, pageOfRequest(page, referer));
        m_held.push_back(held);
        ended = dynamic->queueLocked(std::make_shared<ContentRequestImpl>(weak_from_this(), held));
        context.held = held;
        MHD_suspend_connection(connection);
        lock.unlock();
        dynamic->signalArrival();
        m_wake.set();
        return MHD_YES;
    }
    if (folder != nullptr) {
        const std::string base = folder->folder;
        lock.unlock();
        return serveStatic(connection, base, folderUrl, path, verb, peerAddress(connection), context.cookie);
    }
    lock.unlock();
    return answerPlain(connection, MHD_HTTP_NOT_FOUND, "not found\n");
}

MHD_Result WebServerCore::finishResumed(MHD_Connection* connection,
                                        const std::shared_ptr<HeldRequest>& held) {
    std::shared_ptr<ContentResponseImpl> response;
    bool noContent = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return MHD_NO;
        response = held->response;
        noContent = held->closeNoContent;
    }
    if (response) {
        MHD_Response* answer = MHD_create_response_from_buffer(
            response->m_body.size(), const_cast<char*>(response->m_body.data()), MHD_RESPMEM_MUST_COPY);
        if (answer == nullptr)
            return MHD_NO;
        for (const auto& [name, value] : response->m_headers)
            if (MHD_add_response_header(answer, name.c_str(), value.c_str()) != MHD_YES)
                warn(L"Web server dropped the header " + wide(name) + L" of the answer to " +
                     shown(held->path));
        const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, answer);
        MHD_destroy_response(answer);
        return queued;
    }
    if (noContent)
        return answerPlain(connection, MHD_HTTP_NO_CONTENT, "");
    return MHD_NO; // the client has gone
}

MHD_Result WebServerCore::serveStatic(MHD_Connection* connection, const std::string& folder,
                                      const std::string& url, const std::string& path,
                                      const std::string& method, const std::string& peer,
                                      const std::string& cookie) {
    std::vector<std::pair<std::string, std::string>> extra;
    if (!cookie.empty())
        extra.emplace_back(MHD_HTTP_HEADER_SET_COOKIE, cookie);
    if (path == url && url != "/") {
        // The folder's pages name their neighbours relatively: send the browser below the URL.
        extra.emplace_back(MHD_HTTP_HEADER_LOCATION, url + "/");
        return answerPlain(connection, MHD_HTTP_MOVED_PERMANENTLY, "", extra);
    }
    std::string relative;
    if (!staticRelativePath(url, path, relative))
        return refuse(connection, MHD_HTTP_FORBIDDEN, method, path, peer, "path outside its folder");

    // Each part is opened without following links, so no link leads out of the folder.
    int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        warn(L"Web server cannot open the folder " + wide(folder) + L": " + wide(errorText(errno)));
        return answerPlain(connection, MHD_HTTP_NOT_FOUND, "not found\n");
    }
    int file = -1;
    bool link = false;
    std::string opened; // the name of the file served, for its type
    size_t start = 0;
    while (true) {
        const size_t slash = relative.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string part = relative.substr(start, last ? std::string::npos : slash - start);
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
        int next = ::openat(directory, part.c_str(), flags);
        opened = part;
        // A page may be named without its extension.
        if (next < 0 && last && errno == ENOENT && part.find('.') == std::string::npos) {
            opened = part + ".html";
            next = ::openat(directory, opened.c_str(), flags);
        }
        if (next < 0) {
            struct stat entry {};
            link = ::fstatat(directory, opened.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(entry.st_mode);
            break;
        }
        if (last) {
            file = next;
            break;
        }
        ::close(directory);
        directory = next;
        start = slash + 1;
    }
    ::close(directory);

    if (link)
        return refuse(connection, MHD_HTTP_FORBIDDEN, method, path, peer, "symbolic link");
    if (file < 0)
        return answerPlain(connection, MHD_HTTP_NOT_FOUND, "not found\n", extra);
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool isFolder = S_ISDIR(info.st_mode);
        ::close(file);
        if (isFolder) {
            extra.emplace_back(MHD_HTTP_HEADER_LOCATION, path + "/");
            return answerPlain(connection, MHD_HTTP_MOVED_PERMANENTLY, "", extra);
        }
        return refuse(connection, MHD_HTTP_FORBIDDEN, method, path, peer, "not a regular file");
    }
    MHD_Response* response = MHD_create_response_from_fd(static_cast<uint64_t>(info.st_size), file);
    if (response == nullptr) {
        ::close(file);
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentTypeOf(opened).c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : extra)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

void WebServerCore::onCompleted(void* cls, MHD_Connection* connection, void** context,
                                MHD_RequestTerminationCode) {
    auto* core = static_cast<WebServerCore*>(cls);
    {
        // The next request on a kept connection has the read limit anew.
        std::lock_guard<std::mutex> lock(core->m_mutex);
        if (auto it = core->m_open.find(connection); it != core->m_open.end() && !it->second.reading) {
            it->second.reading = true;
            it->second.since = Clock::now();
        }
    }
    core->m_wake.set();
    if (context == nullptr || *context == nullptr)
        return;
    std::unique_ptr<RequestContext> state(static_cast<RequestContext*>(*context));
    *context = nullptr;
    if (!state->held)
        return;
    std::lock_guard<std::mutex> lock(core->m_mutex);
    HeldRequest& held = *state->held;
    held.connection = nullptr;
    held.phase = HeldRequest::Phase::Done;
    // A client that went away before an answer leaves an expired request behind.
    if (!held.answered)
        core->expireLocked(held, Clock::now());
    core->m_held.remove(state->held);
}

void WebServerCore::onConnection(void* cls, MHD_Connection* connection, void**,
                                 MHD_ConnectionNotificationCode code) {
    auto* core = static_cast<WebServerCore*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        core->connectionStarted(connection);
    else if (code == MHD_CONNECTION_NOTIFY_CLOSED)
        core->connectionClosed(connection);
}

void WebServerCore::connectionStarted(MHD_Connection* connection) {
    const MHD_ConnectionInfo* fdInfo = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const int fd = fdInfo != nullptr ? fdInfo->connect_fd : -1;
    const MHD_ConnectionInfo* client =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    OpenConnection open;
    open.since = Clock::now();
    // This user's own loopback peers (and root's) share the server's limits only and need no
    // secret; every other peer, one address off loopback or one local user, has a quota of its
    // own and presents the secret. The check (a socket-diagnostics query) is made once here.
    open.peer = OSIL::classifyPeer(fd, client != nullptr ? client->client_addr : nullptr);
    if (open.peer.standing == OSIL::PeerStanding::OffMachine)
        open.quota = open.peer.address;
    else if (!open.peer.trusted())
        open.quota =
            open.peer.uid ? "user " + std::to_string(*open.peer.uid) : std::string("an unknown local user");
    // The duplicate lets the watch thread shut the connection down without racing the library's
    // close of its own descriptor.
    open.fd = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    std::wstring refusal;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto [it, added] = m_open.emplace(connection, std::move(open));
        if (!added)
            return;
        OpenConnection& entry = it->second;
        if (!entry.quota.empty() && ++m_perPeer[entry.quota] > m_settings.maxConnectionsPerPeer) {
            refusal = L"Web server refused connections from " + wide(entry.quota) + L" at " +
                      wide(entry.peer.address) + L": more than " +
                      std::to_wstring(m_settings.maxConnectionsPerPeer) + L" open";
            closeLocked(entry);
        }
        if (entry.fd < 0 && fd >= 0) {
            // Without a duplicate it could not be bounded. The library's own descriptor is safe
            // to shut down here, on the library's thread.
            ::shutdown(fd, SHUT_RDWR);
            entry.closing = true;
        }
    }
    if (!refusal.empty())
        if (const std::optional<std::string> line = gatedLine("quota", OSIL::narrow(refusal)))
            warn(wide(*line));
    m_wake.set();
}

void WebServerCore::connectionClosed(MHD_Connection* connection) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_open.find(connection);
    if (it == m_open.end())
        return;
    if (auto counted = m_perPeer.find(it->second.quota); counted != m_perPeer.end() && --counted->second == 0)
        m_perPeer.erase(counted);
    if (it->second.fd >= 0)
        ::close(it->second.fd);
    m_open.erase(it);
}

void WebServerCore::requestRead(MHD_Connection* connection) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto it = m_open.find(connection); it != m_open.end())
        it->second.reading = false;
}

std::optional<std::string> WebServerCore::gatedLine(const std::string& kind, const std::string& text,
                                                    const char* what) {
    OSIL::GatedLine* line = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        line = &m_lines.try_emplace(kind, what, LOG_INTERVAL_MS).first->second;
    }
    return line->pass(text);
}

void WebServerCore::closeLocked(OpenConnection& open) {
    if (open.closing)
        return;
    open.closing = true;
    if (open.fd >= 0)
        ::shutdown(open.fd, SHUT_RDWR);
}

void WebServerCore::onLibraryLog(void* cls, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // The library's messages may quote what a peer sent, and most come with a peer's connection.
    auto* core = static_cast<WebServerCore*>(cls);
    if (const std::optional<std::string> gated =
            core->m_libraryLines.pass(OSIL::narrow(L"Web server (HTTP library): " + shown(line))))
        core->warn(wide(*gated));
}

// --- the watch thread ------------------------------------------------------------------------

uint32_t WebServerCore::watch() {
    const int wakeFd = m_wake.getHandle()->pollDescriptor();
    std::vector<pollfd> descriptors;
    std::vector<std::shared_ptr<HeldRequest>> watched;
    std::vector<std::string> timedOut; // peers of connections closed, logged outside the lock
    for (;;) {
        int timeoutMs = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped)
                break;
            descriptors.assign(1, pollfd{wakeFd, POLLIN, 0});
            watched.clear();
            const auto now = Clock::now();
            for (const auto& held : m_held) {
                if (held->phase != HeldRequest::Phase::Suspended)
                    continue;
                const auto deadline = held->expired ? held->expiredAt + m_settings.closeGrace
                                                    : held->arrivedAt + m_settings.holdTime;
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
                const int ms = static_cast<int>(std::clamp<int64_t>(left, 0, 3600 * 1000));
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
                descriptors.push_back(pollfd{held->fd, POLLRDHUP, 0});
                watched.push_back(held);
            }
            for (auto& [connection, open] : m_open) {
                if (!open.reading || open.closing)
                    continue;
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                                      open.since + m_settings.requestReadLimit - now)
                                      .count();
                const int ms = static_cast<int>(std::clamp<int64_t>(left, 0, 3600 * 1000));
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
            const uint64_t tick = OSIL::getTickCount64();
            for (const auto& [connection, end] : m_pausing) {
                const int ms = static_cast<int>(std::min<uint64_t>(end > tick ? end - tick : 0, 3600 * 1000));
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
        }
        for (const std::string& peer : std::exchange(timedOut, {}))
            if (const std::optional<std::string> line =
                    gatedLine("read limit",
                              "Web server closed a connection from " + peer + ": no whole request within " +
                                  std::to_string(m_settings.requestReadLimit.count()) + " ms",
                              "closed"))
                BRONTHEIM_LOG(m_logger, debug, wide(*line));
        const int ready = ::poll(descriptors.data(), descriptors.size(), timeoutMs);
        if (ready < 0 && errno != EINTR) {
            error(L"Web server hold watch: poll failed: " + wide(errorText(errno)));
            break;
        }
        if (descriptors[0].revents != 0)
            m_wake.getHandle()->tryAcquire();

        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            break;
        const auto now = Clock::now();
        for (size_t i = 0; i < watched.size(); ++i) {
            HeldRequest& held = *watched[i];
            if (held.phase != HeldRequest::Phase::Suspended)
                continue;
            if ((descriptors[i + 1].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
                // The client went away: the request is given up and its connection closed.
                expireLocked(held, now);
                resumeLocked(held);
            } else if (!held.expired && now >= held.arrivedAt + m_settings.holdTime) {
                expireLocked(held, now);
            } else if (held.expired && now >= held.expiredAt + m_settings.closeGrace) {
                held.answered = true;
                held.closeNoContent = true;
                resumeLocked(held);
            }
        }
        for (auto& [connection, open] : m_open)
            if (open.reading && !open.closing && now >= open.since + m_settings.requestReadLimit) {
                closeLocked(open);
                timedOut.push_back(open.peer.address);
            }
        // The pause of a wrong secret is over: its answer goes out.
        const uint64_t tick = OSIL::getTickCount64();
        for (auto it = m_pausing.begin(); it != m_pausing.end();)
            if (tick >= it->second) {
                MHD_resume_connection(it->first);
                it = m_pausing.erase(it);
            } else {
                ++it;
            }
    }
    return 0;
}

// --- the service -----------------------------------------------------------------------------

WebServerProxyServiceV1Impl::WebServerProxyServiceV1Impl(std::shared_ptr<Logger> logger,
                                                         WebServerSettings settings)
    : m_core(std::make_shared<WebServerCore>(std::move(logger), std::move(settings))) {}

WebServerProxyServiceV1Impl::~WebServerProxyServiceV1Impl() {
    stop();
}

bool WebServerProxyServiceV1Impl::start() {
    return m_core->start();
}

void WebServerProxyServiceV1Impl::stop() {
    m_core->stop();
}

bool WebServerProxyServiceV1Impl::isRunning() const {
    std::lock_guard<std::mutex> lock(m_core->m_mutex);
    return m_core->m_daemon != nullptr;
}

uint16_t WebServerProxyServiceV1Impl::getPort() const {
    std::lock_guard<std::mutex> lock(m_core->m_mutex);
    return m_core->m_daemon != nullptr ? m_core->m_port : 0;
}

std::shared_ptr<WS::DynamicContentDirectory> WebServerProxyServiceV1Impl::createDynamicContentDirectory(
    const std::wstring& url, const std::wstring& description, const std::wstring&, bool) {
    const std::string normalized = normalizeUrl(OSIL::narrow(url));
    std::shared_ptr<DynamicDirectoryImpl> directory;
    {
        std::lock_guard<std::mutex> lock(m_core->m_mutex);
        if (!normalized.empty() && !m_core->m_stopped && !m_core->m_dynamics.count(normalized) &&
            !m_core->m_statics.count(normalized)) {
            directory = std::make_shared<DynamicDirectoryImpl>(
                m_core, L"dynamic-" + std::to_wstring(m_core->m_nextId++), normalized, description);
            m_core->m_dynamics.emplace(normalized, directory);
        }
    }
    if (!directory) {
        m_core->warn(L"Web server did not register the dynamic content directory " + url +
                     L": the URL is taken, not a path or the server has stopped");
        return nullptr;
    }
    m_core->info(L"Web server registered the dynamic content directory " + wide(normalized) + L" (" +
                 description + L") with id " + directory->getId());
    return directory;
}

void WebServerProxyServiceV1Impl::removeDynamicContentDirectory(const std::wstring& id) {
    std::shared_ptr<DynamicDirectoryImpl> removed;
    std::deque<std::shared_ptr<ContentRequestImpl>> queued; // ended (204) once released, after the lock
    {
        std::lock_guard<std::mutex> lock(m_core->m_mutex);
        for (auto it = m_core->m_dynamics.begin(); it != m_core->m_dynamics.end(); ++it)
            if (it->second->getId() == id) {
                removed = it->second;
                queued = removed->takeQueueLocked();
                m_core->m_dynamics.erase(it);
                break;
            }
    }
    queued.clear();
    if (removed)
        m_core->info(L"Web server removed the dynamic content directory " + wide(removed->url()) +
                     L" with id " + id);
}

std::wstring WebServerProxyServiceV1Impl::addStaticContentDirectory(const std::wstring& url,
                                                                    const std::wstring& description,
                                                                    const std::wstring&,
                                                                    const std::wstring& folder, bool) {
    const std::string normalized = normalizeUrl(OSIL::narrow(url));
    std::string path = OSIL::narrow(folder);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat info {};
    const bool isFolder = !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    std::wstring id;
    {
        std::lock_guard<std::mutex> lock(m_core->m_mutex);
        if (isFolder && !normalized.empty() && !m_core->m_stopped && !m_core->m_dynamics.count(normalized) &&
            !m_core->m_statics.count(normalized)) {
            id = L"static-" + std::to_wstring(m_core->m_nextId++);
            m_core->m_statics.emplace(normalized, WebServerCore::StaticDirectory{id, path});
        }
    }
    if (id.empty()) {
        m_core->warn(
            L"Web server did not register the static content directory " + url + L" from " + folder +
            (isFolder ? L": the URL is taken, not a path or the server has stopped" : L": no such folder"));
        return id;
    }
    m_core->info(L"Web server registered the static content directory " + wide(normalized) + L" (" +
                 description + L") from " + wide(path) + L" with id " + id);
    return id;
}

void WebServerProxyServiceV1Impl::removeStaticContentDirectory(const std::wstring& id) {
    std::string url;
    {
        std::lock_guard<std::mutex> lock(m_core->m_mutex);
        for (auto it = m_core->m_statics.begin(); it != m_core->m_statics.end(); ++it)
            if (it->second.id == id) {
                url = it->first;
                m_core->m_statics.erase(it);
                break;
            }
    }
    if (!url.empty())
        m_core->info(L"Web server removed the static content directory " + wide(url) + L" with id " + id);
}

} // namespace DidaruzuDovodoro::Platform::WebServer
