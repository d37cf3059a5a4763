// The console tool with a credential set, attacked by peers of another local user: connections
// that never authenticate, or send far more than an authentication, and come back whenever they
// are dropped do not keep the tool's own user from an answer nor swell the tool; wrong
// credentials guessed side by side are answered about once a second a place and counted; and a
// few thousand short connections, refused or served, leave the tool's output a few lines longer.
#include "Farwarden/tests/FarwardenTool.h"
#include "testing/hostile/HostilePeer.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/LinePeer.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using farwardentest::call;
using farwardentest::Clock;

constexpr const char* CREDENTIAL = "s3cret";
constexpr const char* VERSION_REQUEST = R"({"id":1,"method":"farwarden.getVersion","params":[]})";
constexpr const char* VERSION = "1.1.20110725160124";
const std::string AUTHENTICATE =
    std::string(R"({"id":0,"method":"authenticate","params":[")") + CREDENTIAL + "\"]}";

// Far more than the tool's 32 connections: before the mend they held every one, each for the
// authentication time (2 s), and came back behind the ones still waiting, so that the own user's
// connection was accepted only after some rounds of theirs.
constexpr int ATTACKERS = 100;
// The own user's two connections, its authentication and its answer, all together.
constexpr auto OWNER_BOUND = 3s;
// Its authentication and one call on a connection of its own: before the mend, behind the other
// user's large requests on the one Lua worker, 7.5 s.
constexpr auto AUTHENTICATED_CALL_BOUND = 1s;
// What the tool may grow by meanwhile: before the mend it grew from 6.5 MB to 130 MB. Under
// AddressSanitizer freed memory waits in the sanitizer's quarantine, so the figure says nothing
// there.
constexpr long MOST_GROWTH_KB = 32 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEMORY_IS_JUDGED = false;
#else
constexpr bool MEMORY_IS_JUDGED = true;
#endif
constexpr auto PEER_BOUND = 60s;
constexpr auto STOP_BOUND = 5s;

// The end of the tool's output, for a failure's message.
std::string tail(const std::string& output) {
    return output.substr(output.size() - std::min<size_t>(output.size(), 4000));
}

// The most memory the process has held so far (VmHWM: a peak between two readings counts), in
// KB; -1 when it cannot be read.
long peakResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// An authenticate request with a wrong credential, padded with empty arrays to nearly the 1 MiB
// that the tool takes of a request from a peer that has authenticated.
std::string largeAuthenticateRequest() {
    std::string request = R"({"id":1,"method":"authenticate","params":["wrong")";
    while (request.size() < 1000000)
        request += ",[]";
    return request + "]}";
}

// The hostile peer run as the other user.
std::unique_ptr<testsupport::LinePeer> otherUsersPeer() {
    return hostiletest::hostilePeer(testsupport::asOtherUser({}), PEER_BOUND);
}

class HostileFarwarden : public ::testing::Test, protected farwardentest::ToolRun {
protected:
    void SetUp() override {
        if (auto why = testsupport::otherUserUnavailable())
            GTEST_SKIP() << *why;
    }
};

struct LockOutCase {
    const char* name;
    int attackers;
    std::string sent; // what each attacker sends once it is connected
    // What the tool says about the attackers meanwhile.
    std::vector<std::string> lines;
};

