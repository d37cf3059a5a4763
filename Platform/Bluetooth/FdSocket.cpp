// Descriptor-backed stack sockets and the network-event emulation over epoll.
#include "Platform/Bluetooth/FdSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace DidaruzuDovodoro::Platform::Bluetooth {

bool BtNetworkEvent::tryAcquire() {
    return false;
}

namespace detail {

// The emulation state of one socket, shared with the event object it is selected on. Every
// field is guarded by mutex.
struct FdSelection {
    enum class State { Idle, Connecting, Decided, Connected, Failed, Listening };

    std::mutex mutex;
    FdBtSocket* owner = nullptr;
    int fd = -1;
    // close() was called: operations answer ENOTSOCK (before a descriptor exists they do not).
    bool closed = false;
    bool nonBlocking = false;
    State state = State::Idle;
    int decidedError = 0;

    // The event selected on; -1 when none.
    int epoll = -1;
    int latch = -1;
    unsigned mask = 0;
    // Events that may still be reported; each is disarmed when recorded and re-armed by the
    // operation named in BtStack.h.
    unsigned armed = 0;
    // What the descriptor is registered for in epoll; 0 = not registered.
    uint32_t watching = 0;
    // A condition reported by the descriptor that led to no record: not watched again until
    // something is re-armed (no busy loop on a level-triggered descriptor).
    bool muted = false;
    bool signalled = false;
    bool latchSet = false;
    BtNetworkEvents recorded;

    int mapError(int code) const { return owner ? owner->mapError(code) : code; }

    void record(unsigned bit, int error) {
        recorded.events |= bit;
        switch (bit) {
        case BT_FD_READ:
            recorded.readError = error;
            break;
        case BT_FD_WRITE:
            recorded.writeError = error;
            break;
        case BT_FD_ACCEPT:
            recorded.acceptError = error;
            break;
        case BT_FD_CONNECT:
            recorded.connectError = error;
            break;
        case BT_FD_CLOSE:
            recorded.closeError = error;
            break;
        default:
            break;
        }
        armed &= ~bit;
        signalled = true;
    }

    void rearm(unsigned bits) {
        armed |= bits;
        muted = false;
    }

    int socketError() const {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }

    int closeCode(int error) const {
        switch (error) {
        case 0:
            return 0;
        case ECONNRESET:
        case EPIPE:
            return ECONNRESET;
        case ENETDOWN:
            return ENETDOWN;
        default:
            return ECONNABORTED;
        }
    }

    bool dataWaiting() const {
        int count = 0;
        return ::ioctl(fd, FIONREAD, &count) == 0 && count > 0;
    }

    // The outcome of a connect the backend decided becomes FD_CONNECT once an event is selected.
    bool takeDecided() {
        if (state != State::Decided || epoll < 0)
            return false;
        if (mask & BT_FD_CONNECT)
            record(BT_FD_CONNECT, decidedError);
        if (decidedError == 0) {
            state = State::Connected;
            rearm(BT_FD_READ | BT_FD_WRITE | BT_FD_CLOSE);
        } else {
            state = State::Failed;
        }
        return true;
    }

    uint32_t wanted() const {
        if (fd < 0 || epoll < 0 || muted)
            return 0;
        const unsigned live = armed & mask;
        switch (state) {
        case State::Connecting:
            return EPOLLOUT;
        case State::Listening:
            return (live & BT_FD_ACCEPT) ? static_cast<uint32_t>(EPOLLIN) : 0u;
        case State::Connected: {
            uint32_t events = 0;
            if (live & BT_FD_READ)
                events |= EPOLLIN | EPOLLRDHUP;
            if (live & BT_FD_WRITE)
                events |= EPOLLOUT;
            if (live & BT_FD_CLOSE)
                events |= EPOLLRDHUP;
            return events;
        }
        default:
            return 0;
        }
    }

