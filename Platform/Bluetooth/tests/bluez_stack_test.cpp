// The BlueZ stack on a machine without a usable adapter: it constructs, and every radio
// operation fails with an errno value instead of throwing or hanging.
#include "Platform/Bluetooth/BluezSocket.h"
#include "Platform/Bluetooth/BluezStack.h"
#include "Platform/Bluetooth/tests/bluez_records.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

using namespace DidaruzuDovodoro::Platform::Bluetooth;
using namespace blueztest;

namespace {

bool kernelHasRfcomm() {
    const int fd = ::socket(AF_BLUETOOTH, SOCK_STREAM, BTPROTO_RFCOMM);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

TEST(BluezStackRefusal, InquiryWithoutAnAdapterIsRefusedWithErrno) {
    if (hci_get_route(nullptr) >= 0)
        GTEST_SKIP() << "this machine has an adapter";
    auto stack = createBluezStack(BluezStackOptions{"unix:path=/nonexistent/bus/socket"});
    EXPECT_EQ(stack->kind(), "bluez");
    for (int units : {1, 8, 60}) {
        int error = 0;
        EXPECT_EQ(stack->beginInquiry(units, error), nullptr);
        EXPECT_TRUE(error == ENODEV || error == EAFNOSUPPORT || error == ENETDOWN || error == EPERM)
            << "errno " << error;
    }
    EXPECT_FALSE(stack->hasService(0x001A7DDA7113, SERIAL_PORT));
}

TEST(BluezStackRefusal, SocketsWithoutKernelSupportAreRefusedWithErrno) {
    if (kernelHasRfcomm())
        GTEST_SKIP() << "the kernel offers RFCOMM sockets here";
    auto stack = createBluezStack(BluezStackOptions{"unix:path=/nonexistent/bus/socket"});
    int error = 0;
    EXPECT_EQ(stack->createSocket(error), nullptr);
    EXPECT_EQ(error, EAFNOSUPPORT);
    // Events do not need the radio.
    error = -1;
    EXPECT_NE(stack->createNetworkEvent(error), nullptr);
    EXPECT_EQ(error, 0);
}

TEST(BluezStackRefusal, TheFactoryMakesTheBluezStack) {
    auto stack = createBtStack("bluez", "");
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->kind(), "bluez");
}

TEST(BluezSocketErrors, ChannelsOutsideRfcommAndCallsTheDescriptorRefuses) {
    // A socket of another family stands in for RFCOMM: every RFCOMM call on it fails, and the
    // failure reaches the caller as an errno value.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    BluezRfcommSocket socket(pair[0]);

    EXPECT_EQ(socket.connect(0x001A7DDA7113, 0), EINVAL);
    EXPECT_EQ(socket.connect(0x001A7DDA7113, 31), EINVAL);
    EXPECT_EQ(socket.bind(-1), EINVAL);
    EXPECT_EQ(socket.bind(31), EINVAL);
    // A security level that cannot be set is an error, never a silent plain link.
    for (auto level : {BtSocket::Security::Low, BtSocket::Security::Medium, BtSocket::Security::High})
        EXPECT_NE(socket.setSecurity(level), 0);
    EXPECT_NE(socket.connect(0x001A7DDA7113, 5), 0);
    EXPECT_NE(socket.bind(5), 0);

    // A closed descriptor reads as no socket.
    BluezRfcommSocket closed(-1);
    BtAddr address = 0;
    int channel = 0;
    EXPECT_EQ(closed.localAddress(address, channel), ENOTSOCK);
    EXPECT_EQ(closed.peerAddress(address), ENOTSOCK);
    EXPECT_EQ(closed.listen(1), ENOTSOCK);
    int error = 0;
    EXPECT_EQ(closed.accept(error), nullptr);
    EXPECT_EQ(error, ENOTSOCK);
}
