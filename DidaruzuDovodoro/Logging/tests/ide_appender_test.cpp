// The TCP log stream against real listeners on loopback: lines, backoff, reconnecting, refusal of
// addresses off this machine and of another user's listener on the port.
#include "DidaruzuDovodoro/Logging/AsyncIDEFileAppender.h"

#include "LoggingTestSupport.h"
#include "testing/support/OtherUserListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::loggingtest;

namespace {

// A viewer: a listening socket and the connections it accepts.
class Listener {
public:
    // Port 0 picks a free port.
    explicit Listener(uint16_t port = 0, uint32_t address = INADDR_LOOPBACK) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(address);
        // ADD_FAILURE is used because the ASSERT macros return from the function and cannot be
        // used in a constructor.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0) {
            ADD_FAILURE() << "listener: " << errno;
        }
        // Reads the address back, since with port 0 the kernel chose the port during bind.
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~Listener() {
        closeConnection();
        ::close(m_fd);
    }
    uint16_t port() const { return m_port; }

    // True when a connection is waiting or was accepted within the time.
    bool accept(int timeoutMs = 2000) {
        pollfd p{m_fd, POLLIN, 0};
        // Anything but 1 is a timeout (0) or an error (-1). After a 1 the accept below finds a
        // connection waiting.
        if (::poll(&p, 1, timeoutMs) != 1) {
            return false;
        }
        // One connection is kept at a time: a newly accepted one replaces the earlier one and
        // discards the text read from it.
        closeConnection();
        m_conn = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        m_received.clear();
        return m_conn >= 0;
    }
    // Looks without accepting, so a later accept() still gets the connection.
    bool hasPendingConnection() {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    void closeConnection() {
        if (m_conn >= 0) {
            ::close(m_conn);
            // Marks the connection as gone, so a second call, such as the destructor's, does
            // nothing.
            m_conn = -1;
        }
    }
    // Reads until the text holds n lines or the time is up.
    std::vector<std::string> readLines(size_t n, int timeoutMs = 2000) {
        std::vector<std::string> lines;
        // Each round splits the whole received text again. Nothing is consumed, so a later call
        // returns the earlier lines as well.
        for (;;) {
            lines.clear();
            size_t start = 0;
            // Lines keep their CR LF, and an unfinished one waits for more data: "ab\r\ncd" gives
            // "ab\r\n" and leaves "cd" until its end arrives.
            for (size_t end; (end = m_received.find("\r\n", start)) != std::string::npos; start = end + 2) {
                lines.push_back(m_received.substr(start, end + 2 - start));
            }
            if (lines.size() >= n || m_conn < 0) {
                return lines;
            }
            pollfd p{m_conn, POLLIN, 0};
            // The timeout applies to each wait for data, not to the whole call.
            if (::poll(&p, 1, timeoutMs) != 1) {
                return lines;
            }
            char buffer[4096];
            const ssize_t got = ::recv(m_conn, buffer, sizeof buffer, 0);
            // 0 means the other side closed, a negative value an error; the complete lines so far
            // are returned.
            if (got <= 0) {
                return lines;
            }
            m_received.append(buffer, static_cast<size_t>(got));
        }
    }

private:
    int m_fd = -1;
    int m_conn = -1;
    uint16_t m_port = 0;
    std::string m_received;
};

// A port with nothing listening on it.
uint16_t unusedPort() {
    Listener probe;
    // The port is copied out before the probe's destructor closes the socket and frees it.
    return probe.port();
}

// A millisecond clock that the test moves by hand. The value is atomic because the appender's
// worker may read it while the test sets it. The source refers to this object, so the clock is
// declared before the appender and outlives it.
struct FakeClock {
    std::atomic<uint64_t> now{1000};
    AsyncIDEFileAppender::TickSource source() {
        return [this] { return now.load(); };
    }
};

TEST(IdeAppender, DefaultsAreLoopbackAndPort15390) {
    // An empty address and port 0 select the defaults.
    AsyncIDEFileAppender appender(L"", 0);
    EXPECT_EQ(appender.getAddress(), L"127.0.0.1");
    EXPECT_EQ(appender.getPort(), 15390u);
    EXPECT_EQ(appender.getName(), L"AsyncIDEFileAppender");
}

TEST(IdeAppender, SendsOneLinePerEventToAViewer) {
    Listener viewer;
    AsyncIDEFileAppender appender(L"127.0.0.1", viewer.port());
    // The constructor already connects, so a connection is waiting before the first event.
    ASSERT_TRUE(viewer.accept());
    EXPECT_TRUE(appender.isConnected());
    appender.doAppend(TestEvent(LOG_LEVEL_WARN, L"first", L"STARTUP").event);
    appender.doAppend(TestEvent(LOG_LEVEL_ERROR, L"second caf\u00e9").event);
    appender.flush();
    // Two events and the marker that flush adds.
    const auto lines = viewer.readLines(3);
    ASSERT_EQ(lines.size(), 3u);
    // Tick count 1234 and thread 42 are the fixed values of TestEvent. The level is padded to five
    // characters, hence two spaces after WARN and one after ERROR.
    const std::regex first(
        R"(\d\d:\d\d:\d\d\.\d{3} \[tickCount: 1234\] \[tid: 42\] WARN  STARTUP - first\r\n)");
    EXPECT_TRUE(std::regex_match(lines[0], first)) << lines[0];
    // U+00E9 goes out as the two UTF-8 bytes C3 A9.
    EXPECT_NE(lines[1].find("] ERROR TEST - second caf\xC3\xA9\r\n"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("] INFO  APPENDER INTERNAL - ****"), std::string::npos) << lines[2];
}

TEST(IdeAppender, BackoffGrowsToThirtySecondsAndALateViewerGetsLines) {
    const uint16_t port = unusedPort();
    FakeClock clock;
    AsyncIDEFileAppender appender(L"127.0.0.1", port, false, clock.source());
    // The attempt at construction failed with a wait of 0 s.
    EXPECT_FALSE(appender.isConnected());
    EXPECT_EQ(appender.getNextAttemptTime(), 1000u);
    EXPECT_EQ(appender.getRetryDelay(), 1);

    // Each attempt is made by the first event after the wait; events during it are discarded.
    const int32_t delays[] = {1, 3, 7, 15, 30, 30};
    // The first pass has due 1000: at 1000 nothing is tried, at 1001 the attempt fails, the next
    // is set to 2001 and the delay becomes 3.
    for (int32_t waited : delays) {
        const uint64_t due = appender.getNextAttemptTime();
        clock.now = due; // not yet past: discarded without an attempt
        appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"during wait").event);
        appender.flush();
        EXPECT_EQ(appender.getNextAttemptTime(), due);
        clock.now = due + 1;
        appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"attempt").event);
        // The flush makes the worker finish before the clock moves again. Its own marker falls
        // into the new wait and so causes no further attempt.
        appender.flush();
        EXPECT_EQ(appender.getNextAttemptTime(), due + 1 + static_cast<uint64_t>(waited) * 1000u);
        // The delay doubles plus one up to a cap of 30: after 7 comes 15, and 15 would give 31.
        EXPECT_EQ(appender.getRetryDelay(), waited >= 15 ? 30 : waited * 2 + 1);
    }

    Listener viewer(port);
    clock.now = appender.getNextAttemptTime() + 1;
    // The event that triggers the reconnect is lost itself; the one after it is the first to reach
    // the viewer.
    appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"reconnects, is lost").event);
    appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"delivered").event);
    appender.flush();
    // Accepting this late is enough, because the kernel completes the connection from the listen
    // backlog.
    ASSERT_TRUE(viewer.accept());
    const auto lines = viewer.readLines(2);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_NE(lines[0].find("INFO  TEST - delivered\r\n"), std::string::npos) << lines[0];
    EXPECT_TRUE(appender.isConnected());
    // A successful connection resets the delay and the attempt time, so a later loss is retried
    // without a wait.
    EXPECT_EQ(appender.getRetryDelay(), 0);
    EXPECT_EQ(appender.getNextAttemptTime(), 0u);
}

