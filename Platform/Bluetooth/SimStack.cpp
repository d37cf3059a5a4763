// The simulated Bluetooth stack over loopback TCP.
#include "Platform/Bluetooth/SimStack.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "Platform/Bluetooth/FdSocket.h"

#include <json/value.h>
#include <json/writer.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace DidaruzuDovodoro::Platform::Bluetooth {

namespace sim {

struct PublishedRecord {
    int channel = 0;
    int port = 0;
    Uuid128 serviceClass{};
    std::vector<uint8_t> bytes;
};

struct Registration {
    BtAddr address = 0;
    std::string pin;
};

// What the stack and its sockets, inquiries, records and registrations share.
struct Shared {
    SimDeviceConfig config;
    std::string statePath;

    std::mutex mutex;
    // RFCOMM channel -> loopback TCP port of this stack's bound sockets.
    std::map<int, int> boundChannels;
    std::map<uint64_t, PublishedRecord> records;
    std::map<uint64_t, Registration> registrations;
    uint64_t nextId = 1;

    bool pinRegistered(BtAddr address, const std::string& pin) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [id, registration] : registrations) {
            if (registration.address == address && registration.pin == pin)
                return true;
        }
        return false;
    }

    // Called with mutex held. 0, or the errno of the failed write (EIO when none is known).
    int writeState() {
        Json::Value root(Json::objectValue);
        root["localAddress"] = simAddressText(config.localAddress);
        Json::Value list(Json::arrayValue);
        for (const auto& [id, record] : records) {
            Json::Value entry(Json::objectValue);
            entry["channel"] = record.channel;
            entry["port"] = record.port;
            entry["serviceClass"] = simUuidText(record.serviceClass);
            std::string hex;
            static const char DIGITS[] = "0123456789ABCDEF";
            for (uint8_t byte : record.bytes) {
                hex += DIGITS[byte >> 4];
                hex += DIGITS[byte & 15];
            }
            entry["record"] = hex;
            list.append(entry);
        }
        root["records"] = list;
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "  ";
        try {
            OSIL::writeFileAtomically(statePath, Json::writeString(builder, root) + "\n");
        } catch (const OSIL::FilesystemError& error) {
            return error.getOsReason().err != 0 ? error.getOsReason().err : EIO;
        } catch (const std::exception&) {
            return EIO;
        }
        return 0;
    }
};

class Inquiry : public BtInquiry {
public:
    Inquiry(std::shared_ptr<Shared> shared, int lengthUnits)
        : m_shared(std::move(shared)), m_start(std::chrono::steady_clock::now()),
          m_lengthMs(lengthUnits > 0 ? static_cast<int64_t>(lengthUnits) * 1280 : -1) {}

    Step next(BtInquiryResult& result) override {
        const SimDeviceConfig& config = m_shared->config;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_cancelled)
                return Step::Cancelled;
            if (config.failInquiryAfter >= 0 && m_reported >= config.failInquiryAfter)
                throw BtStackError("Simulated inquiry failure", config.failInquiryError);
            while (m_next < config.devices.size() && !config.devices[m_next].discoverable)
                ++m_next;
            if (m_next >= config.devices.size())
                return Step::NoMore;
            const SimDevice& device = config.devices[m_next];
            const int64_t dueMs = m_elapsedMs + device.inquiryDelayMs;
            if (m_lengthMs >= 0 && dueMs > m_lengthMs)
                return Step::NoMore;
            const auto due = m_start + std::chrono::milliseconds(dueMs);
            if (m_wake.wait_until(lock, due, [this] { return m_cancelled; }))
                return Step::Cancelled;
            m_elapsedMs = dueMs;
            ++m_next;
            ++m_reported;
            result.address = device.address;
            result.name = device.name.value_or(std::string());
            return Step::Result;
        }
    }

    int cancel() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cancelled = true;
        }
        m_wake.notify_all();
        return 0;
    }

private:
    std::shared_ptr<Shared> m_shared;
    std::chrono::steady_clock::time_point m_start;
    int64_t m_lengthMs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    size_t m_next = 0;
    int m_reported = 0;
    int64_t m_elapsedMs = 0;
};

class Record : public BtServiceRecord {
public:
    explicit Record(uint64_t id) : m_id(id) {}
    uint64_t id() const { return m_id; }

private:
    uint64_t m_id;
};

