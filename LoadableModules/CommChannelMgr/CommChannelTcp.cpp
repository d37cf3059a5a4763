// The network printer channel: one connection per send, printer detection with probes, status
// listeners.
#include "LoadableModules/CommChannelMgr/CommChannelTcp.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/CommChannelMgr/TcpClientSocket.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include <cerrno>
#include <stdexcept>
#include <vector>

using namespace DidaruzuDovodoro;

namespace CommChannelMgr {

namespace {

const wchar_t MEDIA_CONNECT_STATUS_KEY[] = L"Radio.MediaConnectStatus";

struct Probe {
    std::vector<unsigned char> bytes; // with the terminating zero byte
    int type;
    const wchar_t* printerName;
    const wchar_t* sendErrorText;
};

const Probe& zebraProbe() {
    static const Probe probe{{0x1B, 0x76, 0x00},
                             NETWORK_PRINTER_TYPE_ZEBRA,
                             L"ZEBRA",
                             L"error sending data to printer for zebra type printer "};
    return probe;
}

const Probe& kelvaronProbe() {
    static const Probe probe{[] {
                                 const char text[] = "<STX><ENQ><ETX>";
                                 return std::vector<unsigned char>(
                                     text, text + sizeof(text)); // 15 characters and the zero
                             }(),
                             NETWORK_PRINTER_TYPE_KELVARON_LABEL, L"KELVARON label",
                             L"error sending data to printer for kelvaron type printer "};
    return probe;
}

} // namespace

CommChannelTcp::CommChannelTcp(std::shared_ptr<Logger> logger,
                               std::shared_ptr<ServiceDirectoryV1> serviceDirectory, std::wstring deviceName,
                               TcpChannelTimeouts timeouts)
    : m_logger(std::move(logger)), m_serviceDirectory(std::move(serviceDirectory)),
      m_deviceName(std::move(deviceName)), m_timeouts(timeouts) {
    if (!m_logger)
        throw std::runtime_error("Invalid logger provided to CommChannelTcp");
}

CommChannelTcp::~CommChannelTcp() = default;

void CommChannelTcp::setConfig(const CommChannelConfig& items) {
    const bool logging = isLoggingOn(m_logger);
    if (logging)
        m_logger->info(L"Configuring and Checking Network Printer ");
    bool changed = false;
    {
        OSIL::Guard guard(m_lock);
        const auto port = items.find(TCP_PORT_KEY);
        if (port != items.end() && port->second != m_port) {
            m_port = port->second;
            changed = true;
            if (logging)
                m_logger->info(L"setConfig - port: " + m_port);
        }
        const auto host = items.find(TCP_HOSTNAME_KEY);
        if (host != items.end() && host->second != m_host) {
            m_host = host->second;
            changed = true;
            if (logging)
                m_logger->info(L"setConfig - host: " + m_host);
        }
    }
    if (changed) {
        setStatus(NETWORK_PRINTER_STATUS_UNKNOWN);
        check(false);
    }
}

void CommChannelTcp::getConfig(CommChannelConfig& out) {
    OSIL::Guard guard(m_lock);
    out[TCP_HOSTNAME_KEY] = m_host;
    out[TCP_PORT_KEY] = m_port;
}

void CommChannelTcp::resetConfig() {
    OSIL::Guard guard(m_lock);
    m_host.clear();
    m_port.clear();
}

void CommChannelTcp::addressTexts(std::wstring& host, std::wstring& port) {
    OSIL::Guard guard(m_lock);
    host = m_host;
    port = m_port;
}

void CommChannelTcp::fail(int status, const std::string& message) {
    setStatus(status);
    throw CommChannelTransmissionError(message);
}

int CommChannelTcp::send(const unsigned char* data, int length) {
    std::wstring host, port;
    addressTexts(host, port);
    const bool logging = isLoggingOn(m_logger);
    const std::wstring where = host + L":" + port;

    sockaddr_in address{};
    if (!buildPrinterAddress(host, port, address)) {
        if (logging)
            m_logger->error(L"Unable to print; invalid network printer address " + where + L".");
        fail(NETWORK_PRINTER_STATUS_UNREACHABLE, "unable to parse network printer address");
    }
    TcpClientSocket socket;
    if (!socket.create()) {
        if (logging)
            m_logger->error(L"Unable to print; can not create socket for network printer.");
        fail(NETWORK_PRINTER_STATUS_UNREACHABLE, "unable to create socket for TCP printing channel.");
    }
    if (!isWifiConnected()) {
        if (logging)
            m_logger->info(L"Unable to print; wi-fi not available");
        socket.close();
        fail(NETWORK_PRINTER_STATUS_UNKNOWN, "wi-fi network unavailable for TCP printing channel.");
    }
    if (!socket.connect(address, m_timeouts.connectMs)) {
        if (logging)
            m_logger->error(L"Unable to print; can not connect to network printer at " + where + L".");
        socket.close();
        fail(NETWORK_PRINTER_STATUS_UNREACHABLE, "unable to connect to network printer.");
    }
    const int total = length > 0 && data != nullptr ? length : 0;
    std::size_t written = 0;
    if (!socket.sendAll(data, static_cast<std::size_t>(total), m_timeouts.sendMs, SEND_PROGRESS_BYTES,
                        written)) {
        if (logging)
            m_logger->error(L"Unable to print; transmit failed to network printer at " + where + L" (sent " +
                            std::to_wstring(written) + L" of " + std::to_wstring(total) + L" bytes).");
        socket.shutdownBoth();
        socket.close();
        fail(NETWORK_PRINTER_STATUS_UNREACHABLE, "transmit failed to network printer.");
    }
    socket.shutdownBoth();
    socket.close();
    setStatus(NETWORK_PRINTER_STATUS_REACHABLE);
    return total;
}

int CommChannelTcp::receive(unsigned char*, int) {
    BRONTHEIM_LOG(m_logger, error,
                  L"CommChannelTcp::receive called; TCP comm channels do not support receive().");
    OSIL::OSIL_Assert("false", "CommChannelTcp", 318);
    return 0;
}

bool CommChannelTcp::isWifiConnected() {
    const auto environment =
        lookupService<EnvironmentServiceV1>(m_serviceDirectory, EnvironmentServiceV1::REGISTRATION_NAME);
    {
        OSIL::Guard guard(m_lock);
        m_environment = environment;
    }
    if (!environment)
        return false;
    std::wstring value;
    environment->getValue(MEDIA_CONNECT_STATUS_KEY, value);
    const bool connected = OSIL::equalsNoCase(value, L"connected");
    BRONTHEIM_LOG(m_logger, info,
                  connected ? L"CommChannelTcp::checking network printer status, wi-fi connected."
                            : L"CommChannelTcp::can't check network printer, wi-fi is disconnected.");
    return connected;
}

int CommChannelTcp::getStatus() {
    OSIL::Guard guard(m_lock);
    return m_status;
}

int CommChannelTcp::getPrinterType() {
    OSIL::Guard guard(m_lock);
    return m_type;
}

void CommChannelTcp::registerListener(std::weak_ptr<NetworkPrinterStatusListenerV1> listener) {
    OSIL::Guard guard(m_lock);
    m_listeners.insert(std::move(listener));
}

void CommChannelTcp::unregisterListener(std::weak_ptr<NetworkPrinterStatusListenerV1> listener) {
    OSIL::Guard guard(m_lock);
    m_listeners.erase(listener);
}

int CommChannelTcp::checkPrinter() {
    check(true);
    return getPrinterType();
}

void CommChannelTcp::setStatus(int status) {
    OSIL::Guard guard(m_lock);
    m_status = status;
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        if (const auto listener = it->lock()) {
            listener->onStatusChanged(status);
            ++it;
        } else {
            it = m_listeners.erase(it);
        }
    }
}

