// The network-event emulation of FdSocket.h over loopback TCP descriptors: which events are
// reported, how often, and that a level left unread does not keep the event object signalled.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"
#include "Platform/Bluetooth/FdSocket.h"
#include "testing/support/LoopbackListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::Platform::Bluetooth;

namespace {

// BT_FD_ACCEPT is left out because these are connected sockets; the accept test selects it for its
// listener.
constexpr unsigned ALL_EVENTS = BT_FD_READ | BT_FD_WRITE | BT_FD_CONNECT | BT_FD_CLOSE;

// Takes the port in host order and stores port and address in network order. Port 0 asks the
// kernel to choose a free one when binding.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A descriptor socket over TCP: "channel" is the loopback port.
class TcpSocket : public FdBtSocket {
public:
    // Without arguments there is no descriptor until connect() or bind() makes one. connected is
    // for descriptors from accept(), which are connected already and do not pass through
    // connect().
    explicit TcpSocket(int fd = -1, bool connected = false) : FdBtSocket(fd) {
        if (connected)
            markConnected();
    }
    int setSecurity(Security) override { return 0; }
    int connect(BtAddr, int port) override {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The descriptor is created in blocking mode, and tests set non-blocking mode or select
        // events before it exists. It is therefore adopted before ::connect, so that a
        // non-blocking connect can answer EINPROGRESS.
        if (const int error = adoptDescriptor(fd))
            return error;
        const sockaddr_in target = loopback(static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
            markConnected();
            return 0;
        }
        // Not a failure: the result comes later as BT_FD_CONNECT, and the caller gets what
        // markConnectInProgress() returns, which the tests expect to be EAGAIN.
        if (errno == EINPROGRESS)
            return markConnectInProgress();
        return mapError(errno);
    }
    int connectService(BtAddr, const Uuid128&) override { return EAFNOSUPPORT; }
    // The channel is ignored and the kernel picks a free loopback port, so parallel runs do not
    // collide. The caller learns the port from localAddress().
    int bind(int) override {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in any = loopback(0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
            return errno;
        return adoptDescriptor(fd);
    }
    int listen(int backlog) override {
        if (::listen(descriptor(), backlog) != 0)
            return errno;
        // Marked after ::listen has succeeded, so a refused listen leaves the socket's state as it
        // was.
        markListening();
        return 0;
    }
    // TCP has no Bluetooth address, so address is set to 0 and the port stands as the channel,
    // ready to be passed to connect().
    int localAddress(BtAddr& address, int& channel) override {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(descriptor(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return errno;
        address = 0;
        channel = ntohs(local.sin_port);
        return 0;
    }
    std::unique_ptr<BtSocket> accept(int& error) override {
        const int fd = ::accept4(descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
        // errno is taken before acceptAttempted(), since a further call could overwrite it.
        error = fd < 0 ? mapError(errno) : 0;
        // Reported for failed attempts too. After an accept that met EAGAIN, the next client must
        // raise BT_FD_ACCEPT again.
        acceptAttempted();
        if (fd < 0)
            return nullptr;
        return std::make_unique<TcpSocket>(fd, true);
    }
    int peerAddress(BtAddr&) override { return ENOTCONN; }
};

// A connected pair: the emulated socket (non-blocking, selected on ALL_EVENTS) and the plain
// descriptor of its peer.
struct ConnectedPair {
    // Members are destroyed in reverse order, so the socket goes before this reference to its
    // event. The peer is closed earlier still, in the destructor body.
    std::shared_ptr<BtNetworkEvent> event;
    std::unique_ptr<TcpSocket> socket;
    // -1 means there is nothing to close. A test that closes the peer itself must set this back to
    // -1, or the destructor would close the same number again, which may by then belong to another
    // descriptor.
    int peer = -1;
    ConnectedPair() = default;
    // Needed because the declared destructor suppresses the implicit move. The moved-from pair
    // gets peer -1, so the descriptor is closed by one owner.
    ConnectedPair(ConnectedPair&& other) noexcept
        : event(std::move(other.event)), socket(std::move(other.socket)),
          peer(std::exchange(other.peer, -1)) {}
    ~ConnectedPair() {
        if (peer >= 0)
            ::close(peer);
    }
};

std::shared_ptr<BtNetworkEvent> makeEvent() {
    // Starts at a value other than 0, so the check below also shows that the factory wrote its
    // result.
    int error = -1;
    std::shared_ptr<BtNetworkEvent> event = createFdNetworkEvent(error);
    EXPECT_EQ(error, 0);
    return event;
}

// Waiting leaves the recorded events in place; take() is what collects them.
bool signalled(const std::shared_ptr<BtNetworkEvent>& event, uint32_t timeoutMs) {
    return event->waitFor(timeoutMs);
}

// Whether the event's descriptor polls readable now: what a waiter would wake for.
bool descriptorReady(const BtNetworkEvent& event) {
    // A timeout of 0 asks for the present state without waiting. Together with a short signalled()
    // call, the tests check both that nothing is pending now and that nothing follows shortly
    // after.
    pollfd entry{event.pollDescriptor(), POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

// Enumerating hands over the recorded events and clears them, so a second call reports only what
// has happened since.
BtNetworkEvents take(const std::shared_ptr<BtNetworkEvent>& event, BtSocket& socket) {
    BtNetworkEvents events;
    EXPECT_EQ(event->enumerate(socket, events), 0);
    return events;
}

// Waits for the events in want, enumerating as they come; returns everything seen.
BtNetworkEvents collect(const std::shared_ptr<BtNetworkEvent>& event, BtSocket& socket, unsigned want) {
    BtNetworkEvents all;
    // Ends when everything wanted has been seen or when 5 seconds pass without a signal. In the
    // second case the result is incomplete, so callers must compare it themselves.
    while ((all.events & want) != want && signalled(event, 5000)) {
        const BtNetworkEvents got = take(event, socket);
        EXPECT_EQ(all.events & got.events, 0u) << "an event reported twice";
        all.events |= got.events;
        // The error belongs to the enumeration that reported the event. Copying it only then keeps
        // a later enumeration from overwriting it.
        if (got.events & BT_FD_CONNECT)
            all.connectError = got.connectError;
        if (got.events & BT_FD_CLOSE)
            all.closeError = got.closeError;
    }
    return all;
}

ConnectedPair connectedPair() {
    ConnectedPair pair;
    uint16_t port = 0;
    const int listener = testsupport::listenOnLoopback(&port);
    pair.event = makeEvent();
    pair.socket = std::make_unique<TcpSocket>();
    EXPECT_EQ(pair.socket->setNonBlocking(true), 0);
    const int result = pair.socket->connect(0, port);
    // A non-blocking loopback connect may finish at once or still be in progress; both are fine
    // here.
    EXPECT_TRUE(result == 0 || result == EAGAIN) << result;
    // Selected after the connect was started, so a connection that is already complete must still
    // be reported.
    EXPECT_EQ(pair.socket->selectEvents(pair.event, ALL_EVENTS), 0);
    pair.peer = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    // Uses up the connect and write reports, so each test that takes a pair starts with a quiet
    // event object and sees only what it causes itself.
    const BtNetworkEvents first = collect(pair.event, *pair.socket, BT_FD_CONNECT | BT_FD_WRITE);
    EXPECT_EQ(first.events, BT_FD_CONNECT | BT_FD_WRITE);
    EXPECT_EQ(first.connectError, 0);
    return pair;
}

TEST(FdNetworkEvents, ConnectReportsConnectAndWriteOnceThenStaysQuiet) {
    ConnectedPair pair = connectedPair();
    // Writable and connected all along, but nothing more to report.
    EXPECT_FALSE(descriptorReady(*pair.event));
    EXPECT_FALSE(signalled(pair.event, 50));
}

TEST(FdNetworkEvents, RefusedConnectReportsItsErrorOnce) {
    // Opening and closing a listener yields a port number that was free a moment ago, so the
    // connect is refused.
    uint16_t port = 0;
    ::close(testsupport::listenOnLoopback(&port)); // nothing listens there now
    std::shared_ptr<BtNetworkEvent> event = makeEvent();
    TcpSocket socket;
    ASSERT_EQ(socket.setNonBlocking(true), 0);
    // The selection is made before there is a descriptor. It must be accepted and take effect once
    // connect() has made one.
    ASSERT_EQ(socket.selectEvents(event, ALL_EVENTS), 0);
    const int result = socket.connect(0, port);
    // The kernel may refuse within the call itself. The error is then returned directly and there
    // is no event to test.
    if (result == ECONNREFUSED)
        GTEST_SKIP() << "the refusal came at once";
    ASSERT_EQ(result, EAGAIN);
    ASSERT_TRUE(signalled(event, 5000));
    const BtNetworkEvents events = take(event, socket);
    // A refused descriptor also polls as writable and hung up, yet neither BT_FD_WRITE nor
    // BT_FD_CLOSE may come with the failed connect.
    EXPECT_EQ(events.events, BT_FD_CONNECT);
    EXPECT_EQ(events.connectError, ECONNREFUSED);
    EXPECT_FALSE(descriptorReady(*event));
    EXPECT_FALSE(signalled(event, 50));
}

TEST(FdNetworkEvents, ReadIsReArmedByEachReceiveAndAnUnreadLevelIsNotReportedTwice) {
    ConnectedPair pair = connectedPair();
    ASSERT_EQ(::send(pair.peer, "abcdef", 6, 0), 6);
    ASSERT_TRUE(signalled(pair.event, 5000));
    EXPECT_EQ(take(pair.event, *pair.socket).events, BT_FD_READ);
    // Data waits, unread: the object stays quiet instead of waking its waiter over and over.
    EXPECT_FALSE(descriptorReady(*pair.event));
    EXPECT_FALSE(pair.event->tryAcquire());

    char buffer[16];
    int error = -1;
    // Takes two of the six bytes, so four stay in the kernel buffer, and that rest must be
    // reported again.
    ASSERT_EQ(pair.socket->receive(buffer, 2, error), 2);
    // Four bytes left: the receive re-armed FD_READ.
    ASSERT_TRUE(signalled(pair.event, 5000));
    EXPECT_EQ(take(pair.event, *pair.socket).events, BT_FD_READ);
    ASSERT_EQ(pair.socket->receive(buffer, sizeof buffer, error), 4);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    // Drained: nothing until the peer writes again.
    EXPECT_FALSE(signalled(pair.event, 50));
    // A receive that finds nothing re-arms the event as well: the single byte sent next has to
    // raise BT_FD_READ.
    EXPECT_EQ(pair.socket->receive(buffer, sizeof buffer, error), -1);
    EXPECT_EQ(error, EAGAIN);
    ASSERT_EQ(::send(pair.peer, "g", 1, 0), 1);
    ASSERT_TRUE(signalled(pair.event, 5000));
    EXPECT_EQ(take(pair.event, *pair.socket).events, BT_FD_READ);
}

TEST(FdNetworkEvents, WriteIsReportedOnceAfterASendMetEagain) {
    ConnectedPair pair = connectedPair();
    std::vector<char> block(65536, 'x');
    int error = 0;
    size_t sent = 0;
    // Sends until the socket buffer and the peer's are full. A partial send keeps the loop going,
    // a send refused with EAGAIN ends it, and another error stops the test in the assertion below.
    while (pair.socket->send(block.data(), block.size(), error) > 0 || error != EAGAIN) {
        ASSERT_TRUE(error == 0 || error == EAGAIN) << error;
        // Counts whole blocks even when less was taken, since this is a guard and not a
        // measurement. 64 MiB is 1024 blocks of 65536 bytes, so the loop gives up after that many
        // rounds.
        sent += block.size();
        ASSERT_LT(sent, size_t(64) << 20) << "the send never blocked";
    }
    // Full: no FD_WRITE while the peer does not read.
    EXPECT_FALSE(signalled(pair.event, 50));
    // The peer reads until the socket can take data again.
    std::vector<char> drain(1 << 20);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // waitFor(0) looks at the signal without using it up, so the checks after the loop still find
    // it. Each round lets the peer read once, until enough room is free for the socket to become
    // writable.
    while (!pair.event->waitFor(0) && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{pair.peer, POLLIN, 0};
        if (::poll(&entry, 1, 100) > 0) {
            ASSERT_GT(::recv(pair.peer, drain.data(), drain.size(), 0), 0);
        }
    }
    ASSERT_TRUE(signalled(pair.event, 5000));
    // The comparison is exact: nothing was sent to this socket, so neither BT_FD_READ nor
    // BT_FD_CLOSE may accompany the write report.
    EXPECT_EQ(take(pair.event, *pair.socket).events, BT_FD_WRITE);
    EXPECT_FALSE(signalled(pair.event, 50));
}

TEST(FdNetworkEvents, OrderlyCloseIsReportedOnceWithCodeZero) {
    ConnectedPair pair = connectedPair();
    ::close(pair.peer);
    pair.peer = -1;
    const BtNetworkEvents events = collect(pair.event, *pair.socket, BT_FD_CLOSE);
    EXPECT_EQ(events.events, BT_FD_CLOSE) << "no FD_READ for an end of stream without data";
    EXPECT_EQ(events.closeError, 0);
    EXPECT_FALSE(descriptorReady(*pair.event));
    char buffer[4];
    int error = -1;
    // A return of 0 means end of stream, unlike -1 with EAGAIN, which means no data yet.
    EXPECT_EQ(pair.socket->receive(buffer, sizeof buffer, error), 0);
    // The receive of 0 re-arms FD_READ, yet neither a second FD_CLOSE nor FD_READ follows.
    EXPECT_FALSE(signalled(pair.event, 50));
}

TEST(FdNetworkEvents, OrderlyCloseWaitsUntilTheDataBeforeItIsRead) {
    ConnectedPair pair = connectedPair();
    ASSERT_EQ(::send(pair.peer, "last words", 10, 0), 10);
    ::close(pair.peer);
    pair.peer = -1;
    ASSERT_TRUE(signalled(pair.event, 5000));
    EXPECT_EQ(take(pair.event, *pair.socket).events, BT_FD_READ);
    EXPECT_FALSE(descriptorReady(*pair.event)) << "no FD_CLOSE while data waits";
    char buffer[4];
    int error = 0;
    // Reads four of the ten bytes. The remaining six must raise BT_FD_READ again, and the close
    // stays held back until the next receive has taken them.
    ASSERT_EQ(pair.socket->receive(buffer, sizeof buffer, error), 4);
    ASSERT_TRUE(signalled(pair.event, 5000));
    EXPECT_EQ(take(pair.event, *pair.socket).events, BT_FD_READ);
    char rest[16];
    ASSERT_EQ(pair.socket->receive(rest, sizeof rest, error), 6);
    const BtNetworkEvents events = collect(pair.event, *pair.socket, BT_FD_CLOSE);
    EXPECT_EQ(events.events, BT_FD_CLOSE);
    EXPECT_EQ(events.closeError, 0);
}

TEST(FdNetworkEvents, ResetLinkIsReportedAsConnectionReset) {
    ConnectedPair pair = connectedPair();
    // Lingering with a timeout of 0 makes close() reset the connection instead of ending it in
    // order.
    const linger abort{1, 0};
    ::setsockopt(pair.peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(pair.peer);
    pair.peer = -1;
    const BtNetworkEvents events = collect(pair.event, *pair.socket, BT_FD_CLOSE);
    // Tests the one bit instead of the whole mask, which leaves room for another event reported
    // along with the reset.
    EXPECT_TRUE(events.events & BT_FD_CLOSE);
    EXPECT_EQ(events.closeError, ECONNRESET);
    EXPECT_FALSE(signalled(pair.event, 50));
}

TEST(FdNetworkEvents, OwnShutdownIsSeenAsClose) {
    ConnectedPair pair = connectedPair();
    // A new selection replaces the old mask. With BT_FD_CLOSE alone, the exact comparison below
    // cannot be disturbed by a read or write report.
    ASSERT_EQ(pair.socket->selectEvents(pair.event, BT_FD_CLOSE), 0);
    ASSERT_EQ(pair.socket->shutdown(), 0);
    ASSERT_TRUE(signalled(pair.event, 1000));
    EXPECT_EQ(take(pair.event, *pair.socket).events, BT_FD_CLOSE);
}

TEST(FdNetworkEvents, AcceptIsReArmedByEachAccept) {
    std::shared_ptr<BtNetworkEvent> event = makeEvent();
    TcpSocket listener;
    ASSERT_EQ(listener.setNonBlocking(true), 0);
    ASSERT_EQ(listener.bind(0), 0);
    ASSERT_EQ(listener.listen(4), 0);
    ASSERT_EQ(listener.selectEvents(event, BT_FD_ACCEPT | BT_FD_CLOSE), 0);
    BtAddr ignored = 0;
    int port = 0;
    ASSERT_EQ(listener.localAddress(ignored, port), 0);
    int error = -1;
    // With no client waiting, a non-blocking accept gives nullptr and EAGAIN, and must not leave a
    // signal behind.
    EXPECT_EQ(listener.accept(error), nullptr);
    EXPECT_EQ(error, EAGAIN);
    EXPECT_FALSE(signalled(event, 50));

    std::vector<int> clients;
    for (int i = 0; i < 2; ++i) {
        clients.push_back(::socket(AF_INET, SOCK_STREAM, 0));
        const sockaddr_in target = loopback(static_cast<uint16_t>(port));
        // These connects are blocking, but the kernel completes them from the listen backlog
        // without an accept. Both clients are therefore waiting when the loop ends.
        ASSERT_EQ(::connect(clients.back(), reinterpret_cast<const sockaddr*>(&target), sizeof target), 0);
    }
    ASSERT_TRUE(signalled(event, 5000));
    EXPECT_EQ(take(event, listener).events, BT_FD_ACCEPT);
    EXPECT_FALSE(descriptorReady(*event)) << "two waiting, reported once until an accept";
    // The returned socket is a temporary and closes at once; what matters here is that the attempt
    // re-arms BT_FD_ACCEPT for the second client.
    EXPECT_NE(listener.accept(error), nullptr);
    ASSERT_TRUE(signalled(event, 5000));
    EXPECT_EQ(take(event, listener).events, BT_FD_ACCEPT);
    EXPECT_NE(listener.accept(error), nullptr);
    // The second accept re-arms the event too, but no client is left to report.
    EXPECT_FALSE(signalled(event, 50));
    for (int fd : clients)
        ::close(fd);
}

TEST(FdNetworkEvents, WaitForMultipleObjectsLowestIndexWinsAndWaitingDoesNotConsume) {
    ConnectedPair pair = connectedPair();
    // Starts signalled and stays so through the waits below until reset() is called.
    std::shared_ptr<OSIL::EventObject> request = OSIL::createEventObject(true, true);
    ASSERT_EQ(::send(pair.peer, "z", 1, 0), 1);
    ASSERT_TRUE(signalled(pair.event, 5000));

    // 99 is no valid index here, so a wait that failed to write its result would be noticed.
    unsigned index = 99;
    ASSERT_TRUE(OSIL::WaitableObject::waitForMultipleObjects({request, pair.event}, index, 1000));
    EXPECT_EQ(index, 0u);
    // Same two objects in swapped order. Both are signalled, so index 0 in both calls shows that
    // the position decides and not the kind of object.
    ASSERT_TRUE(OSIL::WaitableObject::waitForMultipleObjects({pair.event, request}, index, 1000));
    EXPECT_EQ(index, 0u);
    // Two waits later the event still holds the record.
    ASSERT_TRUE(request->reset());
    // Only the network event is still signalled, so the wait has to pass over index 0 and answer
    // 1.
    ASSERT_TRUE(OSIL::WaitableObject::waitForMultipleObjects({request, pair.event}, index, 1000));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(take(pair.event, *pair.socket).events, BT_FD_READ);
    EXPECT_FALSE(OSIL::WaitableObject::waitForMultipleObjects({request, pair.event}, index, 50));
}

TEST(FdNetworkEvents, ResetClearsTheSignalButNotTheRecord) {
    ConnectedPair pair = connectedPair();
    ASSERT_EQ(::send(pair.peer, "z", 1, 0), 1);
    ASSERT_TRUE(signalled(pair.event, 5000));
    // The signal and the record are separate: reset() silences waiters, but enumerate() still
    // reports the read that was recorded before.
    EXPECT_EQ(pair.event->reset(), 0);
    EXPECT_FALSE(signalled(pair.event, 50));
    EXPECT_EQ(take(pair.event, *pair.socket).events, BT_FD_READ);
}

TEST(FdNetworkEvents, SelectionRulesAndErrors) {
    ConnectedPair pair = connectedPair();
    // Another socket cannot be enumerated on this object.
    TcpSocket other;
    BtNetworkEvents events;
    // The socket passed in must be the one selected on this object; other was never selected at
    // all.
    EXPECT_EQ(pair.event->enumerate(other, events), EINVAL);
    // Mask 0 ends the selection: data then signals nothing.
    ASSERT_EQ(pair.socket->selectEvents(pair.event, 0), 0);
    ASSERT_EQ(::send(pair.peer, "q", 1, 0), 1);
    EXPECT_FALSE(signalled(pair.event, 50));
    // Ending the selection breaks the link as well, so even the pair's own socket is refused now.
    EXPECT_EQ(pair.event->enumerate(*pair.socket, events), EINVAL);
    // Selected again, the waiting data is reported.
    ASSERT_EQ(pair.socket->selectEvents(pair.event, BT_FD_READ), 0);
    ASSERT_TRUE(signalled(pair.event, 5000));
    EXPECT_EQ(take(pair.event, *pair.socket).events, BT_FD_READ);
    // Closed: the operations answer ENOTSOCK.
    EXPECT_EQ(pair.socket->close(), 0);
    int error = 0;
    char byte = 0;
    EXPECT_EQ(pair.socket->send(&byte, 1, error), -1);
    EXPECT_EQ(error, ENOTSOCK);
    // With the descriptor closed, a new selection is refused in the same way as a send.
    EXPECT_EQ(pair.socket->selectEvents(pair.event, BT_FD_READ), ENOTSOCK);
}

TEST(FdNetworkEvents, SelectingMakesTheSocketNonBlocking) {
    uint16_t port = 0;
    const int listener = testsupport::listenOnLoopback(&port);
    TcpSocket socket;
    // No setNonBlocking() here, so the call returns once the connection stands and 0 is the only
    // accepted answer.
    ASSERT_EQ(socket.connect(0, port), 0) << "a blocking connect completes";
    const int peer = ::accept(listener, nullptr, nullptr);
    std::shared_ptr<BtNetworkEvent> event = makeEvent();
    ASSERT_EQ(socket.selectEvents(event, BT_FD_READ | BT_FD_CLOSE), 0);
    char byte = 0;
    int error = 0;
    // There is no data. Had selectEvents() left the descriptor blocking, this call would wait for
    // the peer and the test would hang.
    EXPECT_EQ(socket.receive(&byte, 1, error), -1);
    EXPECT_EQ(error, EAGAIN);
    ::close(peer);
    ::close(listener);
}

TEST(FdNetworkEvents, OneSocketPerEventObject) {
    ConnectedPair first = connectedPair();
    ConnectedPair second = connectedPair();
    // The second socket takes over the first one's event object, then the first takes it back.
    ASSERT_EQ(second.socket->selectEvents(first.event, BT_FD_READ), 0);
    ASSERT_EQ(::send(first.peer, "1", 1, 0), 1);
    EXPECT_FALSE(signalled(first.event, 50)) << "the first socket is no longer selected";
    // The byte sent while the first socket was not selected is still unread, so selecting it again
    // must report it.
    ASSERT_EQ(first.socket->selectEvents(first.event, BT_FD_READ), 0);
    ASSERT_TRUE(signalled(first.event, 5000));
    EXPECT_EQ(take(first.event, *first.socket).events, BT_FD_READ);
    BtNetworkEvents events;
    // Taking the object back ended the second socket's selection on it.
    EXPECT_EQ(first.event->enumerate(*second.socket, events), EINVAL);
}

TEST(FdNetworkEvents, AnEventOutlivingItsSocketIsQuiet) {
    std::shared_ptr<BtNetworkEvent> event;
    {
        ConnectedPair pair = connectedPair();
        // This second reference keeps the event alive after the pair is gone.
        event = pair.event;
        ASSERT_EQ(::send(pair.peer, "z", 1, 0), 1);
        ASSERT_TRUE(signalled(event, 5000));
    }
    // The read was signalled and not enumerated when the socket was destroyed. That signal must go
    // with the socket, or a waiter would wake for an event it can no longer collect.
    EXPECT_FALSE(signalled(event, 20));
}

// Sends a block in chunks on its own thread, retrying on EAGAIN, as a caller's transmit does
// while the connection thread waits on the socket's events.
class Sender : public OSIL::Thread {
public:
    // Keeps a reference, so the socket must outlive the sender. In the test the pair is declared
    // first and is therefore destroyed last.
    Sender(BtSocket& socket, size_t total)
        : OSIL::Thread(nullptr, "fd socket sender"), m_socket(socket), m_total(total) {}
    // Waits for run() before the members it uses are destroyed, also when a failed assertion
    // leaves the test early.
    ~Sender() override { join(10000); }
    // Atomic because run() adds to it on its own thread while the test thread may read it.
    std::atomic<size_t> sent{0};

protected:
    uint32_t run() override {
        std::vector<char> block(4096, 's');
        // Bounds the retries if the peer stops reading. Running out of time also ends with exit
        // code 0, so the test compares sent with the total as well.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sent < m_total && std::chrono::steady_clock::now() < deadline) {
            int error = 0;
            // The minimum cuts the last chunk, so sent cannot pass m_total even after partial
            // sends.
            const ptrdiff_t n = m_socket.send(block.data(), std::min(block.size(), m_total - sent), error);
            if (n > 0)
                sent += static_cast<size_t>(n);
            else if (error != EAGAIN)
                return 1;
            else
                std::this_thread::yield();
        }
        return 0;
    }

private:
    BtSocket& m_socket;
    size_t m_total;
};

TEST(FdNetworkThreads, SendingWhileAnotherThreadWaitsAndReceives) {
    ConnectedPair pair = connectedPair();
    constexpr size_t TOTAL = 4 << 20;
    Sender sender(*pair.socket, TOTAL);
    sender.start();
    // The peer echoes a byte now and then while it drains; this thread handles the events.
    size_t drained = 0;
    size_t echoed = 0;
    size_t received = 0;
    std::vector<char> buffer(1 << 16);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ends when the peer has all the data and every echoed byte has come back. Waiting for the
    // first alone could leave echoes unread and make the final comparison fail.
    while ((drained < TOTAL || received < echoed) && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{pair.peer, POLLIN, 0};
        if (::poll(&entry, 1, 5) > 0) {
            const ssize_t got = ::recv(pair.peer, buffer.data(), buffer.size(), 0);
            ASSERT_GT(got, 0);
            drained += static_cast<size_t>(got);
            // Echoes one byte per successful recv and counts it only if the kernel took it, so
            // echoed is exactly what this side must receive.
            if (::send(pair.peer, "e", 1, 0) == 1)
                ++echoed;
        }
        unsigned index = 0;
        // A timeout of 0 keeps this thread from stalling the drain, on which the sender depends
        // for free buffer space.
        if (OSIL::WaitableObject::waitForMultipleObjects({pair.event}, index, 0)) {
            const BtNetworkEvents events = take(pair.event, *pair.socket);
            // BT_FD_WRITE may turn up whenever the sender has met EAGAIN. It is ignored here
            // because the sender retries by itself.
            EXPECT_EQ(events.events & (BT_FD_CLOSE | BT_FD_CONNECT), 0u);
            if (events.events & BT_FD_READ) {
                int error = 0;
                // One receive per report is enough: if bytes are left, the receive re-arms
                // BT_FD_READ and a later round gets them.
                const ptrdiff_t n = pair.socket->receive(buffer.data(), buffer.size(), error);
                if (n > 0)
                    received += static_cast<size_t>(n);
            }
        }
    }
    // The exit code and the final count are read after the thread has ended.
    ASSERT_TRUE(sender.join(10000));
    EXPECT_EQ(sender.getExitCode(), 0u);
    EXPECT_EQ(sender.sent.load(), TOTAL);
    EXPECT_EQ(drained, TOTAL);
    EXPECT_EQ(received, echoed);
}

} // namespace
