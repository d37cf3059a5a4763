// Support of the scripting server tests: a loopback client, a stepped clock, the server on its
// own thread, and recording fakes of the services the built-in methods use.
#pragma once

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/InjectableClock.h"
#include "LoadableModules/ScriptingInterface/server/ScriptingServer.h"
#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"
#include "LoadableModules/VextrelIPM/include/NfcReaderServiceV1.h"
#include "LoadableModules/VextrelIPM/testsupport/NullPlatformServices.h"
#include "Main/Keypad/R7KeypadDeviceRegistryServiceV1.h"
#include "testing/dialogue/CallRecorder.h"
#include "testing/dialogue/FakeServices.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/SilentLoggerRegistry.h"
#include "testing/support/TestThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scriptingtest {

// Bound of every wait in these tests: it only catches a hang.
constexpr int BOUND_MS = 10000;

// A TCP client on loopback that reads with bounds.
class Client {
public:
    // receiveBuffer: a small receive buffer (bytes), so that a server's send soon has to wait
    // while the client does not read; 0 leaves the system's.
    explicit Client(uint16_t port, int receiveBuffer = 0) {
        m_handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_handle, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(m_handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void close() {
        if (m_handle >= 0)
            ::close(m_handle);
        m_handle = -1;
    }
    bool send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_handle, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // Exactly count bytes, or what came before the peer closed or the bound passed.
    std::string read(size_t count, int boundMs = BOUND_MS) {
        std::string bytes;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (bytes.size() < count) {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count());
            pollfd handle{m_handle, POLLIN, 0};
            if (left <= 0 || ::poll(&handle, 1, left) <= 0)
                break;
            char chunk[65536];
            const ssize_t n = ::recv(m_handle, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
            if (n <= 0)
                break;
            bytes.append(chunk, static_cast<size_t>(n));
        }
        return bytes;
    }
    // True when the server closed the connection (end of stream or reset) within the bound;
    // bytes that come first are kept in `before`.
    bool waitClosed(int boundMs = BOUND_MS, std::string* before = nullptr) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        for (;;) {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count());
            pollfd handle{m_handle, POLLIN, 0};
            if (left <= 0 || ::poll(&handle, 1, left) <= 0)
                return false;
            char chunk[4096];
            const ssize_t n = ::recv(m_handle, chunk, sizeof chunk, 0);
            if (n <= 0)
                return true;
            if (before)
                before->append(chunk, static_cast<size_t>(n));
        }
    }
    // True when nothing arrives within the time (the connection stays open and silent).
    bool silentFor(int ms) {
        pollfd handle{m_handle, POLLIN, 0};
        return ::poll(&handle, 1, ms) == 0;
    }

    bool connected = false;

private:
    int m_handle = -1;
};

// The reply text of the registry: members in its order.
inline std::string reply(const std::string& error, const std::string& result, const std::string& id = "1") {
    return "{\"error\":" + error + ",\"id\":" + id + ",\"result\":" + result + "}";
}

inline std::string request(const std::string& method, const std::string& params,
                           const std::string& id = "1") {
    return "{\"method\":\"" + method + "\",\"id\":" + id + ",\"params\":" + params + "}";
}

// A clock the test steps.
struct SteppedClock {
    std::shared_ptr<std::atomic<uint64_t>> now = std::make_shared<std::atomic<uint64_t>>(1000);

    DidaruzuDovodoro::OSIL::InjectableClock clock() const {
        DidaruzuDovodoro::OSIL::InjectableClock clock;
        clock.nowMs = [now = now] { return now->load(); };
        clock.sleepMs = [now = now](uint32_t ms) { *now += ms; };
        return clock;
    }
    void advance(uint64_t ms) { *now += ms; }
};

