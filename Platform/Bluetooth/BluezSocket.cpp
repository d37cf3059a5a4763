// RFCOMM socket operations over AF_BLUETOOTH / BTPROTO_RFCOMM.
#include "Platform/Bluetooth/BluezSocket.h"

#include "Platform/Bluetooth/BluezAddress.h"
#include "Platform/Bluetooth/BluezSdp.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace DidaruzuDovodoro::Platform::Bluetooth {

namespace {

constexpr int MAX_RFCOMM_CHANNEL = 30;

sockaddr_rc rfcommAddress(BtAddr address, int channel) {
    sockaddr_rc out{};
    out.rc_family = AF_BLUETOOTH;
    out.rc_bdaddr = toBdaddr(address);
    out.rc_channel = static_cast<uint8_t>(channel);
    return out;
}

} // namespace

int BluezRfcommSocket::mapError(int code) const {
    return FdBtSocket::mapError(mapBluezErrno(code));
}

int BluezRfcommSocket::setSecurity(Security level) {
    bt_security security{};
    security.level =
        (level == Security::Medium || level == Security::High) ? BT_SECURITY_MEDIUM : BT_SECURITY_LOW;
    if (::setsockopt(descriptor(), SOL_BLUETOOTH, BT_SECURITY, &security, sizeof security) != 0)
        return mapError(errno);
    return 0;
}

int BluezRfcommSocket::connect(BtAddr address, int channel) {
    if (channel < 1 || channel > MAX_RFCOMM_CHANNEL)
        return EINVAL;
    const sockaddr_rc remote = rfcommAddress(address, channel);
    if (::connect(descriptor(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0)
        return finishConnect(0);
    if (errno == EINPROGRESS)
        return markConnectInProgress();
    return mapError(errno);
}

int BluezRfcommSocket::connectService(BtAddr address, const Uuid128& serviceClass) {
    int channel = 0;
    const int error = findRfcommChannel(address, serviceClass, channel);
    if (error != 0)
        return error;
    return connect(address, channel);
}

int BluezRfcommSocket::bind(int channel) {
    if (channel < 0 || channel > MAX_RFCOMM_CHANNEL)
        return EINVAL;
    // Channel 0 stays unbound until listen() picks a free one.
    const sockaddr_rc local = rfcommAddress(0, channel);
    if (::bind(descriptor(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return mapError(errno);
    return 0;
}

int BluezRfcommSocket::listen(int backlog) {
    if (::listen(descriptor(), backlog) != 0)
        return mapError(errno);
    markListening();
    return 0;
}

int BluezRfcommSocket::localAddress(BtAddr& address, int& channel) {
    sockaddr_rc local{};
    socklen_t length = sizeof local;
    if (::getsockname(descriptor(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return mapError(errno);
    address = fromBdaddr(local.rc_bdaddr);
    channel = local.rc_channel;
    return 0;
}

std::unique_ptr<BtSocket> BluezRfcommSocket::accept(int& error) {
    sockaddr_rc remote{};
    socklen_t length = sizeof remote;
    const int fd = ::accept4(descriptor(), reinterpret_cast<sockaddr*>(&remote), &length, SOCK_CLOEXEC);
    const int code = errno;
    acceptAttempted();
    if (fd < 0) {
        error = mapError(code);
        return nullptr;
    }
    auto accepted = std::make_unique<BluezRfcommSocket>(fd);
    // As with WinSock, the accepted socket keeps the listener's blocking mode.
    error = accepted->setNonBlocking(isNonBlocking());
    if (error != 0)
        return nullptr;
    accepted->markConnected();
    return accepted;
}

int BluezRfcommSocket::peerAddress(BtAddr& address) {
    sockaddr_rc remote{};
    socklen_t length = sizeof remote;
    if (::getpeername(descriptor(), reinterpret_cast<sockaddr*>(&remote), &length) != 0)
        return mapError(errno);
    address = fromBdaddr(remote.rc_bdaddr);
    return 0;
}

std::unique_ptr<BtSocket> createBluezSocket(int& error) {
    error = 0;
    const int fd = ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
    if (fd < 0) {
        error = mapBluezErrno(errno);
        return nullptr;
    }
    return std::make_unique<BluezRfcommSocket>(fd);
}

std::shared_ptr<BtNetworkEvent> createBluezNetworkEvent(int& error) {
    return createFdNetworkEvent(error);
}

} // namespace DidaruzuDovodoro::Platform::Bluetooth