TEST(IdeAppender, ReconnectsAtOnceWhenTheViewerHangsUp) {
    Listener viewer;
    AsyncIDEFileAppender appender(L"127.0.0.1", viewer.port());
    ASSERT_TRUE(viewer.accept());
    viewer.closeConnection();
    // The first send after the hang-up may still succeed; a later one fails and reconnects.
    bool reconnected = false;
    for (int i = 0; i < 50 && !reconnected; ++i) {
        appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"probe").event);
        appender.flush();
        reconnected = viewer.hasPendingConnection();
    }
    ASSERT_TRUE(reconnected);
    ASSERT_TRUE(viewer.accept());
    appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"after").event);
    appender.flush();
    bool found = false;
    // The new connection may begin with a marker from the flushes in the loop, so the line is
    // searched for rather than expected at a fixed place.
    for (const auto& line : viewer.readLines(2)) {
        found = found || line.find("TEST - after\r\n") != std::string::npos;
    }
    EXPECT_TRUE(found);
}

// An IPv4 address of this machine that is not loopback, or 0.
uint32_t nonLoopbackAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return 0;
    }
    uint32_t found = 0;
    for (ifaddrs* a = list; a != nullptr && found == 0; a = a->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before the family.
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET) {
            const uint32_t host = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
            if ((host >> 24) != 127) {
                found = host;
            }
        }
    }
    ::freeifaddrs(list);
    return found;
}