// A server on port 0 of loopback, serving on its own thread until the fixture ends.
struct RunningServer {
    RunningServer(
        std::shared_ptr<ScriptingInterface::MethodRegistry> registry,
        ScriptingInterface::ScriptingServerOptions options,
        std::shared_ptr<testsupport::CapturingLogger> log = std::make_shared<testsupport::CapturingLogger>())
        : logger(std::move(log)) {
        options.port = 0;
        server = std::make_unique<ScriptingInterface::ScriptingServer>(std::move(registry), logger, options);
        server->open();
        port = server->getPort();
        thread.emplace("scripting server", [this] {
            server->serve();
            served = true;
        });
    }
    ~RunningServer() {
        server->requestStop();
        thread.reset();
    }

    std::shared_ptr<testsupport::CapturingLogger> logger;
    std::unique_ptr<ScriptingInterface::ScriptingServer> server;
    uint16_t port = 0;
    std::atomic<bool> served{false};
    std::optional<testsupport::TestThread> thread;
};

inline std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> makeDirectory() {
    return std::make_shared<DidaruzuDovodoro::ServiceDirectoryV1Impl>(
        DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
        std::make_shared<testsupport::SilentLoggerRegistry>());
}

class RecordingReceiver : public DidaruzuDovodoro::R7KeypadEventReceiver, public dialoguetest::CallRecorder {
public:
    void playPressed() override { record("playPressed"); }
    void playReleased() override { record("playReleased"); }
    void plusPressed() override { record("plusPressed"); }
    void plusReleased() override { record("plusReleased"); }
    void minusPressed() override { record("minusPressed"); }
    void minusReleased() override { record("minusReleased"); }
    void operatorPressed() override { record("operatorPressed"); }
    void operatorReleased() override { record("operatorReleased"); }
    void shutdownPressed() override { record("shutdownPressed"); }
    void shutdownReleased() override { record("shutdownReleased"); }
};

class FakeKeypadRegistry : public DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1,
                           public dialoguetest::CallRecorder {
public:
    std::weak_ptr<DidaruzuDovodoro::R7KeypadEventReceiver>
    registerDevice(std::shared_ptr<DidaruzuDovodoro::KeypadDevice> registered) override {
        record("registerDevice");
        device = registered;
        return receiver;
    }
    void unregisterDevice(std::shared_ptr<DidaruzuDovodoro::KeypadDevice> unregistered) override {
        record(unregistered == device.lock() ? "unregisterDevice" : "unregisterDevice unknown");
    }

    std::shared_ptr<RecordingReceiver> receiver = std::make_shared<RecordingReceiver>();
    std::weak_ptr<DidaruzuDovodoro::KeypadDevice> device;
};

class FakeScanner : public VextrelTest::NullScanner, public dialoguetest::CallRecorder {
public:
    bool isTriggerScannerSupported() override { return result("isTriggerScannerSupported", 1) != 0; }
    void triggerScanner(int32_t timeoutMs) override { record("triggerScanner " + std::to_string(timeoutMs)); }
};

// Records "simulateTagRead <type> <text>" for each injected tag.
class FakeNfcReader : public NfcReaderServiceV1, public dialoguetest::CallRecorder {
public:
    bool isReading() override { return false; }
    void simulateTagRead(const NfcTag& tag) override {
        const auto* text = std::any_cast<std::wstring>(&tag.contents);
        record("simulateTagRead " + std::to_string(tag.type) + " " +
               (text ? DidaruzuDovodoro::OSIL::narrow(*text) : std::string("<not a wide text>")));
    }
    void registerListener(std::shared_ptr<NfcReaderListener>) override {}
    void unregisterListener(std::shared_ptr<NfcReaderListener>) override {}
};

// Records "say <text> <flags>".
class RecordingTts : public dialoguetest::FakeTts {
public:
    bool say(const wchar_t* text, unsigned int flags) override {
        record("say " + DidaruzuDovodoro::OSIL::narrow(text) + " " + std::to_string(flags));
        return true;
    }
};

} // namespace scriptingtest
