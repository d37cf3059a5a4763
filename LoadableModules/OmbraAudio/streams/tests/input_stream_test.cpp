// Headset input stream: one receiver held weakly, the owner's input switched by start and stop,
// deliveries and a receiver's exception.
#include "LoadableModules/OmbraAudio/streams/DRVCOMMInputStream.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using DidaruzuDovodoro::Audio::InputAudioReceiver;
using DidaruzuDovodoro::Audio::StreamInUseException;

namespace {

// Records the calls in order, so a test can check which switches were made as well as how many.
struct FakeOwner : DRVCOMMStreamOwner {
    uint32_t getInputSampleRate() override { return rate; }
    void enableInput(uint32_t format) override {
        // Recorded before the possible throw, so a refused attempt also appears in calls.
        calls.push_back("enable " + std::to_string(format));
        if (failEnable)
            throw std::runtime_error("headset refused");
    }
    void disableInput(uint32_t format) override { calls.push_back("disable " + std::to_string(format)); }

    uint32_t rate = 11025;
    bool failEnable = false;
    std::vector<std::string> calls;
};

// Keeps what it is given unless told to throw; a token that arrives while it throws is not kept.
struct Receiver : InputAudioReceiver {
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override {
        if (throwOnReceive)
            throw std::runtime_error("receiver broke");
        tokens.push_back(std::move(token));
    }
    std::vector<std::shared_ptr<AudioPacketToken>> tokens;
    bool throwOnReceive = false;
};

// The stream holds a pointer to owner, so owner is declared first and outlives it.
class InputStreamTest : public ::testing::Test {
protected:
    FakeOwner owner;
    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    DRVCOMMInputStream stream{&owner, 3, logger};
    std::shared_ptr<AudioPacketToken> token = std::make_shared<AudioPacketToken>();
};

} // namespace

TEST_F(InputStreamTest, FormatAndRateComeFromConstructionAndOwner) {
    EXPECT_EQ(stream.getFormat(), 3);
    // Changed after construction: the new value must show up, so the stream has to ask the owner
    // at the time of the call.
    owner.rate = 22050;
    EXPECT_EQ(stream.getSampleRate(), 22050);
}

TEST_F(InputStreamTest, OneReceiverAtATime) {
    auto first = std::make_shared<Receiver>();
    stream.start(first);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"enable 3"}));

    auto second = std::make_shared<Receiver>();
    // Caught by hand rather than with EXPECT_THROW, so that the message can be checked too.
    try {
        stream.start(second);
        FAIL() << "second start accepted";
    } catch (const StreamInUseException& e) {
        EXPECT_STREQ(e.what(), "Input stream supports only one receiver.");
    }
    EXPECT_EQ(owner.calls.size(), 1u) << "a refused start must not enable the input again";

    stream.receiveInput(token);
    ASSERT_EQ(first->tokens.size(), 1u);
    EXPECT_EQ(first->tokens[0], token);
    EXPECT_TRUE(second->tokens.empty());

    // The receiver is held weakly: once it is gone, deliveries stop and a new start is taken.
    first.reset();
    // Delivering to a receiver that is gone must do nothing, not fail.
    stream.receiveInput(token);
    EXPECT_FALSE(stream.hasReceiver());
    stream.start(second);
    // Two enables with no disable between them: the loss of the first receiver does not switch the
    // input off, and the next start enables it again.
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"enable 3", "enable 3"}));
    stream.receiveInput(token);
    EXPECT_EQ(second->tokens.size(), 1u);
}

TEST_F(InputStreamTest, StopChecksTheReceiver) {
    auto receiver = std::make_shared<Receiver>();
    stream.start(receiver);
    auto other = std::make_shared<Receiver>();
    try {
        stream.stop(other);
        FAIL() << "stop with another receiver accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Input stream receiver not registered");
    }
    // While a receiver is registered, null counts as a wrong receiver; it is accepted further
    // down, where nothing is registered.
    EXPECT_THROW(stream.stop(nullptr), std::invalid_argument);
    // Neither refused stop may reach the owner, or the registered receiver would lose its input.
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"enable 3"}));
    stream.receiveInput(token);
    EXPECT_EQ(receiver->tokens.size(), 1u) << "a refused stop must leave the receiver registered";

    stream.stop(receiver);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"enable 3", "disable 3"}));
    stream.receiveInput(token);
    // Still the one token from before the stop; the later delivery went nowhere.
    EXPECT_EQ(receiver->tokens.size(), 1u);

    // Nothing registered: an empty receiver matches and the input is switched off again.
    stream.stop(nullptr);
    EXPECT_EQ(owner.calls.back(), "disable 3");
    EXPECT_EQ(owner.calls.size(), 3u);
}

TEST_F(InputStreamTest, AFailedEnableRegistersNothing) {
    owner.failEnable = true;
    auto receiver = std::make_shared<Receiver>();
    // The owner's exception passes through start to the caller, and the receiver must not stay
    // registered for an input that is off.
    EXPECT_THROW(stream.start(receiver), std::runtime_error);
    EXPECT_FALSE(stream.hasReceiver());
    stream.receiveInput(token);
    EXPECT_TRUE(receiver->tokens.empty());

    owner.failEnable = false;
    stream.start(receiver);
    // The first entry is the refused attempt and the second the successful one. A receiver left
    // over from the failure would have made this start throw.
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"enable 3", "enable 3"}));
    EXPECT_TRUE(stream.hasReceiver());
}

TEST_F(InputStreamTest, AReceiverExceptionIsLoggedAndDropped) {
    auto receiver = std::make_shared<Receiver>();
    receiver->throwOnReceive = true;
    stream.start(receiver);
    // The exception must end inside receiveInput, so that one faulty receiver does not disturb
    // whoever delivers the packet.
    EXPECT_NO_THROW(stream.receiveInput(token));
    EXPECT_EQ(logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                      L"DRVCOMMInputStream::receiveInput() Caught exception"),
              1u)
        << logger->dump();
    // The text of the exception has to reach the log as well, not just the fact that one was
    // caught.
    EXPECT_TRUE(logger->contains(L"receiver broke"));

    // Still registered: the next packet reaches it.
    receiver->throwOnReceive = false;
    stream.receiveInput(token);
    // One token, not two: the packet that met the exception is lost and not delivered again.
    EXPECT_EQ(receiver->tokens.size(), 1u);
}