void PrintTo(const LockOutCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileFarwardenLockOut : public HostileFarwarden, public ::testing::WithParamInterface<LockOutCase> {};

TEST_P(HostileFarwardenLockOut, TheOwnUserIsAnsweredWhileUnauthenticatedPeersHangOn) {
    const LockOutCase& c = GetParam();
    startTool({}, {std::string("credential = ") + CREDENTIAL});
    const long peakBefore = peakResidentKb(m_tool.pid());
    ASSERT_GT(peakBefore, 0);
    const auto attackers = otherUsersPeer();
    // Those the listener did not take yet are opened again with the ones the tool drops.
    const std::string churn = hostiletest::ask(
        *attackers, "CHURN tcp:" + std::to_string(m_port) + " " + std::to_string(c.attackers) + " " +
                        (c.sent.empty() ? "-" : testsupport::toHex(c.sent)));
    ASSERT_EQ(churn.rfind("CHURN ", 0), 0u) << churn;
    // The tool drops them and they come back: as many drops as connections at least.
    const unsigned before = hostiletest::churnDropsOnceAtLeast(*attackers, c.attackers, PEER_BOUND / 2);
    EXPECT_GE(before, unsigned(c.attackers)) << tail(m_tool.output());

    const auto start = Clock::now();
    // A place, not a pass: the own user must present the credential too.
    const Json::Value refused = call(connectTool(), VERSION_REQUEST, OWNER_BOUND);
    EXPECT_EQ(refused["error"], "Authentication required.") << refused;
    const int sock = connectTool();
    const auto authenticating = Clock::now();
    const Json::Value granted = call(sock, AUTHENTICATE, OWNER_BOUND);
    EXPECT_EQ(granted["result"], true) << granted;
    const Json::Value reply = call(sock, VERSION_REQUEST, OWNER_BOUND);
    EXPECT_EQ(reply["result"], VERSION) << reply;
    EXPECT_LT(Clock::now() - authenticating, AUTHENTICATED_CALL_BOUND)
        << "the own user's authentication and call waited behind the other user's peers";
    EXPECT_LT(Clock::now() - start, OWNER_BOUND) << "the own user waited behind the other user's peers";

    // The attack was on meanwhile: the peers past the places of those that owe the credential
    // were turned away at once, those with a place lose it when their time is up or once they
    // have sent more than an authentication takes.
    for (const std::string& line : c.lines)
        EXPECT_TRUE(m_tool.waitForOutput(line, 10s)) << line << "\n" << tail(m_tool.output());
    EXPECT_GT(hostiletest::churnDropsOnceAtLeast(*attackers, before + 1, PEER_BOUND / 2), before);
    if (MEMORY_IS_JUDGED) {
        EXPECT_LT(peakResidentKb(m_tool.pid()) - peakBefore, MOST_GROWTH_KB)
            << "the tool grew while the other user's peers hung on";
    }
    // A stop while they still hang on ends the tool promptly and cleanly.
    ASSERT_TRUE(m_tool.signal(SIGTERM));
    EXPECT_EQ(m_tool.exitCode(STOP_BOUND), 0) << tail(m_tool.output());
}

INSTANTIATE_TEST_SUITE_P(
    Farwarden, HostileFarwardenLockOut,
    ::testing::Values(
        LockOutCase{"Silent",
                    ATTACKERS,
                    "",
                    {"too many peers waiting for their secret", "no authentication within 2000 ms"}},
        LockOutCase{"PartOfARequest",
                    ATTACKERS,
                    R"({"id":1,"method":"authenticate","params":[")",
                    {"too many peers waiting for their secret", "no authentication within 2000 ms"}},
        // As many as there are places: each gets one and fills it with a request of nearly 1 MB.
        LockOutCase{"LargeAuthenticateRequests",
                    8,
                    largeAuthenticateRequest(),
                    {"sent more than 1024 bytes before authenticating"}}),
    [](const ::testing::TestParamInfo<LockOutCase>& info) { return std::string(info.param.name); });

