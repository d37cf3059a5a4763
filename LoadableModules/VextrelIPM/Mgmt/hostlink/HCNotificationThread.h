// "HC Notification": a call-home listener on a TCP or UDP port of every local IPv4 address. A TCP
// connection the peer closes, or any datagram, posts a call-home message to the main thread;
// what arrives is ignored. A peer that holds its connection is cut off after the time-out, and
// errors of one connection or datagram do not stop the listener.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Vextrel {

class HCNotificationThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    static constexpr uint32_t TCP = 1;
    static constexpr uint32_t UDP = 2;

    // Starts listening at once; a port outside 1..65535 is refused (logged). The connection time-out is
    // "HCNotificationTimeoutSeconds" (10).
    HCNotificationThread(uint32_t kind, int32_t port, uint16_t pmsId,
                         std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // Stops the thread and closes the sockets before it returns.
    ~HCNotificationThread() override;

    // The port actually bound (the one asked for), 0 before binding or after a failure.
    uint16_t boundPort() const { return m_boundPort.load(); }
    // True once the socket is bound (or the listener has given up), within the bound.
    bool waitUntilListening(uint32_t timeoutMs);

protected:
    uint32_t run() override;

private:
    bool createSocket();
    void listenForTCP();
    void listenForUDP();
    // Waits for the descriptor or the stop signal; false on stop or time-out (timedOut set).
    bool waitReadable(int fd, int timeoutMs, bool& timedOut);
    void callHome();

    uint16_t m_pmsId;
    std::atomic<bool> m_running{true};
    uint32_t m_kind;
    int32_t m_port; // 1..65535, else refused
    int m_socket = -1;
    int m_stopFd = -1;
    int m_timeoutMs = 10000;
    std::atomic<uint16_t> m_boundPort{0};
    DidaruzuDovodoro::OSIL::Event m_listening{true, false};
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace Vextrel
