// Guessing the secrets of the real host on the shipped data root with every remote surface
// enabled, as another local user: remote-control connections from thousands of loopback source
// addresses grow the log by a bounded number of refusal lines, each refusal counted, the last
// address noted as the first was; peers guessing wrong secrets as fast as they can, many side by
// side, get about as many answers as there are places for peers owing the secret, each a pause
// long, every failure counted in the refusal lines, while the own user is served.
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"
#include "testing/hostile/ShippedHostFixture.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hostiletest {
namespace {

using namespace std::chrono_literals;
using DidaruzuDovodoro::OSIL::GatedLine;
using DidaruzuDovodoro::OSIL::SecretAdmissionLimits;

constexpr const char* ADD_REQUEST = R"({"method":"addNumbers","id":7,"params":[2,3]})";
constexpr const char* ADD_REPLY = R"({"error":null,"id":7,"result":5})";

// The refusal lines of the two surfaces start so.
constexpr const char* SCRIPTING_REFUSED = "scripting: refused ";
constexpr const char* REMOTE_REFUSED = "REMOTE: refused ";

// The flood of source addresses: more than the 1,024 a per-address record of refusals would hold.
constexpr int SOURCE_ADDRESSES = 3000;
// What the log may grow by over the flood: the barrier's own lines and a few refusal lines; a line
// per address is over a hundred kilobytes.
constexpr std::size_t FLOOD_GROWTH_BOUND = 16 * 1024;

// The guessing run: how long, and how many connections side by side on each surface (more than
// the places, fewer than the remote-control port's backlog above them, so that the own user's
// connections still find room).
constexpr auto GUESSING = 4s;
constexpr int GUESSING_CONNECTIONS = 16;
// The answers allowed over the bound of places a pause: generous, and far below the thousands a
// second an unbounded surface answers.
constexpr uint64_t GUESS_MARGIN = 3;

// A bound for one connection of a peer.
constexpr int CONNECTION_BOUND_MS = 5000;

sockaddr_in loopbackAddress(uint32_t hostOrder, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(hostOrder);
    return address;
}

// The 127.10.b.c source address of the flood's i-th connection.
uint32_t floodSource(int i) {
    return (127u << 24) | (10u << 16) | (uint32_t(i / 250) << 8) | uint32_t(i % 250 + 1);
}

// One blocking connection from the source address to 127.0.0.1:port that sends the bytes and waits
// (bounded) for the server to close it; false when it could not be made.
bool refusedOnce(uint32_t source, uint16_t port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in from = loopbackAddress(source, 0);
    const sockaddr_in to = loopbackAddress(INADDR_LOOPBACK, port);
    bool made = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
                ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    if (made) {
        pollfd handle{fd, POLLIN, 0};
        char chunk[4096];
        while (::poll(&handle, 1, CONNECTION_BOUND_MS) == 1 && ::recv(fd, chunk, sizeof chunk, 0) > 0) {
        }
    }
    if (fd >= 0)
        ::close(fd);
    return made;
}

// Runs body as the other user in a forked copy of the test; what it returns comes back through a
// pipe (nothing when the body could not run as that user).
class OtherUserPeer {
public:
    explicit OtherUserPeer(const std::function<uint64_t()>& body) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        m_result = fds[0];
        m_child = testsupport::ChildProcess::fork([&] {
            ::close(fds[0]);
            if (!testsupport::becomeOtherUser())
                return 9;
            const uint64_t value = body();
            return ::write(fds[1], &value, sizeof value) == sizeof value ? 0 : 8;
        });
        ::close(fds[1]);
    }
    ~OtherUserPeer() {
        if (m_result >= 0)
            ::close(m_result);
    }
    bool running() { return m_child.running(); }
    // Its result once it has ended, within the bound.
    std::optional<uint64_t> result(std::chrono::milliseconds bound) {
        if (m_child.exitCode(bound) != 0)
            return std::nullopt;
        uint64_t value = 0;
        if (::read(m_result, &value, sizeof value) != sizeof value)
            return std::nullopt;
        return value;
    }

private:
    testsupport::ChildProcess m_child;
    int m_result = -1;
};

// What the refusal lines of one surface say: how many lines, and how many refusals by reason (each
// line's own and those its held-back note counts).
struct Refusals {
    uint64_t lines = 0;
    std::map<std::string, uint64_t> byReason;