class AuthRegistration : public BtAuthRegistration {
public:
    AuthRegistration(std::weak_ptr<Shared> shared, uint64_t id, BtAddr address)
        : m_shared(std::move(shared)), m_id(id), m_address(address) {}
    ~AuthRegistration() override {
        if (std::shared_ptr<Shared> shared = m_shared.lock()) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->registrations.erase(m_id);
        }
    }
    BtAddr address() const override { return m_address; }

private:
    std::weak_ptr<Shared> m_shared;
    uint64_t m_id;
    BtAddr m_address;
};

int loopbackSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Connects within SIM_CONNECT_WAIT_MS and leaves the descriptor blocking: 0, ECONNREFUSED when
// nothing listens, ETIMEDOUT otherwise.
int connectLoopback(int fd, int port) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const sockaddr_in target = loopbackAddress(port);
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd entry{fd, POLLOUT, 0};
            if (::poll(&entry, 1, SIM_CONNECT_WAIT_MS) <= 0) {
                error = ETIMEDOUT;
            } else {
                socklen_t length = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    if (error == 0 || error == ECONNREFUSED)
        return error;
    return ETIMEDOUT;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

// Reads the peer's address line when it arrives within the bound; leaves other bytes unread.
std::optional<BtAddr> readPreface(int fd) {
    constexpr size_t LENGTH = 13;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SIM_PREFACE_WAIT_MS);
    char line[LENGTH];
    for (;;) {
        const ssize_t seen = ::recv(fd, line, LENGTH, MSG_PEEK | MSG_DONTWAIT);
        if (seen == static_cast<ssize_t>(LENGTH))
            break;
        if (seen == 0 || (seen < 0 && errno != EAGAIN && errno != EINTR))
            return std::nullopt;
        if (seen > 0 && std::memchr(line, '\n', static_cast<size_t>(seen)))
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        if (seen > 0) {
            // Part of the line is here (the level stays set): look again shortly.
            ::poll(nullptr, 0, 1);
        } else {
            pollfd entry{fd, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(left.count()));
        }
    }
    if (line[LENGTH - 1] != '\n')
        return std::nullopt;
    const std::optional<BtAddr> address = parseSimAddress(std::string(line, LENGTH - 1));
    if (!address)
        return std::nullopt;
    (void)!::recv(fd, line, LENGTH, 0);
    return address;
}

