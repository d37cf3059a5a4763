// The "commandword" dialog run by a task: command words said over the application's dialog walk
// its nodes and come back to the interrupted node with its prompt repeated.
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace tonewrighttask;

namespace {

std::size_t timesSpoken(const TaskSpeak& speak, const std::wstring& text) {
    const auto speeches = speak.speeches();
    return static_cast<std::size_t>(std::count_if(
        speeches.begin(), speeches.end(), [&](const TaskSpeak::Speech& s) { return s.text == text; }));
}

class CommandWordDialog : public ::testing::Test {
protected:
    void SetUp() override {
        Package package;
        package.scripts["Main.py"] = launchMainDialogScript();
        harness.writePackage(package);
        harness.config->params[L"ControlWordTimeout"] = L"1";
        ASSERT_TRUE(harness.build());
        harness.wake();
        ASSERT_TRUE(harness.speak->waitForSpeech(L"Ready"));
    }

    TaskHarness harness;
};

TEST_F(CommandWordDialog, SayAgainRepeatsTheInterruptedPrompt) {
    harness.injectWord(L"say again");
    EXPECT_TRUE(harness.waitFor([&] { return timesSpoken(*harness.speak, L"Ready") == 2; }));
}

// Attention word, "louder", the volume node's time-out, then the say-again node.
TEST_F(CommandWordDialog, LouderAfterTheAttentionWordAsksForVolumeUpAndReturnsAfterTheTimeout) {
    harness.injectWord(L"Vextrel");
    harness.injectWord(L"louder");
    EXPECT_TRUE(harness.requests->waitFor(Tonewright::RequestVolumeUp));
    EXPECT_TRUE(harness.waitFor([&] { return timesSpoken(*harness.speak, L"Ready") == 2; }));
    EXPECT_EQ(harness.requests->count(Tonewright::RequestVolumeUp), 1u);
}

} // namespace