    uint64_t of(const std::string& reason) const {
        const auto found = byReason.find(reason);
        return found == byReason.end() ? 0 : found->second;
    }
};

// The refusal lines "<surface>: refused <peer>: <reason>[ (N more refused since the last report:
// k <reason>, ...)]" of the text, from local peers ("<address> (uid N)").
Refusals refusalsIn(const std::string& text, const std::string& prefix) {
    Refusals refusals;
    const std::string note = " more refused since the last report";
    for (const std::string& line : DidaruzuDovodoro::OSIL::splitLines(text)) {
        const std::size_t at = line.find(prefix);
        if (at == std::string::npos)
            continue;
        ++refusals.lines;
        const std::size_t peerEnd = line.find("): ", at);
        if (peerEnd == std::string::npos)
            continue;
        const std::size_t reasonAt = peerEnd + 3;
        const std::size_t noteAt = line.find(note, reasonAt);
        const std::size_t countAt =
            noteAt == std::string::npos ? std::string::npos : line.rfind(" (", noteAt);
        ++refusals.byReason[line.substr(reasonAt,
                                        (countAt == std::string::npos ? line.size() : countAt) - reasonAt)];
        if (countAt == std::string::npos)
            continue;
        // ": 5 wrong secret, 2 no secret in time)"
        std::size_t item = noteAt + note.size();
        if (line.compare(item, 2, ": ") != 0)
            continue;
        item += 2;
        while (item < line.size()) {
            const std::size_t end = std::min(line.find(", ", item), line.find(')', item));
            const std::string entry = line.substr(item, end - item);
            const std::size_t space = entry.find(' ');
            if (space != std::string::npos)
                refusals.byReason[entry.substr(space + 1)] += std::strtoull(entry.c_str(), nullptr, 10);
            if (end == std::string::npos || line[end] == ')')
                break;
            item = end + 2;
        }
    }
    return refusals;
}

// What one guessing peer did: wrong secrets sent whole, and answered (scripting: the error
// response came). Remote control answers with the close alone, which a peer cannot tell from the
// close of a connection refused a place: its answers are counted in the refusal lines only.
struct Guesses {
    uint32_t sent = 0;
    uint32_t answered = 0;

    uint64_t packed() const { return uint64_t(answered) << 32 | sent; }
    static Guesses unpacked(uint64_t value) { return {uint32_t(value), uint32_t(value >> 32)}; }
};

// Connections side by side, each presenting a wrong secret and opened anew as soon as the server
// closes it, until the end: one thread over non-blocking sockets.
Guesses guessUntil(uint16_t port, bool scripting, int connections,
                   std::chrono::steady_clock::time_point end) {
    struct Slot {
        int fd = -1;
        bool connected = false;
        bool answered = false;
        std::string got;
    };
    std::vector<Slot> slots(static_cast<std::size_t>(connections));
    Guesses guesses;
    uint64_t guess = 0;
    const sockaddr_in to = loopbackAddress(INADDR_LOOPBACK, port);
    auto drop = [](Slot& slot) {
        if (slot.fd >= 0)
            ::close(slot.fd);
        slot = Slot{};
    };
    std::vector<pollfd> handles;
    while (std::chrono::steady_clock::now() < end) {
        handles.clear();
        for (Slot& slot : slots) {
            if (slot.fd < 0) {
                slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (slot.fd >= 0 &&
                    ::connect(slot.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
                    errno != EINPROGRESS)
                    drop(slot);
            }
            handles.push_back({slot.fd, static_cast<short>(slot.connected ? POLLIN : POLLOUT), 0});
        }
        // A tick to look at the end.
        if (::poll(handles.data(), handles.size(), 50) <= 0)
            continue;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            Slot& slot = slots[i];
            if (slot.fd < 0 || handles[i].revents == 0)
                continue;
            if (!slot.connected) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                const std::string secret = "guess-" + std::to_string(++guess);
                const std::string bytes =
                    scripting ? R"({"method":"authenticate","id":1,"params":[")" + secret + "\"]}"
                              : "!" + std::string(1, char(secret.size())) + secret;
                if (error != 0 || ::send(slot.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
                                      static_cast<ssize_t>(bytes.size())) {
                    drop(slot);
                    continue;
                }
                ++guesses.sent;
                slot.connected = true;
                continue;
            }
            char chunk[4096];
            const ssize_t got = ::recv(slot.fd, chunk, sizeof chunk, 0);
            if (got > 0) {
                slot.got.append(chunk, static_cast<std::size_t>(got));
                if (!slot.answered && slot.got.find("authentication failed") != std::string::npos) {
                    slot.answered = true;
                    ++guesses.answered;
                }
            } else {
                drop(slot);
            }
        }
    }
    for (Slot& slot : slots)
        drop(slot);
    return guesses;
}

