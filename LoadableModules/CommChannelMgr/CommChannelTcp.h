// The write-only TCP channel to a network printer, which also reports whether the printer can be
// reached and what kind it is.
#pragma once

#include "LoadableModules/CommChannelMgr/include/CommChannelV1.h"
#include "LoadableModules/CommChannelMgr/include/NetworkPrinterStatusServiceV1.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <cstddef>
#include <memory>
#include <set>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
class EnvironmentServiceV1;
} // namespace DidaruzuDovodoro

namespace CommChannelMgr {

class TcpClientSocket;

inline constexpr wchar_t TCP_HOSTNAME_KEY[] = L"Tcp_Hostname";
inline constexpr wchar_t TCP_PORT_KEY[] = L"Tcp_Port";
inline constexpr wchar_t TCP_DEVICE_NAME_KEY[] = L"Tcp_DeviceName";

// Bounds of the network operations. Connects and writes are bounded so that a printer that is
// down fails a job (and a check run under the registry's locks) in bounded time.
struct TcpChannelTimeouts {
    int connectMs = 5000;
    // A print job fails when this long passes without SEND_PROGRESS_BYTES of it going out.
    int sendMs = 10000;
    // Each of the two waits for a probe's answer.
    int probeAnswerMs = 5000;
};

// The amount of a print job that counts as progress towards the printer: one send buffer.
inline constexpr std::size_t SEND_PROGRESS_BYTES = 4096;

// Each send opens its own connection, so sends may run on several threads; the lock guards host,
// port, status, type and listeners and is never held during network operations.
class CommChannelTcp : public CommChannelV1, public DidaruzuDovodoro::NetworkPrinterStatusServiceV1 {
public:
    CommChannelTcp(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                   std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                   std::wstring deviceName, TcpChannelTimeouts timeouts = {});
    ~CommChannelTcp() override;

    // CommChannelV1
    void setConfig(const CommChannelConfig& items) override;
    void getConfig(CommChannelConfig& out) override;
    void resetConfig() override;
    // Connects, writes all bytes and closes; throws CommChannelTransmissionError on failure.
    int send(const unsigned char* data, int length) override;
    int receive(unsigned char* buffer, int length) override;
    bool purge() override { return false; }
    std::wstring getName() override { return m_deviceName; }
    void logTimeouts() override {}

    // NetworkPrinterStatusServiceV1
    int getStatus() override;
    int getPrinterType() override;
    void registerListener(std::weak_ptr<DidaruzuDovodoro::NetworkPrinterStatusListenerV1> listener) override;
    void
    unregisterListener(std::weak_ptr<DidaruzuDovodoro::NetworkPrinterStatusListenerV1> listener) override;
    int checkPrinter() override;

private:
    enum class AnswerResult { Answered, NoAnswer, Error };

    void check(bool withProbes);
    AnswerResult waitForAnswer(TcpClientSocket& socket);
    bool isWifiConnected();
    void setStatus(int status);
    void setType(int type);
    void addressTexts(std::wstring& host, std::wstring& port);
    [[noreturn]] void fail(int status, const std::string& message);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_serviceDirectory;
    std::weak_ptr<DidaruzuDovodoro::EnvironmentServiceV1> m_environment;
    std::wstring m_host;
    std::wstring m_port;
    int m_status = DidaruzuDovodoro::NETWORK_PRINTER_STATUS_UNKNOWN;
    int m_type = DidaruzuDovodoro::NETWORK_PRINTER_TYPE_NOT_CHECKED;
    std::set<std::weak_ptr<DidaruzuDovodoro::NetworkPrinterStatusListenerV1>,
             std::owner_less<std::weak_ptr<DidaruzuDovodoro::NetworkPrinterStatusListenerV1>>>
        m_listeners;
    DidaruzuDovodoro::OSIL::Mutex m_lock;
    const std::wstring m_deviceName;
    const TcpChannelTimeouts m_timeouts;
};

} // namespace CommChannelMgr
