// The real host on the shipped data root with the RPC server loaded, whose speech listener adds the
// operator's name to each notification: an operator chosen at one start, the sample task given
// with -f at the next. The template load waits for the end of its own prompt while it holds the
// voice client's lock; the prompt must not wait for that lock in return. Every prompt of the
// start is spoken, none waits out the end-of-speech bound, and SIGTERM ends the host at once.
#include "testing/hostile/ShippedHostFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace hostiletest {
namespace {

constexpr const char* OPERATOR = "Anna";
constexpr const char* LOADING_TEMPLATES = "Loading the templates. Please wait.";
// What the speech thread logs when its wait for the end of speech ran out.
constexpr const char* STALLED = "did not end within";
// The shipped voice speaks at real pace: a prompt of a few words in a few seconds.
constexpr std::chrono::seconds SPOKEN_BOUND{20};
// Well inside the end-of-speech bound (30 s) a stalled prompt would wait out before the host ends.
constexpr std::chrono::seconds QUICK_STOP_BOUND{5};

class ShippedSpeechListener : public ShippedHostTest {
protected:
    // The log stays on once the task has loaded.
    std::string moreConfiguration() const override { return "\"EnableSerialLogging\"=\"1\"\n"; }
};

TEST_F(ShippedSpeechListener, TheTemplatePromptOfARememberedOperatorIsSpokenAndTheHostStopsAtOnce) {
    // The operator is chosen at the first start (its load waits for its prompt too) and remembered.
    ASSERT_NO_FATAL_FAILURE(startShippedHost({.arguments = {"-o", OPERATOR}}));
    ASSERT_TRUE(host().waitForLog(std::string("Done Speaking: **Welcome. ") + OPERATOR + "**", SPOKEN_BOUND))
        << log();
    EXPECT_FALSE(host().logHas(STALLED)) << log();
    ASSERT_NO_FATAL_FAILURE(stopsCleanly());

    // The next start restores that operator and loads the sample task from the command line.
    ASSERT_NO_FATAL_FAILURE(startShippedHost({.arguments = {"-f", root() + "TaskSamples/Greeting.zip"}}));
    const std::string loading = std::string("Done Speaking: **") + LOADING_TEMPLATES;
    ASSERT_TRUE(host().waitForLog(loading, SPOKEN_BOUND)) << log();
    // The template load goes on once its prompt has ended: the next prompt is spoken.
    ASSERT_TRUE(host().waitWhileRunning(
        [&] {
            const std::string text = host().log();
            const std::size_t at = text.find(loading);
            return at != std::string::npos &&
                   text.find("Done Speaking: **", at + loading.size()) != std::string::npos;
        },
        SPOKEN_BOUND))
        << log();
    EXPECT_FALSE(host().logHas(STALLED)) << log();

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(stopsCleanly());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, QUICK_STOP_BOUND) << log();
    EXPECT_FALSE(host().logHas(STALLED)) << log();
}

} // namespace
} // namespace hostiletest
