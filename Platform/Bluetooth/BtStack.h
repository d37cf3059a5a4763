// The Bluetooth stack as the Bluetooth management module sees it: device inquiry, SDP service
// checks, RFCOMM sockets with emulated network events, published service records and PIN
// answers. Two backends: BlueZ (a real adapter) and a simulator (devices from a JSON file,
// RFCOMM links over loopback TCP). Nothing outside this folder includes BlueZ headers.
//
// Error codes are errno values: EAGAIN where a socket would block (also for a connect still in
// progress), ECONNREFUSED, ETIMEDOUT, ENETUNREACH (also for an unreachable or absent host),
// ECONNRESET, ECONNABORTED, ENOBUFS, ENETDOWN, EACCES (authentication or security refused),
// EAFNOSUPPORT, ENOTSOCK, EINVAL, EFAULT.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Platform::Bluetooth {

// A 48-bit device address in the low bits, most significant byte first in every text form.
using BtAddr = uint64_t;

// A 128-bit UUID in network byte order (the order of an SDP UUID-128 element).
using Uuid128 = std::array<uint8_t, 16>;

// A failure of the stack that has an errno value, and the file it concerned when it was a file's.
class BtStackError : public std::runtime_error {
public:
    BtStackError(const std::string& what, int code, std::string path = std::string())
        : std::runtime_error(what), m_code(code), m_path(std::move(path)) {}
    int code() const { return m_code; }
    const std::string& path() const { return m_path; }

private:
    int m_code;
    std::string m_path;
};

// One device answering an inquiry.
struct BtInquiryResult {
    BtAddr address = 0;
    // UTF-8; empty when the device told no name.
    std::string name;
};

// A running inquiry. next() runs on the searching thread; cancel() may come from any thread.
class BtInquiry {
public:
    enum class Step { Result, NoMore, Cancelled };

    virtual ~BtInquiry() = default;
    // Blocks until a device answers, the inquiry ends or it is cancelled. A stack error during
    // the inquiry throws BtStackError.
    virtual Step next(BtInquiryResult& result) = 0;
    // next() then answers Cancelled (at once when it is blocked). Returns 0 or an errno value.
    virtual int cancel() = 0;
};

// Network events of a socket, as bits of a mask.
enum BtNetworkEventBits : unsigned {
    BT_FD_READ = 1u << 0,
    BT_FD_WRITE = 1u << 1,
    BT_FD_ACCEPT = 1u << 3,
    BT_FD_CONNECT = 1u << 4,
    BT_FD_CLOSE = 1u << 5,
};

// The events reported by one enumeration, with an errno value (0 = success) for each.
struct BtNetworkEvents {
    unsigned events = 0;
    int readError = 0;
    int writeError = 0;
    int acceptError = 0;
    int connectError = 0;
    int closeError = 0;
};

class BtSocket;

// The object a socket's network events are selected on: signalled (readable pollDescriptor)
// while one of the selected events is pending. It stays signalled until enumerate() or reset();
// waiting does not consume it. The emulation reports, for the selected socket:
//   FD_CONNECT once, when a connect in progress completes (its error from SO_ERROR);
//   FD_WRITE once after a completed connect, and once after a send that met EAGAIN, when the
//     socket can take data again;
//   FD_READ when data is waiting, re-armed by each receive (a level left unread is not reported
//     twice);
//   FD_ACCEPT when a connection is waiting on a listening socket, re-armed by each accept;
//   FD_CLOSE once, when the peer closed or the link broke (error 0 for an orderly close,
//     ECONNRESET or ECONNABORTED otherwise).
class BtNetworkEvent : public OSIL::KernelObject {
public:
    // WSAEnumNetworkEvents: the pending events of the socket selected on this object; clears
    // them and the signal. Returns 0 or an errno value.
    virtual int enumerate(BtSocket& socket, BtNetworkEvents& events) = 0;
    // WSAResetEvent. Returns 0 or an errno value.
    virtual int reset() = 0;

    bool tryAcquire() override;
};

// An RFCOMM socket. Every operation returns 0 or an errno value unless told otherwise; the
// destructor closes the socket (close() does it earlier and reports the result).
class BtSocket {
public:
    enum class Security { None, Low, Medium, High };