// Peers of another user guessing the credential side by side: more of them than the tool has
// places for those that owe it, each sending a wrong authenticate request on its connection,
// counting the refusals it is answered with and opening a new connection once the tool has closed
// its own, until the time is up. In a forked copy of the test; a byte goes to resultFd once the
// first connections are open, the count once the time is up.
int guessSideBySide(uint16_t port, const std::string& guess, std::chrono::seconds duration, int resultFd) {
    constexpr size_t GUESSERS = 16;
    struct Slot {
        int fd = -1;
        bool answered = false;
        std::array<char, 512> reply{};
        size_t length = 0;
    };
    std::array<Slot, GUESSERS> slots;
    std::array<pollfd, GUESSERS> polled{};
    long answered = 0;
    bool begun = false;
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        for (Slot& slot : slots) {
            if (slot.fd >= 0)
                continue;
            slot = Slot{};
            slot.fd = testsupport::connectToLoopback(port);
            if (slot.fd >= 0 && !farwardentest::sendAll(slot.fd, guess)) {
                ::close(slot.fd);
                slot.fd = -1;
            }
        }
        if (!std::exchange(begun, true) && ::write(resultFd, "r", 1) != 1)
            return 5;
        for (size_t i = 0; i < GUESSERS; ++i)
            polled[i] = pollfd{slots[i].fd, POLLIN, 0};
        if (::poll(polled.data(), GUESSERS, std::min(100, farwardentest::remainingMs(end))) < 0)
            return 3;
        for (size_t i = 0; i < GUESSERS; ++i) {
            Slot& slot = slots[i];
            if (slot.fd < 0 || polled[i].revents == 0)
                continue;
            const ssize_t n =
                ::recv(slot.fd, slot.reply.data() + slot.length, slot.reply.size() - slot.length - 1, 0);
            if (n > 0) {
                slot.length += static_cast<size_t>(n);
                slot.reply[slot.length] = '\0';
                if (!slot.answered && std::strstr(slot.reply.data(), "Authentication required.") != nullptr) {
                    slot.answered = true;
                    ++answered;
                }
                if (slot.length + 1 < slot.reply.size())
                    continue;
            }
            ::close(slot.fd); // ended by the tool (or a reply longer than any refusal)
            slot.fd = -1;
        }
    }
    for (const Slot& slot : slots)
        if (slot.fd >= 0)
            ::close(slot.fd);
    return ::write(resultFd, &answered, sizeof answered) == sizeof answered ? 0 : 4;
}

// The wrong secrets the tool's refusal lines count so far: each line's own refusal and those it
// says it held back.
long wrongSecretsCounted(const std::string& output) {
    static const std::regex line(
        R"(JSON-RPC: refused [^\n]*?: ([^(\n]+?)(?: \(\d+ more refused since the last report(?:: ([^)\n]*))?\))?\n)");
    static const std::regex held(R"((\d+) wrong secret)");
    long counted = 0;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator();
         ++it) {
        if ((*it)[1] == "wrong secret")
            ++counted;
        const std::string reasons = (*it)[2];
        for (auto h = std::sregex_iterator(reasons.begin(), reasons.end(), held); h != std::sregex_iterator();
             ++h)
            counted += std::atol((*h)[1].str().c_str());
    }
    return counted;
}

// Before the mend the tool answered wrong credentials as fast as they came (2,000 a second) and
// said nothing of them. Now each costs its peer a second in its place: all of them together are
// answered about places x seconds times, and each is counted in the tool's refusal lines.
TEST_F(HostileFarwarden, GuessesSideBySideAreAnsweredAboutOnceASecondAPlace) {
    constexpr auto GUESSING = 4s;
    constexpr long PLACES = 8;
    constexpr long MOST_ANSWERED = 3 * PLACES * GUESSING.count();
    startTool({}, {std::string("credential = ") + CREDENTIAL});
    const std::string guess = R"({"id":7,"method":"authenticate","params":["guess"]})";
    int result[2];
    ASSERT_EQ(::pipe2(result, O_CLOEXEC), 0);
    const uint16_t port = m_port;
    testsupport::ChildProcess guessers = testsupport::ChildProcess::fork([&] {
        ::close(result[0]);
        if (!testsupport::becomeOtherUser())
            return 2;
        return guessSideBySide(port, guess, GUESSING, result[1]);
    });
    ::close(result[1]);
    farwardentest::Socket answer(result[0]);

    // The own user is served while they guess.
    pollfd begun{answer.fd, POLLIN, 0};
    char byte = 0;
    ASSERT_TRUE(::poll(&begun, 1, 10000) == 1 && ::read(answer.fd, &byte, 1) == 1) << "the guessing began";
    const int sock = connectTool();
    const auto authenticating = Clock::now();
    EXPECT_EQ(call(sock, AUTHENTICATE, OWNER_BOUND)["result"], true);
    EXPECT_EQ(call(sock, VERSION_REQUEST, OWNER_BOUND)["result"], VERSION);
    EXPECT_LT(Clock::now() - authenticating, AUTHENTICATED_CALL_BOUND);
    EXPECT_TRUE(guessers.running()) << "the guessing was over before the own user's call";

    ASSERT_EQ(guessers.exitCode(GUESSING + 20s), 0);
    long answered = 0;
    ASSERT_EQ(::read(answer.fd, &answered, sizeof answered), ssize_t(sizeof answered));
    EXPECT_GE(answered, PLACES) << "each place was answered at least once";
    EXPECT_LE(answered, MOST_ANSWERED) << tail(m_tool.output());

    // The refusal line comes at most every 10 s with what it held back: the own user's wrong
    // guesses, a second each, bring the next one.
    const std::string wrong = R"({"id":8,"method":"authenticate","params":["wrong"]})";
    int ownGuesses = 0;
    const auto deadline = Clock::now() + 20s;
    static const std::regex heldBack(R"(since the last report: [^)\n]*wrong secret)");
    while (!std::regex_search(m_tool.output(), heldBack) && Clock::now() < deadline) {
        const farwardentest::Socket own(testsupport::connectToLoopback(m_port));
        EXPECT_EQ(call(own.fd, wrong, 5s)["error"], "Authentication required.");
        ++ownGuesses;
    }
    const long counted = wrongSecretsCounted(m_tool.output());
    EXPECT_GE(counted, answered) << tail(m_tool.output());
    // Beside those answered: the guesses still in their pause when the guessers ended, and the own.
    EXPECT_LE(counted, answered + PLACES + ownGuesses) << tail(m_tool.output());
}

