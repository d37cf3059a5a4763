// The log-stream holder of the host.
#include "Main/Host/PlatformIdeAppender.h"

#include "DidaruzuDovodoro/Logging/AppenderRegistryServiceV1.h"
#include "DidaruzuDovodoro/Logging/AsyncIDEFileAppender.h"
#include "Main/Host/HostAppenders.h"
#include "Main/Host/HostConfigReading.h"

namespace DidaruzuDovodoro {

PlatformIdeAppender::PlatformIdeAppender(std::shared_ptr<AppenderRegistryServiceV1> loggingServices)
    : m_address(L"127.0.0.1"), m_port(DEFAULT_PORT), m_threshold(L"OFF"), m_allowRemote(false),
      m_loggingServices(std::move(loggingServices)) {}

PlatformIdeAppender::~PlatformIdeAppender() {
    stop();
}

void PlatformIdeAppender::refresh() {
    std::wstring address = m_address;
    uint32_t port = m_port;
    std::wstring threshold = m_threshold;
    bool allowRemote = m_allowRemote;
    HostConfig::readString(L"TonewrightIpAddress", address);
    HostConfig::readInt(L"TonewrightPort", port);
    HostConfig::readString(L"TonewrightThreshold", threshold);
    HostConfig::readBool(L"TonewrightAllowRemote", allowRemote);
    threshold = HostConfig::normaliseThreshold(threshold);

    if (address == m_address && port == m_port && threshold == m_threshold && allowRemote == m_allowRemote)
        return;

    stop();
    if (threshold != L"OFF") {
        auto appender = std::make_shared<AsyncIDEFileAppender>(address, port, allowRemote);
        HostAppenders::install(*m_loggingServices, appender, L"Tonewright", threshold);
        m_appender = appender;
    }
    m_address = address;
    m_port = port;
    m_threshold = threshold;
    m_allowRemote = allowRemote;
}

void PlatformIdeAppender::stop() {
    if (m_appender)
        HostAppenders::uninstall(*m_loggingServices, std::move(m_appender));
}

} // namespace DidaruzuDovodoro
