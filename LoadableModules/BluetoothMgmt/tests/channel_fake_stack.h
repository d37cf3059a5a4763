// A scripted BtStack for the channel's tests: each socket answers as the script says, the test
// raises network events by hand, and registrations and records are counted.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "Platform/Bluetooth/BtStack.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace channeltest {

using namespace DidaruzuDovodoro::Platform::Bluetooth;

// Stands in for the object the channel waits on. The pending events and the signal change together
// under one mutex, so a raised signal means that enumerate has something to report, either events
// or an error.
class FakeNetworkEvent : public BtNetworkEvent {
public:
    int pollDescriptor() const override { return m_signal->pollDescriptor(); }
    bool tryAcquire() override { return m_signal->tryAcquire(); }
    // Takes everything posted since the last call in one go and lowers the signal. When a failure
    // is armed, the collected events are discarded, the caller's structure stays untouched and the
    // code is returned once; the following call works normally again.
    int enumerate(BtSocket&, BtNetworkEvents& events) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (enumerateError != 0) {
            const int error = enumerateError;
            enumerateError = 0;
            m_pending = {};
            m_signal->reset();
            return error;
        }
        events = m_pending;
        m_pending = {};
        m_signal->reset();
        return 0;
    }
    // Drops posted events and lowers the signal, but a failure armed with failEnumerate stays and
    // is returned by the next enumerate.
    int reset() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = {};
        m_signal->reset();
        return 0;
    }
    // Records the events (with their codes) and signals.
    void post(unsigned bits, int code = 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Bits add up until they are collected: a read post followed by a write post with code 5
        // gives one result with both bits and writeError 5. One call applies its code to each of
        // its bits, so different codes need separate posts.
        m_pending.events |= bits;
        if (bits & BT_FD_READ)
            m_pending.readError = code;
        if (bits & BT_FD_WRITE)
            m_pending.writeError = code;
        if (bits & BT_FD_ACCEPT)
            m_pending.acceptError = code;
        if (bits & BT_FD_CONNECT)
            m_pending.connectError = code;
        if (bits & BT_FD_CLOSE)
            m_pending.closeError = code;
        // Raised while the mutex is still held. Otherwise an enumerate could slip in between, take
        // the events and leave the signal up with nothing pending.
        m_signal->set();
    }
    // The next enumerate fails with this code.
    void failEnumerate(int code) {
        std::lock_guard<std::mutex> lock(m_mutex);
        enumerateError = code;
        // Signals without any event so that a waiting channel wakes up and runs into the failure.
        m_signal->set();
    }

private:
    std::shared_ptr<DidaruzuDovodoro::OSIL::EventObject> m_signal =
        DidaruzuDovodoro::OSIL::createEventObject(true, false);
    std::mutex m_mutex;
    BtNetworkEvents m_pending;
    int enumerateError = 0;
};

// What the sockets answer; shared by the stack and its sockets, guarded by mutex.
struct Script {
    // Take it before touching any field while a channel is running. Do not destroy a FakeSocket
    // that is still open, or a FakeRegistration, while holding it, because their destructors lock
    // it again.
    std::mutex mutex;
    // Notified after every connect, send and receive.
    std::condition_variable changed;
    // Zero means success for the error fields. They stay in force until the test changes them,
    // unlike the one-time enumerate failure.
    int createError = 0;
    int nonBlockingError = 0;
    int securityError = 0;
    // By default a connect stays in progress, and the test finishes it by posting BT_FD_CONNECT on
    // the network event.
    int connectResult = EAGAIN;
    int bindError = 0;
    int boundChannel = 7;
    // Each accept takes the next peer (0: peer address unknown); empty: EAGAIN.
    std::deque<BtAddr> pendingClients;
    // Bytes a send takes before EAGAIN; the rest of a send waits for more room.
    size_t sendRoom = 1u << 20;
    int sendError = 0;
    // Bytes from all sockets are appended to one string, so the boundaries between sends are not
    // kept.
    std::string sent;
    std::string toReceive;
    int receiveError = 0;

    // Observed.
    std::vector<BtSocket::Security> securityLevels;
    std::vector<std::pair<BtAddr, int>> connects;
    std::vector<BtAddr> serviceConnects;
    int receiveCalls = 0;
    int sendCalls = 0;
    // Counts accepted clients as well as sockets made by the stack. It equals socketsClosed once
    // each of them has been closed or destroyed.
    int socketsCreated = 0;
    int socketsClosed = 0;
    int clientsClosed = 0;
    int recordsPublished = 0;
    int recordsRemoved = 0;
    // Goes up and down with the registration objects, whereas registrations below keeps every
    // address and PIN ever registered.
    int liveRegistrations = 0;
    std::vector<std::pair<BtAddr, std::string>> registrations;
};