struct FloodCase {
    const char* name;
    std::vector<std::string> transportLines;
};

void PrintTo(const FloodCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileFarwardenFlood : public HostileFarwarden, public ::testing::WithParamInterface<FloodCase> {};

// Connections paced over more than the gates' interval (10 s), so that each kind of line is
// printed again with the number held back; none begun past the time.
constexpr int SHORT_CONNECTIONS = 3000;
constexpr int CONNECTIONS_A_SECOND = 250;
constexpr int FLOOD_SECONDS = 40;
// Lines the tool may add meanwhile: each gated kind twice or three times, and the own user's call.
constexpr size_t MOST_LINES = 100;

size_t lineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The number a line of the output gives for those held back, or -1 when there is no such line.
long heldBack(const std::string& output, const std::string& line, const std::string& what) {
    std::smatch match;
    const std::regex pattern(line + " \\((\\d+) more " + what + " since the last report\\)");
    return std::regex_search(output, match, pattern) ? std::atol(match[1].str().c_str()) : -1;
}

TEST_P(HostileFarwardenFlood, ShortConnectionsLeaveTheOutputBounded) {
    const FloodCase& c = GetParam();
    startTool({}, c.transportLines);
    const size_t before = lineCount(m_tool.output());
    // A request without the credential, random bytes or nothing, one in three ended by a reset.
    const std::string sent = hostiletest::ask(
        *otherUsersPeer(), "FLOOD tcp:" + std::to_string(m_port) + " " + std::to_string(SHORT_CONNECTIONS) +
                               " " + std::to_string(CONNECTIONS_A_SECOND) + " " +
                               std::to_string(FLOOD_SECONDS) + " " + testsupport::toHex(VERSION_REQUEST) +
                               ",junk,- resets");
    ASSERT_EQ(sent.rfind("DONE ", 0), 0u) << sent;

    // The own user is still served.
    const int sock = connectTool();
    if (!c.transportLines.empty()) {
        const Json::Value granted = call(sock, AUTHENTICATE, 10s);
        EXPECT_EQ(granted["result"], true) << granted;
    }
    const Json::Value reply = call(sock, VERSION_REQUEST, 10s);
    EXPECT_EQ(reply["result"], VERSION) << reply;

    const std::string output = m_tool.output();
    EXPECT_LE(lineCount(output) - before, MOST_LINES) << tail(output);
    EXPECT_GT(heldBack(output, "TcpServerTransport: acceptClientConnection", "accepted"), 0) << tail(output);
    EXPECT_GT(heldBack(output, "TcpServerTransport: releaseClientConnection", "released"), 0) << tail(output);
}

INSTANTIATE_TEST_SUITE_P(
    Farwarden, HostileFarwardenFlood,
    ::testing::Values(FloodCase{"WithCredential", {std::string("credential = ") + CREDENTIAL}},
                      FloodCase{"WithoutCredential", {}}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

} // namespace
