// The load run: the real host on the shipped data root with every remote surface enabled, under a
// steady paced load for minutes (RPC reads, scripting requests on fresh connections, remote-control
// presses and prompts, speak_phrase, a subscriber to every notification). Every request is
// answered within its bound, the dialogue keeps changing state and speaking, the host's memory,
// file descriptors and threads stay flat after the warm-up, and SIGTERM then ends it cleanly.
// $BRONTHEIM_LOAD_SECONDS sets the length of the load (three minutes unless set).
#include "testing/hostile/ShippedHostFixture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace loadtest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hostiletest::ANSWER_BOUND;
using testsupport::LinePeer;

constexpr auto DEFAULT_LOAD = 180s;
// A shorter setting is taken as this: the warm-up and a few progress windows after it.
constexpr auto SHORTEST_LOAD = 60s;
constexpr const char* LOAD_SECONDS_VARIABLE = "BRONTHEIM_LOAD_SECONDS";

// The paces of the load.
constexpr int RPC_PER_SECOND = 50;
constexpr int SCRIPTING_PER_SECOND = 10;
constexpr auto REMOTE_PERIOD = 2s;
constexpr auto SPEAK_PERIOD = 4s;
// A phrase asked for is reported started and completed within this: it may wait behind the
// dialogue's prompts and the phrases before it.
constexpr auto SPEECH_BOUND = 30s;
// The peer reports every second; silence for this long means it is stuck.
constexpr auto REPORT_SILENCE = ANSWER_BOUND + 5s;
// Each surface and the dialogue make progress within every window: a press of the yellow button
// every 8 s changes the state, a phrase is asked for every 4 s.
constexpr auto PROGRESS_WINDOW = 20s;
// At least this share of the paced requests was answered: the load was there.
constexpr double LEAST_SHARE_SERVED = 0.75;

// Flat after the warm-up: every later sample within these of the warm-up's last ones. The slack
// for descriptors and threads covers the connections and their handling in flight at a sample
// (a scripting client, a remote-control connection, the web server's and the speech's workers);
// a descriptor or thread left behind per request would pass it within seconds. Memory may grow
// by the slack, then by at most RSS_PER_THOUSAND_REQUESTS_KB (a twenty-minute soak grew 0.2 KB)
// per thousand requests served after the warm-up: a leak of a kilobyte per request passes it in
// about 70 s. The warm-up is the first third of the load, at most LONGEST_WARM_UP.
constexpr auto LONGEST_WARM_UP = 30s;
constexpr std::size_t WARM_UP_TAIL_SAMPLES = 10;
constexpr long FD_SLACK = 16;
constexpr long THREAD_SLACK = 8;
constexpr long RSS_SLACK_KB = 4 * 1024;
constexpr double RSS_PER_THOUSAND_REQUESTS_KB = 64;
// Under AddressSanitizer freed memory waits in the sanitizer's quarantine (a quarter of a
// gigabyte), so the host's memory climbs by design: there only descriptors and threads are held.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEMORY_IS_JUDGED = false;
#else
constexpr bool MEMORY_IS_JUDGED = true;
#endif

std::chrono::seconds loadDuration() {
    const char* value = std::getenv(LOAD_SECONDS_VARIABLE);
    if (!value || !*value)
        return DEFAULT_LOAD;
    const long seconds = std::strtol(value, nullptr, 10);
    return seconds > 0 ? std::max<std::chrono::seconds>(SHORTEST_LOAD, std::chrono::seconds(seconds))
                       : DEFAULT_LOAD;
}

// What the host holds at one moment, from /proc/<pid>.
struct Sample {
    Clock::time_point at;
    long rssKb = -1;
    long fds = -1;
    long threads = -1;
    long requests = 0; // answered by then, on every surface
};

long entriesIn(const std::string& folder) {
    std::error_code error;
    long count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++count;
    return error ? -1 : count;
}

Sample sampleOf(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid) + "/";
    Sample sample{.at = Clock::now()};
    std::istringstream status(testsupport::readFile(proc + "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            sample.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
    }
    sample.fds = entriesIn(proc + "fd");
    sample.threads = entriesIn(proc + "task");
    return sample;
}

long counter(const Json::Value& stats, const char* name) {
    return stats["counters"].get(name, 0).asInt64();
}

// The surfaces' answers, the notifications of the dialogue's moves and the phrases heard.
constexpr const char* PROGRESS_COUNTERS[] = {"rpc",   "scripting",         "remote",
                                             "speak", "note:state_change", "spoken"};