// A socket keeps little state of its own; answers, received bytes and counters live in the Script.
// A scripted error therefore applies to every socket of the stack, not to a chosen one.
class FakeSocket : public BtSocket {
public:
    FakeSocket(std::shared_ptr<Script> script, int handle, bool accepted = false)
        : m_script(std::move(script)), m_handle(handle), m_accepted(accepted) {}
    // A socket that is dropped without an explicit close still counts as closed.
    ~FakeSocket() override { close(); }

    intptr_t handle() const override { return m_handle; }
    int setNonBlocking(bool) override { return read(&Script::nonBlockingError); }
    int setSecurity(Security level) override {
        std::lock_guard<std::mutex> guard(m_script->mutex);
        m_script->securityLevels.push_back(level);
        return m_script->securityError;
    }
    int connect(BtAddr address, int channel) override {
        std::lock_guard<std::mutex> guard(m_script->mutex);
        // The attempt is recorded before the result is returned, so failed and pending connects
        // are listed too.
        m_script->connects.emplace_back(address, channel);
        m_script->changed.notify_all();
        return m_script->connectResult;
    }
    // Recorded apart from connect so that a test can tell a connection by service from one by
    // channel number. Both return the same scripted result.
    int connectService(BtAddr address, const Uuid128&) override {
        std::lock_guard<std::mutex> guard(m_script->mutex);
        m_script->serviceConnects.push_back(address);
        m_script->changed.notify_all();
        return m_script->connectResult;
    }
    // The requested channel is ignored; localAddress reports boundChannel, 7 unless the test
    // changes it.
    int bind(int) override { return read(&Script::bindError); }
    int listen(int) override { return 0; }
    int localAddress(BtAddr& address, int& channel) override {
        std::lock_guard<std::mutex> guard(m_script->mutex);
        address = 0x001122334455;
        channel = m_script->boundChannel;
        return 0;
    }
    std::unique_ptr<BtSocket> accept(int& error) override {
        std::lock_guard<std::mutex> guard(m_script->mutex);
        if (m_script->pendingClients.empty()) {
            error = EAGAIN;
            return nullptr;
        }
        // The client shares this socket's Script and gets a handle 100 higher, so a listener with
        // handle 65 yields 165. The accepted flag makes its closing count in clientsClosed as
        // well.
        auto client = std::make_unique<FakeSocket>(m_script, m_handle + 100, true);
        client->m_peer = m_script->pendingClients.front();
        m_script->pendingClients.pop_front();
        ++m_script->socketsCreated;
        return client;
    }
    int peerAddress(BtAddr& address) override {
        // Zero marks an unknown peer. That covers a client queued with address 0 and also outgoing
        // sockets, whose peer is not filled in by connect.
        if (m_peer == 0)
            return ENOTCONN;
        address = m_peer;
        return 0;
    }
    ptrdiff_t send(const void* data, size_t length, int& error) override {
        std::lock_guard<std::mutex> guard(m_script->mutex);
        // Counted and announced before the outcome is known, so a waiting test also sees sends
        // that fail or find no room.
        ++m_script->sendCalls;
        m_script->changed.notify_all();
        if (m_script->sendError != 0) {
            error = m_script->sendError;
            return -1;
        }
        // With room for 3 bytes, a send of 5 takes 3 and returns 3, and the next one reports
        // EAGAIN until the test adds room.
        const size_t n = std::min(length, m_script->sendRoom);
        if (n == 0) {
            error = EAGAIN;
            return -1;
        }
        m_script->sendRoom -= n;
        m_script->sent.append(static_cast<const char*>(data), n);
        return ptrdiff_t(n);
    }
    ptrdiff_t receive(void* data, size_t length, int& error) override {
        std::lock_guard<std::mutex> guard(m_script->mutex);
        ++m_script->receiveCalls;
        m_script->changed.notify_all();
        // Checked before the buffered bytes, so a scripted error hides data that is still waiting.
        if (m_script->receiveError != 0) {
            error = m_script->receiveError;
            return -1;
        }
        if (m_script->toReceive.empty()) {
            error = EAGAIN;
            return -1;
        }
        // Delivers at most what was asked for and keeps the rest: "abcde" read 2 bytes at a time
        // gives "ab", "cd" and "e", then EAGAIN.
        const size_t n = std::min(length, m_script->toReceive.size());
        std::memcpy(data, m_script->toReceive.data(), n);
        m_script->toReceive.erase(0, n);
        return ptrdiff_t(n);
    }
    int shutdown() override { return 0; }
    int close() override {
        // An explicit close followed by the destructor must count only once, otherwise
        // socketsClosed could exceed socketsCreated.
        if (m_closed)
            return 0;
        m_closed = true;
        std::lock_guard<std::mutex> guard(m_script->mutex);
        ++m_script->socketsClosed;
        if (m_accepted)
            ++m_script->clientsClosed;
        return 0;
    }
    // Nothing is wired up here, so socket activity does not raise events by itself. The test has
    // to post them through FakeStack::event.
    int selectEvents(const std::shared_ptr<BtNetworkEvent>&, unsigned) override { return 0; }

private:
    // Reads one of the Script's int fields under the mutex, chosen by member pointer, for the
    // calls that only return a scripted code.
    int read(int Script::*field) {
        std::lock_guard<std::mutex> guard(m_script->mutex);
        return (*m_script).*field;
    }