    // Looks at the descriptor once and records what it reports.
    void harvest() {
        for (int pass = 0; pass < 2; ++pass) {
            bool changed = takeDecided();
            const uint32_t events = wanted();
            if (events == 0)
                return;
            pollfd entry{fd, static_cast<short>(events), 0};
            if (::poll(&entry, 1, 0) <= 0 || entry.revents == 0)
                return;
            const short got = entry.revents;
            const bool broken = (got & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
            const unsigned live = armed & mask;
            bool acted = false;
            if (state == State::Connecting) {
                const int error = mapError(socketError());
                if (mask & BT_FD_CONNECT)
                    record(BT_FD_CONNECT, error);
                if (error == 0) {
                    state = State::Connected;
                    rearm(BT_FD_READ | BT_FD_WRITE | BT_FD_CLOSE);
                } else {
                    state = State::Failed;
                }
                acted = changed = true;
            } else if (state == State::Listening) {
                if ((live & BT_FD_ACCEPT) && (got & POLLIN)) {
                    record(BT_FD_ACCEPT, 0);
                    acted = true;
                }
            } else if (state == State::Connected) {
                if (live & BT_FD_READ) {
                    if ((got & POLLIN) && dataWaiting()) {
                        record(BT_FD_READ, 0);
                        acted = true;
                    } else if (broken) {
                        // End of stream without data: nothing to read until a receive re-arms.
                        armed &= ~BT_FD_READ;
                        acted = true;
                    }
                }
                if ((live & BT_FD_WRITE) && (got & POLLOUT) && !(got & (POLLHUP | POLLERR))) {
                    record(BT_FD_WRITE, 0);
                    acted = true;
                }
                if ((live & BT_FD_CLOSE) && broken) {
                    const int error = closeCode((got & POLLERR) ? socketError() : 0);
                    // An orderly close waits until the data before it has been read, so a reader
                    // that handles FD_CLOSE first loses nothing.
                    const bool dataFirst = error == 0 && (mask & BT_FD_READ) && dataWaiting();
                    if (!dataFirst) {
                        record(BT_FD_CLOSE, error);
                        acted = true;
                    }
                }
            }
            if (!acted)
                muted = true;
            if (!changed)
                return;
        }
    }

    // Brings the epoll registration and the latch in line with the state.
    void refresh() {
        const uint32_t events = wanted();
        if (epoll >= 0 && fd >= 0 && events != watching) {
            epoll_event entry{};
            entry.events = events;
            entry.data.fd = fd;
            if (events == 0)
                ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
            else if (watching == 0)
                ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &entry);
            else
                ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &entry);
            watching = events;
        }
        if (latch >= 0 && signalled != latchSet) {
            uint64_t value = 1;
            if (signalled) {
                (void)!::write(latch, &value, sizeof value);
            } else {
                (void)!::read(latch, &value, sizeof value);
            }
            latchSet = signalled;
        }
    }

    void update() {
        harvest();
        refresh();
    }

    void unregister() {
        if (epoll >= 0 && fd >= 0 && watching != 0)
            ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
        watching = 0;
        if (latch >= 0 && latchSet) {
            uint64_t value = 0;
            (void)!::read(latch, &value, sizeof value);
        }
        latchSet = false;
    }

    void leaveEvent() {
        unregister();
        epoll = -1;
        latch = -1;
        mask = 0;
        signalled = false;
        recorded = {};
    }
};

} // namespace detail

using detail::FdSelection;
using State = FdSelection::State;

// FdNetworkEvent

FdNetworkEvent::FdNetworkEvent() {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0)
        throw BtStackError(std::string("epoll_create1: ") + std::strerror(errno), errno);
    m_latch = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_latch < 0) {
        const int error = errno;
        ::close(m_epoll);
        throw BtStackError(std::string("eventfd: ") + std::strerror(error), error);
    }
    epoll_event entry{};
    entry.events = EPOLLIN;
    entry.data.fd = m_latch;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_latch, &entry) != 0) {
        const int error = errno;
        ::close(m_latch);
        ::close(m_epoll);
        throw BtStackError(std::string("epoll_ctl: ") + std::strerror(error), error);
    }
}

FdNetworkEvent::~FdNetworkEvent() {
    std::shared_ptr<FdSelection> current = selection();
    if (current) {
        std::lock_guard<std::mutex> lock(current->mutex);
        if (current->epoll == m_epoll)
            current->leaveEvent();
    }
    ::close(m_latch);
    ::close(m_epoll);
}

int FdNetworkEvent::pollDescriptor() const {
    return m_epoll;
}

std::shared_ptr<FdSelection> FdNetworkEvent::selection() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_selection;
}

void FdNetworkEvent::attach(const std::shared_ptr<FdSelection>& selection) {
    std::shared_ptr<FdSelection> previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous = m_selection;
        m_selection = selection;
    }
    if (previous && previous != selection) {
        std::lock_guard<std::mutex> lock(previous->mutex);
        if (previous->epoll == m_epoll)
            previous->leaveEvent();
    }
}

void FdNetworkEvent::detach(const FdSelection* selection) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_selection.get() == selection)
        m_selection.reset();
}