void CommChannelTcp::setType(int type) {
    OSIL::Guard guard(m_lock);
    m_type = type;
}

void CommChannelTcp::check(bool withProbes) {
    std::wstring host, port;
    addressTexts(host, port);
    const bool logging = isLoggingOn(m_logger);
    const std::wstring where = host + L":" + port;

    sockaddr_in address{};
    if (!buildPrinterAddress(host, port, address)) {
        if (logging)
            m_logger->error(L"Network printer pairing not verified; invalid address " + where + L".");
        setStatus(NETWORK_PRINTER_STATUS_UNREACHABLE);
        setType(NETWORK_PRINTER_TYPE_UNDETECTED);
        return;
    }
    if (!isWifiConnected()) {
        if (logging)
            m_logger->info(L"Network printer pairing not verified; wi-fi not available " + where + L".");
        setStatus(NETWORK_PRINTER_STATUS_UNKNOWN);
        setType(NETWORK_PRINTER_TYPE_NOT_CHECKED);
        return;
    }
    TcpClientSocket socket;
    if (!socket.create()) {
        if (logging)
            m_logger->error(L"Network printer pairing not verified; can not open socket to test pairing.");
        setStatus(NETWORK_PRINTER_STATUS_UNREACHABLE);
        setType(NETWORK_PRINTER_TYPE_UNDETECTED);
        return;
    }
    if (!socket.connect(address, m_timeouts.connectMs)) {
        if (logging)
            m_logger->error(L"Network printer pairing not verified; can not connect to printer at " + where +
                            L".");
        setStatus(NETWORK_PRINTER_STATUS_UNREACHABLE);
        setType(NETWORK_PRINTER_TYPE_UNDETECTED);
        socket.close();
        return;
    }
    setStatus(NETWORK_PRINTER_STATUS_REACHABLE);
    setType(NETWORK_PRINTER_TYPE_UNDETECTED);
    if (!withProbes) {
        socket.close();
        return;
    }

    socket.setSendTimeout(m_timeouts.sendMs);
    bool detected = false;
    for (const Probe* probe : {&zebraProbe(), &kelvaronProbe()}) {
        if (logging) {
            m_logger->info(std::wstring(L"Trying to detect ") + probe->printerName +
                           L" printer by sending command " +
                           bytesAsText(probe->bytes.data(), probe->bytes.size() - 1));
        }
        const long sent = socket.sendSome(probe->bytes.data(), probe->bytes.size());
        if (sent != static_cast<long>(probe->bytes.size())) {
            if (logging)
                m_logger->error(probe->sendErrorText + std::to_wstring(socket.lastError()));
            break;
        }
        const AnswerResult answer = waitForAnswer(socket);
        if (answer == AnswerResult::Error)
            break;
        if (answer == AnswerResult::Answered) {
            setType(probe->type);
            if (logging)
                m_logger->info(std::wstring(L"Found Network Printer TYPE - ") + probe->printerName);
            detected = true;
            break;
        }
    }
    if (!detected && logging)
        m_logger->info(L"Network Printer could not be detected");
    socket.close();
}