class Guessing : public ShippedHostTest {
protected:
    void SetUp() override {
        ShippedHostTest::SetUp();
        if (const auto reason = testsupport::otherUserUnavailable())
            GTEST_SKIP() << *reason;
    }

    // The own user's scripting call: empty when it was answered as it should be, else what came.
    std::string addNumbers() {
        const auto client = scriptingClient();
        const std::string connected = connect(*client);
        if (connected != "CONNECTED")
            return connected;
        const std::string added = script(*client, ADD_REQUEST);
        return added == ADD_REPLY ? std::string() : added;
    }
    // The own user's remote-control command, run within the bound: empty, else why not.
    std::string ownRemoteCommand(const std::string& text) {
        remote({}, "short:SP:" + text);
        return host().waitForLog("ProcessSpeakPrompt: " + text, ANSWER_BOUND) ? std::string()
                                                                              : "the command did not run";
    }

    // Refusals of the other user (a request that is no secret on each surface named) until each of
    // them has written a refusal line more than it had, a gate's interval at the most; false when
    // one has not.
    bool flushRefusals(std::vector<std::string> prefixes, uint32_t source) {
        std::map<std::string, uint64_t> before;
        for (const std::string& prefix : prefixes)
            before[prefix] = refusalsIn(hostLog(), prefix).lines;
        const auto end =
            std::chrono::steady_clock::now() + 3 * std::chrono::milliseconds(GatedLine::DEFAULT_INTERVAL_MS);
        while (!prefixes.empty() && std::chrono::steady_clock::now() < end) {
            const bool scripting =
                std::find(prefixes.begin(), prefixes.end(), SCRIPTING_REFUSED) != prefixes.end();
            const bool remoteControl =
                std::find(prefixes.begin(), prefixes.end(), REMOTE_REFUSED) != prefixes.end();
            OtherUserPeer peer([&]() -> uint64_t {
                return (!scripting ||
                        refusedOnce(source, scriptingPort, R"({"method":"x","id":1,"params":[]})")) &&
                       (!remoteControl || refusedOnce(source, remotePort, "y"));
            });
            EXPECT_EQ(peer.result(2 * std::chrono::milliseconds(CONNECTION_BOUND_MS)), 1u);
            host().waitWhileRunning(
                [&] {
                    const std::string text = hostLog();
                    std::erase_if(prefixes, [&](const std::string& prefix) {
                        return refusalsIn(text, prefix).lines > before[prefix];
                    });
                    return prefixes.empty();
                },
                1s);
        }
        return prefixes.empty();
    }
};

TEST_F(Guessing, RemoteControlFromThousandsOfSourceAddressesAddsBoundedCountedRefusals) {
    ASSERT_NO_FATAL_FAILURE(startShippedHost());
    const std::string marker = "guessing marker " + std::to_string(::getpid());
    remoteBarrier(marker);

    // Each connection from an address of its own, a command byte without the secret first.
    OtherUserPeer flood([&] {
        uint64_t made = 0;
        for (int i = 0; i < SOURCE_ADDRESSES; ++i)
            made += refusedOnce(floodSource(i), remotePort, "y");
        return made;
    });
    EXPECT_EQ(flood.result(120s), uint64_t(SOURCE_ADDRESSES));
    const std::string next = "guessing barrier after the source addresses";
    remoteBarrier(next);
    std::string text = hostLog();
    const std::size_t from = text.find("ProcessSpeakPrompt: " + marker);
    const std::size_t to = text.find("ProcessSpeakPrompt: " + next);
    ASSERT_NE(from, std::string::npos) << "the flood pushed the line before it out of the log";
    ASSERT_NE(to, std::string::npos) << log();
    EXPECT_LE(to - from, FLOOD_GROWTH_BOUND) << "the flood wrote:\n"
                                             << text.substr(from, 2000) << "\n[...]\n"
                                             << text.substr(to - std::min<std::size_t>(to, 2000), 2000);

    // One more address, past the 1,024th: it is noted, and the line counts what was held back.
    const uint32_t last = floodSource(SOURCE_ADDRESSES);
    ASSERT_TRUE(flushRefusals({REMOTE_REFUSED}, last)) << log();
    text = hostLog();
    char lastText[INET_ADDRSTRLEN] = {};
    const in_addr lastAddress{htonl(last)};
    ::inet_ntop(AF_INET, &lastAddress, lastText, sizeof lastText);
    EXPECT_NE(text.find(std::string(REMOTE_REFUSED) + lastText + " (uid "), std::string::npos) << log();
    const Refusals refusals = refusalsIn(text.substr(from), REMOTE_REFUSED);
    EXPECT_GE(refusals.of("no secret presented"), uint64_t(SOURCE_ADDRESSES) + 1);
    ASSERT_TRUE(host().process().running()) << log();
    stopsCleanly();
}