    virtual ~BtSocket() = default;

    // A number for log lines (the descriptor).
    virtual intptr_t handle() const = 0;
    virtual int setNonBlocking(bool on) = 0;
    // BT_SECURITY: Medium = authenticated, High = authenticated and encrypted.
    virtual int setSecurity(Security level) = 0;
    // Non-blocking sockets answer EAGAIN while the connect is in progress; the outcome then
    // arrives as FD_CONNECT.
    virtual int connect(BtAddr address, int channel) = 0;
    // Resolves the service class to an RFCOMM channel through SDP first (ENETUNREACH when the
    // device cannot be reached, ECONNREFUSED when it has no such service).
    virtual int connectService(BtAddr address, const Uuid128& serviceClass) = 0;
    // channel 0 binds any free channel.
    virtual int bind(int channel) = 0;
    virtual int listen(int backlog) = 0;
    // getsockname: the local adapter's address and the RFCOMM channel.
    virtual int localAddress(BtAddr& address, int& channel) = 0;
    // EAGAIN (and null) when no connection is waiting.
    virtual std::unique_ptr<BtSocket> accept(int& error) = 0;
    // getpeername.
    virtual int peerAddress(BtAddr& address) = 0;
    // The count moved, or -1 with error set (EAGAIN when the socket would block). A receive of
    // 0 bytes means the peer closed.
    virtual ptrdiff_t send(const void* data, size_t length, int& error) = 0;
    virtual ptrdiff_t receive(void* data, size_t length, int& error) = 0;
    // Both directions.
    virtual int shutdown() = 0;
    virtual int close() = 0;
    // WSAEventSelect: the mask's events of this socket signal the object; mask 0 (or another
    // selection) ends the earlier one. One socket is selected on one object at a time.
    virtual int selectEvents(const std::shared_ptr<BtNetworkEvent>& event, unsigned mask) = 0;
};

// A published service record; destroying it does not remove it (removeRecord does).
class BtServiceRecord {
public:
    virtual ~BtServiceRecord() = default;
};

// The stack's answer to PIN requests for one device while it lives. It holds its own copy of
// the address and the PIN; requests of other devices get no answer.
class BtAuthRegistration {
public:
    virtual ~BtAuthRegistration() = default;
    virtual BtAddr address() const = 0;
};

class BtStack {
public:
    virtual ~BtStack() = default;

    // "bluez" or "sim".
    virtual std::string kind() const = 0;

    // Starts an inquiry of lengthUnits units of 1.28 s (general inquiry access code). Null with
    // error set when the stack refuses (no adapter, no permission).
    virtual std::shared_ptr<BtInquiry> beginInquiry(int lengthUnits, int& error) = 0;
    // An SDP search of the device for the service class; false also when the search cannot run.
    virtual bool hasService(BtAddr address, const Uuid128& serviceClass) = 0;

    // Null with error set on failure.
    virtual std::unique_ptr<BtSocket> createSocket(int& error) = 0;
    // Null with error set on failure.
    virtual std::shared_ptr<BtNetworkEvent> createNetworkEvent(int& error) = 0;

    // Publishes a serial-port-profile record (the 63 bytes an acceptor builds) for the service
    // class and channel it names. Null with error set on failure.
    virtual std::shared_ptr<BtServiceRecord> publishRecord(const std::vector<uint8_t>& record,
                                                           const Uuid128& serviceClass, int channel,
                                                           int& error) = 0;
    // Returns 0 or an errno value.
    virtual int removeRecord(const std::shared_ptr<BtServiceRecord>& record) = 0;

    // The stack answers PIN requests of the device with the PIN while the registration lives.
    // Null with error set on failure.
    virtual std::unique_ptr<BtAuthRegistration> registerAuthentication(BtAddr address, const std::string& pin,
                                                                       int& error) = 0;
};

// "bluez" or "sim" (then simDeviceFile names the simulator's device file); anything else throws
// std::invalid_argument. A stack that cannot start throws BtStackError.
std::shared_ptr<BtStack> createBtStack(const std::string& kind, const std::string& simDeviceFile);

} // namespace DidaruzuDovodoro::Platform::Bluetooth