class Socket : public FdBtSocket {
public:
    explicit Socket(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    Socket(std::shared_ptr<Shared> shared, int fd, int channel, std::optional<BtAddr> peer)
        : FdBtSocket(fd), m_shared(std::move(shared)), m_channel(channel), m_peer(peer) {
        markConnected();
    }
    ~Socket() override { Socket::close(); }

    int setSecurity(Security level) override {
        if (level != Security::None && m_shared->config.securityError != 0)
            return m_shared->config.securityError;
        m_security = level;
        return 0;
    }

    int connect(BtAddr address, int channel) override {
        if (descriptor() >= 0)
            return EISCONN;
        if (channel < 1 || channel > 30)
            return EINVAL;
        int port = 0;
        if (address == m_shared->config.localAddress) {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            const auto bound = m_shared->boundChannels.find(channel);
            if (bound == m_shared->boundChannels.end())
                return finishConnect(ECONNREFUSED);
            port = bound->second;
        } else {
            const SimDevice* device = m_shared->config.find(address);
            if (!device)
                return finishConnect(ENETUNREACH);
            if (device->connectError != 0)
                return finishConnect(device->connectError);
            if (device->pin && !m_shared->pinRegistered(address, *device->pin))
                return finishConnect(EACCES);
            if (device->encryption && m_security != Security::High)
                return finishConnect(EACCES);
            const auto found = device->channelPorts.find(channel);
            if (found == device->channelPorts.end())
                return finishConnect(ECONNREFUSED);
            port = found->second;
        }
        const int fd = loopbackSocket();
        if (fd < 0)
            return mapError(errno);
        if (const int error = connectLoopback(fd, port)) {
            ::close(fd);
            return finishConnect(error);
        }
        if (!writeAll(fd, simAddressText(m_shared->config.localAddress) + "\n")) {
            ::close(fd);
            return finishConnect(ECONNRESET);
        }
        const int adopted = adoptDescriptor(fd);
        if (adopted != 0)
            return adopted;
        m_channel = channel;
        m_peer = address;
        return finishConnect(0);
    }

    int connectService(BtAddr address, const Uuid128& serviceClass) override {
        const SimDevice* device = m_shared->config.find(address);
        if (!device)
            return finishConnect(ENETUNREACH);
        for (const SimService& service : device->services) {
            if (service.uuid == serviceClass)
                return connect(address, service.channel);
        }
        return finishConnect(ECONNREFUSED);
    }

    int bind(int channel) override {
        if (channel < 0 || channel > 30)
            return EINVAL;
        if (descriptor() >= 0 || m_channel != 0)
            return EINVAL;
        const int fd = loopbackSocket();
        if (fd < 0)
            return mapError(errno);
        const sockaddr_in any = loopbackAddress(0);
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
            const int error = errno;
            ::close(fd);
            return mapError(error);
        }
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            int chosen = channel;
            if (chosen == 0) {
                for (int candidate = 1; candidate <= 30 && chosen == 0; ++candidate) {
                    if (!m_shared->boundChannels.count(candidate))
                        chosen = candidate;
                }
            }
            if (chosen == 0 || m_shared->boundChannels.count(chosen)) {
                ::close(fd);
                return EADDRINUSE;
            }
            m_shared->boundChannels[chosen] = ntohs(bound.sin_port);
            m_channel = chosen;
            m_boundHere = true;
        }
        return adoptDescriptor(fd);
    }

    int listen(int backlog) override {
        const int fd = descriptor();
        if (fd < 0 || !m_boundHere)
            return EINVAL;
        if (::listen(fd, backlog > 0 ? backlog : 1) != 0)
            return mapError(errno);
        markListening();
        return 0;
    }

    int localAddress(BtAddr& address, int& channel) override {
        if (descriptor() < 0)
            return ENOTSOCK;
        address = m_shared->config.localAddress;
        channel = m_channel;
        return 0;
    }

    std::unique_ptr<BtSocket> accept(int& error) override {
        const int fd = descriptor();
        if (fd < 0) {
            error = ENOTSOCK;
            return nullptr;
        }
        int accepted = -1;
        std::optional<BtAddr> peer;
        for (;;) {
            accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            const int acceptError = errno;
            acceptAttempted();
            if (accepted < 0) {
                error = mapError(acceptError);
                return nullptr;
            }
            const int one = 1;
            ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            peer = readPreface(accepted);
            // Pairing with a device that requires a PIN fails without a registration holding it:
            // the link goes before it becomes a socket (a blocking accept waits for the next).
            const SimDevice* device = peer ? m_shared->config.find(*peer) : nullptr;
            if (!device || !device->pin || m_shared->pinRegistered(*peer, *device->pin))
                break;
            ::close(accepted);
            if (isNonBlocking()) {
                error = EAGAIN;
                return nullptr;
            }
        }
        auto socket = std::make_unique<Socket>(m_shared, accepted, m_channel, peer);
        // As with WinSock, the accepted socket keeps the listener's blocking mode.
        error = socket->setNonBlocking(isNonBlocking());
        if (error != 0)
            return nullptr;
        return socket;
    }

    int peerAddress(BtAddr& address) override {
        if (descriptor() < 0)
            return ENOTSOCK;
        if (!m_peer)
            return ENOTCONN;
        address = *m_peer;
        return 0;
    }

    int close() override {
        if (m_boundHere) {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->boundChannels.erase(m_channel);
            m_boundHere = false;
        }
        return FdBtSocket::close();
    }

private:
    std::shared_ptr<Shared> m_shared;
    Security m_security = Security::None;
    int m_channel = 0;
    bool m_boundHere = false;
    std::optional<BtAddr> m_peer;
};

std::string statePathFor(const std::string& deviceFile, const std::string& stateFile) {
    const std::filesystem::path device(deviceFile);
    const std::string folder = device.has_parent_path() ? device.parent_path().string() : std::string(".");
    if (stateFile.empty())
        return (std::filesystem::path(folder) / (device.stem().string() + ".state.json")).string();
    try {
        return OSIL::joinConfined(folder, stateFile);
    } catch (const std::invalid_argument&) {
        throw BtStackError("Bluetooth simulator device file " + deviceFile +
                               ": stateFile must stay inside the device file's folder",
                           EINVAL);
    }
}

} // namespace sim

