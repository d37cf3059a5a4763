// The scripting server's poll loop: the listener, the connections that owe the secret and the one
// client being served.
#include "LoadableModules/ScriptingInterface/server/ScriptingServer.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/ScriptingInterface/server/RequestFramer.h"
#include "LoadableModules/ScriptingInterface/server/SocketException.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>
#include <utility>

namespace ScriptingInterface {

using DidaruzuDovodoro::Logger;
namespace OSIL = DidaruzuDovodoro::OSIL;
namespace Scripting = DidaruzuDovodoro::Scripting;

namespace {

// A deadline that never passes.
constexpr uint64_t NEVER = UINT64_MAX;

OSIL::SecretAdmissionLimits admissionLimits(const ScriptingServerOptions& options) {
    OSIL::SecretAdmissionLimits limits;
    limits.presentWithinMs = options.authenticationTimeoutMs;
    return limits;
}

} // namespace

// "authenticate" with the secret as its one parameter: 1 and the connection may go on, or an error
// and the connection is closed (a wrong secret's error at the end of its pause). One for each
// connection that owes the secret.
class ScriptingServer::AuthenticateMethod : public Scripting::Method {
public:
    AuthenticateMethod(ScriptingServer& server, OSIL::SecretAdmission::Place& place)
        : Method("authenticate"), m_server(server), m_place(place) {}

    void invoke(Scripting::Request& request, Scripting::Response& response) override {
        const std::string presented = request.getStringParam(0);
        if (m_server.m_admission.verify(m_place, presented, m_server.m_options.secret, m_server.now())) {
            passed = true;
            response.setResult(1);
        } else {
            response.setError("authentication failed");
        }
    }

    bool passed = false;

private:
    ScriptingServer& m_server;
    OSIL::SecretAdmission::Place& m_place;
};

struct ScriptingServer::Connection {
    Connection(int handle, uint64_t acceptedAt) : socket(handle), acceptedAt(acceptedAt) {}

    bool owesSecret() const { return authenticate != nullptr; }
    bool sending() const { return sent < outgoing.size(); }
    // An answer waits for the end of its pause; nothing is read meanwhile.
    bool holding() const { return heldUntil != 0; }
    // While an answer is held or goes out only its bound runs.
    uint64_t deadline() const {
        if (holding())
            return heldUntil;
        if (sending())
            return sendEnd;
        const uint64_t nearest = std::min(idleEnd, requestEnd);
        return owesSecret() ? std::min(nearest, place.deadline()) : nearest;
    }