bool FdNetworkEvent::tryAcquire() {
    std::shared_ptr<FdSelection> current = selection();
    if (!current) {
        // A latch left from nothing: never signalled.
        return false;
    }
    std::lock_guard<std::mutex> lock(current->mutex);
    if (current->epoll != m_epoll)
        return false;
    current->update();
    return current->signalled;
}

int FdNetworkEvent::enumerate(BtSocket& socket, BtNetworkEvents& events) {
    auto* fdSocket = dynamic_cast<FdBtSocket*>(&socket);
    std::shared_ptr<FdSelection> current = selection();
    if (!fdSocket || !current || fdSocket->m_selection != current)
        return EINVAL;
    std::lock_guard<std::mutex> lock(current->mutex);
    if (current->epoll != m_epoll)
        return EINVAL;
    if (current->closed)
        return ENOTSOCK;
    current->harvest();
    events = current->recorded;
    events.events &= current->mask;
    current->recorded = {};
    current->signalled = false;
    current->refresh();
    return 0;
}

int FdNetworkEvent::reset() {
    std::shared_ptr<FdSelection> current = selection();
    if (!current) {
        uint64_t value = 0;
        (void)!::read(m_latch, &value, sizeof value);
        return 0;
    }
    std::lock_guard<std::mutex> lock(current->mutex);
    if (current->epoll == m_epoll) {
        current->signalled = false;
        current->refresh();
    }
    return 0;
}

std::shared_ptr<BtNetworkEvent> createFdNetworkEvent(int& error) {
    try {
        error = 0;
        return std::make_shared<FdNetworkEvent>();
    } catch (const BtStackError& failure) {
        error = failure.code();
        return nullptr;
    }
}

// FdBtSocket

FdBtSocket::FdBtSocket(int fd) : m_selection(std::make_shared<FdSelection>()) {
    m_selection->owner = this;
    m_selection->fd = fd;
}

FdBtSocket::~FdBtSocket() {
    close();
    std::shared_ptr<FdNetworkEvent> event;
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        event = std::move(m_event);
    }
    {
        std::lock_guard<std::mutex> lock(m_selection->mutex);
        m_selection->leaveEvent();
        m_selection->owner = nullptr;
    }
    if (event)
        event->detach(m_selection.get());
}

intptr_t FdBtSocket::handle() const {
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    return m_selection->fd;
}

int FdBtSocket::descriptor() const {
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    return m_selection->fd;
}

bool FdBtSocket::isNonBlocking() const {
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    return m_selection->nonBlocking;
}

namespace {

int applyNonBlocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return errno;
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) != 0)
        return errno;
    return 0;
}

} // namespace

int FdBtSocket::setNonBlocking(bool on) {
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    if (m_selection->fd >= 0) {
        const int error = applyNonBlocking(m_selection->fd, on);
        if (error != 0)
            return mapError(error);
    }
    m_selection->nonBlocking = on;
    return 0;
}

int FdBtSocket::adoptDescriptor(int fd) {
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    FdSelection& s = *m_selection;
    if (s.fd >= 0 && s.fd != fd) {
        s.unregister();
        ::close(s.fd);
    }
    s.fd = fd;
    s.closed = false;
    s.state = State::Idle;
    s.watching = 0;
    s.muted = false;
    if (fd >= 0 && s.nonBlocking) {
        const int error = applyNonBlocking(fd, true);
        if (error != 0)
            return mapError(error);
    }
    return 0;
}

void FdBtSocket::markConnected() {
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    m_selection->state = State::Connected;
    m_selection->rearm(BT_FD_READ | BT_FD_WRITE | BT_FD_CLOSE);
    m_selection->update();
}

void FdBtSocket::markListening() {
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    m_selection->state = State::Listening;
    m_selection->rearm(BT_FD_ACCEPT);
    m_selection->update();
}

int FdBtSocket::markConnectInProgress() {
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    m_selection->state = State::Connecting;
    m_selection->muted = false;
    m_selection->update();
    return EAGAIN;
}

int FdBtSocket::finishConnect(int error) {
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    FdSelection& s = *m_selection;
    if (!s.nonBlocking) {
        s.state = error == 0 ? State::Connected : State::Failed;
        if (error == 0)
            s.rearm(BT_FD_READ | BT_FD_WRITE | BT_FD_CLOSE);
        s.update();
        return error;
    }
    s.state = State::Decided;
    s.decidedError = error;
    s.update();
    return EAGAIN;
}

void FdBtSocket::acceptAttempted() {
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    m_selection->rearm(BT_FD_ACCEPT);
    m_selection->update();
}

