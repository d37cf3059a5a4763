// Ports for the servers tests start: outside the range the kernel hands out by itself, bindable
// when handed out, and never handed to two test processes at once, whichever of the two helpers
// (C++ or Python) each uses.
#include "testing/support/ChildProcess.h"
#include "testing/support/FreePort.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

constexpr int COUNT = 40;

// The set merges equal ports, so a port handed out twice shows up as a size below COUNT.
std::set<uint16_t> portsOfThisProcess(int type) {
    std::set<uint16_t> ports;
    for (int i = 0; i < COUNT; ++i)
        ports.insert(testsupport::freeLoopbackPort(type));
    return ports;
}

TEST(FreeLoopbackPort, BelowTheEphemeralRangeBindableAndDistinct) {
    const uint16_t ephemeralLow = testsupport::freeport::ephemeralLow();
    // Stops the test where fewer than about 1000 ports lie between RESERVED_LOW and the ephemeral
    // range, since the checks below need room there.
    ASSERT_GT(ephemeralLow, testsupport::freeport::RESERVED_LOW + 1000) << "no room below the range here";
    // Stream and datagram ports are checked separately, with the socket type passed on to the bind
    // check as well.
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
        SCOPED_TRACE(type);
        const std::set<uint16_t> ports = portsOfThisProcess(type);
        EXPECT_EQ(ports.size(), static_cast<std::size_t>(COUNT)) << "a port handed out twice";
        for (const uint16_t port : ports) {
            EXPECT_GE(port, testsupport::freeport::RESERVED_LOW);
            EXPECT_LT(port, ephemeralLow) << "the kernel may hand this port to another test";
            EXPECT_TRUE(testsupport::freeport::bindable(port, type)) << port;
        }
    }
}

TEST(FreeLoopbackPort, NoPortIsHandedToAnotherProcessWhileThisOneHoldsIt) {
    // These ports are taken before Python starts, so its helper has to find them held by this
    // process and pass over them.
    const std::set<uint16_t> ours = portsOfThisProcess(SOCK_STREAM);
    const std::string helper = std::string(SUPPORT_DIR);
    // After -c, sys.argv[1] is the folder to import the helper from and sys.argv[2] the number of
    // ports, 40 * 5 = 200.
    const testsupport::RunResult python = testsupport::run(
        {"/usr/bin/python3", "-c",
         "import sys; sys.path.insert(0, sys.argv[1]); from free_port import free_loopback_port; "
         "print(' '.join(str(free_loopback_port()) for _ in range(int(sys.argv[2]))))",
         helper, std::to_string(COUNT * 5)});
    ASSERT_EQ(python.exitCode, 0) << python.output;
    std::istringstream theirs(python.output);
    int port = 0, seen = 0;
    while (theirs >> port) {
        ++seen;
        EXPECT_EQ(ours.count(static_cast<uint16_t>(port)), 0u) << port << " was handed out twice";
    }
    // Without this count, empty or unparsable output would pass, because the loop would compare
    // nothing.
    EXPECT_EQ(seen, COUNT * 5) << python.output;
}

} // namespace
