// Output stream splitter refusals and delivery, and the null output.
#include "LoadableModules/AudioPathController/OutputStreamSplitter.h"
#include "LoadableModules/AudioPathController/tests/ApcTestSupport.h"

#include <gtest/gtest.h>

#include <future>

using namespace apctest;

namespace {

// Tests the output stream splitter and the null output with recording streams as listeners. The
// refusal tests add listeners that differ from the splitter in one property at a time and compare
// the message, which this helper returns, or an empty string if the listener was accepted. The
// delivery test follows one token from getBuffer() through receiveAudio() to the listeners. The
// null output test empties the buffer pool to show that a further request waits.
std::string refusal(OutputStreamSplitter& splitter, std::shared_ptr<OutputAudioStream> listener) {
    try {
        splitter.addListener(std::move(listener));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(SplitterTest, RefusesUnsuitableListeners) {
    auto logger = treeLogger();
    OutputStreamSplitter splitter(logger, 0, 22050, 2048, 18);
    auto good = std::make_shared<RecordingOutputStream>(22050, 2048, 18);
    // Same rate and buffer size as the splitter, so its format alone can be the cause of the
    // refusal.
    auto otherFormat = std::make_shared<RecordingOutputStream>(22050, 2048, 18);
    otherFormat->format = 1;
    splitter.addListener(good);
    // 4096 is at least the splitter's 2048, so a full buffer fits, and the smaller number of
    // buffers is no obstacle. The 1024-byte listener further down is refused.
    splitter.addListener(std::make_shared<RecordingOutputStream>(22050, 4096, 2)); // larger buffers are fine

    EXPECT_EQ("Trying to add a NULL listener to the OutputStreamSplitter", refusal(splitter, nullptr));
    EXPECT_EQ("Unable to split output stream, different sample rate",
              refusal(splitter, std::make_shared<RecordingOutputStream>(11025, 2048, 18)));
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR,
                            L"Unable to split output stream, different sample rate. new listener "
                            L"rate: 11025 splitter rate: 22050"));
    EXPECT_EQ("Unable to split output stream, different format", refusal(splitter, otherFormat));
    EXPECT_EQ("Unable to split output stream, incompatable buffer sizes",
              refusal(splitter, std::make_shared<RecordingOutputStream>(22050, 1024, 18)));
    EXPECT_EQ("Can't register OStream listener more than once", refusal(splitter, good));

    // Changes the splitter's own rate and not that of the listeners it already has; from here on a
    // new listener is measured against 16000.
    EXPECT_TRUE(splitter.setSampleRate(16000));
    EXPECT_EQ(16000, splitter.getSampleRate());
    EXPECT_EQ(22050, good->getSampleRate());
    splitter.addListener(std::make_shared<RecordingOutputStream>(16000, 2048, 18));
}

TEST(SplitterTest, DeliversOneTokenToEveryLiveListenerAndPicksTheBufferProvider) {
    OutputStreamSplitter splitter(treeLogger(), 0, 16000, 8, 4);
    auto first = std::make_shared<RecordingOutputStream>(16000, 8, 4, false);
    // The last argument is what sets it apart from first: getBuffer() passes over first, though
    // that was added earlier, and draws from this one's pool.
    auto provider = std::make_shared<RecordingOutputStream>(16000, 8, 4, true);
    auto gone = std::make_shared<RecordingOutputStream>(16000, 8, 4);
    splitter.addListener(first);
    splitter.addListener(provider);
    splitter.addListener(gone);
    // Dropped without removeListener(); the delivery below still has to reach the other two.
    gone.reset();

    auto token = splitter.getBuffer();
    // The high-water mark shows which pool handed out the token.
    EXPECT_EQ(1u, provider->pool->getPacketsInUseHighWater());
    EXPECT_EQ(0u, first->pool->getPacketsInUseHighWater());
    downcastToRawPacket(token)->data.buffer = samplesToBytes({1, 2, 3, 4});
    splitter.receiveAudio(token);
    EXPECT_EQ(1u, first->received().size());
    EXPECT_EQ(1u, provider->received().size());

    splitter.removeListener(provider);
    splitter.removeListener(first);
    // Removing a listener that is no longer registered throws.
    EXPECT_THROW(splitter.removeListener(first), std::runtime_error);
    EXPECT_EQ(nullptr, splitter.getBuffer()); // nothing left to provide buffers
}

TEST(NullOutputTest, DiscardsAndWaitsForItsOwnBuffers) {
    auto logger = treeLogger();
    NullAudioOutput null(logger, 11025, 18, 2048, 0);
    auto stream = null.getOutputStream(0);
    // Index 0 is accepted and index 1 is not.
    EXPECT_THROW(null.getOutputStream(1), std::invalid_argument);

    // Keeps all 18 tokens referenced, so that the pool has nothing left to hand out.
    std::vector<std::shared_ptr<AudioPacketToken>> held;
    for (int i = 0; i < 18; ++i)
        held.push_back(stream->getBuffer());
    EXPECT_EQ(18, stream->getNumPendingBuffers());
    // The request blocks, so it needs a thread of its own. Without launch::async it could be
    // deferred, and wait_for() would then never report a timeout.
    auto nineteenth = std::async(std::launch::async, [&] { return stream->getBuffer(); });
    EXPECT_EQ(std::future_status::timeout, nineteenth.wait_for(std::chrono::milliseconds(50)));
    stream->receiveAudio(held.back()); // discarded at once...
    held.pop_back();                   // ...and back in the pool with the last reference
    // Two seconds is only the upper bound; the wait ends as soon as the returned buffer has been
    // handed on.
    ASSERT_EQ(std::future_status::ready, nineteenth.wait_for(std::chrono::seconds(2)));
    EXPECT_NE(nullptr, nineteenth.get());

    null.setOutputVolume(5000);
    EXPECT_TRUE(null.setSampleRate(16000));
    // The stream was fetched before the change and still reports the new rate.
    EXPECT_EQ(16000, stream->getSampleRate());
    EXPECT_EQ(5000, null.getOutputVolume());
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Changing the sample rate from: 11025 to: 16000"));
}

} // namespace
