// Test helpers for the channel registry tests.
#include "LoadableModules/CommChannelMgr/tests/CommTestSupport.h"

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace DidaruzuDovodoro;

namespace commtest {

// Backs the channel tests with an in-memory environment, an opened service directory, a channel
// that records what it is given, and a TCP peer on loopback. The peer's constructor listens,
// creates a stop eventfd and starts a thread in serve(), which accepts one connection at a time
// and hands it to handle(). That thread and the test thread share the accept count and the
// received bytes under m_mutex, and m_changed wakes the waiting functions after an update.
// Destruction writes to the eventfd, which ends the thread's poll waits.
bool FakeEnvironment::getValue(const std::wstring& key, std::wstring& value) {
    if (key != L"Radio.MediaConnectStatus")
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    value = m_mediaStatus;
    return true;
}

void FakeEnvironment::getKeys(std::vector<std::wstring>& keys) {
    keys = {L"Radio.MediaConnectStatus"};
}

void FakeEnvironment::setMediaStatus(const std::wstring& status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mediaStatus = status;
}

namespace {

class SingleLoggerRegistry : public LoggerRegistryServiceV1 {
public:
    std::shared_ptr<Logger> getLogger(const std::wstring& name) override { return makeRecordingLogger(name); }
};

} // namespace

std::shared_ptr<ServiceDirectoryV1> makeServiceDirectory() {
    // The directory only observes its logger registry; keep it alive beside the directory.
    static const auto loggerRegistry = std::make_shared<SingleLoggerRegistry>();
    auto directory = std::make_shared<ServiceDirectoryV1Impl>(
        DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME, loggerRegistry);
    // Both gates are opened here so that a test can register and look up services at once, without
    // a host start-up sequence.
    directory->allowModuleServiceRegistration();
    directory->allowModuleServiceLookup();
    return directory;
}

void RecordingChannel::setConfig(const CommChannelConfig& items) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("set");
    // Merges into the stored set: a key absent from items keeps its earlier value until
    // resetConfig() clears it.
    for (const auto& [key, value] : items)
        m_config[key] = value;
}

void RecordingChannel::getConfig(CommChannelConfig& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    out = m_config;
}

void RecordingChannel::resetConfig() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("reset");
    m_config.clear();
}

int RecordingChannel::send(const unsigned char* data, int length) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    }
    // The counter is raised after the lock is released, so sendCount() can briefly lag behind
    // sentBytes(). Compare the two only once the senders are joined.
    ++m_sends;
    return length;
}

int RecordingChannel::receive(unsigned char* buffer, int length) {
    if (length > 0)
        buffer[0] = 'R';
    return length > 0 ? 1 : 0;
}

std::vector<std::string> RecordingChannel::calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

CommChannelConfig RecordingChannel::lastConfig() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config;
}

std::string RecordingChannel::sentBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

namespace {

// A receive buffer above 0 is set before listening, so accepted connections inherit it.
int listenOnLoopback(std::uint16_t& port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    // The port stays 0 from the zero initialisation, so bind picks a free ephemeral port and
    // getsockname reads it back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen failed");
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

// Takes a port that was just free and closes it at once, so connects are refused as long as no
// other process claims it.
std::uint16_t closedLoopbackPort() {
    std::uint16_t port = 0;
    ::close(listenOnLoopback(port));
    return port;
}

LoopbackPrinter::LoopbackPrinter(Mode mode) : m_mode(mode) {
    // A printer that stops reading holds little, as a real one does.
    m_listenFd = listenOnLoopback(m_port, mode == Mode::NeverRead ? 4096 : 0);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    // Started last, because serve() uses both descriptors immediately.
    m_thread = std::thread([this] { serve(); });
}

LoopbackPrinter::~LoopbackPrinter() {
    const std::uint64_t one = 1;
    // Nothing reads the eventfd, so it stays readable and stops every later waitReadable() call
    // too.
    [[maybe_unused]] const auto written = ::write(m_stopFd, &one, sizeof(one));
    // Joining before the closes keeps the thread from polling a closed or reused descriptor.
    m_thread.join();
    ::close(m_listenFd);
    ::close(m_stopFd);
}

// Waits for fd to be readable; false when the printer is stopping.
bool LoopbackPrinter::waitReadable(int fd) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(entries, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // Stopping wins when both descriptors are ready. A hang-up on fd also counts as readable,
        // and the following recv then reports it.
        return ready > 0 && (entries[1].revents & POLLIN) == 0;
    }
}

void LoopbackPrinter::serve() {
    while (waitReadable(m_listenFd)) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            // Counted before handle() runs, so waitForAccepted() can return while the connection
            // is still open; m_received grows only after it has ended.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_accepted;
        }
        m_changed.notify_all();
        handle(fd);
        ::close(fd);
    }
}

void LoopbackPrinter::handle(int fd) {
    std::string bytes;
    bool answered = false;
    // Holds the connection open without reading until the printer stops. Nothing is added to
    // m_received, and serve() accepts no further connection meanwhile.
    if (m_mode == Mode::NeverRead) {
        pollfd entry{m_stopFd, POLLIN, 0};
        while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
        }
        return;
    }
    for (;;) {
        if (!waitReadable(fd))
            return;
        char buffer[4096];
        const ssize_t received = ::recv(fd, buffer, sizeof(buffer), 0);
        // 0 is the client's orderly close and a negative value an error; both end the loop and
        // keep the bytes that arrived.
        if (received <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(received));
        // The threshold counts all bytes so far, since TCP may split a probe. The first probe has
        // 3 bytes and the second 16, so 3 + 16 = 19 means both arrived. Sink and Silent give 0 and
        // never answer.
        const std::size_t answerAt = m_mode == Mode::AnswerFirst ? 3 : m_mode == Mode::AnswerSecond ? 19 : 0;
        if (answerAt != 0 && !answered && bytes.size() >= answerAt) {
            // The size less one leaves out the terminating NUL, so four bytes go out. MSG_NOSIGNAL
            // keeps a closed client from raising SIGPIPE in the test process.
            const char answer[] = "\x02OK\x03";
            ::send(fd, answer, sizeof(answer) - 1, MSG_NOSIGNAL);
            answered = true;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(std::move(bytes));
    }
    m_changed.notify_all();
}

bool LoopbackPrinter::waitForConnections(int count, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked under the lock before waiting, so a count already reached returns
    // at once.
    return m_changed.wait_for(lock, bound, [&] { return static_cast<int>(m_received.size()) >= count; });
}

bool LoopbackPrinter::waitForAccepted(int count, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, bound, [&] { return m_accepted >= count; });
}

int LoopbackPrinter::connectionCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_received.size());
}

std::vector<std::string> LoopbackPrinter::received() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

} // namespace commtest
