// The socket object layer: error table, library uses, sockets and endpoints on loopback.
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "LoadableModules/ScriptingInterface/server/IpEndpoint.h"
#include "LoadableModules/ScriptingInterface/server/SocketException.h"
#include "LoadableModules/ScriptingInterface/server/SocketLibrary.h"
#include "LoadableModules/ScriptingInterface/server/Sockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

using namespace LanguageComm;

namespace {

// Checks socket error numbers, the counted library start and stop, address objects and real TCP
// traffic, with both ends of each connection driven by the test's own thread. Failures are
// expected as CSocketException, whose code comes either from a Windows socket number or from an
// errno value mapped to one. The TCP tests let the system pick a port, read it back from the
// listener and connect to it. That works on one thread because the kernel completes a loopback
// connect once the listener is listening, before accept is called.
TEST(SocketErrorTable, HoldsTheFortyThreeCodesWithNamesAndTexts) {
    const int codes[] = {10004, 10013, 10014, 10022, 10024, 10035, 10036, 10037, 10038, 10039, 10040,
                         10041, 10042, 10043, 10044, 10045, 10046, 10047, 10048, 10049, 10050, 10051,
                         10052, 10053, 10054, 10055, 10056, 10057, 10058, 10060, 10061, 10064, 10065,
                         10067, 10091, 10092, 10093, 10094, 10109, 11001, 11002, 11003, 11004};
    static_assert(sizeof codes / sizeof codes[0] == 43);
    // A set drops duplicates, so two codes sharing one name would leave it with fewer than 43
    // entries.
    std::set<std::string> names;
    for (int code : codes) {
        const CSocketException e(code);
        EXPECT_EQ(e.getCode(), code);
        EXPECT_FALSE(e.getText().empty()) << code;
        EXPECT_FALSE(e.getDescription().empty()) << code;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(e.getName().rfind("WSA", 0), 0u) << code;
        names.insert(e.getName());
    }
    EXPECT_EQ(names.size(), 43u);

    struct Known {
        int code;
        const char* name;
        const char* text;
    };
    for (const Known& k : {Known{10022, "WSAEINVAL", "Invalid argument"},
                           Known{10061, "WSAECONNREFUSED", "Connection refused"},
                           Known{10092, "WSAVERNOTSUPPORTED", "WINSOCK.DLL version out of range"},
                           Known{11004, "WSANO_DATA", "Valid name, no data record of requested type"}}) {
        const CSocketException e(k.code);
        EXPECT_EQ(e.getName(), k.name);
        EXPECT_EQ(e.getText(), k.text);
    }
}

// An unknown number is not kept: an exception built from 10009 reports code 0, so a caller cannot
// read the original value back from it.
TEST(SocketErrorTable, CodesOutsideTheTableReportZeroAndEmptyTexts) {
    for (int code : {10009, 10001, 12000, 0}) {
        const CSocketException e(code);
        EXPECT_EQ(e.getCode(), 0) << code;
        EXPECT_EQ(e.getName(), "");
        EXPECT_EQ(e.getText(), "");
        EXPECT_EQ(e.getDescription(), "");
    }
}

// The same constructor takes errno values and table codes: EINVAL becomes 10022, just as 10022
// stays 10022. Each case goes through the free function, the explicit constructor and the default
// constructor, and the three must agree.
TEST(SocketErrorTable, ErrnoValuesMapOntoTheTable) {
    struct Case {
        int err;
        int code;
    };
    for (const Case& c : {Case{EINTR, 10004}, Case{EINVAL, 10022}, Case{EADDRINUSE, 10048},
                          Case{ECONNREFUSED, 10061}, Case{EAFNOSUPPORT, 10047}, Case{ENOPROTOOPT, 10042},
                          Case{EHOSTDOWN, 10064}, Case{ENETRESET, 10052}, Case{EPIPE, 10058}}) {
        EXPECT_EQ(DidaruzuDovodoro::OSIL::socketErrorCode(c.err), c.code) << c.err;
        EXPECT_EQ(CSocketException(c.err).getCode(), c.code) << c.err;
        // The default constructor reads errno, so it is set directly before; the checks above may
        // have changed it.
        errno = c.err;
        EXPECT_EQ(CSocketException().getCode(), c.code) << c.err;
    }
}

TEST(SocketLibrary, StartsOnceAndStopsWithTheLastGuard) {
    CSocketLibrary& library = CSocketLibrary::instance();
    // The library object is shared by the whole process and other tests may have started it, so
    // later checks compare against these starting values instead of fixed numbers.
    const uint32_t starts = library.getStartCount();
    const uint32_t stops = library.getStopCount();
    ASSERT_EQ(library.getUseCount(), 0u);
    {
        CSocketLibraryGuard first;
        CSocketLibraryGuard second;
        EXPECT_EQ(library.getUseCount(), 2u);
        EXPECT_EQ(library.getStartCount(), starts + 1);
        first.release();
        // A guard gives back its use once. The repeated release must leave the count at 1, held by
        // the second guard, and the destructor of the first must not lower it either.
        first.release();
        EXPECT_EQ(library.getUseCount(), 1u);
        EXPECT_EQ(library.getStopCount(), stops);
    }
    EXPECT_EQ(library.getUseCount(), 0u);
    EXPECT_EQ(library.getStopCount(), stops + 1);

    library.startup();
    library.startup();
    // Passing true drops all outstanding uses at once: two startups go to 0 with a single stop.
    // The cleanup(false) that follows finds no use left and must not count another stop.
    library.cleanup(true);
    EXPECT_EQ(library.getUseCount(), 0u);
    EXPECT_EQ(library.getStopCount(), stops + 2);
    library.cleanup(false);
    EXPECT_EQ(library.getStopCount(), stops + 2);
}

TEST(Socket, ClosingEmptyDoesNothingAndCreatingTwiceThrowsInvalidArgument) {
    CSocket socket;
    EXPECT_NO_THROW(socket.close());
    socket.create(AF_INET, SOCK_STREAM, 0);
    EXPECT_TRUE(socket.isOpen());
    try {
        socket.create(AF_INET, SOCK_STREAM, 0);
        FAIL() << "second create did not throw";
    } catch (const CSocketException& e) {
        EXPECT_EQ(e.getCode(), 10022);
        EXPECT_EQ(e.getName(), "WSAEINVAL");
    }
    // The failed second create left the first handle in place, so detach can still hand it out.
    // The object is then empty and the caller owns the handle until attach gives it back for close
    // to release.
    const int handle = socket.detach();
    EXPECT_FALSE(socket.isOpen());
    socket.attach(handle);
    EXPECT_EQ(socket.getHandle(), handle);
    socket.close();
    EXPECT_FALSE(socket.isOpen());
}

TEST(IpEndpoint, HoldsTheSystemLayoutOfFamilyPortAndAddress) {
    const CIpEndpoint endpoint("127.0.0.1", 17456);
    ASSERT_EQ(endpoint.getLength(), 16);
    const auto* bytes = reinterpret_cast<const unsigned char*>(endpoint.getAddress());
    EXPECT_EQ(endpoint.getAddress()->sa_family, AF_INET);
    // The port is stored high byte first: 17456 is 0x4430, since 0x44 * 256 + 0x30 = 17408 + 48.
    EXPECT_EQ(bytes[2], 0x44);
    EXPECT_EQ(bytes[3], 0x30);
    EXPECT_EQ(bytes[4], 127);
    EXPECT_EQ(bytes[5], 0);
    EXPECT_EQ(bytes[6], 0);
    EXPECT_EQ(bytes[7], 1);
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(endpoint.getPort(), 17456);
    EXPECT_EQ(endpoint.getIpAddress().toString(), "127.0.0.1");

    // With only a port given, the endpoint stands for all local addresses, the form used to bind a
    // listener.
    const CIpEndpoint any(80);
    EXPECT_EQ(any.getIpAddress().getAddress(), htonl(INADDR_ANY));
    EXPECT_EQ(any.getPort(), 80);
}

TEST(IpAddress, ResolvesNamesAndLeavesAnUnknownNameWithoutAddress) {
    // The .invalid domain is reserved and never resolves. The failed lookup shows through isValid
    // and empty texts, not through an exception.
    CIpAddress unknown("no-such-host.invalid");
    EXPECT_FALSE(unknown.isValid());
    EXPECT_EQ(unknown.toString(), "");
    EXPECT_EQ(unknown.getName(), "");

    CIpAddress local("localhost");
    ASSERT_TRUE(local.isValid());
    // Only the prefix is compared, because the whole 127.x.x.x range is loopback.
    EXPECT_EQ(local.toString().rfind("127.", 0), 0u);
    EXPECT_FALSE(local.getName().empty());

    CIpAddress dotted("10.1.2.3");
    // getAddress is in network byte order: 0x0A010203 holds 10, 1, 2 and 3 from the high byte
    // down, and htonl puts it in that order in memory.
    EXPECT_EQ(dotted.getAddress(), htonl(0x0A010203));
    EXPECT_EQ(CIpAddress().toString(), "");
}

TEST(NetworkDatabases, ProtocolByNameAndNumber) {
    const CProtocolEntry tcp("tcp");
    ASSERT_TRUE(tcp.isValid());
    EXPECT_EQ(tcp.getNumber(), 6);
    EXPECT_EQ(CProtocolEntry(17).getName(), "udp");
    EXPECT_FALSE(CProtocolEntry("no-such-protocol").isValid());
    EXPECT_FALSE(CServiceEntry("no-such-service", "tcp").isValid());
}

TEST(TcpSockets, ListenAcceptSendAndReceiveOnLoopback) {
    CTcpListenSocket listener;
    // Port 0 asks the system for a free port, so the number is known only through getLocalPort.
    listener.bindAddress("127.0.0.1", 0);
    listener.listen(-1);
    const uint16_t port = listener.getLocalPort();
    ASSERT_NE(port, 0);
    // A zero timeout only polls; no client has connected yet, so nothing is waiting to be
    // accepted.
    EXPECT_FALSE(listener.waitReadable(0));

    CTcpStreamSocket client;
    client.connectTo("127.0.0.1", port);
    ASSERT_TRUE(listener.waitReadable(10000));
    CIpEndpoint peer;
    CTcpStreamSocket accepted(listener.accept(peer));
    EXPECT_EQ(peer.getIpAddress().toString(), "127.0.0.1");

    CIpEndpoint clientSide;
    // The port the system gave the client must be the one the listener saw as its peer.
    client.getLocalName(clientSide);
    EXPECT_EQ(clientSide.getPort(), peer.getPort());

    const std::string text(100000, 'z');
    // Nothing reads until sendAll returns, so the text has to fit in the kernel's buffers for the
    // two sockets. A much larger text could leave this call waiting for a reader that has not
    // started.
    EXPECT_EQ(client.sendAll(text.data(), text.size()), text.size());
    std::string got;
    char chunk[8192];
    // TCP keeps no message borders, so the text is gathered piece by piece: 100000 bytes in chunks
    // of at most 8192 take at least 13 receives.
    while (got.size() < text.size() && accepted.waitReadable(10000))
        got.append(chunk, accepted.receive(chunk, sizeof chunk));
    EXPECT_EQ(got, text);

    client.close();
    // The peer's close makes the socket readable, and receive then returns 0 to mark the end of
    // the stream.
    ASSERT_TRUE(accepted.waitReadable(10000));
    EXPECT_EQ(accepted.receive(chunk, sizeof chunk), 0u);
}

// A peer that does not read: sendAvailable takes what fits and then nothing, without blocking;
// waitWritable times out, or ends early on the wake handle, until the peer reads.
TEST(TcpSockets, SendsThatWouldBlockTakeNothingAndTheWaitForRoomIsBounded) {
    CTcpListenSocket listener;
    listener.bindAddress("127.0.0.1", 0);
    listener.listen(-1);
    CTcpStreamSocket client;
    client.connectTo("127.0.0.1", listener.getLocalPort());
    CTcpStreamSocket accepted(listener.accept());

    const std::string block(1 << 20, 'f');
    size_t queued = 0;
    // A send may take only part of the block, so the amounts are added up until one returns 0.
    for (size_t sent; (sent = client.sendAvailable(block.data(), block.size())) != 0;)
        queued += sent;
    EXPECT_GT(queued, 0u);
    EXPECT_EQ(client.sendAvailable(block.data(), block.size()), 0u);
    EXPECT_FALSE(client.waitWritable(20, CSocket::INVALID_HANDLE));

    int wake[2];
    // The byte written below stays unread, so the read end is already signalled when the wait
    // begins. The wait returns false just as on a timeout, so the result alone does not tell the
    // two apart.
    ASSERT_EQ(::pipe(wake), 0);
    ASSERT_EQ(::write(wake[1], "w", 1), 1);
    EXPECT_FALSE(client.waitWritable(10000, wake[0]));
    ::close(wake[0]);
    ::close(wake[1]);

    // Reading makes room.
    char chunk[65536];
    // One chunk may not free enough room, so reading goes on until the client is writable or no
    // data arrives in time. The check after the loop tells which of the two ended it.
    while (!client.waitWritable(0, CSocket::INVALID_HANDLE) && accepted.waitReadable(10000))
        accepted.receive(chunk, sizeof chunk);
    EXPECT_TRUE(client.waitWritable(0, CSocket::INVALID_HANDLE));
}

TEST(TcpSockets, FailuresThrowWithTheirCode) {
    CTcpListenSocket first;
    first.bindAddress("127.0.0.1", 0);
    first.listen(-1);
    const uint16_t port = first.getLocalPort();

    CTcpListenSocket second;
    try {
        // Both calls sit in the try block, as the system may report the address in use at bind or
        // only at listen.
        second.bindAddress("127.0.0.1", port);
        second.listen(-1);
        FAIL() << "a second listener on the port did not throw";
    } catch (const CSocketException& e) {
        EXPECT_EQ(e.getName(), "WSAEADDRINUSE");
    }

    // Closing the listener leaves a port number that was valid a moment ago with nobody listening,
    // so the connect is refused.
    first.close();
    CTcpStreamSocket client;
    try {
        client.connectTo("127.0.0.1", port);
        FAIL() << "connect to a closed port did not throw";
    } catch (const CSocketException& e) {
        EXPECT_EQ(e.getCode(), 10061);
    }
}

} // namespace
