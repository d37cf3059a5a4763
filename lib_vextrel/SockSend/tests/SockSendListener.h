// Test support for socket send: the python loopback listeners and a peer that enables socket send
// to them for a set of channels.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/platform/testsupport/PlatformTestSupport.h"
#include "testing/support/LinePeer.h"

#include <chrono>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace socksendtest {

using namespace std::chrono_literals;
inline constexpr auto BOUND = 10s;

// One event of the listener: "open", "data" (bytes) or "closed" on a port's n-th connection.
struct ListenerEvent {
    std::string kind;
    int port = 0;
    int connection = 0;
    std::string bytes;
};

using testsupport::fromHex;

// The python listeners: ports[0] refuses connections, the others accept and report.
class Listener {
public:
    explicit Listener(int count) : m_peer({"python3", SOCKSEND_LISTENER, std::to_string(count)}, BOUND) {
        const auto line = m_peer.next();
        if (!line || line->rfind("ports ", 0) != 0)
            throw std::runtime_error("listener did not start");
        std::istringstream fields(line->substr(6));
        for (int port; fields >> port;)
            ports.push_back(port);
    }

    // The next event, waiting at most BOUND.
    std::optional<ListenerEvent> next() {
        const auto line = m_peer.next();
        if (!line)
            return std::nullopt;
        std::istringstream fields(*line);
        ListenerEvent event;
        std::string hex;
        fields >> event.kind >> event.port >> event.connection >> hex;
        event.bytes = fromHex(hex);
        return event;
    }
    // Events up to and including the close of the port's connection-th connection; the bytes of
    // that connection, concatenated.
    std::optional<std::string> connectionBytes(int port, int connection) {
        std::string bytes;
        for (;;) {
            auto event = next();
            if (!event)
                return std::nullopt;
            if (event->port != port || event->connection != connection) {
                m_other.push_back(*event);
                continue;
            }
            if (event->kind == "data")
                bytes += event->bytes;
            if (event->kind == "closed")
                return bytes;
        }
    }
    // Events seen while waiting for another connection.
    const std::vector<ListenerEvent>& others() const { return m_other; }

    std::vector<int> ports;

private:
    testsupport::LinePeer m_peer;
    std::vector<ListenerEvent> m_other;
};

// The parameter stem of each channel ("GreyFalcon_Socksend_<stem>Enable", "...Port").
inline const wchar_t* channelStem(uint32_t customer) {
    static const wchar_t* const STEMS[SOCKSEND_NUM_CUSTOMERS] = {
        L"FrontendRaw", L"Marker",   L"SpeechDetect",  L"Agc",     L"FrontendPower", L"FrontendEPaddedSpeech",
        L"FrontendMel", L"FhtPower", L"FrontendDebug", L"Prompts", L"Recognitions",  L"Cepstra",
        L"Wrenlet",     L"Extra3",   L"Extra2",        L"Extra1"};
    return STEMS[customer];
}

inline void setSockSendParam(const std::wstring& name, const std::wstring& value) {
    if (getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, name, value) < 0)
        throw std::runtime_error("cannot set parameter");
}

// Socket send enabled for the channels, each to its own listener port, started while it lives.
// Channel 14 ("EXTRA 2", one buffer per connection) is kept for drain().
class SockSendPeer {
public:
    static constexpr uint32_t SYNC_CHANNEL = SOCKSEND_CUSTOMER_EXTRA_2;

    explicit SockSendPeer(std::vector<uint32_t> customers)
        : listener(static_cast<int>(customers.size()) + 1), m_customers(std::move(customers)) {
        if (!DidaruzuDovodoro::getPmsService()) {
            DidaruzuDovodoro::setPmsService(platformtest::makePmsService());
            m_ownPms = true;
        }
        Vextrel::SockSend::setSleepForTesting([](std::chrono::milliseconds) {});
        m_customers.push_back(SYNC_CHANNEL);
        setSockSendParam(L"GreyFalcon_Socksend_Enable", L"1");
        setSockSendParam(L"GreyFalcon_Socksend_HostName", L"127.0.0.1");
        for (size_t i = 0; i < m_customers.size(); ++i) {
            const std::wstring stem = std::wstring(L"GreyFalcon_Socksend_") + channelStem(m_customers[i]);
            setSockSendParam(stem + L"Enable", L"1");
            setSockSendParam(stem + L"Port", std::to_wstring(listener.ports[i + 1]));
            m_ports[listener.ports[i + 1]] = m_customers[i];
        }
        if (SOCKSEND_startup() != 0)
            throw std::runtime_error("socket send did not start");
    }
    ~SockSendPeer() {
        SOCKSEND_shutdown();
        getConfigMgr()->deleteParamFromAllSources(L"GreyFalcon_Socksend_Enable");
        for (uint32_t customer : m_customers) {
            const std::wstring stem = std::wstring(L"GreyFalcon_Socksend_") + channelStem(customer);
            getConfigMgr()->deleteParamFromAllSources((stem + L"Enable").c_str());
            getConfigMgr()->deleteParamFromAllSources((stem + L"Port").c_str());
        }
        Vextrel::SockSend::setSleepForTesting(nullptr);
        if (m_ownPms)
            DidaruzuDovodoro::setPmsService(nullptr);
    }
    SockSendPeer(const SockSendPeer&) = delete;
    SockSendPeer& operator=(const SockSendPeer&) = delete;

    // Closes every connection and answers the bytes each channel sent since the last drain; a
    // buffer on the sync channel marks the end.
    std::map<uint32_t, std::string> drain() {
        std::map<uint32_t, std::string> bytes;
        SOCKSEND_closeAllSockets();
        SOCKSEND_sendBuffer(SYNC_CHANNEL, "sync", "sync", 4);
        const int syncPort = listener.ports.back();
        for (;;) {
            auto event = listener.next();
            if (!event)
                throw std::runtime_error("listener events ended before the sync buffer");
            if (event->port == syncPort) {
                if (event->kind == "closed")
                    return bytes;
                continue;
            }
            if (event->kind == "data")
                bytes[m_ports.at(event->port)] += event->bytes;
        }
    }

    Listener listener;

private:
    std::vector<uint32_t> m_customers;
    std::map<int, uint32_t> m_ports;
    bool m_ownPms = false;
};

} // namespace socksendtest