TEST(IdeAppender, NonLoopbackAddressNeedsTheSetting) {
    const uint32_t host = nonLoopbackAddress();
    if (host == 0) {
        GTEST_SKIP() << "no non-loopback IPv4 address on this machine";
    }
    in_addr addr{htonl(host)};
    const std::wstring address = OSIL::widen(::inet_ntoa(addr));
    // Bound to all interfaces, so the viewer can be reached at the non-loopback address and a
    // missing connection is due to the refusal.
    Listener viewer(0, INADDR_ANY);
    ConsoleCapture console;
    {
        AsyncIDEFileAppender refused(address, viewer.port());
        EXPECT_FALSE(refused.isConnected());
        // A refusal counts as a failed attempt and starts the same backoff.
        EXPECT_EQ(refused.getRetryDelay(), 1);
        EXPECT_FALSE(viewer.accept(50));
        EXPECT_EQ(console.countContaining("refusing to connect to the non-loopback address"), 1u);
    }
    AsyncIDEFileAppender allowed(address, viewer.port(), true);
    ASSERT_TRUE(viewer.accept());
    allowed.doAppend(TestEvent(LOG_LEVEL_INFO, L"remote").event);
    allowed.flush();
    const auto lines = viewer.readLines(1);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("TEST - remote"), std::string::npos);
}

// The stream carries the whole log: a listener of another user on the viewer's port gets none of
// it; each attempt is a failed one, and the console (not the log, which would bring the line back
// here) says so once per five minutes with the number held back.
TEST(IdeAppender, AnotherUsersListenerOnThePortGetsNothing) {
    if (auto why = testsupport::otherUserUnavailable()) {
        GTEST_SKIP() << *why;
    }
    testsupport::OtherUserListener squatter;
    ASSERT_NE(squatter.port(), 0);
    FakeClock clock;
    ConsoleCapture console;
    AsyncIDEFileAppender appender(L"127.0.0.1", squatter.port(), false, clock.source());
    EXPECT_FALSE(appender.isConnected());
    EXPECT_EQ(appender.getRetryDelay(), 1);
    // The appender has failed once at construction; each pass steps just past the wait and fails
    // once more, which makes the four connections awaited below.
    for (const int32_t waited : {1, 3, 7}) {
        clock.now = appender.getNextAttemptTime() + 1;
        appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"not for other users").event);
        appender.flush();
        EXPECT_FALSE(appender.isConnected());
        EXPECT_EQ(appender.getRetryDelay(), waited * 2 + 1);
    }
    EXPECT_TRUE(squatter.awaitEnded(4, std::chrono::seconds(5)));
    EXPECT_EQ(squatter.received(), "");
    const std::string refusal =
        "AsyncIDEFileAppender: closed without sending: the server on 127.0.0.1 port " +
        std::to_string(squatter.port()) + " belongs to uid " +
        std::to_string(testsupport::otherUserIds()->uid);
    EXPECT_EQ(console.count(refusal), 1u);
    // Moves the clock from 5003 to 305003, past both the next attempt at 12003 and five minutes
    // after the first report at 1000.
    clock.now += 5 * 60 * 1000;
    appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"still not").event);
    appender.flush();
    // The three are the attempts of the loop; the current one is what this line reports.
    EXPECT_EQ(console.count(refusal + " (3 more refused since the last report)"), 1u);
    EXPECT_EQ(squatter.received(), "");
}

TEST(IdeAppender, AddressThatIsNotDottedDecimalNeverConnects) {
    FakeClock clock;
    // The name is not resolved. Non-loopback addresses are allowed here, so that rule cannot be
    // the cause of the failure.
    AsyncIDEFileAppender appender(L"localhost", unusedPort(), true, clock.source());
    EXPECT_FALSE(appender.isConnected());
    clock.now = 1001;
    appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"x").event);
    appender.flush();
    EXPECT_FALSE(appender.isConnected());
    // The failure at construction set the delay to 1 and the one for this event raised it to 3, so
    // a malformed address is retried like an unreachable one.
    EXPECT_EQ(appender.getRetryDelay(), 3);
}

} // namespace