int FdBtSocket::mapError(int code) const {
    switch (code) {
    case EWOULDBLOCK:
    case EINPROGRESS:
        return EAGAIN;
    case EPIPE:
        return ECONNRESET;
    case EBADF:
        return ENOTSOCK;
    default:
        return code;
    }
}

ptrdiff_t FdBtSocket::send(const void* data, size_t length, int& error) {
    const int fd = descriptor();
    if (fd < 0) {
        error = unusableError();
        return -1;
    }
    const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
    error = sent < 0 ? mapError(errno) : 0;
    if (sent < 0 && error == EAGAIN) {
        std::lock_guard<std::mutex> lock(m_selection->mutex);
        m_selection->rearm(BT_FD_WRITE);
        m_selection->update();
    }
    return sent;
}

ptrdiff_t FdBtSocket::receive(void* data, size_t length, int& error) {
    const int fd = descriptor();
    if (fd < 0) {
        error = unusableError();
        return -1;
    }
    const ssize_t got = ::recv(fd, data, length, 0);
    error = got < 0 ? mapError(errno) : 0;
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    FdSelection& s = *m_selection;
    s.rearm(BT_FD_READ);
    if ((got == 0 && length > 0) || (got < 0 && error != EAGAIN && error != EINTR)) {
        // The end of the link, seen by the receive itself.
        if ((s.armed & s.mask & BT_FD_CLOSE) && s.epoll >= 0)
            s.record(BT_FD_CLOSE, got == 0 ? 0 : s.closeCode(error));
    }
    s.update();
    return got;
}

int FdBtSocket::unusableError() const {
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    return m_selection->closed ? ENOTSOCK : ENOTCONN;
}

int FdBtSocket::shutdown() {
    const int fd = descriptor();
    if (fd < 0)
        return unusableError();
    if (::shutdown(fd, SHUT_RDWR) != 0)
        return mapError(errno);
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    m_selection->rearm(BT_FD_CLOSE);
    m_selection->update();
    return 0;
}

int FdBtSocket::close() {
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    FdSelection& s = *m_selection;
    s.closed = true;
    if (s.fd < 0)
        return 0;
    s.unregister();
    const int result = ::close(s.fd);
    s.fd = -1;
    s.state = State::Idle;
    s.armed = 0;
    s.signalled = false;
    s.recorded = {};
    return result == 0 ? 0 : mapError(errno);
}

int FdBtSocket::selectEvents(const std::shared_ptr<BtNetworkEvent>& event, unsigned mask) {
    std::shared_ptr<FdNetworkEvent> target = std::dynamic_pointer_cast<FdNetworkEvent>(event);
    if (event && !target)
        return EINVAL;
    {
        std::lock_guard<std::mutex> lock(m_selection->mutex);
        if (m_selection->closed)
            return ENOTSOCK;
    }
    std::lock_guard<std::mutex> eventLock(m_eventMutex);
    if (!target || mask == 0) {
        std::shared_ptr<FdNetworkEvent> previous = std::move(m_event);
        {
            std::lock_guard<std::mutex> lock(m_selection->mutex);
            m_selection->leaveEvent();
        }
        if (previous)
            previous->detach(m_selection.get());
        return 0;
    }
    if (m_event != target) {
        if (m_event) {
            {
                std::lock_guard<std::mutex> lock(m_selection->mutex);
                m_selection->leaveEvent();
            }
            m_event->detach(m_selection.get());
        }
        m_event = target;
    }
    // Again for the same object: another socket may have taken it over meanwhile.
    target->attach(m_selection);
    std::lock_guard<std::mutex> lock(m_selection->mutex);
    FdSelection& s = *m_selection;
    if (s.epoll != target->m_epoll) {
        s.epoll = target->m_epoll;
        s.latch = target->m_latch;
        s.watching = 0;
        s.latchSet = false;
    }
    // As WSAEventSelect does, a selection makes the socket non-blocking.
    if (!s.nonBlocking && s.fd >= 0) {
        if (const int error = applyNonBlocking(s.fd, true))
            return mapError(error);
    }
    s.nonBlocking = true;
    s.mask = mask;
    s.recorded.events &= mask;
    if (s.recorded.events == 0)
        s.signalled = false;
    // A new selection looks at the conditions afresh; FD_WRITE keeps waiting for its causes.
    s.rearm(BT_FD_READ | BT_FD_ACCEPT | BT_FD_CLOSE);
    s.update();
    return 0;
}

} // namespace DidaruzuDovodoro::Platform::Bluetooth