long requestsOf(const Json::Value& stats) {
    return counter(stats, "rpc") + counter(stats, "scripting") + counter(stats, "remote") +
           counter(stats, "speak");
}

class LoadRun : public hostiletest::ShippedHostTest {
protected:
    std::unique_ptr<LinePeer> loadPeer() {
        const std::vector<std::string> argv = {
            "/usr/bin/python3",    std::string(LOAD_PEER_DIR) + "/load_peer.py",
            "--rpc-port",          std::to_string(requestPort),
            "--notification-port", std::to_string(notificationPort),
            "--scripting-port",    std::to_string(scriptingPort),
            "--remote-port",       std::to_string(remotePort),
            "--peers-dir",         PEERS_DIR,
            "--remote-client",     REMOTE_CLIENT,
            "--rpc-rate",          std::to_string(RPC_PER_SECOND),
            "--scripting-rate",    std::to_string(SCRIPTING_PER_SECOND),
            "--remote-period-ms",  std::to_string(std::chrono::milliseconds(REMOTE_PERIOD).count()),
            "--speak-period-ms",   std::to_string(std::chrono::milliseconds(SPEAK_PERIOD).count()),
            "--bound-ms",          std::to_string(std::chrono::milliseconds(ANSWER_BOUND).count()),
            "--speech-bound-ms",   std::to_string(std::chrono::milliseconds(SPEECH_BOUND).count()),
        };
        return std::make_unique<LinePeer>(argv, rpchosttest::PEER_BOUND + SPEECH_BOUND);
    }

    // One line of the peer: a report is kept (with a sample of the host beside it), a failure
    // noted. False when the peer went silent.
    bool take(LinePeer& load, std::chrono::milliseconds bound) {
        const std::optional<std::string> line = load.next(bound);
        if (!line)
            return false;
        if (line->rfind("STAT ", 0) == 0) {
            const std::optional<Json::Value> stats = hostiletest::parsedJson(line->substr(5));
            EXPECT_TRUE(stats && stats->isObject()) << *line;
            if (stats && stats->isObject()) {
                m_stats = *stats;
                Sample sample = sampleOf(host().pid());
                sample.requests = requestsOf(m_stats);
                m_samples.push_back(sample);
            }
        } else if (line->rfind("FAIL ", 0) == 0) {
            m_failures.push_back(*line);
        } else if (*line == "DONE") {
            m_done = true;
        } else {
            ADD_FAILURE() << "load peer: " << *line;
        }
        return true;
    }

    // Every surface answered and the dialogue moved and spoke since the window began; the
    // remote-control prompt taken before the window began is in the log.
    void progressSince(const Json::Value& before) {
        for (const char* name : PROGRESS_COUNTERS)
            EXPECT_GT(counter(m_stats, name), counter(before, name))
                << name << " stood still for " << std::chrono::seconds(PROGRESS_WINDOW).count() << " s\n"
                << m_stats.toStyledString();
        const long prompt = counter(before, "remote_prompt");
        if (prompt > 0) {
            const std::string line = "ProcessSpeakPrompt: load remote " + std::to_string(prompt);
            EXPECT_NE(hostLog().find(line), std::string::npos) << line << " is not in the log";
        }
    }

