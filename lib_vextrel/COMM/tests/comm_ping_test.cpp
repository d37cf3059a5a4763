// ICMP echo: 127.0.0.1 answers each request of one endpoint with its own payload; an address that no
// host has never does.
#include "lib_vextrel/COMM/COMMPING.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

uint32_t address(const char* dotted) {
    in_addr a{};
    EXPECT_EQ(1, inet_pton(AF_INET, dotted, &a));
    return a.s_addr;
}

TEST(CommPingTest, EchoToLoopbackIsAnsweredAndToAnUnusedAddressIsNot) {
    COMM_ECHO* echo = COMM_openEcho();
    ASSERT_NE(nullptr, echo) << "neither a datagram nor a raw ICMP socket could be opened";
    const char payload[] = "0abcdefghijklmnopqrstuvwabcdefgh";
    COMM_ECHO_REPLY reply{};
    ASSERT_TRUE(COMM_sendEcho(echo, address("127.0.0.1"), payload, 32, 32, 1000, &reply));
    EXPECT_EQ(COMM_ECHO_REPLIED, reply.status);
    EXPECT_EQ(address("127.0.0.1"), reply.address);
    EXPECT_EQ(32u, reply.dataSize);
    // A second request on the same endpoint is matched to its own sequence.
    ASSERT_TRUE(COMM_sendEcho(echo, address("127.0.0.1"), payload, 8, 32, 1000, &reply));
    EXPECT_EQ(8u, reply.dataSize);
    // No host has this TEST-NET-1 address: no reply within the bound (or the network refuses at once).
    EXPECT_FALSE(COMM_sendEcho(echo, address("192.0.2.77"), payload, 32, 32, 300, &reply));
    EXPECT_NE(COMM_ECHO_REPLIED, reply.status);
    EXPECT_FALSE(COMM_sendEcho(nullptr, address("127.0.0.1"), payload, 32, 32, 300, &reply));
    COMM_closeEcho(echo);
}

} // namespace
