// Test helpers for the channel registry: a recording logger tree, a fake environment, a real
// service directory, a recording channel and loopback TCP printer peers.
#pragma once

#include "LoadableModules/CommChannelMgr/include/CommChannelV1.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "testing/support/CapturingLogger.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace commtest {

using testsupport::LogLine;

// Every child logger writes into its root's record list.
inline std::shared_ptr<testsupport::CapturingLogger>
makeRecordingLogger(std::wstring name = L"CommChannelMgr") {
    return std::make_shared<testsupport::CapturingLogger>(testsupport::CapturingLogger::Options{
        .name = std::move(name), .subLoggers = testsupport::CapturingLogger::SubLoggers::Shared});
}
class FakeEnvironment : public DidaruzuDovodoro::EnvironmentServiceV1 {
public:
    bool getValue(const std::wstring& key, std::wstring& value) override;
    void getKeys(std::vector<std::wstring>& keys) override;
    void setMediaStatus(const std::wstring& status);

private:
    std::mutex m_mutex;
    std::wstring m_mediaStatus = L"connected";
};

// A real service directory with both start-up gates open.
std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> makeServiceDirectory();

// A channel that records what is done to it.
class RecordingChannel : public CommChannelV1 {
public:
    explicit RecordingChannel(std::wstring name) : m_name(std::move(name)) {}

    void setConfig(const CommChannelConfig& items) override;
    void getConfig(CommChannelConfig& out) override;
    void resetConfig() override;
    int send(const unsigned char* data, int length) override;
    int receive(unsigned char* buffer, int length) override;
    std::wstring getName() override { return m_name; }

    // "reset", "set" for each call in order.
    std::vector<std::string> calls() const;
    CommChannelConfig lastConfig() const;
    std::string sentBytes() const;
    long sendCount() const { return m_sends.load(); }

private:
    const std::wstring m_name;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    CommChannelConfig m_config;
    std::string m_sent;
    std::atomic<long> m_sends{0};
};

// A printer on 127.0.0.1 at an ephemeral port, serving connections on its own thread.
class LoopbackPrinter {
public:
    enum class Mode {
        Sink,         // reads everything until the client closes
        AnswerFirst,  // answers the first probe
        AnswerSecond, // answers only the second probe
        Silent,       // reads probes, never answers
        NeverRead,    // accepts and reads nothing; small receive buffer
    };

    explicit LoopbackPrinter(Mode mode);
    ~LoopbackPrinter();

    std::uint16_t port() const { return m_port; }
    std::wstring portText() const { return std::to_wstring(m_port); }
    // Waits until count connections have ended (the client closed); false after the bound.
    bool waitForConnections(int count, std::chrono::milliseconds bound = std::chrono::seconds(5));
    bool waitForAccepted(int count, std::chrono::milliseconds bound = std::chrono::seconds(5));
    int connectionCount();
    // Bytes received on each finished connection.
    std::vector<std::string> received();

private:
    void serve();
    void handle(int fd);
    bool waitReadable(int fd);

    const Mode m_mode;
    int m_listenFd = -1;
    int m_stopFd = -1;
    int m_accepted = 0;
    std::uint16_t m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_received;
    std::thread m_thread;
};

// A loopback port on which nothing listens (connects are refused).
std::uint16_t closedLoopbackPort();

} // namespace commtest