    LanguageComm::CTcpStreamSocket socket;
    RequestFramer framer;
    uint64_t acceptedAt;
    OSIL::Peer peer;
    // While the secret is owed: its place among those waiting for it (with its deadline, byte
    // bound and pause), the connection's own "authenticate", the one method it is offered, and
    // what it has sent so far.
    OSIL::SecretAdmission::Place place;
    std::shared_ptr<AuthenticateMethod> authenticate;
    std::unique_ptr<MethodRegistry> authRegistry;
    size_t received = 0;
    // The answer to a wrong secret goes out then.
    uint64_t heldUntil = 0;
    // From the start of service (or the accept, while the secret is owed) and from each answer on.
    uint64_t idleEnd = NEVER;
    // From the first byte of a request other than a blank.
    uint64_t requestEnd = NEVER;
    // When it joined the queue: its service's bounds run from then at the earliest.
    uint64_t readyAt = 0;
    // The response under way and what follows once it is out.
    std::string outgoing;
    size_t sent = 0;
    uint64_t sendEnd = NEVER;
    Outcome afterSend = Outcome::Open;
};

ScriptingServer::ScriptingServer(std::shared_ptr<MethodRegistry> registry, std::shared_ptr<Logger> logger,
                                 ScriptingServerOptions options)
    : m_registry(std::move(registry)), m_logger(std::move(logger)), m_options(std::move(options)),
      m_admission(
          "scripting", admissionLimits(m_options),
          [this](const std::string& line) { log(&Logger::info, OSIL::widen(line)); }, PEER_LOG_INTERVAL_MS) {
    // Auto-reset: each wake ends one wait.
    m_wake = OSIL::createEventObject(false, false);
    if (!m_wake)
        throw LanguageComm::CSocketException();
}

ScriptingServer::~ScriptingServer() = default;

void ScriptingServer::log(void (Logger::*level)(const std::wstring&), const std::wstring& text) const {
    if (m_logger)
        ((*m_logger).*level)(text);
}

void ScriptingServer::logGated(OSIL::GatedLine& line, void (Logger::*level)(const std::wstring&),
                               const std::wstring& text, std::string_view reason) {
    if (const auto passed = line.pass(OSIL::narrow(text), now(), reason))
        log(level, OSIL::widen(*passed));
    else
        BRONTHEIM_LOG(m_logger, debug, text);
}

void ScriptingServer::open() {
    if (!OSIL::isLoopbackHost(m_options.bindAddress))
        m_options.authenticateAll = true;
    m_listener.bindAddress(m_options.bindAddress, m_options.port);
    m_listener.listen(BACKLOG);
    // A peer gone between the poll and the accept must not stall the thread.
    m_listener.setNonBlocking(true);
    m_port = m_listener.getLocalPort();
    log(&Logger::info, L"RemoteScripting listening for connections on port " + std::to_wstring(m_port));
}

void ScriptingServer::requestStop() {
    m_stopRequested = true;
    wake();
}

void ScriptingServer::wake() {
    m_wake->set();
}

void ScriptingServer::serve() {
    std::vector<pollfd> handles;
    while (!m_stopRequested) {
        try {
            if (!pollOnce(handles))
                break;
        } catch (const LanguageComm::CSocketException&) {
            logGated(m_closeLine, &Logger::info,
                     L"Caught an exception while receiving/processing a json-rpc message", "failed");
        } catch (const std::exception&) {
            logGated(m_closeLine, &Logger::info,
                     L"Caught an exception while receiving/processing a json-rpc message", "failed");
        }
    }
    m_served.reset();
    m_ready.clear();
    m_authenticating.clear();
    log(&Logger::info, L"Closing server socket");
    m_listener.close();
}

bool ScriptingServer::pollOnce(std::vector<pollfd>& handles) {
    const uint64_t before = now();
    const bool listening =
        m_authenticating.size() + m_ready.size() < MAX_WAITING && before >= m_acceptPausedUntil;
    uint64_t nearest = before < m_acceptPausedUntil ? m_acceptPausedUntil : NEVER;
    handles.assign(
        {{m_wake->pollDescriptor(), POLLIN, 0}, {listening ? m_listener.getHandle() : -1, POLLIN, 0}});
    // A connection whose answer is held is not polled: what it sends meanwhile stays unread.
    auto watch = [&](const Connection& connection) {
        handles.push_back({connection.holding() ? -1 : connection.socket.getHandle(),
                           static_cast<short>(connection.sending() ? POLLOUT : POLLIN), 0});
        nearest = std::min(nearest, connection.deadline());
    };
    for (const auto& connection : m_authenticating)
        watch(*connection);
    if (m_served)
        watch(*m_served);
    if (::poll(handles.data(), handles.size(), waitWithin(before, nearest)) < 0 && errno != EINTR)
        throw LanguageComm::CSocketException();
    m_wake->tryAcquire();
    if (m_stopRequested)
        return false;

    // What arrived is taken in before the bounds are checked.
    std::vector<Outcome> outcomes(m_authenticating.size(), Outcome::Open);
    for (size_t i = 0; i < m_authenticating.size(); ++i) {
        if (const short events = handles[2 + i].revents)
            outcomes[i] = step(*m_authenticating[i], events);
    }
    Outcome served = Outcome::Open;
    if (m_served) {
        if (const short events = handles[2 + m_authenticating.size()].revents)
            served = step(*m_served, events);
    }

    const uint64_t checked = now();
    for (size_t i = 0; i < m_authenticating.size(); ++i) {
        auto& connection = m_authenticating[i];
        if (outcomes[i] == Outcome::Open)
            outcomes[i] = checkBounds(*connection, checked);
        if (outcomes[i] == Outcome::Close) {
            close(connection);
        } else if (outcomes[i] == Outcome::Authenticated) {
            connection->authenticate.reset();
            connection->authRegistry.reset();
            connection->place.release();
            m_ready.push_back(std::move(connection));
        }
    }
    std::erase(m_authenticating, nullptr);
    if (m_served && served == Outcome::Open)
        served = checkBounds(*m_served, checked);
    if (m_served && served == Outcome::Close) {
        close(m_served);
        m_freeSince = now();
    }

    if (listening && (handles[1].revents & POLLIN))
        acceptWaiting();
    serveNext();
    return true;
}

void ScriptingServer::acceptWaiting() {
    for (int taken = 0; taken < BACKLOG && m_authenticating.size() + m_ready.size() < MAX_WAITING; ++taken) {
        int handle = LanguageComm::CSocket::INVALID_HANDLE;
        try {
            handle = m_listener.accept();
        } catch (const LanguageComm::CSocketException& e) {
            if (e.getCode() == OSIL::SOCKET_EWOULDBLOCK)
                return;
            if (e.getCode() == OSIL::SOCKET_ECONNABORTED)
                continue;
            // Out of descriptors or memory: the listener rests a while, or the poll would spin.
            m_acceptPausedUntil = now() + m_options.waitMs;
            logGated(m_acceptFailureLine, &Logger::warn,
                     L"Cannot accept a scripting connection: " +
                         OSIL::widen(e.getName() + " " + e.getText()));
            return;
        }
        admit(handle);
    }
}

void ScriptingServer::admit(int handle) {
    // Before the line, so a test may step the clock once it sees it.
    auto connection = std::make_unique<Connection>(handle, now());
    ++m_connections;
    logGated(m_acceptLine, &Logger::info, L"Accepted a connection to the remote scripting module");
    connection->peer = OSIL::classifyPeer(handle);
    if (!m_options.authenticateAll && connection->peer.trusted()) {
        connection->readyAt = connection->acceptedAt;
        m_ready.push_back(std::move(connection));
        return;
    }
    if (m_options.secret.empty()) {
        m_admission.refuse(connection->peer, "no secret is set", connection->acceptedAt);
        close(connection);
        return;
    }
    // No place: refused (the admission wrote it) and closed.
    connection->place = m_admission.enter(connection->peer, connection->acceptedAt);
    if (!connection->place) {
        close(connection);
        return;
    }
    connection->authenticate = std::make_shared<AuthenticateMethod>(*this, connection->place);
    connection->authRegistry = std::make_unique<MethodRegistry>();
    connection->authRegistry->registerMethod(connection->authenticate);
    connection->idleEnd = connection->acceptedAt + m_options.idleTimeoutMs;
    m_authenticating.push_back(std::move(connection));
}

void ScriptingServer::serveNext() {
    while (!m_served && !m_ready.empty()) {
        m_served = std::move(m_ready.front());
        m_ready.pop_front();
        Connection& connection = *m_served;
        const uint64_t start = std::max(connection.readyAt, m_freeSince);
        connection.idleEnd = start + m_options.idleTimeoutMs;
        connection.requestEnd = connection.framer.empty() ? NEVER : start + m_options.requestTimeoutMs;
        // Requests that came with the secret are run now.
        if (step(connection, 0) == Outcome::Close) {
            close(m_served);
            m_freeSince = now();
        }
    }
}

ScriptingServer::Outcome ScriptingServer::step(Connection& connection, short events) {
    try {
        return advance(connection, events);
    } catch (const LanguageComm::CSocketException&) {
    } catch (const std::exception&) {
    }
    logGated(m_closeLine, &Logger::info, L"Caught an exception while receiving/processing a json-rpc message",
             "failed");
    return Outcome::Close;
}

ScriptingServer::Outcome ScriptingServer::advance(Connection& connection, short events) {
    if (connection.holding())
        return Outcome::Open;
    if (connection.sending()) {
        if (events == 0 || !sendPending(connection))
            return Outcome::Open;
        if (connection.afterSend != Outcome::Open)
            return connection.afterSend;
        return runRequests(connection);
    }
    if (events != 0) {
        char chunk[RequestFramer::GROWTH_STEP];
        size_t wanted = sizeof chunk;
        // Before its authenticate request is checked a peer sends no more than the byte bound: what
        // it reads up to it, a complete request or not.
        if (connection.owesSecret()) {
            if (!connection.place.admitsBytes(connection.received + 1)) {
                m_admission.refuse(connection.peer, "sent too much before its secret", now());
                return Outcome::Close;
            }
            wanted = std::min(wanted, m_admission.limits().byteBound - connection.received);
        }
        const size_t received = connection.socket.receive(chunk, wanted);
        if (received == 0) {
            BRONTHEIM_LOG(m_logger, debug, L"json-rpc connection was closed");
            return Outcome::Close;
        }
        connection.received += received;
        try {
            connection.framer.append(chunk, received);
        } catch (const std::bad_alloc&) {
            logGated(m_closeLine, &Logger::info, L"Failed to allocate memory for the json-rpc receive buffer",
                     "out of memory");
            return Outcome::Close;
        }
        if (connection.requestEnd == NEVER && !connection.framer.empty())
            connection.requestEnd = now() + m_options.requestTimeoutMs;
        // After the request's start is taken, so a test may step the clock once it sees this.
        BRONTHEIM_LOG(m_logger, debug, L"Received " + std::to_wstring(received) + L" bytes");
        if (connection.framer.tooLarge()) {
            logGated(m_closeLine, &Logger::info,
                     L"Request of more than " + std::to_wstring(RequestFramer::MAX_REQUEST_BYTES) +
                         L" bytes; closing the connection",
                     "too large");
            return Outcome::Close;
        }
    }
    return runRequests(connection);
}

ScriptingServer::Outcome ScriptingServer::runRequests(Connection& connection) {
    std::string request;
    std::string response;
    while (!connection.sending() && connection.framer.takeRequest(request)) {
        BRONTHEIM_LOG(m_logger, debug, L"Received a complete json request");
        const bool owesSecret = connection.owesSecret();
        MethodRegistry& registry = owesSecret ? *connection.authRegistry : *m_registry;
        if (!registry.invoke(request, response))
            return Outcome::Close;
        // The bounds run from the answer, taken before it goes out: its client can act on it
        // (send, or wait) only after this.
        const uint64_t answered = now();
        connection.idleEnd = answered + m_options.idleTimeoutMs;
        connection.requestEnd = connection.framer.empty() ? NEVER : answered + m_options.requestTimeoutMs;
        connection.afterSend = !owesSecret                       ? Outcome::Open
                               : connection.authenticate->passed ? Outcome::Authenticated
                                                                 : Outcome::Close;
        connection.readyAt = answered;
        connection.outgoing = std::move(response);
        connection.sent = 0;
        if (connection.afterSend == Outcome::Close) {
            // A wrong secret's answer waits out its pause, the connection keeping its place;
            // another first request is a refusal answered at once.
            if (connection.place.pausing(answered)) {
                connection.heldUntil = connection.place.pauseEnd();
                connection.sendEnd = NEVER;
                return Outcome::Open;
            }
            m_admission.refuse(connection.peer, "no secret presented", answered);
        }
        connection.sendEnd = answered + m_options.sendTimeoutMs;
        if (!sendPending(connection)) {
            BRONTHEIM_LOG(m_logger, debug,
                          L"Waiting to send " +
                              std::to_wstring(connection.outgoing.size() - connection.sent) +
                              L" more bytes of a response");
            return Outcome::Open;
        }
        if (connection.afterSend != Outcome::Open)
            return connection.afterSend;
    }
    return Outcome::Open;
}

bool ScriptingServer::sendPending(Connection& connection) {
    connection.sent += connection.socket.sendAvailable(connection.outgoing.data() + connection.sent,
                                                       connection.outgoing.size() - connection.sent);
    if (connection.sending())
        return false;
    std::string().swap(connection.outgoing);
    connection.sent = 0;
    connection.sendEnd = NEVER;
    return true;
}

ScriptingServer::Outcome ScriptingServer::checkBounds(Connection& connection, uint64_t checked) {
    if (connection.holding())
        return checked < connection.heldUntil ? Outcome::Open : sendHeld(connection, checked);
    if (connection.sending()) {
        if (checked <= connection.sendEnd)
            return Outcome::Open;
        logGated(m_closeLine, &Logger::info,
                 L"Timeout sending a response of " + std::to_wstring(connection.outgoing.size()) +
                     L" bytes; closing the connection",
                 "send timed out");
        return Outcome::Close;
    }
    if (checked > connection.requestEnd) {
        logGated(m_closeLine, &Logger::info, L"Timeout waiting for a complete request", "request timed out");
        return Outcome::Close;
    }
    if (connection.owesSecret() && checked > connection.place.deadline()) {
        m_admission.refuse(connection.peer, "no secret in time", checked);
        return Outcome::Close;
    }
    if (checked > connection.idleEnd) {
        logGated(m_closeLine, &Logger::info,
                 L"No complete request within " + std::to_wstring(m_options.idleTimeoutMs) +
                     L" ms; closing the connection",
                 "idle");
        return Outcome::Close;
    }
    return Outcome::Open;
}

ScriptingServer::Outcome ScriptingServer::sendHeld(Connection& connection, uint64_t checked) {
    connection.heldUntil = 0;
    connection.sendEnd = checked + m_options.sendTimeoutMs;
    try {
        if (!sendPending(connection))
            return Outcome::Open;
    } catch (const LanguageComm::CSocketException&) {
        // The peer went during its pause.
        BRONTHEIM_LOG(m_logger, debug, L"json-rpc connection was closed");
    }
    return Outcome::Close;
}

void ScriptingServer::close(std::unique_ptr<Connection>& connection) {
    BRONTHEIM_LOG(m_logger, debug, L"Closing stream socket");
    connection.reset();
}

int ScriptingServer::waitWithin(uint64_t now, uint64_t deadline) const {
    // One past the deadline, so that the check after the wait finds it passed.
    if (deadline == NEVER)
        return static_cast<int>(m_options.waitMs);
    const uint64_t left = deadline >= now ? deadline - now + 1 : 0;
    return static_cast<int>(std::min<uint64_t>(left, m_options.waitMs));
}

} // namespace ScriptingInterface
