// The holder of the host's log stream to the authoring tool's log viewer: created, replaced and
// removed as the "Tonewright..." parameters of the configuration say.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {

class AppenderRegistryServiceV1;
class AsyncIDEFileAppender;

class PlatformIdeAppender {
public:
    static constexpr uint32_t DEFAULT_PORT = 15390;

    explicit PlatformIdeAppender(std::shared_ptr<AppenderRegistryServiceV1> loggingServices);
    ~PlatformIdeAppender();
    PlatformIdeAppender(const PlatformIdeAppender&) = delete;
    PlatformIdeAppender& operator=(const PlatformIdeAppender&) = delete;

    // Reads "TonewrightIpAddress", "TonewrightPort", "TonewrightThreshold" and
    // "TonewrightAllowRemote"; when any differs from the current settings, the appender is
    // replaced (or removed when the threshold is "OFF"). The stream goes to a viewer off this
    // machine only while "TonewrightAllowRemote" is non-zero, since it carries the whole log.
    void refresh();
    // Closes and unregisters the appender, if any.
    void stop();

    const std::wstring& getAddress() const { return m_address; }
    uint32_t getPort() const { return m_port; }
    const std::wstring& getThreshold() const { return m_threshold; }
    bool getAllowRemote() const { return m_allowRemote; }
    std::shared_ptr<AsyncIDEFileAppender> getAppender() const { return m_appender; }

private:
    std::wstring m_address;
    uint32_t m_port;
    std::wstring m_threshold;
    bool m_allowRemote;
    std::shared_ptr<AppenderRegistryServiceV1> m_loggingServices;
    std::shared_ptr<AsyncIDEFileAppender> m_appender;
};

} // namespace DidaruzuDovodoro