TEST_F(Guessing, WrongSecretsAreAnsweredAboutAsOftenAsThereArePlacesAPause) {
    ASSERT_NO_FATAL_FAILURE(startShippedHost());
    ASSERT_EQ(addNumbers(), "") << "unanswered before the guessing\n" << log();
    const SecretAdmissionLimits limits;

    const auto start = std::chrono::steady_clock::now();
    const auto end = start + GUESSING;
    OtherUserPeer scriptingGuesses(
        [&] { return guessUntil(scriptingPort, true, GUESSING_CONNECTIONS, end).packed(); });
    OtherUserPeer remoteGuesses(
        [&] { return guessUntil(remotePort, false, GUESSING_CONNECTIONS, end).packed(); });
    // The guessing is under way once each surface has refused the other user.
    for (const char* prefix : {SCRIPTING_REFUSED, REMOTE_REFUSED})
        EXPECT_TRUE(host().waitForLog(std::string(prefix) + "127.0.0.1 (uid " +
                                          std::to_string(testsupport::otherUserIds()->uid) + "): ",
                                      GUESSING))
            << prefix << "\n"
            << log();
    // The own user is served meanwhile.
    EXPECT_EQ(addNumbers(), "") << log();
    EXPECT_EQ(ownRemoteCommand("own command while guessed at"), "") << log();
    EXPECT_TRUE(scriptingGuesses.running() && remoteGuesses.running()) << "served only after the guessing";

    const std::optional<uint64_t> scriptingResult = scriptingGuesses.result(GUESSING + 30s);
    const std::optional<uint64_t> remoteResult = remoteGuesses.result(GUESSING + 30s);
    ASSERT_TRUE(scriptingResult && remoteResult);
    const Guesses scripting = Guesses::unpacked(*scriptingResult);
    const Guesses remoteControl = Guesses::unpacked(*remoteResult);
    // The places, each taken again at the end of its pause, over the guessing's seconds.
    const uint64_t pauses = static_cast<uint64_t>(std::ceil(
        std::chrono::duration<double, std::milli>(GUESSING).count() / double(limits.wrongSecretPauseMs)));
    const uint64_t bound = GUESS_MARGIN * limits.places * pauses;
    std::cout << "wrong secrets in " << GUESSING.count() << " s: scripting " << scripting.sent << " sent, "
              << scripting.answered << " answered; remote control " << remoteControl.sent << " sent"
              << std::endl;
    // The error response is what the peer sees of each answered guess: no more of them than
    // places a pause, and at least a round.
    EXPECT_GE(scripting.answered, limits.places);
    EXPECT_LE(scripting.answered, bound);

    // Every failure is counted in the refusal lines, once their gate lets the next one pass.
    ASSERT_TRUE(flushRefusals({SCRIPTING_REFUSED, REMOTE_REFUSED}, floodSource(0))) << log();
    const std::string text = hostLog();
    for (const char* prefix : {SCRIPTING_REFUSED, REMOTE_REFUSED}) {
        SCOPED_TRACE(prefix);
        const Refusals refusals = refusalsIn(text, prefix);
        const uint64_t wrong = refusals.of("wrong secret");
        std::cout << prefix << wrong << " wrong secrets in " << refusals.lines << " lines" << std::endl;
        EXPECT_GE(wrong, uint64_t(limits.places));
        EXPECT_LE(wrong, bound);
        if (prefix == std::string(SCRIPTING_REFUSED)) {
            EXPECT_GE(wrong, scripting.answered);
        }
    }
    ASSERT_TRUE(host().process().running()) << log();
    stopsCleanly();
}

} // namespace
} // namespace hostiletest
