// RFCOMM sockets of the kernel's Bluetooth stack, on the descriptor socket of FdSocket.h.
#pragma once

#include "Platform/Bluetooth/FdSocket.h"

#include <memory>

namespace DidaruzuDovodoro::Platform::Bluetooth {

class BluezRfcommSocket : public FdBtSocket {
public:
    explicit BluezRfcommSocket(int fd) : FdBtSocket(fd) {}

    // None and Low: BT_SECURITY_LOW. Medium and High: BT_SECURITY_MEDIUM, the kernel's level
    // for a paired (authenticated) and encrypted link; its HIGH level would also demand a
    // man-in-the-middle-protected key, which legacy pairing with a short PIN never gives.
    int setSecurity(Security level) override;
    int connect(BtAddr address, int channel) override;
    // The SDP query that finds the channel runs on the caller's thread (a few seconds at most
    // for an absent device); the RFCOMM connect itself follows the socket's blocking mode.
    int connectService(BtAddr address, const Uuid128& serviceClass) override;
    int bind(int channel) override;
    int listen(int backlog) override;
    int localAddress(BtAddr& address, int& channel) override;
    std::unique_ptr<BtSocket> accept(int& error) override;
    int peerAddress(BtAddr& address) override;

protected:
    int mapError(int code) const override;
};

// Null with error set (EAFNOSUPPORT without the kernel's Bluetooth support).
std::unique_ptr<BtSocket> createBluezSocket(int& error);
std::shared_ptr<BtNetworkEvent> createBluezNetworkEvent(int& error);

} // namespace DidaruzuDovodoro::Platform::Bluetooth