    // The load for its duration, stopped early at the first failure.
    void runLoad(LinePeer& load, std::chrono::seconds duration) {
        const auto end = Clock::now() + duration;
        Json::Value windowStart;
        auto windowAt = Clock::now();
        while (Clock::now() < end && m_failures.empty()) {
            ASSERT_TRUE(take(load, REPORT_SILENCE)) << "the load peer went silent";
            ASSERT_TRUE(host().process().running()) << log();
            if (Clock::now() - windowAt >= PROGRESS_WINDOW) {
                progressSince(windowStart);
                windowStart = m_stats;
                windowAt = Clock::now();
            }
        }
        load.send("STOP");
        // The requests in flight end within their bound, the phrases asked for within theirs.
        const auto deadline = Clock::now() + 2 * ANSWER_BOUND + SPEECH_BOUND;
        while (!m_done && Clock::now() < deadline)
            if (!take(load, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())))
                break;
        EXPECT_TRUE(m_done) << "the load did not end within its bounds";
        std::string failures;
        for (const std::string& failure : m_failures)
            failures += failure + "\n";
        EXPECT_TRUE(m_failures.empty() && m_stats["failures"].asInt64() == 0)
            << m_stats["failures"].asInt64() << " failures; the first ones:\n"
            << failures;
    }

    // The load was there: most of what was paced was answered.
    void loadWasApplied(std::chrono::seconds duration) {
        Json::StreamWriterBuilder compact;
        compact["indentation"] = "";
        std::cout << "load: " << Json::writeString(compact, m_stats) << std::endl;
        const double seconds = static_cast<double>(duration.count());
        const struct {
            const char* name;
            double planned;
        } surfaces[] = {
            {"rpc", RPC_PER_SECOND * seconds},
            {"scripting", SCRIPTING_PER_SECOND * seconds},
            {"remote", seconds / std::chrono::seconds(REMOTE_PERIOD).count()},
            {"speak", seconds / std::chrono::seconds(SPEAK_PERIOD).count()},
        };
        for (const auto& surface : surfaces)
            EXPECT_GE(static_cast<double>(counter(m_stats, surface.name)),
                      LEAST_SHARE_SERVED * surface.planned)
                << surface.name << "\n"
                << m_stats.toStyledString();
        EXPECT_GE(static_cast<double>(counter(m_stats, "spoken")),
                  LEAST_SHARE_SERVED * seconds / std::chrono::seconds(SPEAK_PERIOD).count())
            << m_stats.toStyledString();
    }

    // Descriptors, threads and memory after the warm-up against its last samples.
    void resourcesStayFlat(Clock::time_point started, std::chrono::seconds duration) {
        const auto warmUpEnd = started + std::min<std::chrono::seconds>(LONGEST_WARM_UP, duration / 3);
        std::vector<Sample> warmUp, after;
        for (const Sample& sample : m_samples)
            (sample.at < warmUpEnd ? warmUp : after).push_back(sample);
        ASSERT_GE(warmUp.size(), WARM_UP_TAIL_SAMPLES);
        ASSERT_GE(after.size(), WARM_UP_TAIL_SAMPLES);
        const std::vector<Sample> tail(warmUp.end() - WARM_UP_TAIL_SAMPLES, warmUp.end());
        const auto most = [](const std::vector<Sample>& samples, long Sample::*field) {
            long value = 0;
            for (const Sample& sample : samples)
                value = std::max(value, sample.*field);
            return value;
        };
        const long fds = most(tail, &Sample::fds), threads = most(tail, &Sample::threads);
        const long rss = most(tail, &Sample::rssKb);
        const long requests = tail.back().requests;
        std::ostringstream trace;
        trace << "warm-up: " << fds << " fds, " << threads << " threads, " << rss << " kB after " << requests
              << " requests; then:";
        for (std::size_t i = 0; i < after.size(); i += std::max<std::size_t>(1, after.size() / 12))
            trace << " [" << after[i].fds << " fds, " << after[i].threads << " threads, " << after[i].rssKb
                  << " kB, " << after[i].requests << " requests]";
        SCOPED_TRACE(trace.str());
        for (const Sample& sample : after) {
            ASSERT_GE(sample.fds, 0) << "the host's descriptors could not be read";
            EXPECT_LE(sample.fds, fds + FD_SLACK);
            EXPECT_LE(sample.threads, threads + THREAD_SLACK);
            const double grown =
                RSS_PER_THOUSAND_REQUESTS_KB * static_cast<double>(sample.requests - requests) / 1000;
            if (MEMORY_IS_JUDGED) {
                EXPECT_LE(static_cast<double>(sample.rssKb), static_cast<double>(rss + RSS_SLACK_KB) + grown)
                    << "after " << sample.requests << " requests";
            }
            if (::testing::Test::HasFailure())
                break;
        }
        std::cout << trace.str() << std::endl;
    }

    Json::Value m_stats;
    std::vector<Sample> m_samples;
    std::vector<std::string> m_failures;
    bool m_done = false;
};

TEST_F(LoadRun, EverySurfaceHoldsUnderSteadyLoadAndSigtermEndsTheHost) {
    const std::chrono::seconds duration = loadDuration();
    ASSERT_NO_FATAL_FAILURE(startShippedHost());
    const auto load = loadPeer();
    ASSERT_EQ(load->next(), "READY") << log();
    const auto started = Clock::now();
    ASSERT_NO_FATAL_FAILURE(runLoad(*load, duration));
    if (!HasFailure()) {
        loadWasApplied(duration);
        resourcesStayFlat(started, duration);
        // The remote-control port still takes commands, and the log follows.
        remoteBarrier("load run over");
    }
    // Also after a failure: whether SIGTERM still ends the host.
    stopsCleanly();
}

} // namespace
} // namespace loadtest