SimBtStack::SimBtStack(const std::string& deviceFile) : m_shared(std::make_shared<sim::Shared>()) {
    std::string content;
    const OSIL::FileReadResult read = OSIL::readWholeFile(deviceFile, content);
    if (read != OSIL::FileReadResult::Ok) {
        const int osErr = OSIL::getLastOsReason().err;
        throw BtStackError("Bluetooth simulator device file " + deviceFile +
                               (read == OSIL::FileReadResult::Missing ? ": missing" : ": unreadable"),
                           osErr != 0                              ? osErr
                           : read == OSIL::FileReadResult::Missing ? ENOENT
                                                                   : EIO,
                           deviceFile);
    }
    try {
        m_shared->config = parseSimDeviceFile(content);
    } catch (const SimDeviceFileError& error) {
        throw BtStackError("Bluetooth simulator device file " + deviceFile + ": " + error.what(), EINVAL);
    }
    m_shared->statePath = sim::statePathFor(deviceFile, m_shared->config.stateFile);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(m_shared->statePath).parent_path(), ignored);
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (const int error = m_shared->writeState())
        throw BtStackError("Bluetooth simulator state file " + m_shared->statePath + " cannot be written",
                           error, m_shared->statePath);
}

SimBtStack::~SimBtStack() {
    // Records do not outlive their stack: no peer finds a port nobody serves.
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (!m_shared->records.empty()) {
        m_shared->records.clear();
        m_shared->writeState();
    }
}

const std::string& SimBtStack::statePath() const {
    return m_shared->statePath;
}

const SimDeviceConfig& SimBtStack::config() const {
    return m_shared->config;
}

std::string SimBtStack::kind() const {
    return "sim";
}

std::shared_ptr<BtInquiry> SimBtStack::beginInquiry(int lengthUnits, int& error) {
    if (m_shared->config.refuseInquiry != 0) {
        error = m_shared->config.refuseInquiry;
        return nullptr;
    }
    error = 0;
    return std::make_shared<sim::Inquiry>(m_shared, lengthUnits);
}

bool SimBtStack::hasService(BtAddr address, const Uuid128& serviceClass) {
    const SimDevice* device = m_shared->config.find(address);
    if (!device)
        return false;
    for (const SimService& service : device->services) {
        if (service.uuid == serviceClass)
            return true;
    }
    return false;
}

std::unique_ptr<BtSocket> SimBtStack::createSocket(int& error) {
    error = 0;
    return std::make_unique<sim::Socket>(m_shared);
}

std::shared_ptr<BtNetworkEvent> SimBtStack::createNetworkEvent(int& error) {
    return createFdNetworkEvent(error);
}

std::shared_ptr<BtServiceRecord> SimBtStack::publishRecord(const std::vector<uint8_t>& record,
                                                           const Uuid128& serviceClass, int channel,
                                                           int& error) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    const auto bound = m_shared->boundChannels.find(channel);
    if (bound == m_shared->boundChannels.end() || record.empty()) {
        error = EINVAL;
        return nullptr;
    }
    const uint64_t id = m_shared->nextId++;
    m_shared->records[id] = sim::PublishedRecord{channel, bound->second, serviceClass, record};
    error = m_shared->writeState();
    if (error != 0) {
        m_shared->records.erase(id);
        return nullptr;
    }
    return std::make_shared<sim::Record>(id);
}

int SimBtStack::removeRecord(const std::shared_ptr<BtServiceRecord>& record) {
    const auto* ours = dynamic_cast<const sim::Record*>(record.get());
    if (!ours)
        return EINVAL;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (m_shared->records.erase(ours->id()) == 0)
        return EINVAL;
    return m_shared->writeState();
}

std::unique_ptr<BtAuthRegistration> SimBtStack::registerAuthentication(BtAddr address, const std::string& pin,
                                                                       int& error) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    const uint64_t id = m_shared->nextId++;
    m_shared->registrations[id] = sim::Registration{address, pin};
    error = 0;
    return std::make_unique<sim::AuthRegistration>(m_shared, id, address);
}

} // namespace DidaruzuDovodoro::Platform::Bluetooth
