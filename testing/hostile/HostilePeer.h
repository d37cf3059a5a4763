// The hostile peer of the hostile tests (hostile_peer.py in HOSTILE_PEERS_DIR) run as a user, driven
// by command lines; its commands are listed at the top of the script.
#pragma once

#include "testing/support/LinePeer.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hostiletest {

using User = std::vector<std::string>; // the prefix that runs a peer as that user; empty: the test's

// The peer as that user: each of its answers comes within the bound, each of its connections
// gives up after half of it.
inline std::unique_ptr<testsupport::LinePeer> hostilePeer(const User& user, std::chrono::milliseconds bound) {
    std::vector<std::string> argv = user;
    argv.insert(argv.end(), {"/usr/bin/python3",
                             testsupport::sharedCopy(std::string(HOSTILE_PEERS_DIR) + "/hostile_peer.py"),
                             "--timeout-ms", std::to_string(bound.count() / 2)});
    return std::make_unique<testsupport::LinePeer>(argv, bound);
}

// One command's answer, within the peer's bound or the one given.
inline std::string ask(testsupport::LinePeer& peer, const std::string& command,
                       std::optional<std::chrono::milliseconds> bound = std::nullopt) {
    peer.send(command);
    return (bound ? peer.next(*bound) : peer.next()).value_or("<no answer>");
}

// How many of the peer's CHURN connections the servers closed so far, once at least `drops` (or
// the bound passed).
inline unsigned churnDropsOnceAtLeast(testsupport::LinePeer& peer, unsigned drops,
                                      std::chrono::milliseconds bound) {
    const std::string answer =
        ask(peer, "CHURNED " + std::to_string(drops) + " " + std::to_string(bound.count()), 2 * bound);
    unsigned opened = 0, closed = 0;
    EXPECT_EQ(std::sscanf(answer.c_str(), "CHURNED %u %u", &opened, &closed), 2) << answer;
    return closed;
}

} // namespace hostiletest