CommChannelTcp::AnswerResult CommChannelTcp::waitForAnswer(TcpClientSocket& socket) {
    const bool logging = isLoggingOn(m_logger);
    switch (socket.waitReadable(m_timeouts.probeAnswerMs)) {
    case WaitResult::Error:
        if (logging)
            m_logger->error(L"Socket error on select " + std::to_wstring(socket.lastError()));
        return AnswerResult::Error;
    case WaitResult::Timeout:
        if (logging)
            m_logger->error(L"SOCKET: Timeout attempting to read from socket ");
        return AnswerResult::NoAnswer;
    case WaitResult::Ready:
        break;
    }
    switch (socket.waitReadable(m_timeouts.probeAnswerMs)) {
    case WaitResult::Error:
        if (logging)
            m_logger->error(L"Socket error on receive (select) receivData" +
                            std::to_wstring(socket.lastError()));
        return AnswerResult::Error;
    case WaitResult::Timeout:
        if (logging)
            m_logger->error(L"SOCKET: Timeout attempting to receive from socket ");
        return AnswerResult::Answered;
    case WaitResult::Ready:
        break;
    }
    unsigned char buffer[100];
    const long received = socket.receive(buffer, sizeof(buffer));
    if (received >= 0) {
        if (logging) {
            m_logger->info(L"Data received from the printer is " +
                           bytesAsText(buffer, static_cast<std::size_t>(received)));
        }
        return AnswerResult::Answered;
    }
    if (socket.lastError() == ETIMEDOUT && logging)
        m_logger->error(L"Time out in receiving data from printer");
    return AnswerResult::Error;
}

} // namespace CommChannelMgr
