// The part of a stack socket that is the same for any descriptor-backed socket: non-blocking
// I/O, shutdown, close, and the network-event emulation of BtStack.h over epoll. A backend
// derives its socket from FdBtSocket and supplies the address-family operations.
#pragma once

#include "Platform/Bluetooth/BtStack.h"

#include <memory>
#include <mutex>

namespace DidaruzuDovodoro::Platform::Bluetooth {

class FdBtSocket;

namespace detail {
struct FdSelection;
}

// The event object of BtStack.h: an epoll descriptor watching the selected socket's descriptor
// (only for the events that may still be reported) and a latch descriptor that holds the signal
// while recorded events wait for enumerate().
class FdNetworkEvent : public BtNetworkEvent {
public:
    // Throws BtStackError when the descriptors cannot be made.
    FdNetworkEvent();
    ~FdNetworkEvent() override;
    FdNetworkEvent(const FdNetworkEvent&) = delete;
    FdNetworkEvent& operator=(const FdNetworkEvent&) = delete;

    int pollDescriptor() const override;
    // Records what the selected socket reports; true while recorded events are unread. Does not
    // consume the signal.
    bool tryAcquire() override;
    int enumerate(BtSocket& socket, BtNetworkEvents& events) override;
    int reset() override;

private:
    friend class FdBtSocket;
    friend struct detail::FdSelection;

    std::shared_ptr<detail::FdSelection> selection() const;
    void attach(const std::shared_ptr<detail::FdSelection>& selection);
    void detach(const detail::FdSelection* selection);

    int m_epoll = -1;
    int m_latch = -1;
    mutable std::mutex m_mutex;
    std::shared_ptr<detail::FdSelection> m_selection;
};

// Creates an FdNetworkEvent; null with error set when it cannot be made.
std::shared_ptr<BtNetworkEvent> createFdNetworkEvent(int& error);

class FdBtSocket : public BtSocket {
public:
    // Takes ownership of the descriptor (-1: none yet; a backend may adopt one later).
    explicit FdBtSocket(int fd = -1);
    ~FdBtSocket() override;
    FdBtSocket(const FdBtSocket&) = delete;
    FdBtSocket& operator=(const FdBtSocket&) = delete;

    intptr_t handle() const override;
    int setNonBlocking(bool on) override;
    ptrdiff_t send(const void* data, size_t length, int& error) override;
    ptrdiff_t receive(void* data, size_t length, int& error) override;
    int shutdown() override;
    int close() override;
    // Only an FdNetworkEvent (made by createFdNetworkEvent) can be selected on; others: EINVAL.
    // A selection with events makes the socket non-blocking, as WSAEventSelect does.
    int selectEvents(const std::shared_ptr<BtNetworkEvent>& event, unsigned mask) override;

protected:
    int descriptor() const;
    bool isNonBlocking() const;
    // Takes a descriptor made after construction (closes an earlier one); the non-blocking
    // choice made earlier is applied to it.
    int adoptDescriptor(int fd);

    // The descriptor is connected (an accepted socket, or a connect that completed at once).
    void markConnected();
    // The descriptor listens: FD_ACCEPT is watched.
    void markListening();
    // ::connect answered EINPROGRESS: the outcome arrives as FD_CONNECT (SO_ERROR). Returns EAGAIN.
    int markConnectInProgress();
    // A connect whose outcome the backend decided itself (error 0 = connected): a non-blocking
    // socket answers EAGAIN and reports the outcome as FD_CONNECT; a blocking one returns it.
    int finishConnect(int error);
    // An accept was tried on the listening descriptor: FD_ACCEPT is watched again.
    void acceptAttempted();

    // errno of the descriptor's calls in the form of BtStack.h (EWOULDBLOCK and EINPROGRESS are
    // EAGAIN, EPIPE is ECONNRESET); a backend adds its own.
    virtual int mapError(int code) const;

private:
    friend class FdNetworkEvent;
    friend struct detail::FdSelection;
    // Without a descriptor: ENOTSOCK after close(), else ENOTCONN.
    int unusableError() const;
    std::shared_ptr<detail::FdSelection> m_selection;
    std::shared_ptr<FdNetworkEvent> m_event;
    std::mutex m_eventMutex;
};

} // namespace DidaruzuDovodoro::Platform::Bluetooth
