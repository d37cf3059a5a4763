// The TCP log stream to the authoring tool's log viewer: UTF-8 lines sent by a worker thread,
// reconnecting after failures with waits of 0, 1, 3, 7, 15 and then 30 s. A viewer on this machine
// gets the stream only when its socket belongs to this user or root.
#pragma once

#include "DidaruzuDovodoro/Logging/AsyncAppenderBase.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace DidaruzuDovodoro {

class AsyncIDEFileAppender : public AsyncAppenderBase {
public:
    // Millisecond tick count (64 bits, so the wait survives the 32-bit wrap); tests pass a
    // clock of their own.
    using TickSource = std::function<uint64_t()>;

    static constexpr uint32_t DEFAULT_PORT = 15390;

    // An empty address means "127.0.0.1", port 0 means 15390. Connects at once; a viewer that
    // cannot be reached is no failure. Only loopback addresses are used unless allowRemoteHost.
    // A viewer whose socket is another user's is closed before anything is sent, as a failed
    // attempt, and said on the console (the stream's own log would bring the line back here),
    // once per five minutes with the number held back.
    AsyncIDEFileAppender(const std::wstring& address, uint32_t port, bool allowRemoteHost = false,
                         TickSource tickSource = {});
    ~AsyncIDEFileAppender() override;

    // Sends one line; runs on the worker thread.
    void append(const LoggingEvent& event) override;

    // Whether addresses off this machine may be used; takes effect at the next attempt.
    void setAllowRemoteHost(bool allow) { m_allowRemoteHost.store(allow); }
    bool getAllowRemoteHost() const { return m_allowRemoteHost.load(); }

    // Bounds of one connection attempt and of one send, so a stuck viewer cannot hold the
    // worker beyond close (5000 ms each by default).
    void setSocketTimeout(uint32_t timeoutMs) { m_socketTimeoutMs.store(timeoutMs); }

    std::wstring getAddress() const { return m_address; }
    uint32_t getPort() const { return m_port; }
    bool isConnected() const { return m_socket.load() >= 0; }
    // The wait in seconds applied after the next failed attempt.
    int32_t getRetryDelay() const { return m_retryDelay.load(); }
    // Events are discarded until the tick count has passed this value.
    uint64_t getNextAttemptTime() const { return m_nextAttempt.load(); }

private:
    void connect();
    void disconnect();
    bool addressPermitted(uint32_t hostOrderAddress);
    bool viewerAdmitted(int connectedSocket);
    uint64_t now() const;

    const std::wstring m_address;
    const uint32_t m_port;
    std::atomic<int> m_socket{-1};
    std::atomic<int32_t> m_retryDelay{0};
    std::atomic<uint64_t> m_nextAttempt{0};
    std::atomic<bool> m_allowRemoteHost;
    std::atomic<uint32_t> m_socketTimeoutMs{5000};
    bool m_refusalReported = false;
    TickSource m_tickSource;
    OSIL::GatedLine m_viewerRefusals{"refused", 5 * 60 * 1000};
};

} // namespace DidaruzuDovodoro