    std::shared_ptr<Script> m_script;
    int m_handle;
    bool m_accepted;
    BtAddr m_peer = 0;
    bool m_closed = false;
};

class FakeRecord : public BtServiceRecord {};

// Its lifetime is what gets counted. The destructor takes off what registerAuthentication added,
// so liveRegistrations shows whether the channel has let go of its registrations.
class FakeRegistration : public BtAuthRegistration {
public:
    FakeRegistration(std::shared_ptr<Script> script, BtAddr address)
        : m_script(std::move(script)), m_address(address) {}
    ~FakeRegistration() override {
        std::lock_guard<std::mutex> guard(m_script->mutex);
        --m_script->liveRegistrations;
    }
    BtAddr address() const override { return m_address; }

private:
    std::shared_ptr<Script> m_script;
    BtAddr m_address;
};

class FakeStack : public BtStack {
public:
    // Held by shared pointer because sockets and registrations keep it too, so the counters remain
    // valid whichever of them is destroyed last.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    // Null until the channel asks for a network event, and replaced on each further request, so a
    // test posts to the newest one.
    std::shared_ptr<FakeNetworkEvent> event;

    std::string kind() const override { return "fake"; }
    std::shared_ptr<BtInquiry> beginInquiry(int, int& error) override {
        error = ENODEV;
        return nullptr;
    }
    bool hasService(BtAddr, const Uuid128&) override { return false; }
    std::unique_ptr<BtSocket> createSocket(int& error) override {
        std::lock_guard<std::mutex> guard(script->mutex);
        if (script->createError != 0) {
            // A refused creation leaves socketsCreated unchanged.
            error = script->createError;
            return nullptr;
        }
        ++script->socketsCreated;
        // The count was raised just before, so the first handle is 0x41. Accepted clients raise
        // the same count and therefore leave gaps in later handles.
        return std::make_unique<FakeSocket>(script, 0x40 + script->socketsCreated);
    }
    std::shared_ptr<BtNetworkEvent> createNetworkEvent(int&) override {
        event = std::make_shared<FakeNetworkEvent>();
        return event;
    }
    std::shared_ptr<BtServiceRecord> publishRecord(const std::vector<uint8_t>&, const Uuid128&, int,
                                                   int&) override {
        std::lock_guard<std::mutex> guard(script->mutex);
        ++script->recordsPublished;
        return std::make_shared<FakeRecord>();
    }
    int removeRecord(const std::shared_ptr<BtServiceRecord>&) override {
        std::lock_guard<std::mutex> guard(script->mutex);
        ++script->recordsRemoved;
        return 0;
    }
    std::unique_ptr<BtAuthRegistration> registerAuthentication(BtAddr address, const std::string& pin,
                                                               int&) override {
        std::lock_guard<std::mutex> guard(script->mutex);
        ++script->liveRegistrations;
        // The PIN is kept as it was passed in, which lets a test compare what the channel really
        // handed to the stack.
        script->registrations.emplace_back(address, pin);
        return std::make_unique<FakeRegistration>(script, address);
    }
};

} // namespace channeltest
